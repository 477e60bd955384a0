/*
 * Tables of addresses test judge_navigation and is_viewer_download, each given a parsed Url and an
 * optional viewer Url that the handshake announced. Every address goes through parse_url first,
 * and one that fails to parse stops the test. In these rows, pages load from the viewer's origin
 * or the app scheme, the update link installs, and everything else opens externally; downloads are
 * saved only from the viewer.
 */
#include <gtest/gtest.h>

#include <optional>

#include "main/navigation.h"

namespace tallowmere {
namespace {

constexpr const char* VIEWER = "http://127.0.0.1:8765/";

// A null viewer means no handshake has happened yet and gives none. An announced address that
// fails to parse fails the test and also gives none.
std::optional<Url> viewer_at(const char* address) {
  if (address == nullptr) return std::nullopt;
  auto url = parse_url(address);
  EXPECT_TRUE(url) << address;
  return url ? std::optional<Url>(*url) : std::nullopt;
}

TEST(NavigationGuard, Verdicts) {
  using enum NavigationVerdict;
  const struct {
    const char* address;
    const char* viewer;  // the address the handshake announced; none before it
    NavigationVerdict verdict;
  } cases[] = {
      {"http://127.0.0.1:8765/", VIEWER, load},
      {"http://127.0.0.1:8765/reports/7?app=1&project=p#top", VIEWER, load},
      {"http://127.1:8765/other", VIEWER, load},
      {"http://127.0.0.1:8765/", "http://127.0.0.1:8765/base/?x=1", load},
      // Another local server's page is anyone's.
      {"http://127.0.0.1:1/", VIEWER, open_externally},
      {"http://127.0.0.1/", VIEWER, open_externally},
      {"http://127.0.0.1:8765/", nullptr, open_externally},
      {"https://127.0.0.1:8765/", VIEWER, open_externally},
      {"http://localhost:8765/", VIEWER, open_externally},
      {"http://[::1]:8765/", VIEWER, open_externally},
      {"app://tallowmere.invalid/welcome.html", nullptr, load},
      {"app://tallowmere.invalid/", VIEWER, load},
      {"app://elsewhere/index.html", VIEWER, load},
      // The built-in pages' host under any other scheme is no page of the shell's.
      {"https://tallowmere.invalid/x", VIEWER, open_externally},
      {"http://tallowmere.invalid/", VIEWER, open_externally},
      {"tallowmere://update", VIEWER, install_update},
      {"tallowmere://update/", nullptr, install_update},
      {"tallowmere://update/now?x=1#y", VIEWER, install_update},
      {"tallowmere://update:8080", VIEWER, install_update},
      {"TALLOWMERE://update", VIEWER, install_update},
      {"tallowmere://UPDATE", VIEWER, open_externally},
      {"tallowmere://other", VIEWER, open_externally},
      {"tallowmere:update", VIEWER, open_externally},
      {"https://marketplace.visualstudio.com/items?itemName=tallowmere.tallowmere", VIEWER, open_externally},
      {"about:blank", VIEWER, open_externally},
      {"mailto:someone@example.com", VIEWER, open_externally},
  };
  for (const auto& row : cases) {
    const auto url = parse_url(row.address);
    ASSERT_TRUE(url) << row.address;
    EXPECT_EQ(judge_navigation(*url, viewer_at(row.viewer)), row.verdict)
        << row.address << " with the viewer at " << (row.viewer != nullptr ? row.viewer : "none");
  }
}

// A download is saved only when a viewer was announced and the address comes from its origin,
// where a blob address counts by the origin inside it; data and app addresses are never saved.
TEST(NavigationGuard, OnlyTheViewersOwnDownloadsAreSaved) {
  const struct {
    const char* address;
    const char* viewer;
    bool saved;
  } cases[] = {
      {"http://127.0.0.1:8765/export/report.csv", VIEWER, true},
      {"blob:http://127.0.0.1:8765/8a1e2c34-5b6d-4e7f-8091-a2b3c4d5e6f7", VIEWER, true},
      {"http://127.0.0.1:8765/export/report.csv", nullptr, false},
      {"http://127.0.0.1:8766/export/report.csv", VIEWER, false},
      {"blob:http://127.0.0.1:8766/8a1e2c34-5b6d-4e7f-8091-a2b3c4d5e6f7", VIEWER, false},
      {"blob:https://outside.example/8a1e2c34", VIEWER, false},
      {"blob:null/8a1e2c34", VIEWER, false},
      {"data:text/plain,made%20by%20anyone", VIEWER, false},
      {"https://outside.example/evil.sh", VIEWER, false},
      {"app://tallowmere.invalid/logo.svg", VIEWER, false},
  };
  for (const auto& row : cases) {
    const auto url = parse_url(row.address);
    ASSERT_TRUE(url) << row.address;
    EXPECT_EQ(is_viewer_download(*url, viewer_at(row.viewer)), row.saved) << row.address;
  }
}

}  // namespace
}  // namespace tallowmere
