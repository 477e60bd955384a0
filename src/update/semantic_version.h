#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tallowmere {

// A version as Semantic Versioning 2.0.0 writes it: major.minor.patch[-pre-release][+build].
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  // The version written back: "1.0.0-beta.2+build.7".
  std::string text() const;
};

// Parses the whole text strictly (no leading "v", no spaces, no leading zeros in numbers).
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Drops every leading lower-case "v", then parses: "vv0.2.0" is 0.2.0, "V0.2.0" is an error.
Result<SemanticVersion> parse_release_version(std::string_view text);

// The precedence order, with build metadata deciding last: a version without build metadata ranks
// below the same version with it, and build identifiers compare like pre-release identifiers.
int compare_versions(const SemanticVersion& left, const SemanticVersion& right);

inline bool operator==(const SemanticVersion& l, const SemanticVersion& r) {
  return compare_versions(l, r) == 0;
}
inline bool operator<(const SemanticVersion& l, const SemanticVersion& r) {
  return compare_versions(l, r) < 0;
}
inline bool operator>(const SemanticVersion& l, const SemanticVersion& r) {
  return compare_versions(l, r) > 0;
}

}  // namespace tallowmere
