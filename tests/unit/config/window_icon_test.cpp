/*
 * Tests decode_icon_png with PNG files built byte by byte here: a signature, chunks carrying their
 * length and CRC, and zlib-compressed rows each led by a filter byte. Every filter type must
 * restore the pixels, image data split over IDAT chunks must join, ancillary chunks are skipped,
 * and each damaged variant built from one good file must give an error. The program's own icons
 * must decode as GdkPixbuf decodes them, and load_default_window_icon must equal icons/32x32.png.
 */
#include "config/window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "unit/config/icon_test_support.h"

namespace tallowmere {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends value highest byte first, as PNG stores numbers.
void put_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts the body only, while the CRC covers type and body, so both are gathered into
// one buffer first.
void put_chunk(Bytes& out, const std::string& type, const Bytes& body) {
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  Bytes type_and_body(type.begin(), type.end());
  type_and_body.insert(type_and_body.end(), body.begin(), body.end());
  out.insert(out.end(), type_and_body.begin(), type_and_body.end());
  put_u32(out, crc32(0, type_and_body.data(), static_cast<uInt>(type_and_body.size())));
}

// The 13-byte IHDR body; compression and filter method are fixed at 0, and the defaults describe
// the 8-bit RGBA, non-interlaced image the decoder accepts.
Bytes header_body(std::uint32_t width, std::uint32_t height, std::uint8_t depth = 8, std::uint8_t colour = 6,
                  std::uint8_t interlace = 0) {
  Bytes body;
  put_u32(body, width);
  put_u32(body, height);
  body.insert(body.end(), {depth, colour, 0, 0, interlace});
  return body;
}

Bytes compress(const Bytes& raw) {
  // compressBound gives the largest size compress2 can write; length then holds the size written,
  // so the buffer is cut to it.
  uLongf length = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(length);
  compress2(out.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 9);
  out.resize(length);
  return out;
}

Bytes png_signature() {
  return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

// A 5 x 4 image whose bytes vary enough to make every predictor matter.
constexpr int W = 5;
constexpr int H = 4;
// Byte i is (97i + 13i²) mod 251, e.g. i = 1 gives 110 and i = 3 gives 408 mod 251 = 157.
Bytes sample_pixels() {
  Bytes pixels(W * H * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>((i * 97 + i * i * 13) % 251);
  return pixels;
}

// Picks the neighbour closest to p = a + b - c, ties going to a then b: a = 10, b = 20, c = 15
// gives p = 15, pa = 5, pb = 5, pc = 0, so c.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters each row of `pixels` with the filter type given for that row.
Bytes filtered_rows(const Bytes& pixels, const std::vector<int>& filters) {
  const int stride = W * 4;
  Bytes raw;
  for (int y = 0; y < H; ++y) {
    // Each row starts with its filter type byte.
    raw.push_back(static_cast<std::uint8_t>(filters[y]));
    for (int x = 0; x < stride; ++x) {
      const int value = pixels[y * stride + x];
      // a, b and c are the same byte of the pixel to the left, above and above-left, 0 outside the
      // image; a pixel is 4 bytes.
      const int a = x >= 4 ? pixels[y * stride + x - 4] : 0;
      const int b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const int c = x >= 4 && y > 0 ? pixels[(y - 1) * stride + x - 4] : 0;
      // Average takes the floor of (a + b) / 2; any other filter value predicts 0.
      const int predictor = filters[y] == 1   ? a
                            : filters[y] == 2 ? b
                            : filters[y] == 3 ? (a + b) / 2
                            : filters[y] == 4 ? paeth(a, b, c)
                                              : 0;
      // The cast keeps the difference mod 256, as filtered bytes do, e.g. 5 - 10 becomes 251.
      raw.push_back(static_cast<std::uint8_t>(value - predictor));
    }
  }
  return raw;
}

Bytes png_of(const Bytes& header, const Bytes& raw_rows) {
  Bytes png = png_signature();
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", compress(raw_rows));
  put_chunk(png, "IEND", {});
  return png;
}

struct FilterCase {
  const char* name;
  std::vector<int> filters;
};
void PrintTo(const FilterCase& filters, std::ostream* out) {
  *out << filters.name;
}

class PngFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PngFilterTest, RestoresThePixels) {
  const Bytes pixels = sample_pixels();
  auto icon = decode_icon_png(png_of(header_body(W, H), filtered_rows(pixels, GetParam().filters)));
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(W, icon->width);
  EXPECT_EQ(H, icon->height);
  EXPECT_EQ(pixels, icon->rgba);
}

INSTANTIATE_TEST_SUITE_P(Filters, PngFilterTest,
                         ::testing::Values(FilterCase{"none", {0, 0, 0, 0}}, FilterCase{"sub", {1, 1, 1, 1}},
                                           FilterCase{"up", {2, 2, 2, 2}},
                                           FilterCase{"average", {3, 3, 3, 3}},
                                           FilterCase{"paeth", {4, 4, 4, 4}},
                                           FilterCase{"mixed", {4, 3, 1, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The data is split after 7 bytes, so the decoder must join IDAT bodies before inflating; tEXt's
// lower-case first letter marks it ancillary.
TEST(DecodeIconPng, ReadsImageDataSplitOverChunksAndSkipsAncillaryChunks) {
  const Bytes pixels = sample_pixels();
  const Bytes data = compress(filtered_rows(pixels, {0, 1, 2, 3}));
  Bytes png = png_signature();
  put_chunk(png, "IHDR", header_body(W, H));
  put_chunk(png, "tEXt", {'a', 0, 'b'});
  put_chunk(png, "IDAT", Bytes(data.begin(), data.begin() + 7));
  put_chunk(png, "IDAT", Bytes(data.begin() + 7, data.end()));
  put_chunk(png, "IEND", {});
  auto icon = decode_icon_png(png);
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(pixels, icon->rgba);
}

struct BadPng {
  const char* name;
  Bytes png;
};
void PrintTo(const BadPng& bad, std::ostream* out) {
  *out << bad.name;
}

std::vector<BadPng> bad_pngs() {
  const Bytes rows = filtered_rows(sample_pixels(), {0, 0, 0, 0});
  const Bytes good = png_of(header_body(W, H), rows);
  std::vector<BadPng> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"not_png", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}});
  // Dropping 20 bytes loses the 12-byte IEND and the last 8 bytes of IDAT.
  cases.push_back({"cut_short", Bytes(good.begin(), good.end() - 20)});
  Bytes bad_crc = good;
  // 8 signature bytes, 8 of IHDR length and type, 13 of body, so this flips a bit of IHDR's CRC.
  bad_crc[8 + 8 + 13] ^= 1;  // the header chunk's checksum
  cases.push_back({"bad_checksum", bad_crc});
  // Colour type 2 has no alpha; the rows still hold 4 bytes a pixel, so only the header differs.
  cases.push_back({"colour_type_rgb", png_of(header_body(W, H, 8, 2), rows)});
  cases.push_back({"bit_depth_16", png_of(header_body(W, H, 16, 6), rows)});
  cases.push_back({"interlaced", png_of(header_body(W, H, 8, 6, 1), rows)});
  cases.push_back({"zero_width", png_of(header_body(0, H), rows)});
  cases.push_back({"huge", png_of(header_body(100000, 100000), rows)});
  // The header asks for one row more than the data holds; the next case asks for one fewer.
  cases.push_back({"too_little_data", png_of(header_body(W, H + 1), rows)});
  cases.push_back({"too_much_data", png_of(header_body(W, H - 1), rows)});
  Bytes bad_filter = rows;
  // rows[0] is the first row's filter byte; only 0 to 4 exist.
  bad_filter[0] = 5;
  cases.push_back({"unknown_filter", png_of(header_body(W, H), bad_filter)});
  Bytes no_end = png_signature();
  put_chunk(no_end, "IHDR", header_body(W, H));
  put_chunk(no_end, "IDAT", compress(rows));
  cases.push_back({"no_end_chunk", no_end});
  Bytes critical = png_signature();
  put_chunk(critical, "IHDR", header_body(W, H));
  // An upper-case first letter marks a chunk critical, so an unknown one cannot be skipped.
  put_chunk(critical, "ZZZZ", {1, 2, 3});
  put_chunk(critical, "IDAT", compress(rows));
  put_chunk(critical, "IEND", {});
  cases.push_back({"unknown_critical_chunk", critical});
  Bytes data_first = png_signature();
  put_chunk(data_first, "IDAT", compress(rows));
  put_chunk(data_first, "IHDR", header_body(W, H));
  put_chunk(data_first, "IEND", {});
  cases.push_back({"data_before_header", data_first});
  return cases;
}

class BadPngTest : public ::testing::TestWithParam<BadPng> {};

TEST_P(BadPngTest, GivesAnError) {
  auto icon = decode_icon_png(GetParam().png);
  ASSERT_FALSE(icon);
  EXPECT_FALSE(icon.error().empty());
}

INSTANTIATE_TEST_SUITE_P(Damaged, BadPngTest, ::testing::ValuesIn(bad_pngs()),
                         [](const auto& info) { return std::string(info.param.name); });

class IconFileDecodeTest : public ::testing::TestWithParam<const char*> {};

// The program's own icon files decode to the same pixels as an independent PNG reader gives.
TEST_P(IconFileDecodeTest, MatchesGdkPixbuf) {
  auto icon = decode_icon_png(test_support::read_icon_file(GetParam()));
  ASSERT_TRUE(icon) << icon.error();
  const std::string path = std::string(TALLOWMERE_SOURCE_DIR) + "/icons/" + GetParam();
  std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> image(gdk_pixbuf_new_from_file(path.c_str(), nullptr),
                                                              &g_object_unref);
  ASSERT_TRUE(image);
  ASSERT_EQ(gdk_pixbuf_get_width(image.get()), icon->width);
  ASSERT_EQ(gdk_pixbuf_get_height(image.get()), icon->height);
  // GdkPixbuf rows may be padded to rowstride, so rows are compared one by one over width * 4
  // bytes, and ASSERT stops at the first differing row.
  const int stride = gdk_pixbuf_get_rowstride(image.get());
  const guchar* pixels = gdk_pixbuf_get_pixels(image.get());
  for (int y = 0; y < icon->height; ++y) {
    const Bytes expected(pixels + y * stride, pixels + y * stride + icon->width * 4);
    const Bytes row(icon->rgba.begin() + y * icon->width * 4, icon->rgba.begin() + (y + 1) * icon->width * 4);
    ASSERT_EQ(expected, row) << "row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Icons, IconFileDecodeTest,
                         ::testing::Values("16x16.png", "32x32.png", "48x48.png", "256x256.png"));

TEST(LoadDefaultWindowIcon, IsTheCompiledInThirtyTwoPixelLogo) {
  const auto icon = load_default_window_icon();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(32, icon->width);
  EXPECT_EQ(32, icon->height);
  // 32 * 32 pixels of 4 bytes.
  ASSERT_EQ(4096u, icon->rgba.size());
  const auto alpha = [&](int x, int y) { return icon->rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(0, alpha(0, 0));
  EXPECT_EQ(0, alpha(31, 0));
  EXPECT_EQ(0, alpha(0, 31));
  EXPECT_EQ(0, alpha(31, 31));
  EXPECT_EQ(255, alpha(16, 16));

  auto from_file = decode_icon_png(test_support::read_icon_file("32x32.png"));
  ASSERT_TRUE(from_file);
  EXPECT_EQ(from_file->rgba, icon->rgba) << "the compiled-in image is icons/32x32.png";
}

}  // namespace
}  // namespace tallowmere
