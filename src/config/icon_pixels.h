#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/result.h"

// The pixel rules of the program's default window icon as Windows delivers it: the icon's bitmaps
// are read as 32-bit top-down rows of blue, green, red and alpha, and turned into red-green-blue-alpha.
namespace tallowmere {

// The integer identifier of the program's icon group resource.
inline constexpr int APP_ICON_RESOURCE = 32512;
// The side used when the system reports a large-icon side below 1.
inline constexpr int ICON_FALLBACK_SIZE = 32;

struct IconSize {
  int width = 0;
  int height = 0;
};

// The size to load the icon at, from the system's large-icon width and height; each side that is
// below 1 is replaced on its own.
IconSize large_icon_size(int metric_width, int metric_height);

// The fields of the bitmap info header that a pixel read asks for, in the header's order: 32 bits per
// pixel, uncompressed, and a negative height so that rows come top to bottom.
struct BitmapReadHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 1;
  std::uint16_t bit_count = 32;
  std::uint32_t compression = 0;  // BI_RGB
  std::uint32_t size_image = 0;
  std::int32_t x_pels_per_meter = 0;
  std::int32_t y_pels_per_meter = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t colours_important = 0;
};

BitmapReadHeader bitmap_read_header(int width, int height);

// A zero-filled buffer of width x height pixels of 4 bytes, for a read to fill.
std::vector<std::uint8_t> bitmap_pixel_buffer(int width, int height);

// A read succeeds only when it copied every row; otherwise the buffer is dropped.
Result<std::vector<std::uint8_t>> take_bitmap_rows(std::vector<std::uint8_t> buffer, int rows_copied,
                                                   int height);

// True when the fourth byte of every 4-byte pixel is 0 (a bitmap that carries no alpha).
bool every_alpha_zero(std::span<const std::uint8_t> pixels);

// Alpha from the icon's mask: opaque where the mask pixel's first byte is 0 (black), transparent
// elsewhere, for the pixels that both buffers hold.
void apply_mask_alpha(std::vector<std::uint8_t>& pixels, std::span<const std::uint8_t> mask);

// Blue-green-red-alpha to red-green-blue-alpha, in place.
void swap_blue_and_red(std::vector<std::uint8_t>& pixels);

using MaskReader = std::function<Result<std::vector<std::uint8_t>>()>;

// The colour bitmap's pixels as red-green-blue-alpha. The mask is read only when the colour pixels
// carry no alpha at all; a failed mask read fails the whole.
Result<std::vector<std::uint8_t>> icon_pixels_to_rgba(std::vector<std::uint8_t> colour,
                                                      const MaskReader& read_mask);

}  // namespace tallowmere
