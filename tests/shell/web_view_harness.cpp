/*
 * Builds one shared application for the test program, opens its windows with hooks that count
 * finished loads and record refused addresses, and reads from or acts on their web views through
 * WebKitGTK and GTK directly. test_app builds the App on its first call and keeps it; its page
 * provider looks in the pages registered by add_test_page before the built-in table, on every
 * request. Every wait goes through pump_until, which runs the default GLib main context on the
 * calling thread. open_window returns only after a load has finished, while start_unguarded_window
 * returns without running the loop. LocalServer and kill_web_processes give tests an outside web
 * server and a way to end the engine's child processes.
 */
#include "web_view_harness.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "config/page_table.h"
#include "shell/app_core.h"
#include "shell/toolkit_gtk.h"

namespace tallowmere::test_support {

namespace {

// A function-local static, so the map exists whenever it is first reached, and the page provider
// and add_test_page both see this one map.
std::map<std::string, std::string>& extra_pages() {
  static std::map<std::string, std::string> pages;
  return pages;
}

// A page-load hook that counts the finished loads.
auto counting_finished_loads(std::shared_ptr<int> finished) {
  // The lambda owns a share of the counter, so it stays valid for the window's hook and the
  // caller's struct alike; the bool adds 1 for a finished load and 0 for any other event.
  return [finished = std::move(finished)](const WebViewWindow&, const Url&, PageLoadEvent event) {
    *finished += event == PageLoadEvent::finished;
  };
}

// The window asked for; without it no test can go on, so the test program ends.
WebViewWindow created(Result<WebViewWindow> window) {
  // A fatal gtest assertion cannot be used in a function that returns a value, so the failure is
  // recorded and the program aborted.
  if (!window) {
    ADD_FAILURE() << window.error();
    std::abort();
  }
  return std::move(window).value();
}

// The event gets the default seat's pointer as its device and is dispatched at once by
// gtk_main_do_event; it is freed here, so callers hand it over.
void send_pointer_event(GdkEvent* event) {
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace

void add_test_page(std::string key, std::string html) {
  extra_pages()[std::move(key)] = std::move(html);
}

AppHandle test_app() {
  static std::optional<App> app;
  if (!app) {
    // Static, so the page provider below can refer to it without a capture and it outlives every
    // request.
    static const auto table = PageTable::built_in();
    ShellConfig config{
        .identifier = "com.tallowmere.desktop.test",
        .name = "tallowmere",
        .version = "0.1.6",
        .plugins = nlohmann::json::object(),
        .pages = [](std::string_view key) -> std::optional<std::vector<std::uint8_t>> {
          // A registered page wins over a built-in one with the same key.
          if (auto found = extra_pages().find(std::string(key)); found != extra_pages().end()) {
            return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
          }
          return table.page_for_path(key);
        },
        .default_window_icon = std::nullopt,
    };
    auto built = AppBuilder().build(std::move(config));
    if (!built) ADD_FAILURE() << built.error();
    app.emplace(std::move(built).value());
  }
  return app->handle();
}

// done is checked before the deadline, so a condition that already holds returns true even with a
// zero limit.
bool pump_until(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // A non-blocking iteration, so the deadline is checked between events; the 1 ms sleep when
    // nothing is pending keeps the wait from spinning.
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(1000);
  }
  return true;
}

LoadedWindow open_window(const std::string& address, const std::string& initialization_script) {
  // Both are shared because the hooks keep copies that outlive this function; navigations holds
  // the refused addresses in the order they came.
  auto navigations = std::make_shared<std::vector<std::string>>();
  auto finished = std::make_shared<int>(0);
  WindowSettings settings{
      .label = "test",
      .first_page = address,
      .title = "tallowmere test",
      .width = 1320,
      .height = 860,
      .min_width = 960,
      .min_height = 600,
      .background = std::nullopt,
      .initialization_script = initialization_script,
      .admits_navigation = [](const Url& url) { return url.scheme() == "app"; },
      .on_refused_navigation = [navigations](const Url& url) { navigations->push_back(url.href()); },
      .admits_download = nullptr,
      .on_page_load = counting_finished_loads(finished),
  };
  LoadedWindow loaded{created(test_app().create_window(std::move(settings))), navigations, finished};
  // EXPECT, not ASSERT: on time-out the test is failed, but the window is still returned so the
  // caller can close it.
  EXPECT_TRUE(pump_until([&] { return *finished > 0; })) << "page did not load: " << address;
  return loaded;
}

StartedWindow start_unguarded_window(const std::string& address, std::optional<Colour> background) {
  auto finished = std::make_shared<int>(0);
  auto window = test_app().create_window(WindowSettings{
      .label = "test",
      .first_page = address,
      .title = "tallowmere test",
      .background = background,
      .initialization_script = "",
      .admits_navigation = [](const Url&) { return true; },
      .on_refused_navigation = nullptr,
      .admits_download = nullptr,
      .on_page_load = counting_finished_loads(finished),
  });
  // Returned without running the main loop, so no load event has been handled yet and
  // finished_loads is still 0.
  return StartedWindow{created(std::move(window)), finished};
}

// The expression is wrapped in JSON.stringify, so a string comes back quoted ("x" reads as
// "\"x\"") and an array as its JSON, such as ["now"]; an undefined result reads as the word
// undefined and a script error as "error: " and its message.
std::string evaluate(const WebViewWindow& window, const std::string& expression) {
  struct Outcome {
    bool done = false;
    std::string json;
  } outcome;
  webkit_web_view_evaluate_javascript(
      window.core()->native->view, ("JSON.stringify(" + expression + ")").c_str(), -1, nullptr, nullptr,
      nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto& outcome = *static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value != nullptr) {
          // JSON.stringify of undefined is itself undefined, which is mapped to the word rather
          // than converted to a string.
          char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_string(value);
          outcome.json = text != nullptr ? text : "undefined";
          g_free(text);
          g_object_unref(value);
        } else {
          outcome.json = std::string("error: ") + (error != nullptr ? error->message : "?");
          if (error != nullptr) g_error_free(error);
        }
        outcome.done = true;
      },
      &outcome);
  EXPECT_TRUE(pump_until([&] { return outcome.done; })) << expression;
  return outcome.json;
}

