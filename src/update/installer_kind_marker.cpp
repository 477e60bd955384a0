#include "update/installer_kind_marker.h"

#include <array>
#include <cstddef>

namespace tallowmere {
namespace {

constexpr std::size_t MARKER_SIZE = 27;

// Found and patched in place by the packaging step, so it must stay in the program's data as written
// and be read through a volatile access the compiler cannot fold away.
[[gnu::used]] volatile char InstallerKindMarker[MARKER_SIZE + 1] = "TALLOWMERE_PACKAGE_KIND_UNK";

}  // namespace

std::string installer_kind_from_marker(std::string_view marker) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> KNOWN = {{
      {"TALLOWMERE_PACKAGE_KIND_DEB", "deb"},
      {"TALLOWMERE_PACKAGE_KIND_RPM", "rpm"},
      {"TALLOWMERE_PACKAGE_KIND_APP", "appimage"},
      {"TALLOWMERE_PACKAGE_KIND_MSI", "msi"},
      {"TALLOWMERE_PACKAGE_KIND_NSS", "nsis"},
  }};
  for (const auto& [known, kind] : KNOWN) {
    if (marker == known) return std::string(kind);
  }
  return "unknown";
}

std::string build_installer_kind() {
  std::string marker(MARKER_SIZE, '\0');
  for (std::size_t i = 0; i < MARKER_SIZE; ++i)
    marker[i] = InstallerKindMarker[i];
  return installer_kind_from_marker(marker);
}

}  // namespace tallowmere
