#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject_ptr_glib.h"
#include "shell/application.h"

typedef struct _SoupServer SoupServer;

namespace tallowmere::test_support {

// One application per test program (the toolkit is initialised once), serving the built-in pages, or
// extra test pages when a provider is given before the first use.
AppHandle test_app();
void add_test_page(std::string key, std::string html);

// Runs the event loop until `done` holds or the time runs out; false on time-out. The default limit
// is reached only when something is broken, also on a machine loaded with parallel tests.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 60000);

// A window whose page has finished loading. Its guard admits the built-in pages' scheme only, and
// records every address the page itself asked for and the guard refused.
struct LoadedWindow {
  WebViewWindow window;
  std::shared_ptr<std::vector<std::string>> navigations;
  std::shared_ptr<int> finished_loads;
};
LoadedWindow open_window(const std::string& address, const std::string& initialization_script = "");

// A window whose guard admits every address, its first page still loading; its finished loads are
// counted.
struct StartedWindow {
  WebViewWindow window;
  std::shared_ptr<int> finished_loads;
};
StartedWindow start_unguarded_window(const std::string& address,
                                     std::optional<Colour> background = std::nullopt);

// A web server on 127.0.0.1, outside the built-in pages' scheme. It answers every path with an
// unstyled page that tells its parent it has loaded, except paths that start with "/held", which it
// never answers; it records the paths asked for.
class LocalServer {
 public:
  LocalServer();
  const std::string& origin() const { return m_origin; }
  const std::vector<std::string>& paths() const { return m_paths; }

 private:
  GObjectPtr<SoupServer> m_server;
  std::string m_origin;
  std::vector<std::string> m_paths;
};

// Ends the web processes of the test program, as a crash would.
void kill_web_processes();

// Evaluates an expression in the page and returns its value as JSON text.
std::string evaluate(const WebViewWindow& window, const std::string& expression);

// Destroys the window, as its close button would after the close request.
void close_window(const WebViewWindow& window);

// The number of top-level windows on screen.
int visible_toplevel_windows();

enum class MouseButton { primary = 1, middle = 2 };
enum class HeldKey { none, ctrl, shift };

// A click at a point of the page (CSS pixels from its top left corner), made through the web view's own
// input handling as a real mouse click is.
void click(const WebViewWindow& window, int x, int y, MouseButton button, HeldKey key = HeldKey::none);

}  // namespace tallowmere::test_support
