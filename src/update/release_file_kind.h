#pragma once

#include <cstdint>
#include <span>

namespace tallowmere {

enum class ReleaseFileKind { unknown, windows_program, windows_installer_package, zip_archive };

// Recognises a release by its first bytes.
ReleaseFileKind recognise_release_file(std::span<const std::uint8_t> bytes);

}  // namespace tallowmere
