// Reads back the compiled Windows resources (.res) of the program file: icon group, version block,
// manifest, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallowmere {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Numbered resource types as the Windows resource format defines them; 1033 is language 0x0409, US
// English.
constexpr std::uint16_t RT_ICON = 3;
constexpr std::uint16_t RT_GROUP_ICON = 14;
constexpr std::uint16_t RT_VERSION = 16;
constexpr std::uint16_t RT_MANIFEST = 24;
constexpr std::uint16_t LANGUAGE_EN_US = 1033;

// An unopenable file gives an empty vector, so no entries are parsed and the tests fail on missing
// resources.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a little-endian value from width bytes (at most 4), starting with the highest byte: bytes
// 34 12 with width 2 give 0x1234. bytes.at throws if the read runs past the end.
std::uint32_t le(const Bytes& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | bytes.at(at + i);
  return value;
}

// Rounds up to a multiple of four, the padding both formats use: 13 gives 16, and 16 stays 16.
std::size_t align4(std::size_t at) {
  return (at + 3) & ~std::size_t{3};
}

// type and name hold real identifiers only while numbered is true; a text identifier reads as 0.
struct Resource {
  std::uint16_t type = 0;
  std::uint16_t name = 0;
  bool numbered = true;
  std::uint16_t language = 0;
  Bytes data;
};

// Reads an identifier field; a text identifier gives no number.
std::optional<std::uint16_t> read_id(const Bytes& res, std::size_t& at) {
  // 0xFFFF marks a numbered identifier, with its value in the next two bytes. Anything else is a
  // zero-terminated UTF-16 name, which is skipped along with its terminator.
  if (le(res, at, 2) == 0xFFFF) {
    const auto number = static_cast<std::uint16_t>(le(res, at + 2, 2));
    at += 4;
    return number;
  }
  while (le(res, at, 2) != 0)
    at += 2;
  at += 2;
  return std::nullopt;
}

// The entries of a .res file after its leading empty entry.
std::vector<Resource> parse_res(const Bytes& res) {
  std::vector<Resource> resources;
  std::size_t at = 0;
  bool first = true;
  // 32 bytes is the smallest header, the size of the leading entry; a shorter tail ends the loop
  // and fails the check after it.
  while (at + 32 <= res.size()) {
    // The header holds data size, header size, type and name, then padding to four, then data
    // version (4 bytes), memory flags (2) and language (2).
    const std::uint32_t data_size = le(res, at, 4);
    const std::uint32_t header_size = le(res, at + 4, 4);
    std::size_t field = at + 8;
    const auto type = read_id(res, field);
    const auto name = read_id(res, field);
    field = align4(field);
    Resource resource;
    resource.numbered = type && name;
    resource.type = type.value_or(0);
    resource.name = name.value_or(0);
    resource.language = static_cast<std::uint16_t>(le(res, field + 6, 2));
    // Data starts header_size bytes after the entry start, because header_size also covers the
    // trailing fields and padding that field has not reached.
    resource.data.assign(res.begin() + at + header_size, res.begin() + at + header_size + data_size);
    if (first) {
      // The leading empty entry that marks the file as 32-bit resources.
      EXPECT_EQ(0u, data_size);
      EXPECT_EQ(32u, header_size);
      first = false;
    } else {
      resources.push_back(std::move(resource));
    }
    // For example, a 32-byte header with 5 data bytes at offset 0 puts the next entry at 40.
    at = align4(at + header_size + data_size);
  }
  EXPECT_EQ(res.size(), at) << "bytes after the last entry";
  return resources;
}

class WindowsResources : public ::testing::Test {
 protected:
  // Parses once for the whole suite; nothing changes s_resources afterwards, so pointers from find
  // stay valid.
  static void SetUpTestSuite() { s_resources = parse_res(read_file(TALLOWMERE_RES_FILE)); }

  static const Resource* find(std::uint16_t type, std::uint16_t name) {
    for (const auto& resource : s_resources) {
      if (resource.numbered && resource.type == type && resource.name == name) return &resource;
    }
    return nullptr;
  }

  static inline std::vector<Resource> s_resources;
};

