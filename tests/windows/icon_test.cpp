// The default window icon through the real loader: this test program carries the program's resource
// script, so LoadImageW reads the real icon group. The images are compared with the icon files as the
// system's own image codecs (WIC) decode them, not through the program's PNG reader.
#include <gtest/gtest.h>
#include <wincodec.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/window_icon_windows.h"
#include "windows/support/windows_test_support.h"

namespace tallowmere {
namespace {

struct Releaser {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <class Interface>
using ComPointer = std::unique_ptr<Interface, Releaser>;

// An icon file decoded by WIC into red-green-blue-alpha rows.
std::optional<WindowIcon> decode_with_wic(const std::filesystem::path& file) {
  IWICImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&factory)))) {
    return std::nullopt;
  }
  const ComPointer<IWICImagingFactory> owned_factory(factory);
  IWICBitmapDecoder* decoder = nullptr;
  if (FAILED(factory->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnLoad, &decoder))) {
    return std::nullopt;
  }
  const ComPointer<IWICBitmapDecoder> owned_decoder(decoder);
  IWICBitmapFrameDecode* frame = nullptr;
  if (FAILED(decoder->GetFrame(0, &frame))) return std::nullopt;
  const ComPointer<IWICBitmapFrameDecode> owned_frame(frame);
  IWICBitmapSource* rgba = nullptr;
  if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppRGBA, frame, &rgba))) return std::nullopt;
  const ComPointer<IWICBitmapSource> owned_rgba(rgba);
  UINT width = 0;
  UINT height = 0;
  if (FAILED(rgba->GetSize(&width, &height))) return std::nullopt;
  WindowIcon image{std::vector<std::uint8_t>(std::size_t{width} * height * 4), static_cast<int>(width),
                   static_cast<int>(height)};
  if (FAILED(rgba->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()), image.rgba.data())))
    return std::nullopt;
  return image;
}

class WindowsIcon : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }

  static WindowIcon icon_file(int size) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size) + ".png";
    std::optional<WindowIcon> image = decode_with_wic(program_folder().value() / name);
    EXPECT_TRUE(image.has_value()) << name;
    return image.value_or(WindowIcon{});
  }
};

void expect_same_image(const WindowIcon& actual, const WindowIcon& expected) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  ASSERT_EQ(actual.rgba.size(), expected.rgba.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < actual.rgba.size(); ++i) {
    if (actual.rgba[i] != expected.rgba[i] && differing++ < 5) {
      ADD_FAILURE() << "pixel " << i / 4 << " byte " << i % 4 << ": " << int{actual.rgba[i]} << " instead of "
                    << int{expected.rgba[i]};
    }
  }
  EXPECT_EQ(differing, 0u);
}

std::uint8_t alpha_at(const WindowIcon& image, int x, int y) {
  return image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3];
}

// An icon made from a 32-bit colour bitmap (blue, green, red, alpha per pixel) and a 1-bit mask, rows
// top to bottom; no colour bitmap makes a monochrome icon, whose mask holds both halves.
struct MadeIcon {
  HICON handle = nullptr;
  ~MadeIcon() {
    if (handle != nullptr) DestroyIcon(handle);
  }
};

HICON make_icon(int width, int height, const std::vector<std::uint8_t>* colour,
                const std::vector<std::uint8_t>& mask) {
  ICONINFO parts{};
  parts.fIcon = TRUE;
  parts.hbmMask = CreateBitmap(width, colour != nullptr ? height : height * 2, 1, 1, mask.data());
  parts.hbmColor = colour != nullptr ? CreateBitmap(width, height, 1, 32, colour->data()) : nullptr;
  const HICON icon = CreateIconIndirect(&parts);
  DeleteObject(parts.hbmMask);
  if (parts.hbmColor != nullptr) DeleteObject(parts.hbmColor);
  return icon;
}

TEST_F(WindowsIcon, TheDefaultIconIsTheGroupsImageAtTheLargeIconSize) {
  const std::optional<WindowIcon> icon = load_default_window_icon();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(icon->height, GetSystemMetrics(SM_CYICON));
  expect_same_image(*icon, icon_file(icon->width));
  EXPECT_EQ(alpha_at(*icon, 0, 0), 0);
  EXPECT_EQ(alpha_at(*icon, icon->width / 2, icon->height / 2), 255);
}

