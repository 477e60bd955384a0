/*
 * Checks the UTF-8 helpers against one table of byte strings and their expected output, where each
 * ill-formed maximal subpart becomes one U+FFFD. Each row drives two tests: direct replacement
 * with validity, and a trip through UTF-16 that must give the same replacements. Separate tests
 * cover surrogate pairing when converting from UTF-16, and a path round trip.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "base/path_utf8.h"

namespace tallowmere {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::string replaced;  // equal to bytes exactly when they are well-formed
};

// The maximal-subpart rows follow Unicode's own example (chapter 3, "U+FFFD Substitution of Maximal
// Subparts").
const Utf8Case UTF8_CASES[] = {
    {"Ascii", "plain", "plain"},
    {"EveryLength", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"StrayContinuation", "\x80z", "\uFFFDz"},
    {"Overlong", "\xC0\xAF", "\uFFFD\uFFFD"},
    {"Surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
    {"AboveUnicode", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"TruncatedAtEnd", "a\xE2\x82", "a\uFFFD"},
    // A replacement character that the text holds is well formed, not a replaced fault.
    {"ReplacementCharacterItself", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    {"UnicodeExample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
};

class Utf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, ReplacesMaximalSubparts) {
  EXPECT_EQ(replace_invalid_utf8(GetParam().bytes), GetParam().replaced);
  // So is_valid_utf8 and replace_invalid_utf8 must agree on every row without a separate column
  // for validity.
  EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().bytes == GetParam().replaced);
}

TEST_P(Utf8, ConvertsToUtf16AndBackWithTheSameReplacements) {
  // utf8_to_utf16 must replace the same subparts, since converting back cannot restore bytes lost
  // on the way.
  EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(GetParam().bytes)), GetParam().replaced);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8, testing::ValuesIn(UTF8_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16, PairsSurrogatesAndReplacesUnpairedOnes) {
  EXPECT_EQ(utf16_to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  const char16_t lone_high[] = {u'a', 0xD83D, u'b', 0};
  // A low surrogate before a high one does not pair; each is replaced, the high one because the
  // string ends right after it.
  const char16_t lone_low[] = {0xDE00, 0xD83D, 0};
  EXPECT_EQ(utf16_to_utf8(lone_high), "a\uFFFDb");
  EXPECT_EQ(utf16_to_utf8(lone_low), "\uFFFD\uFFFD");
}

TEST(PathUtf8, KeepsTheTextOfAPath) {
  const std::string text = "reports/caf\xC3\xA9/\xE2\x82\xAC";
  EXPECT_EQ(path_to_utf8(path_from_utf8(text)), text);
}

}  // namespace
}  // namespace tallowmere
