/*
 * Checks the icon files under icons/ at three levels. Each PNG is walked chunk by chunk to confirm
 * the signature, checksums, an 8-bit RGBA header and a bare IHDR, IDAT, IEND layout; GdkPixbuf
 * then decodes it to check size, transparent corners, smoothed edges and the left-to-right colour
 * shift. The ICO and ICNS containers are read through their directories, and each ICO image must
 * equal the loose PNG of its size byte for byte.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "unit/config/icon_test_support.h"

namespace tallowmere {
namespace {

using test_support::big_endian_u32;
using test_support::read_icon_file;

// A file name under icons/ and the side length in pixels its image must have.
struct IconFile {
  const char* name;
  int size;
};
// Lets gtest print a parameter by its file name.
void PrintTo(const IconFile& file, std::ostream* out) {
  *out << file.name;
}

// The six images of the program's icon group and the two extra bundle images.
const IconFile ICON_FILES[] = {
    {"16x16.png", 16}, {"24x24.png", 24},    {"32x32.png", 32},    {"48x48.png", 48},
    {"64x64.png", 64}, {"256x256.png", 256}, {"128x128.png", 128}, {"128x128@2x.png", 256},
};

struct Rgba {
  int r, g, b, a;
};

class IconFileTest : public ::testing::TestWithParam<IconFile> {};

TEST_P(IconFileTest, IsPlainEightBitRgbaPng) {
  const auto png = read_icon_file(GetParam().name);
  ASSERT_GT(png.size(), 8u) << GetParam().name;
  EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8));

  std::vector<std::string> chunks;
  std::size_t at = 8;
  // Each chunk takes 12 bytes besides its body: length, type and CRC, four bytes each; the loop
  // ends when fewer than 12 remain.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = big_endian_u32(png, at);
    ASSERT_LE(at + 12 + length, png.size());
    const std::string type(png.begin() + at + 4, png.begin() + at + 8);
    // The CRC covers type and body but not the length field.
    EXPECT_EQ(crc32(0, &png[at + 4], 4 + length), big_endian_u32(png, at + 8 + length)) << type;
    if (type == "IHDR") {
      // IHDR's body is 13 bytes: width and height at body offsets 0 and 4, then one byte each for
      // depth, colour type, compression, filter and interlace.
      ASSERT_EQ(13u, length);
      EXPECT_EQ(std::uint32_t(GetParam().size), big_endian_u32(png, at + 8));
      EXPECT_EQ(std::uint32_t(GetParam().size), big_endian_u32(png, at + 12));
      EXPECT_EQ(8, png[at + 16]) << "bit depth";
      EXPECT_EQ(6, png[at + 17]) << "colour type";
      EXPECT_EQ(0, png[at + 18]) << "compression";
      EXPECT_EQ(0, png[at + 19]) << "filter method";
      EXPECT_EQ(0, png[at + 20]) << "interlacing";
    }
    // Runs of one type collapse, so several IDAT chunks count once; the list must then be exactly
    // IHDR, IDAT, IEND, so any ancillary chunk fails the test.
    if (chunks.empty() || chunks.back() != type) chunks.push_back(type);
    at += 12 + length;
  }
  // The walk must end on the last byte; leftover bytes too short for a chunk header would
  // otherwise go unnoticed.
  EXPECT_EQ(png.size(), at) << "bytes after the last chunk";
  EXPECT_EQ((std::vector<std::string>{"IHDR", "IDAT", "IEND"}), chunks);
}

TEST_P(IconFileTest, ShowsTheLogo) {
  const std::string path = std::string(TALLOWMERE_SOURCE_DIR) + "/icons/" + GetParam().name;
  GError* error = nullptr;
  std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> image(gdk_pixbuf_new_from_file(path.c_str(), &error),
                                                              &g_object_unref);
  ASSERT_TRUE(image) << (error ? error->message : "");
  const int size = GetParam().size;
  ASSERT_EQ(size, gdk_pixbuf_get_width(image.get()));
  ASSERT_EQ(size, gdk_pixbuf_get_height(image.get()));
  ASSERT_EQ(4, gdk_pixbuf_get_n_channels(image.get()));
  const guchar* pixels = gdk_pixbuf_get_pixels(image.get());
  const int stride = gdk_pixbuf_get_rowstride(image.get());
  // Rows lie rowstride bytes apart, which may exceed size * 4, so x and y are not folded into one
  // index.
  const auto at = [&](int x, int y) {
    const guchar* p = pixels + y * stride + x * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
  };

  for (const auto& [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}}) {
    EXPECT_EQ(0, at(x, y).a) << "corner " << x << "," << y;
  }
  EXPECT_EQ(255, at(size / 2, size / 2).a) << "centre";

  // The gradient runs from #00D18B at the left edge to #00C8F0 at the right.
  const Rgba left = at(0, size / 2);
  EXPECT_EQ(255, left.a);
  EXPECT_LT(left.r, 40);
  EXPECT_GT(left.g, left.b + 40) << "green at the left edge";
  const Rgba right = at(size - 1, size / 2);
  EXPECT_EQ(255, right.a);
  EXPECT_LT(right.r, 40);
  EXPECT_GT(right.b, right.g + 20) << "cyan at the right edge";

  // The rounded corners are smoothed: some edge pixels are partly transparent.
  bool partly_transparent = false;
  for (int x = 0; x < size; ++x) {
    const int alpha = at(x, 0).a;
    partly_transparent = partly_transparent || (alpha > 0 && alpha < 255);
  }
  EXPECT_TRUE(partly_transparent);
}

INSTANTIATE_TEST_SUITE_P(Icons, IconFileTest, ::testing::ValuesIn(ICON_FILES), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name)
    c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

// Assembles width bytes starting at at, the last byte highest: bytes 06 00 with width 2 give 6.
std::uint32_t little_endian(const std::vector<std::uint8_t>& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | bytes[at + i];
  return value;
}

TEST(IconContainers, IcoHoldsTheSixImagesAsPng) {
  const auto ico = read_icon_file("icon.ico");
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  EXPECT_EQ(0u, little_endian(ico, 0, 2));
  EXPECT_EQ(1u, little_endian(ico, 2, 2)) << "icon kind";
  ASSERT_EQ(6u, little_endian(ico, 4, 2));
  // ICO stores width and height in one byte each, so 256 is written as 0.
  const struct {
    int size;
    int field;
  } entries[] = {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {256, 0}};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t entry = 6 + 16 * i;
    SCOPED_TRACE(entries[i].size);
    EXPECT_EQ(entries[i].field, ico[entry]);
    EXPECT_EQ(entries[i].field, ico[entry + 1]);
    EXPECT_EQ(0, ico[entry + 2]);
    EXPECT_EQ(0, ico[entry + 3]);
    EXPECT_EQ(1u, little_endian(ico, entry + 4, 2)) << "planes";
    EXPECT_EQ(32u, little_endian(ico, entry + 6, 2)) << "bits per pixel";
    const std::uint32_t length = little_endian(ico, entry + 8, 4);
    const std::uint32_t offset = little_endian(ico, entry + 12, 4);
    ASSERT_LE(std::size_t{offset} + length, ico.size());
    const auto png =
        read_icon_file(std::to_string(entries[i].size) + "x" + std::to_string(entries[i].size) + ".png");
    EXPECT_EQ(png, std::vector<std::uint8_t>(ico.begin() + offset, ico.begin() + offset + length));
  }
}

TEST(IconContainers, IcnsHoldsPngImagesOfItsElementSizes) {
  const auto icns = read_icon_file("icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(0, std::memcmp(icns.data(), "icns", 4));
  EXPECT_EQ(icns.size(), big_endian_u32(icns, 4));
  const struct {
    const char* type;
    std::uint32_t size;
  } elements[] = {{"icp4", 16},  {"icp5", 32},  {"icp6", 64},  {"ic07", 128},
                  {"ic08", 256}, {"ic09", 512}, {"ic10", 1024}};
  std::size_t at = 8;
  for (const auto& element : elements) {
    SCOPED_TRACE(element.type);
    // Room for the 8-byte element header plus the PNG signature and IHDR's length, type, width and
    // height, 24 bytes.
    ASSERT_LE(at + 8 + 24, icns.size());
    EXPECT_EQ(0, std::memcmp(&icns[at], element.type, 4));
    const std::uint32_t length = big_endian_u32(icns, at + 4);
    EXPECT_EQ(0, std::memcmp(&icns[at + 8], "\x89PNG\r\n\x1a\n", 8));
    // Width sits 16 bytes into the PNG: 8 of signature, then IHDR's length and type.
    EXPECT_EQ(element.size, big_endian_u32(icns, at + 8 + 16)) << "width";
    EXPECT_EQ(element.size, big_endian_u32(icns, at + 8 + 20)) << "height";
    // The element length counts its own 8-byte header, so adding it lands on the next element.
    at += length;
  }
  EXPECT_EQ(icns.size(), at);
}

}  // namespace
}  // namespace tallowmere
