/*
 * Holds the platform-free pixel steps of the Windows icon read, so they can run without the
 * system. They size the read, prepare the header and a zero-filled buffer, and accept a read only
 * when every row was copied. They then turn blue-green-red-alpha into red-green-blue-alpha, taking
 * alpha from the mask when the colour bitmap has none; icon_pixels_to_rgba chains those last
 * steps.
 */
#include "config/icon_pixels.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace tallowmere {

IconSize large_icon_size(int metric_width, int metric_height) {
  // Each side falls back on its own, so metrics (0, 48) give 32x48.
  return IconSize{
      .width = metric_width < 1 ? ICON_FALLBACK_SIZE : metric_width,
      .height = metric_height < 1 ? ICON_FALLBACK_SIZE : metric_height,
  };
}

BitmapReadHeader bitmap_read_header(int width, int height) {
  BitmapReadHeader header;
  header.width = width;
  // A negative height asks for top-down rows: height 32 is sent as -32.
  header.height = -height;
  return header;
}

std::vector<std::uint8_t> bitmap_pixel_buffer(int width, int height) {
  // A side below 1 gives an empty buffer, which the Windows reader treats as a read that copied no
  // rows.
  if (width < 1 || height < 1) return {};
  // The product is taken in size_t, not int, so a 32x32 icon needs 32 * 32 * 4 = 4096 bytes.
  return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
}

Result<std::vector<std::uint8_t>> take_bitmap_rows(std::vector<std::uint8_t> buffer, int rows_copied,
                                                   int height) {
  if (rows_copied != height) {
    return Error{"copied " + std::to_string(rows_copied) + " of " + std::to_string(height) + " bitmap rows"};
  }
  return buffer;
}

bool every_alpha_zero(std::span<const std::uint8_t> pixels) {
  // Index 3 is the alpha byte of the first pixel. An empty buffer counts as all zero, which sends
  // the caller to the mask.
  for (std::size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != 0) return false;
  }
  return true;
}

void apply_mask_alpha(std::vector<std::uint8_t>& pixels, std::span<const std::uint8_t> mask) {
  // Only the pixels both buffers hold are set; any others keep alpha 0.
  const std::size_t count = std::min(pixels.size() / 4, mask.size() / 4);
  for (std::size_t i = 0; i < count; ++i) {
    pixels[i * 4 + 3] = mask[i * 4] == 0 ? 255 : 0;
  }
}

void swap_blue_and_red(std::vector<std::uint8_t>& pixels) {
  // The i + 3 bound skips a trailing partial pixel instead of reading past the end.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    std::swap(pixels[i], pixels[i + 2]);
  }
}

Result<std::vector<std::uint8_t>> icon_pixels_to_rgba(std::vector<std::uint8_t> colour,
                                                      const MaskReader& read_mask) {
  // Colour pixels that carry any alpha are trusted as they are, and the mask is never read.
  if (every_alpha_zero(colour)) {
    auto mask = read_mask();
    if (!mask) return Error{mask.error()};
    apply_mask_alpha(colour, *mask);
  }
  swap_blue_and_red(colour);
  return colour;
}

}  // namespace tallowmere
