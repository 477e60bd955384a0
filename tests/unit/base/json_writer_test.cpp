/*
 * Checks the JSON writers by comparing their exact output text. A table pins the escape of each
 * kind of byte for json_string, and every control byte is checked to parse back through
 * nlohmann::json to the same byte. The object tests show that JsonObject writes keys sorted by
 * their bytes whatever the order of setting, keeps only the last value of a repeated key, and
 * writes null for set_null and for set_optional with nullopt. json_string_array is checked for
 * compact output in the given order, including empty strings and an empty list.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace tallowmere {
namespace {

using namespace std::string_literals;

struct EscapeCase {
  std::string text;
  std::string written;
};

// Lets gtest name a failing parameter by its expected text rather than by its raw bytes.
void PrintTo(const EscapeCase& escape_case, std::ostream* out) {
  *out << escape_case.written;
}

class JsonStringEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringEscapes, WritesTheExpectedText) {
  EXPECT_EQ(json_string(GetParam().text), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonStringEscapes,
    testing::Values(EscapeCase{"", R"("")"}, EscapeCase{"plain", R"("plain")"},
                    EscapeCase{"say \"hi\"", R"("say \"hi\"")"}, EscapeCase{"C:\\dir", R"("C:\\dir")"},
                    EscapeCase{"\b\t\n\f\r", R"("\b\t\n\f\r")"}, EscapeCase{"\x01", R"("\u0001")"},
                    EscapeCase{"\x1b[0m", R"("\u001b[0m")"}, EscapeCase{"\x0b\x1f", R"("\u000b\u001f")"},
                    EscapeCase{"a\0b"s, R"("a\u0000b")"},
                    // Copied unchanged: solidus, DEL, accented letters, other scripts, U+2028, U+2029.
                    EscapeCase{"</script>", R"("</script>")"}, EscapeCase{"\x7f", "\"\x7f\""},
                    EscapeCase{"café 日本 \u2028\u2029", "\"café 日本 \u2028\u2029\""},
                    // Not UTF-8: still copied byte for byte.
                    EscapeCase{"\xff\xc3", "\"\xff\xc3\""}));

// Every byte from 0x00 to 0x1F escapes to text that a JSON reader turns back into that byte.
TEST(JsonString, EveryControlByteRoundTrips) {
  for (int byte = 0; byte < 0x20; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    const std::string written = json_string(text);
    EXPECT_EQ(nlohmann::json::parse(written).get<std::string>(), text) << byte;
    EXPECT_EQ(written.find_first_of("ABCDEF"), std::string::npos) << written;
  }
}

TEST(JsonStringArray, IsCompactAndKeepsItsOrder) {
  EXPECT_EQ(json_string_array({"Couldn't open your reports", "couldn't start x: \"y\""}),
            R"(["Couldn't open your reports","couldn't start x: \"y\""])");
  EXPECT_EQ(json_string_array({"", ""}), R"(["",""])");
  EXPECT_EQ(json_string_array({}), "[]");
}

TEST(JsonObject, WritesKeysInByteOrderWhateverTheOrderOfSetting) {
  // Set as version then check, written as check then version.
  EXPECT_EQ(JsonObject().set("version", "0.1.6").set("check", "checking").text(),
            R"({"check":"checking","version":"0.1.6"})");
  EXPECT_EQ(JsonObject().set("state", "failed").set("error", "disk full").text(),
            R"({"error":"disk full","state":"failed"})");
  // Byte order, not alphabetical: capitals sort before lower case, and é (0xC3 0xA9) after z.
  EXPECT_EQ(JsonObject().set("é", "3").set("z", "2").set("a", "1").set("Z", "0").text(),
            R"({"Z":"0","a":"1","z":"2","é":"3"})");
  EXPECT_EQ(JsonObject().text(), "{}");
}

TEST(JsonObject, WritesNullMembersAndReplacesARepeatedKey) {
  EXPECT_EQ(JsonObject()
                .set_optional("version", "1.2.0")
                .set_optional("notes", std::nullopt)
                .set_null("extension")
                .text(),
            R"({"extension":null,"notes":null,"version":"1.2.0"})");
  // The second set replaces the first value, so one key remains.
  EXPECT_EQ(JsonObject().set("check", "checking").set("check", "update").text(), R"({"check":"update"})");
  EXPECT_EQ(JsonObject().set("a\"b", "x\ny").text(), R"({"a\"b":"x\ny"})");
}

}  // namespace
}  // namespace tallowmere
