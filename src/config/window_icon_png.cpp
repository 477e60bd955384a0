/*
 * Decodes the program's icon PNG into a WindowIcon in three steps. decode_icon_png walks the
 * chunks, checking each CRC, reading the header and gathering the image data. inflate_exactly
 * turns that data into exactly one filter byte plus one row of pixels per line, and unfilter
 * undoes each row's filter against the row above it. Only 8-bit RGBA images without interlacing
 * and with sides from 1 to 4096 pixels are accepted; anything else returns an error message, never
 * a partial image.
 */
#include "config/window_icon.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace tallowmere {
namespace {

constexpr std::uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Far above any icon; keeps a damaged header from asking for gigabytes.
constexpr std::uint32_t MAX_ICON_SIDE = 4096;
constexpr std::size_t BYTES_PER_PIXEL = 4;

// Reads four bytes in big-endian order; the caller must have checked that they exist.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

Result<WindowIcon> fail(std::string message) {
  return Error{std::move(message)};
}

// Inflates the zlib stream of the image data, which must hold exactly `size` bytes.
Result<std::vector<std::uint8_t>> inflate_exactly(const std::vector<std::uint8_t>& compressed,
                                                  std::size_t size) {
  // The output is sized up front, so inflate can never write more than the expected size.
  std::vector<std::uint8_t> out(size);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return Error{"cannot start the PNG decompressor"};
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int status = inflate(&stream, Z_FINISH);
  if (status == Z_BUF_ERROR && stream.avail_out == 0) {
    // The output is full; the stream may still owe its end marker. One byte more tells the two apart.
    std::uint8_t extra = 0;
    stream.next_out = &extra;
    stream.avail_out = 1;
    status = inflate(&stream, Z_FINISH);
    // If the extra byte was filled, the data is longer than expected and is rejected.
    if (stream.avail_out == 0) status = Z_DATA_ERROR;
  }
  // The end marker and the exact count must both hold: a short stream reaches Z_STREAM_END with
  // total_out below size.
  const bool whole = status == Z_STREAM_END && stream.total_out == size;
  // The zlib state is ended on both the good and the bad path before the result is chosen.
  inflateEnd(&stream);
  if (!whole) return Error{"the PNG image data is damaged or has the wrong size"};
  return out;
}

std::uint8_t paeth(int a, int b, int c) {
  // Ties favour a, then b, then c. For example a=10, b=20, c=15 gives p=15, pa=5, pb=5, pc=0, so
  // c=15 is chosen.
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Reverses the per-row filters (none, sub, up, average, Paeth) into plain rows.
Result<std::vector<std::uint8_t>> unfilter(const std::vector<std::uint8_t>& data, std::size_t width,
                                           std::size_t height) {
  // In data each row is stride + 1 bytes, a filter byte followed by the row; inflate_exactly
  // guarantees (stride + 1) * height bytes.
  const std::size_t stride = width * BYTES_PER_PIXEL;
  std::vector<std::uint8_t> pixels(stride * height);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t filter = data[y * (stride + 1)];
    const std::uint8_t* in = &data[y * (stride + 1) + 1];
    std::uint8_t* row = &pixels[y * stride];
    // up points at the previous row already unfiltered in pixels, since the filters predict from
    // decoded neighbours.
    const std::uint8_t* up = y > 0 ? row - stride : nullptr;
    for (std::size_t x = 0; x < stride; ++x) {
      // a and c are the same byte of the pixel to the left; they, and b on the first row, are 0
      // where no neighbour exists.
      const int a = x >= BYTES_PER_PIXEL ? row[x - BYTES_PER_PIXEL] : 0;
      const int b = up ? up[x] : 0;
      const int c = up && x >= BYTES_PER_PIXEL ? up[x - BYTES_PER_PIXEL] : 0;
      int predictor = 0;
      switch (filter) {
        case 0:
          predictor = 0;
          break;
        case 1:
          predictor = a;
          break;
        case 2:
          predictor = b;
          break;
        case 3:
          // The average rounds down: a=3, b=4 gives 3.
          predictor = (a + b) / 2;
          break;
        case 4:
          predictor = paeth(a, b, c);
          break;
        default:
          return Error{"unknown PNG row filter " + std::to_string(filter)};
      }
      // The sum wraps modulo 256 through the cast: an input of 200 with a predictor of 100 gives
      // 44.
      row[x] = static_cast<std::uint8_t>(in[x] + predictor);
    }
  }
  return pixels;
}

}  // namespace