LocalServer::LocalServer() : m_server(soup_server_new(nullptr, nullptr)) {
  soup_server_add_handler(
      m_server.get(), nullptr,
      [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        // Every path is recorded before it is answered, held paths included.
        static_cast<LocalServer*>(data)->m_paths.emplace_back(path);
        if (std::string_view(path).starts_with("/held")) {
          // A paused message is never answered, because nothing here resumes it.
          soup_server_message_pause(message);
          return;
        }
        const std::string page = std::string("<script>parent.postMessage('") + path + "', '*')</script>";
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, page.data(), page.size());
      },
      this, nullptr);
  GError* error = nullptr;
  // Port 0 lets the system choose a free port; with IPv4 only, the origin below can be written
  // with 127.0.0.1.
  if (!soup_server_listen_local(m_server.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    ADD_FAILURE() << "cannot listen: " << error->message;
    g_error_free(error);
    return;
  }
  GSList* addresses = soup_server_get_uris(m_server.get());
  // The port is read from the first URI the server reports. If listening fails, the origin stays
  // empty.
  m_origin = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(addresses->data)));
  g_slist_free_full(addresses, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

void kill_web_processes() {
  int killed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    std::ifstream stat(entry->path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (command) state parent ...
    const auto name_begin = line.find('(');
    const auto name_end = line.rfind(')');
    if (name_begin == std::string::npos || name_end == std::string::npos) continue;
    const std::string name = line.substr(name_begin + 1, name_end - name_begin - 1);
    std::istringstream rest(line.substr(name_end + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // The kernel keeps at most 15 characters of a command name, hence the cut prefix; only
    // children of this test program are matched.
    if (parent != ::getpid() || !name.starts_with("WebKitWebProces")) continue;
    // std::stoi reads the leading process id of the stat line and stops at the space after it.
    killed += ::kill(std::stoi(line), SIGKILL) == 0;
  }
  EXPECT_GT(killed, 0) << "no web process to end";
}

void close_window(const WebViewWindow& window) {
  // The native window may already be gone, as after an earlier close, and is then left alone.
  if (window.core()->native) close_native_window(*window.core()->native);
  // Events that the close leaves queued are run, for at most a second, so they don't spill into
  // the next test; a time-out here is not reported.
  pump_until([] { return !g_main_context_pending(nullptr); }, 1000);
}

int visible_toplevel_windows() {
  GList* windows = gtk_window_list_toplevels();
  int count = 0;
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    // Only visible windows of the toplevel type are counted, so popups and hidden windows are left
    // out.
    count += gtk_widget_get_visible(GTK_WIDGET(window)) &&
             gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL;
  }
  // Frees the list only; the windows are not owned by it.
  g_list_free(windows);
  return count;
}

void click(const WebViewWindow& window, int x, int y, MouseButton button, HeldKey key) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window.core()->native->view));
  // Ctrl and shift are exclusive here: one held key at most.
  const guint state = key == HeldKey::ctrl ? GDK_CONTROL_MASK : key == HeldKey::shift ? GDK_SHIFT_MASK : 0;

  // The fields that motion and button events share: where the pointer is and which keys are held.
  const auto aim = [&](auto& pointer) {
    // A reference is taken for each event because freeing the event releases its window.
    pointer.window = GDK_WINDOW(g_object_ref(target));
    pointer.time = GDK_CURRENT_TIME;
    pointer.x = x;
    pointer.y = y;
    pointer.state = state;
  };

  // The pointer is moved to the point first, so the press lands where the view already sees the
  // pointer.
  GdkEvent* move = gdk_event_new(GDK_MOTION_NOTIFY);
  aim(move->motion);
  send_pointer_event(move);

  for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    aim(event->button);
    event->button.send_event = TRUE;
    event->button.button = static_cast<guint>(button);
    // A release carries the mask of the button being released, as a real one does: button 1 for
    // primary, button 2 for middle.
    if (type == GDK_BUTTON_RELEASE)
      event->button.state |= button == MouseButton::primary ? GDK_BUTTON1_MASK : GDK_BUTTON2_MASK;
    send_pointer_event(event);
  }
}

}  // namespace tallowmere::test_support
