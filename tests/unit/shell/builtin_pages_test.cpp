/*
 * Tests how a request path becomes a built-in page key and how serving falls back when a key is
 * unknown. Keys drop the query and fragment, collapse repeated and "." segments, turn backslashes
 * into slashes and percent-decode. The empty and root paths map to "/index.html", and ".."
 * segments are kept as they stand.
 */
#include <gtest/gtest.h>

#include "config/page_table.h"
#include "shell/builtin_pages.h"

namespace tallowmere {
namespace {

TEST(BuiltinPages, RequestPathToKey) {
  const struct {
    const char* path;
    const char* key;
  } cases[] = {
      {"/logo.svg", "/logo.svg"},
      {"/welcome.html?x=1#top", "/welcome.html"},
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/welcome.html/", "/welcome.html"},
      {"/a//b/./c", "/a/b/c"},
      {"/a\\b", "/a/b"},
      {"/a/../b", "/a/../b"},
      {"/wel%63ome.html", "/welcome.html"},
      {"/%ff", "/\xEF\xBF\xBD"},
  };
  for (const auto& row : cases)
    EXPECT_EQ(page_key_for_request(row.path), row.key) << row.path;
}

// The provider reads the built-in table. "/welcome" is served as "/welcome.html" and an unknown
// path as the opening page, so every row must yield a page; ASSERT_TRUE checks this before the
// body is dereferenced.
TEST(BuiltinPages, ServingFallsBackToThePageOrTheOpeningPage) {
  const auto table = PageTable::built_in();
  const PageProvider provider = [&](std::string_view key) { return table.page_for_path(key); };
  const struct {
    const char* path;
    const char* served_key;
    const char* content_type;
  } cases[] = {
      {"/index.html", "/index.html", "text/html"},
      {"/welcome.html", "/welcome.html", "text/html"},
      {"/welcome.html?from=test#status", "/welcome.html", "text/html"},
      {"/welcome", "/welcome.html", "text/html"},
      {"/logo.svg", "/logo.svg", "image/svg+xml"},
      {"", "/index.html", "text/html"},
      {"/missing.png", "/index.html", "text/html"},
  };
  for (const auto& row : cases) {
    // SCOPED_TRACE tags every failure in the loop body with its path, including an ASSERT_TRUE
    // that ends the test at the first row yielding no page.
    SCOPED_TRACE(row.path);
    const auto page = serve_builtin_page(provider, row.path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, *table.page_for_path(row.served_key));
    EXPECT_EQ(page->content_type, row.content_type);
  }
}

}  // namespace
}  // namespace tallowmere
