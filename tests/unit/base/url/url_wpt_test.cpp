// Every case of the Web Platform Tests' URL parsing data (tests/data/url/urltestdata.json).

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/url/url.h"

namespace tallowmere {
namespace {

using nlohmann::json;

// Reads the data file from the source tree; json::parse throws if the file is missing or
// malformed, and the thrown exception fails the test.
json load_cases() {
  std::ifstream file(TALLOWMERE_SOURCE_DIR "/tests/data/url/urltestdata.json");
  return json::parse(file);
}

// The URL API's getters, which the data's expectations are written in.
std::string wpt_host(const Url& url) {
  // The result is empty when the URL has no host; otherwise the port, when set, follows a colon,
  // e.g. host "a.b" and port 8080 give "a.b:8080".
  const auto host = url.host();
  if (!host) return "";
  return url.port() ? *host + ":" + std::to_string(*url.port()) : *host;
}
std::string wpt_port(const Url& url) {
  return url.port() ? std::to_string(*url.port()) : "";
}
// An absent query and an empty one both read as "", so "?" alone and no query look the same, as in
// the URL API; wpt_hash does the same for fragments.
std::string wpt_search(const Url& url) {
  const auto query = url.query();
  return query && !query->empty() ? "?" + std::string(*query) : "";
}
std::string wpt_hash(const Url& url) {
  const auto fragment = url.fragment();
  return fragment && !fragment->empty() ? "#" + std::string(*fragment) : "";
}

TEST(UrlTestData, EveryCase) {
  const json cases = load_cases();
  ASSERT_GT(cases.size(), 0u);
  for (const json& test : cases) {
    if (!test.is_object()) continue;  // a comment
    const std::string input = test.at("input");
    // value() yields JSON null when the row has no base, so the trace then prints "null".
    SCOPED_TRACE("input " + json(input).dump() + " base " + test.value("base", json()).dump());

    std::optional<Url> base;
    if (test.contains("base") && !test.at("base").is_null()) {
      auto parsed_base = parse_url(test.at("base").get<std::string>());
      ASSERT_TRUE(parsed_base) << "base does not parse: " << parsed_base.error();
      // Kept in an optional that outlives the parse below, since parse_url takes the base by
      // pointer.
      base = parsed_base.value();
    }
    const auto url = parse_url(input, base ? &*base : nullptr);

    // Rows marked "failure" need only fail; their reason is not compared.
    if (test.value("failure", false)) {
      EXPECT_FALSE(url) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url) << "failed: " << url.error();
    EXPECT_EQ(url->href(), test.at("href").get<std::string>());
    // The data's protocol carries the trailing colon that scheme() leaves off.
    EXPECT_EQ(std::string(url->scheme()) + ":", test.at("protocol").get<std::string>());
    EXPECT_EQ(url->username(), test.at("username").get<std::string>());
    EXPECT_EQ(url->password(), test.at("password").get<std::string>());
    EXPECT_EQ(wpt_host(*url), test.at("host").get<std::string>());
    EXPECT_EQ(url->host().value_or(""), test.at("hostname").get<std::string>());
    EXPECT_EQ(wpt_port(*url), test.at("port").get<std::string>());
    EXPECT_EQ(url->path(), test.at("pathname").get<std::string>());
    EXPECT_EQ(wpt_search(*url), test.at("search").get<std::string>());
    EXPECT_EQ(wpt_hash(*url), test.at("hash").get<std::string>());

    // What the parser writes out reads back as the same URL.
    const auto again = parse_url(url->href());
    ASSERT_TRUE(again) << "href does not parse again: " << again.error();
    EXPECT_EQ(again->href(), url->href());
  }
}

}  // namespace
}  // namespace tallowmere