Result<WindowIcon> decode_icon_png(std::span<const std::uint8_t> png) {
  if (png.size() < sizeof PNG_SIGNATURE ||
      !std::equal(std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE), png.begin())) {
    return fail("not a PNG file");
  }
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool have_header = false;
  bool have_end = false;
  std::vector<std::uint8_t> compressed;
  std::size_t at = sizeof PNG_SIGNATURE;
  while (!have_end) {
    // Every chunk needs 12 bytes for its length, type and CRC. at never passes the size, so the
    // subtraction cannot wrap.
    if (png.size() - at < 12) return fail("the PNG file ends early");
    const std::uint32_t length = read_u32(png, at);
    // The bound is written as a subtraction so that a huge length cannot overflow the addition.
    if (length > png.size() - at - 12) return fail("the PNG file ends early");
    const auto type_and_body = png.subspan(at + 4, 4 + std::size_t{length});
    const std::string_view type(reinterpret_cast<const char*>(type_and_body.data()), 4);
    const auto body = type_and_body.subspan(4);
    const std::uint32_t crc = read_u32(png, at + 8 + length);
    // The CRC covers the type and body, not the length field.
    if (crc32(0, type_and_body.data(), static_cast<uInt>(type_and_body.size())) != crc) {
      return fail("the PNG chunk " + std::string(type) + " has a bad checksum");
    }
    at += 12 + std::size_t{length};

    if (!have_header && type != "IHDR") return fail("the PNG file does not start with its header");
    if (type == "IHDR") {
      if (have_header || length != 13) return fail("the PNG header is malformed");
      have_header = true;
      width = read_u32(body, 0);
      height = read_u32(body, 4);
      // Bit depth, colour type, compression, filter method and interlacing.
      if (body[8] != 8 || body[9] != 6 || body[10] != 0 || body[11] != 0 || body[12] != 0) {
        return fail("the PNG image is not 8-bit red-green-blue-alpha without interlacing");
      }
      // The 4096 cap keeps the buffer to at most 16385 * 4096 bytes, about 67 MB.
      if (width == 0 || height == 0 || width > MAX_ICON_SIDE || height > MAX_ICON_SIDE) {
        return fail("the PNG image size " + std::to_string(width) + "x" + std::to_string(height) +
                    " is out of range");
      }
    } else if (type == "IDAT") {
      // IDAT bodies are joined in order, since together they form one zlib stream.
      compressed.insert(compressed.end(), body.begin(), body.end());
    } else if (type == "IEND") {
      // The loop ends at IEND, and any bytes after it are ignored.
      have_end = true;
    } else if ((type[0] & 0x20) == 0 && type != "PLTE") {
      // Ancillary chunks (lower-case first letter) may be skipped; an unknown critical one may not.
      return fail("the PNG file has an unknown chunk " + std::string(type));
    }
  }

  const std::size_t stride = std::size_t{width} * BYTES_PER_PIXEL;
  // A 32x32 icon needs (128 + 1) * 32 = 4128 inflated bytes. A file with no IDAT fails here,
  // because its empty stream cannot inflate.
  auto data = inflate_exactly(compressed, (stride + 1) * height);
  if (!data) return fail(data.error());
  auto pixels = unfilter(*data, width, height);
  if (!pixels) return fail(pixels.error());
  return WindowIcon{
      .rgba = std::move(pixels).value(),
      .width = static_cast<int>(width),
      .height = static_cast<int>(height),
  };
}

}  // namespace tallowmere
