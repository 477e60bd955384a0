#pragma once

// The steps of the Windows default window icon, for the tests that run them on icons and modules of
// their own.

#include <windows.h>

#include "base/result.h"
#include "config/icon_pixels.h"
#include "config/window_icon.h"

namespace tallowmere {

inline constexpr const char* MONOCHROME_ICON_ERROR = "monochrome icons are not supported";

// Loads the icon group APP_ICON_RESOURCE of the module at this size and reads it.
Result<WindowIcon> load_window_icon(HMODULE module, IconSize size);

// Reads an icon's colour (and, where the colour carries no alpha, mask) bitmap as red-green-blue-alpha
// pixels of this size. The icon stays the caller's; the bitmaps the system made for the read are
// released on every path.
Result<WindowIcon> read_icon(HICON icon, IconSize size);

// The bitmap's pixels as 32-bit top-down rows of blue, green, red and alpha; fails unless every row
// was copied.
Result<std::vector<std::uint8_t>> read_bitmap_pixels(HBITMAP bitmap, int width, int height);

}  // namespace tallowmere
