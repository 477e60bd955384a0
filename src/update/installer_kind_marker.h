#pragma once

#include <string>
#include <string_view>

namespace tallowmere {

// The installer kind a packaging marker names: "deb", "rpm", "appimage", "msi", "nsis", else "unknown".
std::string installer_kind_from_marker(std::string_view marker);

// The kind this program was packaged as, read from the 27-byte marker in its data that the packaging
// step overwrites. An unpackaged build carries the "unknown" marker.
std::string build_installer_kind();

}  // namespace tallowmere
