// Which navigations reach the window's guard, in a real window: the clicks that open nothing do not.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "web_view_harness.h"

namespace tallowmere::test_support {
namespace {

TEST(LinkClicks, OnlyAPlainClickReachesTheGuard) {
  // Block links one above the other, 40 CSS pixels high each.
  add_test_page("/links.html", R"(<!doctype html><html><body style="margin:0">
<a id="mail" href="mailto:someone@example.com" style="display:block;height:40px">mail</a>
<a id="phone" href="tel:+4412345" style="display:block;height:40px">phone</a>
<a id="update" href="tallowmere://update" style="display:block;height:40px">update</a>
<a id="blank" href="mailto:blank@example.com" target="_blank" style="display:block;height:40px">blank</a>
</body></html>)");
  const auto page = open_window("app://tallowmere.invalid/links.html");
  const auto before = page.navigations->size();
  const struct {
    const char* name;
    int y;
    MouseButton button;
    HeldKey key;
  } opens_nothing[] = {
      {"Ctrl on a mail link", 20, MouseButton::primary, HeldKey::ctrl},
      {"Shift on a mail link", 20, MouseButton::primary, HeldKey::shift},
      {"middle button on a mail link", 20, MouseButton::middle, HeldKey::none},
      {"Ctrl on a phone link", 60, MouseButton::primary, HeldKey::ctrl},
      {"Shift on a link outside the opener's schemes", 100, MouseButton::primary, HeldKey::shift},
      {"middle button on a link outside the opener's schemes", 100, MouseButton::middle, HeldKey::none},
      {"a plain click on a link to a new window", 140, MouseButton::primary, HeldKey::none},
  };
  for (const auto& row : opens_nothing)
    click(page.window, 50, row.y, row.button, row.key);
  // The guard is asked about these at once, in the order the clicks came: had any click before them
  // reached it, it would come first.
  click(page.window, 50, 20, MouseButton::primary);
  click(page.window, 50, 100, MouseButton::primary);
  ASSERT_TRUE(pump_until([&] { return page.navigations->size() >= before + 2; }));
  EXPECT_EQ(std::vector<std::string>(page.navigations->begin() + before, page.navigations->end()),
            (std::vector<std::string>{"mailto:someone@example.com", "tallowmere://update"}));
  EXPECT_EQ(page.window.current_address(), "app://tallowmere.invalid/links.html");
  EXPECT_EQ(visible_toplevel_windows(), 1);
  close_window(page.window);
}

}  // namespace
}  // namespace tallowmere::test_support
