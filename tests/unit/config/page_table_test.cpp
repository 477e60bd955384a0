/*
 * Checks the built-in page table: each key is a leading slash plus a file name under ui/, a lookup
 * must return that file's exact bytes in a buffer of its own, keys match only exactly, stored
 * bodies are smaller than their sources, and a body that fails to decode gives nothing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "config/page_table.h"

namespace tallowmere {
namespace {

std::vector<std::uint8_t> source_file(const std::string& name) {
  std::ifstream in(std::string(TALLOWMERE_SOURCE_DIR) + "/ui/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PageTable, EachKeyGivesItsFileByteForByte) {
  const auto table = PageTable::built_in();
  for (const char* name : {"index.html", "welcome.html", "logo.svg"}) {
    SCOPED_TRACE(name);
    const auto page = table.page_for_path(std::string("/") + name);
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, source_file(name));
  }
}

TEST(PageTable, KeysAreExact) {
  const auto table = PageTable::built_in();
  // Case changes, a missing or trailing slash, and empty or root paths all miss.
  for (const char* key : {"index.html", "/INDEX.HTML", "/Index.html", "/index.html/", "", "/"}) {
    EXPECT_FALSE(table.page_for_path(key)) << key;
  }
}

TEST(PageTable, EveryLookupOwnsItsBuffer) {
  const auto table = PageTable::built_in();
  auto first = table.page_for_path("/logo.svg");
  const auto second = table.page_for_path("/logo.svg");
  ASSERT_TRUE(first && second);
  (*first)[0] ^= 0xFF;
  EXPECT_NE(*first, *second);
  EXPECT_EQ(*table.page_for_path("/logo.svg"), *second);
}

TEST(PageTable, ListsItsEntriesCompressed) {
  const auto table = PageTable::built_in();
  const auto entries = table.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].key, "/logo.svg");
  EXPECT_EQ(entries[1].key, "/welcome.html");
  EXPECT_EQ(entries[2].key, "/index.html");
  for (const auto& entry : entries)
    EXPECT_LT(entry.body.size(), source_file(std::string(entry.key.substr(1))).size());
  EXPECT_TRUE(table.content_security_hashes().every_page.empty());
  EXPECT_TRUE(table.content_security_hashes().per_page.empty());
}

TEST(PageTable, ABrokenStreamGivesNothing) {
  static const std::uint8_t truncated[] = {0x1B, 0x10, 0x00};
  static const std::uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF};
  // Built from key and body pairs; bodies that cannot be decoded give no page rather than partial
  // bytes.
  const PageTable table({{"/short", truncated}, {"/garbage", garbage}});
  EXPECT_FALSE(table.page_for_path("/short"));
  EXPECT_FALSE(table.page_for_path("/garbage"));
}

}  // namespace
}  // namespace tallowmere
