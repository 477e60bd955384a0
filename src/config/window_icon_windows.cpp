/*
 * Reads the program's icon on Windows. load_default_window_icon sizes it from the system's
 * large-icon metrics, and load_window_icon loads a private copy of the icon group from the module.
 * read_icon then gets the colour and mask bitmaps, and read_bitmap_pixels copies each one into a
 * top-down 32-bit buffer through a memory device context. The pixel rules come from icon_pixels,
 * and each system handle is held by a unique_ptr whose deleter releases it on every return.
 */
#include "config/window_icon_windows.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace tallowmere {
namespace {

struct IconDestroyer {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

struct DeviceContextDeleter {
  void operator()(HDC context) const { DeleteDC(context); }
};
using UniqueDeviceContext = std::unique_ptr<std::remove_pointer_t<HDC>, DeviceContextDeleter>;

// GetLastError is read when this runs, so it is called straight after the failed system call,
// before other calls can change the code.
std::string with_error_code(const std::string& text) {
  return text + " (error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

Result<std::vector<std::uint8_t>> read_bitmap_pixels(HBITMAP bitmap, int width, int height) {
  std::vector<std::uint8_t> buffer = bitmap_pixel_buffer(width, height);
  const BitmapReadHeader wanted = bitmap_read_header(width, height);
  // The zero-initialised BITMAPINFO leaves image size, resolution and colour counts at 0, as the
  // read header gives them.
  BITMAPINFO info{};
  info.bmiHeader.biSize = wanted.size;
  info.bmiHeader.biWidth = wanted.width;
  info.bmiHeader.biHeight = wanted.height;
  info.bmiHeader.biPlanes = wanted.planes;
  info.bmiHeader.biBitCount = wanted.bit_count;
  info.bmiHeader.biCompression = wanted.compression;
  // rows stays 0 when no context can be made or the buffer is empty, so take_bitmap_rows turns
  // that into an error.
  int rows = 0;
  {
    // A memory device context compatible with the screen.
    const UniqueDeviceContext context(CreateCompatibleDC(nullptr));
    if (context && !buffer.empty()) {
      // GetDIBits returns the number of rows it copied, and 0 on failure.
      rows = GetDIBits(context.get(), bitmap, 0, static_cast<UINT>(height), buffer.data(), &info,
                       DIB_RGB_COLORS);
    }
  }
  return take_bitmap_rows(std::move(buffer), rows, height);
}

Result<WindowIcon> read_icon(HICON icon, IconSize size) {
  ICONINFO parts{};
  // GetIconInfo makes new bitmaps that the caller must delete, so both are wrapped at once.
  if (!GetIconInfo(icon, &parts)) return Error{with_error_code("the icon's bitmaps cannot be had")};
  const UniqueBitmap colour(parts.hbmColor);
  const UniqueBitmap mask(parts.hbmMask);
  // A null colour bitmap marks a monochrome icon; the mask's holder still deletes the mask.
  if (!colour) return Error{MONOCHROME_ICON_ERROR};

  auto pixels = read_bitmap_pixels(colour.get(), size.width, size.height);
  if (!pixels) return Error{pixels.error()};
  auto rgba = icon_pixels_to_rgba(std::move(pixels).value(),
                                  [&] { return read_bitmap_pixels(mask.get(), size.width, size.height); });
  if (!rgba) return Error{rgba.error()};
  return WindowIcon{std::move(rgba).value(), size.width, size.height};
}

Result<WindowIcon> load_window_icon(HMODULE module, IconSize size) {
  if (module == nullptr) return Error{"no module to load the icon from"};
  // Flags 0: a private copy of the icon, which this step must destroy (a shared one must not be).
  const UniqueIcon icon(static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(APP_ICON_RESOURCE), IMAGE_ICON, size.width, size.height, 0)));
  if (!icon) return Error{with_error_code("the icon group cannot be loaded")};
  return read_icon(icon.get(), size);
}

std::optional<WindowIcon> load_default_window_icon() {
  // A metric below 1 is replaced by 32 on that side.
  const IconSize size = large_icon_size(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  // GetModuleHandleW(nullptr) names the running program's own module, which holds
  // APP_ICON_RESOURCE.
  auto icon = load_window_icon(GetModuleHandleW(nullptr), size);
  // A program without its icon simply has none: nothing is reported.
  if (!icon) return std::nullopt;
  return std::move(icon).value();
}

}  // namespace tallowmere
