// Which navigations reach the window's guard, in a real window: the page's own do, a frame's never do,
// and the clicks that open nothing do not.

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/app_core.h"
#include "shell/toolkit_gtk.h"
#include "web_view_harness.h"

namespace tallowmere::test_support {
namespace {

// An outside server for the window's guard: on 127.0.0.1, but not under the built-in pages' scheme.
// It answers every path with a page that tells its parent it has loaded, and records the paths.
class OutsideServer {
 public:
  OutsideServer() : m_server(soup_server_new(nullptr, nullptr)) {
    soup_server_add_handler(m_server.get(), nullptr, answer, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(m_server.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      ADD_FAILURE() << "cannot listen: " << error->message;
      g_error_free(error);
      return;
    }
    GSList* addresses = soup_server_get_uris(m_server.get());
    m_origin = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(addresses->data)));
    g_slist_free_full(addresses, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }

  const std::string& origin() const { return m_origin; }
  const std::vector<std::string>& paths() const { return m_paths; }

 private:
  static void answer(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    static_cast<OutsideServer*>(data)->m_paths.emplace_back(path);
    const std::string page = std::string("<script>parent.postMessage('") + path + "', '*')</script>";
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, page.data(), page.size());
  }

  struct Unref {
    void operator()(SoupServer* server) const { g_object_unref(server); }
  };
  std::unique_ptr<SoupServer, Unref> m_server;
  std::string m_origin;
  std::vector<std::string> m_paths;
};

TEST(Frames, LoadWithoutReachingTheGuardWhileThePagesOwnNavigationDoes) {
  OutsideServer outside;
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

TEST(Compositing, OnlyTheBuiltInPagesDrawWithoutIt) {
  OutsideServer viewer;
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
