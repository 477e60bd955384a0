/*
 * Checks the update helpers that accept an endpoint override and that build the JSON texts sent to
 * the page about a found release or a failed install.
 */
#include <gtest/gtest.h>

#include "main/update_tasks.h"

namespace tallowmere {
namespace {

TEST(UpdateTasks, EndpointOverride) {
  const struct {
    std::optional<std::string_view> value;
    std::optional<std::string> accepted;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"  https://updates.example/desktop/latest.json \n", "https://updates.example/desktop/latest.json"},
      {"\xE2\x80\x83https://a.example/x\xC2\xA0", "https://a.example/x"},
      {"HTTPS://UPDATES.EXAMPLE:8443/x?y#z", "https://updates.example:8443/x?y#z"},
      {"http://127.0.0.1:8080/latest.json", "http://127.0.0.1:8080/latest.json"},
      {"http://127.1/latest.json", "http://127.0.0.1/latest.json"},
      {"http://LOCALHOST/latest.json", "http://localhost/latest.json"},
      {"http://[::1]/latest.json", std::nullopt},
      {"http://updates.example/latest.json", std::nullopt},
      {"ftp://127.0.0.1/latest.json", std::nullopt},
      {"updates.example/latest.json", std::nullopt},
      {"https://\xFF.example/", std::nullopt},
  };
  for (const auto& row : cases) {
    const auto endpoint = update_endpoint_override(row.value);
    EXPECT_EQ(endpoint ? std::optional<std::string>(endpoint->href()) : std::nullopt, row.accepted)
        << (row.value ? *row.value : "unset");
  }
}

TEST(UpdateTasks, AnnouncementAndFailure) {
  FoundRelease release;
  release.version = "1.0.0-beta.2+build.7";
  release.manifest = nlohmann::json::parse(R"({"version":"v1.0.0-beta.2+build.7","extension":"Get 2.1"})");
  release.notes = "Faster \"start\"";
  // Keys come out in alphabetical order, and the version comes from release.version, not from the
  // manifest's v-prefixed one.
  EXPECT_EQ(update_announcement(release),
            R"({"extension":"Get 2.1","notes":"Faster \"start\"","version":"1.0.0-beta.2+build.7"})");

  release.version = "0.2.0";
  release.notes.reset();
  // An extension that is not a string, or is absent, becomes null, and absent notes do too.
  for (const char* extension : {R"(5)", R"(null)", R"({"a":1})", R"(["x"])", R"(true)"}) {
    release.manifest["extension"] = nlohmann::json::parse(extension);
    EXPECT_EQ(update_announcement(release), R"({"extension":null,"notes":null,"version":"0.2.0"})")
        << extension;
  }
  release.manifest.erase("extension");
  EXPECT_EQ(update_announcement(release), R"({"extension":null,"notes":null,"version":"0.2.0"})");

  EXPECT_EQ(install_failed("`Download request failed with status: 404 Not Found`"),
            R"({"error":"`Download request failed with status: 404 Not Found`","state":"failed"})");
  EXPECT_EQ(install_failed("a \\ b \" c"), R"({"error":"a \\ b \" c","state":"failed"})");
  // Its keys run state first, the reverse of install_failed's output, and the text is compared
  // exactly.
  EXPECT_EQ(NO_UPDATE_WAITING, R"({"state":"failed","error":"No update is waiting."})");
}

}  // namespace
}  // namespace tallowmere