TEST_F(WindowsResources, HoldsTheIconsVersionAndManifestInEnglishAndNothingElse) {
  std::vector<std::pair<int, int>> found;
  for (const auto& resource : s_resources) {
    EXPECT_TRUE(resource.numbered) << "a resource with a text type or name";
    EXPECT_EQ(LANGUAGE_EN_US, resource.language) << resource.type << "/" << resource.name;
    found.emplace_back(resource.type, resource.name);
  }
  // Pairs sort by type, then by name, which is why expected is in ascending order; a duplicate
  // entry shows up as an extra pair.
  std::sort(found.begin(), found.end());
  const std::vector<std::pair<int, int>> expected = {
      {RT_ICON, 1}, {RT_ICON, 2},           {RT_ICON, 3},    {RT_ICON, 4},     {RT_ICON, 5},
      {RT_ICON, 6}, {RT_GROUP_ICON, 32512}, {RT_VERSION, 1}, {RT_MANIFEST, 1},
  };
  EXPECT_EQ(expected, found);
}

TEST_F(WindowsResources, IconGroupListsTheSixPngImages) {
  const Resource* group = find(RT_GROUP_ICON, 32512);
  ASSERT_NE(nullptr, group);
  const Bytes& dir = group->data;
  // The data is a 6-byte header (reserved, type, count) plus one 14-byte entry per image: 6 + 6 *
  // 14 = 90 bytes.
  ASSERT_EQ(6u + 6 * 14, dir.size());
  EXPECT_EQ(0u, le(dir, 0, 2)) << "reserved";
  EXPECT_EQ(1u, le(dir, 2, 2)) << "icons";
  ASSERT_EQ(6u, le(dir, 4, 2)) << "image count";

  const struct {
    int pixels;
    int field;
    std::uint16_t id;
  } entries[] = {{16, 16, 1}, {24, 24, 2}, {32, 32, 3}, {48, 48, 4}, {64, 64, 5}, {256, 0, 6}};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& entry = entries[i];
    SCOPED_TRACE(entry.pixels);
    const std::size_t at = 6 + 14 * i;
    EXPECT_EQ(entry.field, dir[at]) << "width";
    EXPECT_EQ(entry.field, dir[at + 1]) << "height";
    EXPECT_EQ(0, dir[at + 2]) << "colour count";
    EXPECT_EQ(0, dir[at + 3]) << "reserved";
    EXPECT_EQ(1u, le(dir, at + 4, 2)) << "planes";
    EXPECT_EQ(32u, le(dir, at + 6, 2)) << "bits per pixel";
    EXPECT_EQ(entry.id, le(dir, at + 12, 2)) << "icon identifier";

    const Resource* icon = find(RT_ICON, entry.id);
    ASSERT_NE(nullptr, icon);
    // Bytes 8 to 11 of the entry hold the image's length, which must equal the size of the RT_ICON
    // data it names.
    EXPECT_EQ(icon->data.size(), le(dir, at + 8, 4)) << "byte length";
    const Bytes& png = icon->data;
    // 33 bytes covers the 8-byte signature, then the IHDR chunk's 4-byte length, 4-byte type, 13
    // data bytes and 4-byte checksum.
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(0, std::memcmp(png.data() + 12, "IHDR", 4));
    const auto be32 = [&](std::size_t p) {
      return (std::uint32_t{png[p]} << 24) | (std::uint32_t{png[p + 1]} << 16) |
             (std::uint32_t{png[p + 2]} << 8) | png[p + 3];
    };
    EXPECT_EQ(std::uint32_t(entry.pixels), be32(16)) << "PNG width";
    EXPECT_EQ(std::uint32_t(entry.pixels), be32(20)) << "PNG height";
    // Bit depth 8 with colour type 6 (truecolour with alpha) gives four 8-bit samples, which
    // matches the 32 bits per pixel in the group entry.
    EXPECT_EQ(8, png[24]) << "bit depth";
    EXPECT_EQ(6, png[25]) << "colour type";
    EXPECT_EQ(0, png[28]) << "interlacing";
  }
}

// One node of a version block: key, value bytes and children.
struct VersionNode {
  std::u16string key;
  std::uint16_t type = 0;
  Bytes value;
  std::vector<VersionNode> children;
};

