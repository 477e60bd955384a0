// The parts of the URL interface that the test data does not reach.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/url/url.h"

namespace tallowmere {
namespace {

struct PartsCase {
  std::string input;
  // For host, port, query and fragment, nullopt means the part is absent and "" that it is present
  // but empty.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

TEST(UrlParts, NullAndEmptyAreDistinct) {
  const PartsCase cases[] = {
      {"http://127.1:8765", "127.0.0.1", 8765, "/", std::nullopt, std::nullopt},
      {"HTTP://0x7f.0.0.1/a?", "127.0.0.1", std::nullopt, "/a", "", std::nullopt},
      {"http://[::1]:80/#", "[::1]", std::nullopt, "/", std::nullopt, ""},
      {"file:///tmp/x?q#f", "", std::nullopt, "/tmp/x", "q", "f"},
      {"mailto:someone@example.com", std::nullopt, std::nullopt, "someone@example.com", std::nullopt,
       std::nullopt},
      {"sc://Ex%41mple/", "Ex%41mple", std::nullopt, "/", std::nullopt, std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.input);
    const auto url = parse_url(row.input);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->host(), row.host);
    EXPECT_EQ(url->port(), row.port);
    EXPECT_EQ(url->path(), row.path);
    EXPECT_EQ(url->query(), row.query);
    EXPECT_EQ(url->fragment(), row.fragment);
  }
}

// Ill-formed UTF-8 reads as U+FFFD, each maximal ill-formed run once, as a browser decodes it.
TEST(UrlParts, IllFormedUtf8BecomesReplacementCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/\xFF", "http://h/%EF%BF%BD"},
      {"http://h/\xE2\x82", "http://h/%EF%BF%BD"},
      {"http://h/\xC3\t\xA9", "http://h/%EF%BF%BD%EF%BF%BD"},
      {"http://h/?\xED\xA0\x80", "http://h/?%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://h/#\xC3\xA9", "http://h/#%C3%A9"},
  };
  for (const auto& [input, href] : cases) {
    SCOPED_TRACE(input);
    const auto url = parse_url(input);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), href);
  }
}

struct EditCase {
  std::string input;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  std::string href;
  std::string without_fragment;
};

TEST(UrlEdits, SetQueryAndFragmentKeepHrefWhole) {
  const EditCase cases[] = {
      {"http://h/p", "a=1", std::nullopt, "http://h/p?a=1", "http://h/p?a=1"},
      {"http://h/p?old#f", std::nullopt, "f", "http://h/p#f", "http://h/p"},
      {"http://h/p?old#f", "", "g", "http://h/p?#g", "http://h/p?"},
      {"data:text,x", "q", "", "data:text,x?q#", "data:text,x?q"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.input);
    auto url = parse_url(row.input);
    ASSERT_TRUE(url) << url.error();
    url->set_query(row.query);
    url->set_fragment(row.fragment);
    EXPECT_EQ(url->href(), row.href);
    EXPECT_EQ(url->serialize_without_fragment(), row.without_fragment);
    EXPECT_EQ(url->query(), row.query);
    EXPECT_EQ(url->fragment(), row.fragment);
    // Editing the query and fragment leaves the path as a fresh parse of the expected address
    // would give it.
    EXPECT_EQ(url->path(), parse_url(row.href)->path());
  }
}

// Letters, digits and *-._ stay as they are, a space becomes "+", and every other byte becomes %XX
// in upper case, "~" included.
TEST(FormUrlencode, EncodesEachByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"a*b-c.d_e", "a*b-c.d_e"},
      {"my app", "my+app"},
      {"r/1", "r%2F1"},
      {"\xC3\xA9~", "%C3%A9%7E"},
      {"!'()+&=%", "%21%27%28%29%2B%26%3D%25"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases)
    EXPECT_EQ(form_urlencode(text), encoded) << text;
  // Pairs are joined by "&" with "=" between key and value, so an empty key and value still write
  // "=".
  EXPECT_EQ(form_urlencode_pairs({{"app", "1"}, {"a b", "c&d"}, {"", ""}}), "app=1&a+b=c%26d&=");
}

}  // namespace
}  // namespace tallowmere