TEST_F(WindowsIcon, EveryImageOfTheGroupAtItsOwnSize) {
  for (const int size : {16, 24, 32, 48, 64, 256}) {
    SCOPED_TRACE(size);
    const Result<WindowIcon> icon = load_window_icon(GetModuleHandleW(nullptr), {size, size});
    ASSERT_TRUE(icon.ok()) << icon.error();
    expect_same_image(*icon, icon_file(size));
  }
}

TEST_F(WindowsIcon, ASizeTheGroupLacksIsScaledByTheSystem) {
  const Result<WindowIcon> icon = load_window_icon(GetModuleHandleW(nullptr), {40, 40});
  ASSERT_TRUE(icon.ok()) << icon.error();
  EXPECT_EQ(icon->width, 40);
  EXPECT_EQ(icon->height, 40);
  ASSERT_EQ(icon->rgba.size(), 40u * 40 * 4);
  for (const auto& [x, y] : {std::pair{0, 0}, {39, 0}, {0, 39}, {39, 39}})
    EXPECT_EQ(alpha_at(*icon, x, y), 0) << x << "," << y;
  EXPECT_EQ(alpha_at(*icon, 20, 20), 255);
}

TEST_F(WindowsIcon, AlphaComesFromTheMaskOnlyWhenTheColourHasNone) {
  // Mask rows are 16-bit aligned; a set bit is white (transparent), a clear one black (opaque).
  const std::vector<std::uint8_t> mask = {0x40, 0, 0x80, 0};  // black white / white black
  struct Case {
    std::vector<std::uint8_t> colour;  // blue, green, red, alpha
    std::vector<std::uint8_t> read;    // red, green, blue, alpha
  };
  const Case cases[] = {
      {{0x10, 0x20, 0x30, 0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0},
       {0x30, 0x20, 0x10, 255, 3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 255}},
      // One alpha byte that is not 0: the mask is not read, even where it disagrees.
      {{0x10, 0x20, 0x30, 0xFF, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0},
       {0x30, 0x20, 0x10, 0xFF, 3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0}},
  };
  for (const Case& c : cases) {
    MadeIcon icon{make_icon(2, 2, &c.colour, mask)};
    ASSERT_NE(icon.handle, nullptr);
    const Result<WindowIcon> as_read = read_icon(icon.handle, {2, 2});
    ASSERT_TRUE(as_read.ok()) << as_read.error();
    EXPECT_EQ(as_read->rgba, c.read);
  }
}

TEST_F(WindowsIcon, FailuresLeaveNoIcon) {
  const std::vector<std::uint8_t> mask(16, 0);
  const std::vector<std::uint8_t> colour(2 * 2 * 4, 0x80);

  // A monochrome icon has no colour bitmap.
  MadeIcon monochrome{make_icon(2, 2, nullptr, mask)};
  ASSERT_NE(monochrome.handle, nullptr);
  EXPECT_EQ(read_icon(monochrome.handle, {2, 2}).error(), "monochrome icons are not supported");

  // The icon's bitmaps cannot be had.
  const HICON gone = make_icon(2, 2, &colour, mask);
  ASSERT_TRUE(DestroyIcon(gone));
  const Result<WindowIcon> no_bitmaps = read_icon(gone, {2, 2});
  ASSERT_FALSE(no_bitmaps.ok());
  EXPECT_TRUE(no_bitmaps.error().starts_with("the icon's bitmaps cannot be had")) << no_bitmaps.error();

  // A pixel read that copies fewer rows than asked for.
  MadeIcon small{make_icon(2, 2, &colour, mask)};
  EXPECT_EQ(read_icon(small.handle, {2, 4}).error(), "copied 2 of 4 bitmap rows");
  EXPECT_EQ(read_bitmap_pixels(nullptr, 2, 2).error(), "copied 0 of 2 bitmap rows");

  // A module without the icon group, and no module at all.
  const HMODULE without = LoadLibraryExW((program_folder().value() / "child_fixture.exe").c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(without, nullptr);
  const Result<WindowIcon> none = load_window_icon(without, {32, 32});
  FreeLibrary(without);
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().starts_with("the icon group cannot be loaded")) << none.error();
  EXPECT_EQ(load_window_icon(nullptr, {32, 32}).error(), "no module to load the icon from");
}

}  // namespace
}  // namespace tallowmere
