#include <gtest/gtest.h>

#include "shell/link_clicks.h"

namespace tallowmere {
namespace {

TEST(LinkClicks, Outcomes) {
  using enum LinkClickOutcome;
  constexpr auto primary = ClickButton::primary;
  constexpr auto middle = ClickButton::middle;
  const struct {
    LinkClick click;
    LinkClickOutcome outcome;
  } cases[] = {
      // A plain click navigates, whatever the scheme.
      {{.scheme = "https"}, navigation},
      {{.scheme = "mailto"}, navigation},
      {{.scheme = "tallowmere"}, navigation},
      // The opener's rule: its four schemes, with Ctrl or Shift held or a "_blank" target.
      {{.scheme = "http", .ctrl = true}, opener_request},
      {{.scheme = "https", .shift = true}, opener_request},
      {{.scheme = "mailto", .ctrl = true, .shift = true}, opener_request},
      {{.scheme = "tel", .target = "_blank"}, opener_request},
      {{.scheme = "https", .target = "_blank", .ctrl = true}, opener_request},
      // Meta or Alt held, another button or another scheme leave the click to the web view, which
      // asks for a new window for a "_blank" target, Ctrl, Shift and the middle button.
      {{.scheme = "https", .ctrl = true, .alt = true}, new_window_request},
      {{.scheme = "https", .shift = true, .meta = true}, new_window_request},
      {{.scheme = "https", .target = "_blank", .meta = true}, new_window_request},
      {{.scheme = "https", .button = middle}, new_window_request},
      {{.scheme = "mailto", .button = middle, .ctrl = true}, new_window_request},
      {{.scheme = "tallowmere", .ctrl = true}, new_window_request},
      {{.scheme = "app", .target = "_blank"}, new_window_request},
      {{.scheme = "ftp", .shift = true}, new_window_request},
      // Alt or Meta alone, or another target, change nothing.
      {{.scheme = "https", .alt = true}, navigation},
      {{.scheme = "https", .meta = true}, navigation},
      {{.scheme = "https", .target = "_self"}, navigation},
      {{.scheme = "https", .target = "_BLANK"}, navigation},
      {{.scheme = "https", .button = primary}, navigation},
  };
  for (const auto& row : cases) {
    const auto& click = row.click;
    EXPECT_EQ(link_click_outcome(click), row.outcome)
        << click.scheme << " target " << click.target << " button " << static_cast<int>(click.button)
        << " ctrl " << click.ctrl << " shift " << click.shift << " alt " << click.alt << " meta "
        << click.meta;
  }
}

}  // namespace
}  // namespace tallowmere
