/*
 * Tests the helpers that turn icon bitmaps into RGBA bytes: the large icon size derived from
 * metrics, the bitmap header and zeroed buffer a row read asks for, the check that every row
 * arrived, and the conversion from BGRA with a mask read only when no pixel carries alpha. The
 * mask reader is passed as a callback, so tests can count its calls or fail on any.
 */
#include "config/icon_pixels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowmere {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct MetricCase {
  int metric_width, metric_height, width, height;
};

class LargeIconSizeTest : public ::testing::TestWithParam<MetricCase> {};

// Each side below 1 is replaced by 32 on its own, e.g. metrics 0 by 48 give 32 by 48, while 1 by 1
// stays as it is.
TEST_P(LargeIconSizeTest, ReplacesEachSideBelowOneOnItsOwn) {
  const auto [metric_width, metric_height, width, height] = GetParam();
  const IconSize size = large_icon_size(metric_width, metric_height);
  EXPECT_EQ(width, size.width);
  EXPECT_EQ(height, size.height);
}

// gtest names cannot hold '-', so -5 is spelled "minus5".
std::string metric_name(int metric) {
  return metric < 0 ? "minus" + std::to_string(-metric) : std::to_string(metric);
}

INSTANTIATE_TEST_SUITE_P(Metrics, LargeIconSizeTest,
                         ::testing::Values(MetricCase{32, 32, 32, 32}, MetricCase{48, 48, 48, 48},
                                           MetricCase{40, 40, 40, 40}, MetricCase{0, 48, 32, 48},
                                           MetricCase{48, -5, 48, 32}, MetricCase{0, 0, 32, 32},
                                           MetricCase{-1, -1, 32, 32}, MetricCase{1, 1, 1, 1}),
                         [](const auto& info) {
                           return metric_name(info.param.metric_width) + "_by_" +
                                  metric_name(info.param.metric_height);
                         });

TEST(BitmapRead, AsksForTopDownUncompressedThirtyTwoBitRows) {
  const BitmapReadHeader header = bitmap_read_header(48, 40);
  EXPECT_EQ(40u, header.size);
  EXPECT_EQ(48, header.width);
  // A negative height asks for rows from top to bottom.
  EXPECT_EQ(-40, header.height);
  EXPECT_EQ(1, header.planes);
  EXPECT_EQ(32, header.bit_count);
  EXPECT_EQ(0u, header.compression);
  EXPECT_EQ(0u, header.size_image);
  EXPECT_EQ(0, header.x_pels_per_meter);
  EXPECT_EQ(0, header.y_pels_per_meter);
  EXPECT_EQ(0u, header.colours_used);
  EXPECT_EQ(0u, header.colours_important);

  // 32 * 32 pixels of 4 bytes each, all zero.
  EXPECT_EQ(Bytes(32 * 32 * 4, 0), bitmap_pixel_buffer(32, 32));
}

TEST(BitmapRead, SucceedsOnlyWhenEveryRowWasCopied) {
  const struct {
    int rows;
    bool ok;
  } cases[] = {{32, true}, {31, false}, {0, false}, {33, false}};
  for (const auto& c : cases) {
    auto pixels = take_bitmap_rows(bitmap_pixel_buffer(32, 32), c.rows, 32);
    EXPECT_EQ(c.ok, pixels.ok()) << c.rows;
    if (pixels) {
      EXPECT_EQ(4096u, pixels->size());
    }
  }
}

// A mask reader that must not be called.
Result<Bytes> unread_mask() {
  ADD_FAILURE() << "the mask was read";
  return Bytes{};
}

TEST(IconPixelsToRgba, SwapsBlueAndRed) {
  // Both alpha bytes are nonzero, so the mask is never read and each pixel only has its first and
  // third bytes swapped.
  auto pixels = icon_pixels_to_rgba({0x10, 0x20, 0x30, 0xFF, 0x01, 0x02, 0x03, 0x80}, unread_mask);
  ASSERT_TRUE(pixels);
  EXPECT_EQ((Bytes{0x30, 0x20, 0x10, 0xFF, 0x03, 0x02, 0x01, 0x80}), *pixels);
}

TEST(IconPixelsToRgba, TakesAlphaFromTheMaskWhenNoPixelHasAlpha) {
  // Black, white, black, white in the mask: opaque, transparent, opaque, transparent.
  const Bytes colour = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  // A black mask pixel gives alpha 255 and a white one alpha 0, while the colour bytes are still
  // swapped.
  const Bytes mask = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
  int reads = 0;
  auto pixels = icon_pixels_to_rgba(colour, [&]() -> Result<Bytes> {
    ++reads;
    return mask;
  });
  ASSERT_TRUE(pixels);
  // The mask is read once for the whole image, not once per pixel.
  EXPECT_EQ(1, reads);
  EXPECT_EQ((Bytes{3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 255, 12, 11, 10, 0}), *pixels);
}

TEST(IconPixelsToRgba, LeavesTheMaskUnreadWhenOnePixelHasAlpha) {
  // The mask would make everything opaque; the one alpha byte of 1 keeps the values as read.
  auto pixels = icon_pixels_to_rgba({1, 2, 3, 0, 4, 5, 6, 1}, unread_mask);
  ASSERT_TRUE(pixels);
  EXPECT_EQ((Bytes{3, 2, 1, 0, 6, 5, 4, 1}), *pixels);
}

TEST(IconPixelsToRgba, FailsWhenTheMaskCannotBeRead) {
  // The reader's error is passed through unchanged.
  auto pixels = icon_pixels_to_rgba(Bytes(16, 0), [] { return Error{"copied 0 of 2 bitmap rows"}; });
  ASSERT_FALSE(pixels);
  EXPECT_EQ("copied 0 of 2 bitmap rows", pixels.error());
}

TEST(IconPixelsToRgba, AppliesAShorterMaskToThePixelsItCovers) {
  // The 4-byte mask covers only the first pixel, which turns opaque; the second keeps alpha 0.
  auto pixels = icon_pixels_to_rgba(Bytes(8, 0), [] { return Result<Bytes>(Bytes{0, 0, 0, 0}); });
  ASSERT_TRUE(pixels);
  EXPECT_EQ((Bytes{0, 0, 0, 255, 0, 0, 0, 0}), *pixels);
}

}  // namespace
}  // namespace tallowmere
