/*
 * Turns a parsed JSON document into an UpdateManifest, checking each field's type and form and
 * stopping at the first rule that fails, with every error prefixed by invalid. The version may
 * come from "version" or "name", and optional fields treat null as absent. Either a "platforms"
 * map or a top-level url and signature pair must supply the download. choose_platform_entry then
 * picks one entry for a machine's words from a manifest that read_update_manifest accepted.
 */
#include "update/update_manifest.h"

#include "base/url/url.h"
#include "update/rfc3339.h"

namespace tallowmere {
namespace {

template <class T>
Result<T> invalid(const std::string& why) {
  return Error{"invalid update manifest: " + why};
}

// A present, non-null member.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  // A key holding JSON null counts as missing, so optional fields set to null are skipped instead
  // of failing their type checks.
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

Result<std::string> absolute_url(const nlohmann::json& value, const std::string& where) {
  if (!value.is_string()) return invalid<std::string>(where + " must be a string");
  // The URL is stored as the parser writes it back, so the manifest holds that form rather than
  // the server's exact text.
  auto url = parse_url(value.get_ref<const std::string&>());
  if (!url) return invalid<std::string>(where + " is no absolute URL: " + url.error());
  return url->href();
}

Result<PlatformEntry> read_platform_entry(const std::string& key, const nlohmann::json& value) {
  const std::string where = "platform \"" + key + "\"";
  if (!value.is_object()) return invalid<PlatformEntry>(where + " must be an object");
  const auto url_member = value.find("url");
  // Inside a platform entry both keys are required and looked up directly. A null "url" therefore
  // fails the string check in absolute_url, and a null "signature" fails the string check below.
  if (url_member == value.end()) return invalid<PlatformEntry>(where + " has no \"url\"");
  auto url = absolute_url(*url_member, where + " \"url\"");
  if (!url) return Error{url.error()};
  const auto signature_member = value.find("signature");
  if (signature_member == value.end()) return invalid<PlatformEntry>(where + " has no \"signature\"");
  if (!signature_member->is_string())
    return invalid<PlatformEntry>(where + " \"signature\" must be a string");
  return PlatformEntry{std::move(*url), signature_member->get<std::string>()};
}

}  // namespace

Result<UpdateManifest> read_update_manifest(const nlohmann::json& document) {
  if (!document.is_object()) return invalid<UpdateManifest>("the document is not an object");
  UpdateManifest manifest;

  // contains also counts keys whose value is null, so "name": null beside "version" still counts
  // as both. A single null value then fails the string check.
  const bool has_version = document.contains("version");
  const bool has_name = document.contains("name");
  if (has_version && has_name) return invalid<UpdateManifest>("both \"version\" and \"name\" are given");
  if (!has_version && !has_name) return invalid<UpdateManifest>("\"version\" is missing");
  const nlohmann::json& version_value = document.at(has_version ? "version" : "name");
  if (!version_value.is_string()) return invalid<UpdateManifest>("\"version\" must be a string");
  // parse_release_version accepts leading lower-case "v"s, so "v1.2.0" is read as 1.2.0.
  auto version = parse_release_version(version_value.get_ref<const std::string&>());
  if (!version) return invalid<UpdateManifest>("\"version\": " + version.error());
  manifest.version = std::move(*version);

  if (const auto* notes = member(document, "notes")) {
    if (!notes->is_string()) return invalid<UpdateManifest>("\"notes\" must be a string");
    manifest.notes = notes->get<std::string>();
  }
  if (const auto* pub_date = member(document, "pub_date")) {
    // A non-string and a string failing the RFC 3339 check give the same error.
    if (!pub_date->is_string() || !is_rfc3339_date_time(pub_date->get_ref<const std::string&>())) {
      return invalid<UpdateManifest>("\"pub_date\" must be an RFC 3339 date-time");
    }
    manifest.pub_date = pub_date->get<std::string>();
  }
  if (const auto* platforms = member(document, "platforms")) {
    if (!platforms->is_object()) return invalid<UpdateManifest>("\"platforms\" must be an object");
    std::map<std::string, PlatformEntry> entries;
    // The first bad platform entry ends the whole read; its error already carries the
    // invalid-manifest prefix from read_platform_entry.
    for (const auto& [key, value] : platforms->items()) {
      auto entry = read_platform_entry(key, value);
      if (!entry) return Error{entry.error()};
      entries.emplace(key, std::move(*entry));
    }
    manifest.platforms = std::move(entries);
  }
  // The top-level url and signature are still checked when "platforms" is present, even though
  // choose_platform_entry then ignores them.
  if (const auto* url = member(document, "url")) {
    auto parsed = absolute_url(*url, "\"url\"");
    if (!parsed) return Error{parsed.error()};
    manifest.url = std::move(*parsed);
  }
  if (const auto* signature = member(document, "signature")) {
    if (!signature->is_string()) return invalid<UpdateManifest>("\"signature\" must be a string");
    manifest.signature = signature->get<std::string>();
  }
  // Without a platform map both top-level fields are required, which is what lets
  // choose_platform_entry dereference them.
  if (!manifest.platforms) {
    if (!manifest.url) return invalid<UpdateManifest>("\"url\" is missing");
    if (!manifest.signature) return invalid<UpdateManifest>("\"signature\" is missing");
  }
  return manifest;
}

Result<PlatformEntry> choose_platform_entry(const UpdateManifest& manifest, const std::string& os_word,
                                            const std::string& arch_word, const std::string& installer_kind) {
  // This depends on the rule in read_update_manifest that a manifest without platforms has both
  // url and signature.
  if (!manifest.platforms) return PlatformEntry{*manifest.url, *manifest.signature};
  const std::string target = os_word + "-" + arch_word;
  // Example: os "linux" and arch "x86_64" with kind K try "linux-x86_64-K" first, then
  // "linux-x86_64". The kind "unknown" skips the first lookup.
  if (installer_kind != "unknown") {
    if (const auto found = manifest.platforms->find(target + "-" + installer_kind);
        found != manifest.platforms->end()) {
      return found->second;
    }
  }
  if (const auto found = manifest.platforms->find(target); found != manifest.platforms->end())
    return found->second;
  // The error names only the os-arch pair, even when a kind was also tried.
  return Error{"the update manifest has no release for the platform \"" + target + "\""};
}

}  // namespace tallowmere
