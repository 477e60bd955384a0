/*
 * Tests semantic version parsing, ordering and writing back through parse_release_version,
 * compare_versions, operator> and text(). The version helper parses a literal and records a test
 * failure when it is refused. It then returns a default SemanticVersion, so the rest of the test
 * still runs. The cases fix the rules: a pre-release ranks below its release, build metadata ranks
 * above it and is itself ordered, and one or more leading lowercase "v" are dropped.
 */
#include <gtest/gtest.h>

#include "update/semantic_version.h"

namespace tallowmere {
namespace {

SemanticVersion version(const char* text) {
  auto parsed = parse_release_version(text);
  // A refused literal is reported together with the parser's own message.
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error());
  // The default value only keeps the caller going; any comparison against it means nothing once
  // the expectation above has failed.
  return parsed.ok() ? *parsed : SemanticVersion{};
}

// "0.1.7-beta.1" beats "0.1.6" because the patch number decides before the pre-release. "0.10.0"
// beats "0.1.6" because minor numbers compare as numbers, not as text.
TEST(SemanticVersion, OffersOnlyGreaterVersionsThanTheCurrentOne) {
  const SemanticVersion current = version("0.1.6");
  const struct {
    const char* candidate;
    bool newer;
  } cases[] = {
      {"0.1.7", true},       {"0.2.0", true},  {"0.1.7-beta.1", true}, {"0.1.6+1", true}, {"0.1.6", false},
      {"0.1.6-rc.1", false}, {"0.1.5", false}, {"0.0.99", false},      {"1.0.0", true},   {"0.10.0", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(version(c.candidate) > current, c.newer) << c.candidate;
}

TEST(SemanticVersion, OrdersPreReleaseAndBuildIdentifiers) {
  // Each version ranks strictly below the next.
  const char* ascending[] = {"1.0.0-alpha",      "1.0.0-alpha.1",
                             "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2",     "1.0.0-beta.11",
                             "1.0.0-rc.1",       "1.0.0",
                             "1.0.0+2",          "1.0.0+11",
                             "1.0.0+build",      "1.0.0+build.1",
                             "1.0.1-0",          "1.0.1-99999999999999999999999",
                             "1.0.1-a"};
  // Each neighbouring pair is checked in both argument orders, so a comparison that ignored the
  // order would fail. The list shows three rules: numeric identifiers compare by value ("beta.2" <
  // "beta.11", "+2" < "+11"), a number rank below letters, and a pre-release identifier longer
  // than any 64-bit integer is still accepted.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(compare_versions(version(ascending[i]), version(ascending[i + 1])), 0)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_versions(version(ascending[i + 1]), version(ascending[i])), 0);
  }
  // A leading "v" does not count, and identical build metadata compares equal.
  EXPECT_EQ(compare_versions(version("1.0.0+b.2"), version("v1.0.0+b.2")), 0);
}

TEST(SemanticVersion, ParsesAndWritesBack) {
  const struct {
    const char* input;
    const char* text;  // nullptr: refused
  } cases[] = {
      {"0.2.0", "0.2.0"},
      {"vv0.2.0", "0.2.0"},
      {"v1.0.0-beta.2+build.7", "1.0.0-beta.2+build.7"},
      {"1.0.0+007", "1.0.0+007"},
      {"1.0.0-x-y.z--", "1.0.0-x-y.z--"},
      {"V0.2.0", nullptr},
      {"0.2", nullptr},
      {"0.2.0.1", nullptr},
      {"01.2.0", nullptr},
      {"1.2.0-01", nullptr},
      {"1.2.0-", nullptr},
      {"1.2.0-a..b", nullptr},
      {"1.2.0+", nullptr},
      {"1.2.0 ", nullptr},
      {" 1.2.0", nullptr},
      {"1.2.0-é", nullptr},
      {"18446744073709551616.0.0", nullptr},
      {"", nullptr},
      {"v", nullptr},
  };
  // The ASSERT ends the test at the first input that should have parsed but did not, so parsed->
  // is never reached on an error.
  for (const auto& c : cases) {
    const auto parsed = parse_release_version(c.input);
    if (c.text == nullptr) {
      EXPECT_FALSE(parsed.ok()) << c.input;
    } else {
      ASSERT_TRUE(parsed.ok()) << c.input;
      EXPECT_EQ(parsed->text(), c.text);
    }
  }
}

}  // namespace
}  // namespace tallowmere
