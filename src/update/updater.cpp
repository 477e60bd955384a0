/*
 * Drives an update. Updater::make checks the settings and endpoints. check asks each endpoint in
 * turn for a manifest and decides whether it offers a release for this build. The free functions
 * then download, verify and install that release. The values from build_fixed_values supply the
 * version and platform words used both to fill endpoint placeholders and to pick the platform
 * entry. A FoundRelease carries its own settings and fixed values, so the later steps take no
 * Updater.
 */
#include "update/updater.h"

#include <string_view>

#include "base/json_reader.h"
#include "update/http_reason_phrase.h"
#include "update/installer_install.h"
#include "update/installer_kind_marker.h"
#include "update/release_verification.h"
#include "update/target_words.h"
#include "update/update_manifest.h"

namespace tallowmere {
namespace {

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  // The search resumes after the inserted text, so a value that itself contains the placeholder is
  // not expanded again, and the loop ends.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Control characters, "+", DEL and every non-ASCII byte are percent-encoded.
std::string encode_version(const std::string& version) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    // Example: "1.0.0+build.7" becomes "1.0.0%2Bbuild.7", since '+' is byte 0x2B.
    if (byte <= 0x1F || byte == '+' || byte >= 0x7F) {
      encoded += '%';
      encoded += HEX[byte >> 4];
      encoded += HEX[byte & 0xF];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

UpdaterFixedValues build_fixed_values(SemanticVersion current_version, std::string app_name,
                                      std::vector<std::string> program_arguments,
                                      std::function<void()> before_exit) {
  UpdaterFixedValues fixed;
  fixed.current_version = std::move(current_version);
  fixed.app_name = std::move(app_name);
  fixed.os_word = build_os_word();
  fixed.arch_word = build_arch_word();
  fixed.installer_kind = build_installer_kind();
  fixed.program_arguments = std::move(program_arguments);
  fixed.before_exit = std::move(before_exit);
  return fixed;
}

Result<Updater> Updater::make(UpdaterSettings settings, UpdaterFixedValues fixed,
                              std::optional<Url> endpoint_override) {
  std::vector<Url> endpoints;
  // An override replaces the configured list entirely; settings.endpoints are then neither parsed
  // nor checked.
  if (endpoint_override) {
    endpoints.push_back(std::move(*endpoint_override));
  } else {
    for (const std::string& text : settings.endpoints) {
      auto endpoint = parse_url(text);
      if (!endpoint) return Error{"the update endpoint " + text + " is no URL: " + endpoint.error()};
      endpoints.push_back(std::move(*endpoint));
    }
  }
  if (endpoints.empty()) return Error{"the updater has no endpoint"};
  for (const Url& endpoint : endpoints) {
    // Every endpoint must use https unless the settings allow insecure transport; a single
    // plain-http address rejects the whole updater.
    if (endpoint.scheme() != "https" && !settings.dangerous_insecure_transport_protocol) {
      return Error{"the update endpoint " + endpoint.href() +
                   " does not use https, and insecure transport is not allowed"};
    }
  }
  return Updater(std::move(settings), std::move(fixed), std::move(endpoints));
}

Result<Updater> Updater::make(const nlohmann::json& settings_object, UpdaterFixedValues fixed,
                              std::optional<Url> endpoint_override) {
  auto settings = read_updater_settings(settings_object);
  if (!settings) return Error{settings.error()};
  return make(std::move(*settings), std::move(fixed), std::move(endpoint_override));
}

std::string fill_endpoint_placeholders(const std::string& endpoint, const UpdaterFixedValues& fixed) {
  const std::string version = encode_version(fixed.current_version.text());
  // Only the version is percent-encoded; the os, arch and kind words are inserted as they are.
  const std::pair<std::string_view, const std::string*> placeholders[] = {
      {"current_version", &version},
      {"target", &fixed.os_word},
      {"arch", &fixed.arch_word},
      {"bundle_type", &fixed.installer_kind},
  };
  std::string text = endpoint;
  // The percent-encoded brace form is replaced first and literal braces second, so both
  // "%7B%7Btarget%7D%7D" and "{{target}}" in the address are filled.
  for (const auto& [name, value] : placeholders) {
    replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", *value);
  }
  for (const auto& [name, value] : placeholders) {
    replace_all(text, "{{" + std::string(name) + "}}", *value);
  }
  return text;
}

Result<std::optional<FoundRelease>> Updater::check() const {
  std::optional<std::string> remembered_error;
  std::optional<UpdateManifest> manifest;
  nlohmann::json document;
  for (const Url& endpoint : m_endpoints) {
    // Placeholders are filled in the written-out href, and the result is parsed again. A filled
    // address that is no URL stops the whole check.
    const auto address = parse_url(fill_endpoint_placeholders(endpoint.href(), m_fixed));
    if (!address) return Error{"the request address is no URL: " + address.error()};
    HttpGetRequest request;
    request.url = address->href();
    request.accept = "application/json";
    request.allow_insecure_transport = m_settings.dangerous_insecure_transport_protocol;
    request.max_body_bytes = MAX_MANIFEST_BYTES;
    auto response = http_get(request);
    // On a transport failure the message is remembered and the next endpoint is tried; only the
    // latest remembered error is reported.
    if (!response) {
      remembered_error = response.error();
      continue;
    }
    // Non-2xx statuses move on without being remembered. If every endpoint answers 404, the
    // fallback message is given unless some other failure was remembered.
    if (!is_success(response->status)) continue;
    // A 204 from any endpoint means no update, without asking the rest.
    if (response->status == 204) return std::optional<FoundRelease>();
    // Body read errors, an oversized body and non-JSON text end the check at once instead of
    // trying another endpoint.
    if (response->body_error) return Error{*response->body_error};
    if (response->body_too_large) {
      return Error{"the update server's answer is longer than " + std::to_string(MAX_MANIFEST_BYTES) +
                   " bytes"};
    }
    auto parsed = read_json_text(as_text(response->body));
    if (!parsed) return Error{"the update server's answer is no JSON: " + parsed.error()};
    auto read = read_update_manifest(*parsed);
    // A document that breaks the manifest rules is remembered like a transport failure, and the
    // next endpoint is tried.
    if (!read) {
      remembered_error = read.error();
      continue;
    }
    manifest = std::move(*read);
    // The raw document is kept alongside the checked manifest for FoundRelease.manifest.
    document = std::move(*parsed);
    break;
  }
  if (!manifest) {
    return Error{remembered_error.value_or("no update endpoint answered with a release manifest")};
  }

  const int order = compare_versions(manifest->version, m_fixed.current_version);
  // Example with current 1.2.0: 1.3.0 is offered, 1.1.0 only with allow_downgrades, and 1.2.0
  // never. Because compare_versions also ranks build metadata, 1.2.0+build.1 counts as newer than
  // 1.2.0.
  const bool offered = m_settings.allow_downgrades ? order != 0 : order > 0;
  if (!offered) return std::optional<FoundRelease>();

  auto entry = choose_platform_entry(*manifest, m_fixed.os_word, m_fixed.arch_word, m_fixed.installer_kind);
  if (!entry) return Error{entry.error()};

  FoundRelease release;
  // The version is written back from the parsed form, so a manifest's "v1.3.0" appears here as
  // "1.3.0". verify_release passes this text as the version the signature must name.
  release.version = manifest->version.text();
  release.notes = manifest->notes;
  release.pub_date = manifest->pub_date;
  release.download_url = std::move(entry->url);
  release.signature = std::move(entry->signature);
  release.manifest = std::move(document);
  release.settings = m_settings;
  release.fixed = m_fixed;
  return std::optional<FoundRelease>(std::move(release));
}

Result<std::vector<std::uint8_t>> download_release(const FoundRelease& release, const ChunkAction& on_chunk,
                                                   const std::function<void()>& on_arrival) {
  HttpGetRequest request;
  request.url = release.download_url;
  request.accept = "application/octet-stream";
  request.allow_insecure_transport = release.settings.dangerous_insecure_transport_protocol;
  request.on_chunk = on_chunk;
  auto response = http_get(request);
  if (!response) return Error{response.error()};
  // The status is checked before the body error, so a failed status reports its code and reason
  // phrase even when the body also failed.
  if (!is_success(response->status)) {
    const auto phrase = http_reason_phrase(response->status);
    return Error{"`Download request failed with status: " + std::to_string(response->status) + " " +
                 std::string(phrase.value_or("<unknown status code>")) + "`"};
  }
  if (response->body_error) return Error{*response->body_error};
  // on_arrival runs only after the status and body checks pass, just before the bytes are
  // returned.
  if (on_arrival) on_arrival();
  return std::move(response->body);
}

Status verify_release(const FoundRelease& release, std::span<const std::uint8_t> bytes) {
  return verify_release_signature(release.settings.pubkey, release.signature, bytes, release.version,
                                  release.settings.require_signed_version);
}

Status verify_and_install(const FoundRelease& release, std::span<const std::uint8_t> bytes) {
  // Installation runs only after the signature check succeeds; a failing Status is passed through
  // unchanged.
  if (Status verified = verify_release(release, bytes); !verified) return verified;
  return install_release(release, bytes);
}

}  // namespace tallowmere
