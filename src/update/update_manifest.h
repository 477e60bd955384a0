#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "update/semantic_version.h"

namespace tallowmere {

// Where one platform's release is and how it is signed.
struct PlatformEntry {
  std::string url;  // absolute, as the URL parser writes it out
  std::string signature;
};

// The update server's answer, checked.
struct UpdateManifest {
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Present when the document has a non-null "platforms" object; the top-level pair is then unused.
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// Applies the manifest rules to a parsed document; an error means the document is no valid manifest.
Result<UpdateManifest> read_update_manifest(const nlohmann::json& document);

// The entry for this machine: "os-arch-kind" (only when the kind is known), then "os-arch"; the
// top-level url and signature when the manifest has no platform map.
Result<PlatformEntry> choose_platform_entry(const UpdateManifest& manifest, const std::string& os_word,
                                            const std::string& arch_word, const std::string& installer_kind);

}  // namespace tallowmere
