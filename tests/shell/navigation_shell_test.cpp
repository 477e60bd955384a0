// Which navigations reach the window's guard, in a real window: the page's own do, a frame's never do,
// and the clicks that open nothing do not; a page whose web process ends is loaded again.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/app_core.h"
#include "shell/toolkit_gtk.h"
#include "web_view_harness.h"

namespace tallowmere::test_support {
namespace {

TEST(Frames, LoadWithoutReachingTheGuardWhileThePagesOwnNavigationDoes) {
  LocalServer outside;
  std::string frames = R"(<!doctype html><html><body>
<script>window.messages = []; addEventListener("message", event => messages.push(event.data));</script>
<iframe id="blank" src="about:blank"></iframe>
<iframe id="inline" srcdoc="<p id='text'>inline</p><a id='away' href='OUTSIDE/second'>away</a>"></iframe>
<iframe id="outside" src="OUTSIDE/frame"></iframe>
<a id="top" href="OUTSIDE/top">top</a>
</body></html>)";
  for (auto at = frames.find("OUTSIDE"); at != std::string::npos; at = frames.find("OUTSIDE", at))
    frames.replace(at, 7, outside.origin());
  add_test_page("/frames.html", frames);
  const auto page = open_window("app://tallowmere.invalid/frames.html");
  const auto& window = page.window;

  ASSERT_TRUE(pump_until([&] { return evaluate(window, "messages") == R"(["/frame"])"; }));
  EXPECT_EQ(evaluate(window, "document.getElementById('blank').contentDocument.URL"), R"("about:blank")");
  EXPECT_EQ(evaluate(window,
                     "document.getElementById('inline').contentDocument.getElementById('text').textContent"),
            R"("inline")");

  // A frame that navigates itself loads the address too.
  evaluate(window, "document.getElementById('inline').contentDocument.getElementById('away').click()");
  ASSERT_TRUE(pump_until([&] { return evaluate(window, "messages") == R"(["/frame","/second"])"; }));
  EXPECT_TRUE(page.navigations->empty());

  // The page's own link reaches the guard, every time, and is never requested.
  for (std::size_t clicks = 1; clicks <= 2; ++clicks) {
    evaluate(window, "document.getElementById('top').click()");
    ASSERT_TRUE(pump_until([&] { return page.navigations->size() == clicks; }));
  }
  EXPECT_EQ(*page.navigations, std::vector<std::string>(2, outside.origin() + "/top"));
  EXPECT_TRUE(pump_until([&] { return window.current_address() == "app://tallowmere.invalid/frames.html"; }))
      << window.current_address();
  EXPECT_EQ(*page.finished_loads, 1) << "a stopped load counted as a page load";
  EXPECT_EQ(outside.paths(), (std::vector<std::string>{"/frame", "/second"}));

  // The page is whole: a frame added now loads, even from the address the page was refused.
  evaluate(window,
           "document.body.appendChild(document.createElement('iframe')).src = "
           "document.getElementById('top').href");
  ASSERT_TRUE(pump_until([&] { return evaluate(window, "messages") == R"(["/frame","/second","/top"])"; }));
  EXPECT_EQ(page.navigations->size(), 2u);
  close_window(window);
}

TEST(LinkClicks, OnlyAPlainClickReachesTheGuard) {
  // Block links one above the other, 40 CSS pixels high each.
  add_test_page("/links.html", R"(<!doctype html><html><body style="margin:0">
<a id="mail" href="mailto:someone@example.com" style="display:block;height:40px">mail</a>
<a id="phone" href="tel:+4412345" style="display:block;height:40px">phone</a>
<a id="update" href="tallowmere://update" style="display:block;height:40px">update</a>
<a id="blank" href="mailto:blank@example.com" target="_blank" style="display:block;height:40px">blank</a>
</body></html>)");
  const auto page = open_window("app://tallowmere.invalid/links.html");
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
  ASSERT_TRUE(pump_until([&] { return page.navigations->size() >= 2; }));
  EXPECT_EQ(*page.navigations,
            (std::vector<std::string>{"mailto:someone@example.com", "tallowmere://update"}));
  EXPECT_EQ(page.window.current_address(), "app://tallowmere.invalid/links.html");
  EXPECT_EQ(visible_toplevel_windows(), 1);
  close_window(page.window);
}

// Counts the ends of the window's web process the window itself has seen and answered.
std::shared_ptr<int> count_web_process_ends(const WebViewWindow& window) {
  auto ends = std::make_shared<int>(0);
  g_signal_connect_data(
      window.core()->native->view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer count) {
        ++*static_cast<std::shared_ptr<int>*>(count)->get();
      }),
      new std::shared_ptr<int>(ends),
      [](gpointer count, GClosure*) { delete static_cast<std::shared_ptr<int>*>(count); }, G_CONNECT_AFTER);
  return ends;
}