// A node holds its length, value length, type, zero-terminated UTF-16 key, padding, value, padding
// and then its children; end is where the length says the node stops.
VersionNode parse_version_node(const Bytes& data, std::size_t at) {
  const std::size_t end = at + le(data, at, 2);
  const std::uint16_t value_length = static_cast<std::uint16_t>(le(data, at + 2, 2));
  VersionNode node;
  node.type = static_cast<std::uint16_t>(le(data, at + 4, 2));
  std::size_t p = at + 6;
  while (le(data, p, 2) != 0) {
    node.key.push_back(static_cast<char16_t>(le(data, p, 2)));
    p += 2;
  }
  p = align4(p + 2);
  // Text values count 16-bit units, binary values count bytes.
  const std::size_t value_bytes = node.type == 1 ? value_length * std::size_t{2} : value_length;
  // The value is clamped to end, so a value length too large for the node cannot take bytes that
  // belong to its children or siblings.
  node.value.assign(data.begin() + p, data.begin() + std::min(p + value_bytes, end));
  p = align4(p + value_bytes);
  while (p < end) {
    node.children.push_back(parse_version_node(data, p));
    p = align4(p + le(data, p, 2));
  }
  return node;
}

// Reads UTF-16 units in little-endian order and drops an odd last byte, then strips the stored
// terminator: 12 bytes holding 0.1.6 plus a zero unit give 0.1.6.
std::u16string text_value(const Bytes& value) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2)
    text.push_back(static_cast<char16_t>(le(value, i, 2)));
  while (!text.empty() && text.back() == u'\0')
    text.pop_back();
  return text;
}

TEST_F(WindowsResources, VersionBlockCarriesProductNameAndVersion) {
  const Resource* version = find(RT_VERSION, 1);
  ASSERT_NE(nullptr, version);
  const VersionNode root = parse_version_node(version->data, 0);
  EXPECT_EQ(u"VS_VERSION_INFO", root.key);

  const Bytes& fixed = root.value;
  ASSERT_EQ(52u, fixed.size());
  const struct {
    const char* field;
    std::uint32_t value;
  } fixed_fields[] = {
      {"signature", 0xFEEF04BD},
      {"structure version", 0x00010000},
      {"file version high", 0x00000001},
      {"file version low", 0x00060000},
      {"product version high", 0x00000001},
      {"product version low", 0x00060000},
      {"flags mask", 0x3F},
      {"flags", 0},
      {"operating system", 0x00040004},
      {"file type", 1},
      {"subtype", 0},
      {"date high", 0},
      {"date low", 0},
  };
  for (std::size_t i = 0; i < std::size(fixed_fields); ++i) {
    EXPECT_EQ(fixed_fields[i].value, le(fixed, 4 * i, 4)) << fixed_fields[i].field;
  }

  ASSERT_EQ(2u, root.children.size());
  const VersionNode& strings = root.children[0];
  EXPECT_EQ(u"StringFileInfo", strings.key);
  ASSERT_EQ(1u, strings.children.size());
  const VersionNode& table = strings.children[0];
  // The key is language 0000 with code page 04b0, the same pair as Translation below.
  EXPECT_EQ(u"000004b0", table.key);
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"CompanyName", u"tallowmere"}, {u"FileDescription", u"tallowmere"}, {u"FileVersion", u"0.1.6"},
      {u"ProductName", u"tallowmere"}, {u"ProductVersion", u"0.1.6"},
  };
  std::vector<std::pair<std::u16string, std::u16string>> found;
  for (const auto& entry : table.children)
    found.emplace_back(entry.key, text_value(entry.value));
  EXPECT_EQ(expected, found);

  const VersionNode& variables = root.children[1];
  EXPECT_EQ(u"VarFileInfo", variables.key);
  ASSERT_EQ(1u, variables.children.size());
  EXPECT_EQ(u"Translation", variables.children[0].key);
  EXPECT_EQ((Bytes{0x00, 0x00, 0xB0, 0x04}), variables.children[0].value) << "language 0, code page 1200";
}

TEST_F(WindowsResources, ManifestAsksForCommonControlsSixOnly) {
  const Resource* manifest = find(RT_MANIFEST, 1);
  ASSERT_NE(nullptr, manifest);
  // The manifest is compared as exact text, so any added whitespace or XML declaration fails the
  // test.
  const std::string text(manifest->data.begin(), manifest->data.end());
  EXPECT_EQ(
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
      "manifestVersion=\"1.0\"><dependency><dependentAssembly>"
      "<assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
      "processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/></dependentAssembly>"
      "</dependency></assembly>",
      text);
}

}  // namespace
}  // namespace tallowmere
