/*
 * Checks two rules for viewer addresses against tables of inputs and expected results. The first
 * is which parsed URLs count as the local viewer. The second is how the viewer page URL is built
 * from a viewer address and optional open arguments. Each row is parsed through a helper that
 * records the row's text and the parser's error, so a bad row names itself and the loop goes on to
 * the others.
 */
#include "viewer/viewer_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tallowmere {
namespace {

Url parsed(const std::string& text) {
  auto url = parse_url(text);
  EXPECT_TRUE(url) << text << ": " << url.error();
  return url.value();
}

TEST(IsLocalViewer, OnlyHttpOn127001) {
  const std::pair<std::string, bool> cases[] = {
      {"http://127.0.0.1:8765/any/path?x=1#y", true},
      {"http://127.0.0.1/", true},
      {"HTTP://127.0.0.1:8765", true},
      {"http://127.1:8765", true},
      {"http://user:pw@0x7f.0.0.1:1/", true},
      {"https://127.0.0.1:8765/", false},
      {"http://localhost:8765/", false},
      {"http://[::1]:8765/", false},
      {"http://127.0.0.2/", false},
      {"ws://127.0.0.1/", false},
      {"file:///tmp/report.html", false},
  };
  for (const auto& [text, local] : cases)
    EXPECT_EQ(is_local_viewer(parsed(text)), local) << text;
}

// One row: the viewer address text, the optional project and report to open, and the exact page
// href expected.
struct PageCase {
  std::string viewer;
  std::optional<OpenArgs> open;
  std::string page;
};

TEST(ViewerUrlFor, AppendsPairsBeforeTheFragment) {
  // app=1 goes after any existing pairs and before the fragment. A space becomes '+' and '/'
  // becomes %2F. An empty report adds no report pair, and '?' alone gives just app=1. A trailing
  // '&' is kept, giving '&&', and an existing app=0 stays beside the new app=1. Each byte of a
  // multi-byte character and '~' are percent-encoded, while '*', '-', '.' and '_' stay as they
  // are.
  const PageCase cases[] = {
      {"http://127.0.0.1:8765/", std::nullopt, "http://127.0.0.1:8765/?app=1"},
      {"http://127.0.0.1:8765/", OpenArgs{"my app", "r/1"},
       "http://127.0.0.1:8765/?app=1&project=my+app&report=r%2F1"},
      {"http://127.0.0.1:8765/", OpenArgs{"demo", ""}, "http://127.0.0.1:8765/?app=1&project=demo"},
      {"http://127.0.0.1:8765/?theme=dark", std::nullopt, "http://127.0.0.1:8765/?theme=dark&app=1"},
      {"http://127.0.0.1:8765/?", std::nullopt, "http://127.0.0.1:8765/?app=1"},
      {"http://127.0.0.1:8765/#top", std::nullopt, "http://127.0.0.1:8765/?app=1#top"},
      {"http://127.0.0.1:8765/?x=1&", std::nullopt, "http://127.0.0.1:8765/?x=1&&app=1"},
      {"http://127.0.0.1:8765/?app=0#", OpenArgs{"\xC3\xA9~", "a*b-c.d_e"},
       "http://127.0.0.1:8765/?app=0&app=1&project=%C3%A9%7E&report=a*b-c.d_e#"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.viewer);
    const Url viewer = parsed(row.viewer);
    const Url page = viewer_url_for(viewer, row.open);
    EXPECT_EQ(page.href(), row.page);
    EXPECT_EQ(viewer.href(), parsed(row.viewer).href());  // the address passed in stays as it was
    EXPECT_EQ(page, parsed(row.page));                    // the edits keep the parts consistent
    // Query and fragment are compared on their own as well, so a failure shows which part differs.
    EXPECT_EQ(page.query(), parsed(row.page).query());
    EXPECT_EQ(page.fragment(), parsed(row.page).fragment());
  }
}

}  // namespace
}  // namespace tallowmere
