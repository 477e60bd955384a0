#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"

namespace tallowmere {

// An image of red-green-blue-alpha pixels, rows top to bottom.
struct WindowIcon {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

// The icon every window gets when it is built without one; nothing when it cannot be decoded.
std::optional<WindowIcon> load_default_window_icon();

// The PNG file of the program's 32-pixel icon, compiled into the Linux build (cmake/embed-icon.cmake),
// from which that build's default window icon is decoded. The Windows build loads the icon resource.
std::span<const std::uint8_t> default_icon_png();

// Decodes a PNG file of 8-bit red-green-blue-alpha pixels without interlacing, the form of the
// program's icon files. Other forms, a bad checksum or a damaged stream give an error.
Result<WindowIcon> decode_icon_png(std::span<const std::uint8_t> png);

}  // namespace tallowmere
