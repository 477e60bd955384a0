/*
 * Tests the update manifest reader, the choice of a platform entry, the limits of the JSON reader,
 * RFC 3339 date-time validation and the updater settings reader. Manifest text is first parsed by
 * read_json_text. The resulting document goes to read_update_manifest, whose result feeds
 * choose_platform_entry along with an operating system, an architecture and an installer kind. The
 * settings test instead parses with nlohmann::json and checks default values, values that are set,
 * and members of the wrong type.
 */
#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "update/rfc3339.h"
#include "update/update_manifest.h"
#include "update/updater_settings.h"

namespace tallowmere {
namespace {

// A complete platform entry: an absolute https URL plus a signature string.
constexpr const char* ENTRY = R"({"url":"https://example.com/a.zip","signature":"sig"})";

// Wraps comma-separated members in braces so each case reads as one JSON object.
std::string with(const std::string& members) {
  return "{" + members + "}";
}

// The version may come from "name" instead of "version", but both together are refused. The
// top-level url and signature are required unless "platforms" supplies them, and a relative URL is
// refused. pub_date must be an RFC 3339 string or null. Every platform entry is checked, even one
// under an unknown key, and must be an object with string url and signature. An empty "platforms"
// does not excuse a bad top-level url. Unknown members are ignored, and the document must be an
// object.
TEST(UpdateManifest, AppliesTheDocumentRules) {
  const std::string top = R"("url":"https://example.com/r.exe","signature":"s")";
  const struct {
    std::string json;
    const char* version;  // nullptr: invalid
  } cases[] = {
      {with(R"("version":"0.2.0",)" + top), "0.2.0"},
      {with(R"("name":"0.2.0",)" + top), "0.2.0"},
      {with(R"("version":"0.2.0","name":"0.2.0",)" + top), nullptr},
      {with(R"("version":"vv0.2.0",)" + top), "0.2.0"},
      {with(R"("version":"V0.2.0",)" + top), nullptr},
      {with(R"("version":2,)" + top), nullptr},
      {with(top), nullptr},
      // The later of two repeated members counts.
      {with(R"("version":"bad","version":"0.3.0",)" + top), "0.3.0"},
      {with(R"("version":"0.2.0","pub_date":"2026-13-01T00:00:00Z",)" + top), nullptr},
      {with(R"("version":"0.2.0","pub_date":"2026-02-01T10:20:30.5+01:00",)" + top), "0.2.0"},
      {with(R"("version":"0.2.0","pub_date":null,)" + top), "0.2.0"},
      {with(R"("version":"0.2.0","pub_date":20260101,)" + top), nullptr},
      {with(R"("version":"0.2.0","notes":null,)" + top), "0.2.0"},
      {with(R"("version":"0.2.0","notes":["x"],)" + top), nullptr},
      {with(R"("version":"0.2.0","url":"https://example.com/r.exe")"), nullptr},
      {with(R"("version":"0.2.0","signature":"s")"), nullptr},
      {with(R"("version":"0.2.0","url":"/relative/r.exe","signature":"s")"), nullptr},
      {with(R"("version":"0.2.0","platforms":null,)" + top), "0.2.0"},
      {with(R"("version":"0.2.0","platforms":{"windows-x86_64":)" + std::string(ENTRY) + "}"), "0.2.0"},
      {with(R"("version":"0.2.0","platforms":{},"url":"not a url")"), nullptr},
      {with(R"("version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://example.com/a"}})"), nullptr},
      {with(R"("version":"0.2.0","platforms":{"other":{"url":"https://x.test/a","signature":1}})"), nullptr},
      {with(R"("version":"0.2.0","platforms":{"windows-x86_64":"https://example.com/a"})"), nullptr},
      {with(R"("version":"0.2.0","platforms":[],)" + top), nullptr},
      {with(R"("version":"0.2.0","extension":{"any":[1,2]},)" + top), "0.2.0"},
      {"[]", nullptr},
  };
  // Every case is valid JSON, so the ASSERT separates reader failures from manifest-rule failures.
  for (const auto& c : cases) {
    const auto document = read_json_text(c.json);
    ASSERT_TRUE(document.ok()) << c.json;
    const auto manifest = read_update_manifest(*document);
    if (c.version == nullptr) {
      EXPECT_FALSE(manifest.ok()) << c.json;
    } else {
      ASSERT_TRUE(manifest.ok()) << c.json << ": " << manifest.error();
      EXPECT_EQ(manifest->version.text(), c.version) << c.json;
    }
  }
}

TEST(UpdateManifest, ChoosesThePlatformEntry) {
  // The url and the signature both carry the name, so the test can tell which entry was picked.
  const auto entry = [](const char* name) {
    return std::string(R"({"url":"https://example.com/)") + name + R"(","signature":")" + name + "\"}";
  };
  const struct {
    std::string platforms;  // empty: the top-level form
    const char* kind;
    const char* chosen;  // nullptr: no entry for this machine
  } cases[] = {
      {"", "nsis", "top"},
      {R"({"windows-x86_64":)" + entry("plain") + "}", "nsis", "plain"},
      {R"({"windows-x86_64":)" + entry("plain") + R"(,"windows-x86_64-nsis":)" + entry("nsis") + "}", "nsis",
       "nsis"},
      {R"({"windows-x86_64-msi":)" + entry("msi") + R"(,"windows-x86_64":)" + entry("plain") + "}", "nsis",
       "plain"},
      {R"({"windows-x86_64-unknown":)" + entry("unknown") + "}", "unknown", nullptr},
      {R"({"linux-x86_64":)" + entry("linux") + "}", "nsis", nullptr},
  };
  for (const auto& c : cases) {
    std::string json = R"({"version":"0.2.0","url":"https://example.com/top","signature":"top")";
    if (!c.platforms.empty()) json += R"(,"platforms":)" + c.platforms;
    json += "}";
    const auto manifest = read_update_manifest(*read_json_text(json));
    ASSERT_TRUE(manifest.ok()) << json << ": " << manifest.error();
    // The operating system and architecture match the "windows-x86_64" keys built above.
    const auto chosen = choose_platform_entry(*manifest, "windows", "x86_64", c.kind);
    if (c.chosen == nullptr) {
      EXPECT_FALSE(chosen.ok()) << json;
    } else {
      ASSERT_TRUE(chosen.ok()) << json;
      EXPECT_EQ(chosen->signature, c.chosen);
      EXPECT_EQ(chosen->url, std::string("https://example.com/") + c.chosen);
    }
  }
}

TEST(JsonDocument, RefusesNestingDeeperThan127Levels) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Depth 127 is accepted and 128 refused, so the limit counts each opening bracket.
  EXPECT_TRUE(read_json_text(nested(127)).ok());
  EXPECT_FALSE(read_json_text(nested(128)).ok());
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(read_json_text("[\"" + std::string(500, '[') + "\\\"" + "\"]").ok());
  // Trailing text after the value, a byte that is not UTF-8, and empty input are each refused.
  EXPECT_FALSE(read_json_text("{\"a\":1} x").ok());
  EXPECT_FALSE(read_json_text("{\"a\":\"\xff\"}").ok());
  EXPECT_FALSE(read_json_text("").ok());
}

TEST(Rfc3339, AcceptsDateTimesOnly) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"2026-01-31T12:00:00Z", true},
      {"2024-02-29t23:59:60.123z", true},
      // A leap second: 23:59:60 UTC at the end of a month, seen through the zone's offset.
      {"2016-12-31T18:29:60-05:30", true},
      {"2016-06-30T12:29:60-11:30", true},
      {"2017-01-01T00:59:60+01:00", true},
      {"2016-07-01T09:29:60+09:30", true},
      {"2016-12-31T23:59:60+01:00", false},
      {"2016-12-31T23:58:60Z", false},
      {"2016-12-30T23:59:60Z", false},
      {"2017-01-01T00:29:60-00:30", false},
      {"2016-12-31T23:59:61Z", false},
      {"2026-06-30T00:00:00-23:59", true},
      {"2025-02-29T00:00:00Z", false},
      {"2026-13-01T00:00:00Z", false},
      {"2026-01-31 12:00:00Z", false},
      {"2026-01-31T12:00:00", false},
      {"2026-01-31T24:00:00Z", false},
      {"2026-01-31T12:00:00.Z", false},
      {"2026-01-31T12:00:00+0100", false},
      {"2026-01-31", false},
      {"2026-01-31T12:00:00Z ", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_rfc3339_date_time(c.text), c.valid) << c.text;
}

// Without the optional members, installerArgs is empty and every dangerous or permissive flag is
// false. An empty endpoints array is accepted.
TEST(UpdaterSettings, ReadsMembersAndDefaults) {
  const auto defaults =
      read_updater_settings(nlohmann::json::parse(R"({"endpoints":["https://e.test/latest.json"],
      "pubkey":"k","windows":{"installMode":"passive"}})"));
  ASSERT_TRUE(defaults.ok()) << defaults.error();
  EXPECT_EQ(defaults->endpoints, std::vector<std::string>{"https://e.test/latest.json"});
  EXPECT_EQ(defaults->install_mode, InstallMode::passive);
  EXPECT_TRUE(defaults->installer_args.empty());
  EXPECT_FALSE(defaults->dangerous_insecure_transport_protocol || defaults->dangerous_accept_invalid_certs ||
               defaults->dangerous_accept_invalid_hostnames || defaults->require_signed_version ||
               defaults->allow_downgrades);

  const auto set = read_updater_settings(nlohmann::json::parse(R"({"endpoints":[],"pubkey":"k",
      "windows":{"installMode":"basicUi","installerArgs":["/D=x"]},"allowDowngrades":true,
      "requireSignedVersion":true,"dangerousInsecureTransportProtocol":true})"));
  ASSERT_TRUE(set.ok()) << set.error();
  EXPECT_EQ(set->install_mode, InstallMode::basic_ui);
  EXPECT_EQ(set->installer_args, std::vector<std::string>{"/D=x"});
  EXPECT_TRUE(set->allow_downgrades && set->require_signed_version &&
              set->dangerous_insecure_transport_protocol);

  // An unknown installMode, a non-string pubkey, a string in place of the endpoints array and a
  // non-boolean allowDowngrades each make the read fail.
  for (const char* bad :
       {R"({"pubkey":"k","windows":{"installMode":"loud"}})", R"({"pubkey":1})",
        R"({"pubkey":"k","endpoints":"https://e.test"})", R"({"pubkey":"k","allowDowngrades":"yes"})"}) {
    EXPECT_FALSE(read_updater_settings(nlohmann::json::parse(bad)).ok()) << bad;
  }
}

}  // namespace
}  // namespace tallowmere
