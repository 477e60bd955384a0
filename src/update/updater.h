#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/url/url.h"
#include "update/found_release.h"
#include "update/http_client.h"
#include "update/updater_settings.h"

namespace tallowmere {

// The most of a manifest that the check reads. A real one is a few kilobytes; a longer answer ends the
// check as a failed one before it fills memory. Release downloads are not limited.
inline constexpr std::size_t MAX_MANIFEST_BYTES = 4 * 1024 * 1024;

// The fixed values of this build: its target words and installer kind from the build, the rest given.
UpdaterFixedValues build_fixed_values(SemanticVersion current_version, std::string app_name,
                                      std::vector<std::string> program_arguments,
                                      std::function<void()> before_exit);

// Asks the update endpoints for a newer release.
class Updater {
 public:
  // Every endpoint must be "https" unless insecure transport is allowed, and there must be one. An
  // override replaces the whole endpoint list.
  static Result<Updater> make(UpdaterSettings settings, UpdaterFixedValues fixed,
                              std::optional<Url> endpoint_override = std::nullopt);
  // The same, from the "updater" settings object.
  static Result<Updater> make(const nlohmann::json& settings_object, UpdaterFixedValues fixed,
                              std::optional<Url> endpoint_override = std::nullopt);

  // nullopt: no newer release (or the server answered 204). An error: nothing usable was found.
  Result<std::optional<FoundRelease>> check() const;

  const std::vector<Url>& endpoints() const { return m_endpoints; }

 private:
  Updater(UpdaterSettings settings, UpdaterFixedValues fixed, std::vector<Url> endpoints)
      : m_settings(std::move(settings)), m_fixed(std::move(fixed)), m_endpoints(std::move(endpoints)) {}

  UpdaterSettings m_settings;
  UpdaterFixedValues m_fixed;
  std::vector<Url> m_endpoints;
};

// The request address for one endpoint: the four placeholders replaced, percent-encoded forms first.
std::string fill_endpoint_placeholders(const std::string& endpoint, const UpdaterFixedValues& fixed);

// Downloads the release whole; on_arrival runs once when the last byte is in. Errors are the texts
// the page shows.
Result<std::vector<std::uint8_t>> download_release(const FoundRelease& release, const ChunkAction& on_chunk,
                                                   const std::function<void()>& on_arrival);

// Checks the download against the configured key and the announced version.
Status verify_release(const FoundRelease& release, std::span<const std::uint8_t> bytes);

// verify_release, then install_release.
Status verify_and_install(const FoundRelease& release, std::span<const std::uint8_t> bytes);

}  // namespace tallowmere
