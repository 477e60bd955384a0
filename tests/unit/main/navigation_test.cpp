#include <gtest/gtest.h>

#include "main/navigation.h"

namespace tallowmere {
namespace {

TEST(NavigationGuard, Verdicts) {
  using enum NavigationVerdict;
  const struct {
    const char* address;
    NavigationVerdict verdict;
  } cases[] = {
      {"http://127.0.0.1:8765/", load},
      {"http://127.0.0.1/reports/7?app=1&project=p#top", load},
      {"http://127.0.0.1:1/", load},
      {"app://tallowmere.invalid/welcome.html", load},
      {"app://tallowmere.invalid/", load},
      {"app://elsewhere/index.html", load},
      {"https://tallowmere.invalid/x", load},
      {"tallowmere://update", install_update},
      {"tallowmere://update/", install_update},
      {"tallowmere://update/now?x=1#y", install_update},
      {"tallowmere://update:8080", install_update},
      {"TALLOWMERE://update", install_update},
      {"tallowmere://UPDATE", open_externally},
      {"tallowmere://other", open_externally},
      {"tallowmere:update", open_externally},
      {"https://127.0.0.1:8765/", open_externally},
      {"http://localhost:8765/", open_externally},
      {"http://[::1]:8765/", open_externally},
      {"https://marketplace.visualstudio.com/items?itemName=tallowmere.tallowmere", open_externally},
      {"about:blank", open_externally},
      {"mailto:someone@example.com", open_externally},
  };
  for (const auto& row : cases) {
    const auto url = parse_url(row.address);
    ASSERT_TRUE(url) << row.address;
    EXPECT_EQ(judge_navigation(*url), row.verdict) << row.address;
  }
}

}  // namespace
}  // namespace tallowmere