TEST(WebProcessEnd, ThePageIsLoadedAgainAndItsGuardIsBackInPlace) {
  LocalServer outside;
  add_test_page("/again.html", "<a id='away' href='" + outside.origin() + "/away'>away</a>");
  const auto page = open_window("app://tallowmere.invalid/again.html");
  const auto ends = count_web_process_ends(page.window);

  kill_web_processes();
  ASSERT_TRUE(pump_until([&] { return *ends == 1; }));
  ASSERT_TRUE(pump_until([&] { return *page.finished_loads == 2; })) << "the page was not loaded again";
  EXPECT_EQ(page.window.current_address(), "app://tallowmere.invalid/again.html");

  // The new web process's guard stops the page's own navigation, as the first one's did.
  evaluate(page.window, "document.getElementById('away').click()");
  ASSERT_TRUE(pump_until([&] { return page.navigations->size() == 1; }));
  EXPECT_EQ(page.navigations->front(), outside.origin() + "/away");
  EXPECT_TRUE(outside.paths().empty());
  close_window(page.window);
}

TEST(WebProcessEnd, APageThatEndsItAgainBeforeItHasLoadedIsNotLoadedAgain) {
  LocalServer outside;
  // The page never finishes loading: its image is never answered.
  add_test_page("/held.html", "<img src='" + outside.origin() + "/held'>");
  const auto started = start_unguarded_window("app://tallowmere.invalid/held.html");
  const auto view = started.window.core()->native->view;
  const auto ends = count_web_process_ends(started.window);
  const auto shown = [&] { return evaluate(started.window, "document.readyState") == R"("interactive")"; };
  ASSERT_TRUE(pump_until(shown));

  kill_web_processes();
  ASSERT_TRUE(pump_until([&] { return *ends == 1; }));
  EXPECT_TRUE(webkit_web_view_is_loading(view)) << "the page was not loaded again";
  ASSERT_TRUE(pump_until(shown));

  kill_web_processes();
  ASSERT_TRUE(pump_until([&] { return *ends == 2; }));
  EXPECT_FALSE(webkit_web_view_is_loading(view))
      << "the page was loaded again after it ended its process at once";
  EXPECT_EQ(*started.finished_loads, 0);
  close_window(started.window);
}

TEST(Compositing, OnlyTheBuiltInPagesDrawWithoutIt) {
  LocalServer viewer;
  const auto started = start_unguarded_window("app://tallowmere.invalid/welcome.html");
  WebKitSettings* settings = webkit_web_view_get_settings(started.window.core()->native->view);
  ASSERT_TRUE(pump_until([&] { return *started.finished_loads == 1; }));
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // A viewer page may use what only the compositor draws (CSS 3D transforms): it keeps the web view's
  // own choice.
  GObjectPtr<WebKitSettings> defaults(webkit_settings_new());
  started.window.navigate(viewer.origin() + "/report");
  ASSERT_TRUE(pump_until([&] { return *started.finished_loads == 2; }));
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings),
            webkit_settings_get_hardware_acceleration_policy(defaults.get()));
  close_window(started.window);
}

}  // namespace
}  // namespace tallowmere::test_support
