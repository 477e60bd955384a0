#pragma once

// The toolkit's part of the shell, one implementation per platform: the event loop, the web engine's
// shared context, and the native window with its web view. Everything here runs on the main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/launch_hand_over.h"

namespace tallowmere {

struct AppCore;
struct WindowCore;

struct Toolkit;
struct ToolkitDeleter {
  void operator()(Toolkit* toolkit) const;
};
using ToolkitPtr = std::unique_ptr<Toolkit, ToolkitDeleter>;

struct NativeWindow;
struct NativeWindowDeleter {
  void operator()(NativeWindow* window) const;
};
using NativeWindowPtr = std::unique_ptr<NativeWindow, NativeWindowDeleter>;

// Opens the display and makes the event loop and the web context, which keeps its data under the
// application's identifier and serves the built-in pages.
Result<ToolkitPtr> start_toolkit(AppCore& app);

// Runs the event loop: `when_ready` first, before any other event; returns once the loop is quit.
void run_event_loop(Toolkit& toolkit, std::function<void()> when_ready);
void quit_event_loop(Toolkit& toolkit);

// Quits the event loop whenever the system asks the program to end (on Linux SIGTERM at log-out, SIGINT
// and SIGHUP), instead of letting the system end it on the spot.
void quit_event_loop_on_end_request(Toolkit& toolkit);

// Hands an address to the system's default handler; the outcome is ignored.
void open_with_default_handler(const std::string& address);

// Whether the web engine shows addresses of this scheme by itself (its own schemes, beyond the web's
// fetched ones and file:, which every engine shows).
bool engine_shows_own_scheme(std::string_view scheme);

// Builds the window and its web view from the window's settings, starts loading its first page and
// shows it.
Result<NativeWindowPtr> create_native_window(AppCore& app, WindowCore& window);

// Closes the window; its destruction is reported through window_destroyed.
void close_native_window(NativeWindow& window);

void evaluate_script(NativeWindow& window, const std::string& script);
void load_address(NativeWindow& window, const std::string& address);
void unminimize_window(NativeWindow& window);
// Brings the window forward; on behalf of a launch when one is given, with the startup notification the
// desktop gave it, which also ends that notification.
void focus_window(NativeWindow& window, const LaunchActivation* activation);
std::string shown_address(const NativeWindow& window);

}  // namespace tallowmere
