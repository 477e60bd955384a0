#pragma once

// Internal to the shell: the state behind App, AppHandle and WebViewWindow, shared by the neutral
// policy (application.cpp, web_view_window.cpp) and the toolkit's backend.

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/single_instance.h"
#include "shell/application.h"
#include "shell/link_clicks.h"
#include "shell/navigation_asker.h"
#include "shell/toolkit.h"

namespace tallowmere {

struct WindowCore {
  WindowSettings settings;
  std::weak_ptr<AppCore> app;
  std::weak_ptr<WindowCore> self;  // for the handles the hooks hand out
  // The toolkit's window and web view, until the window is destroyed. Main thread only.
  NativeWindowPtr native;
  // Readable from any thread: cleared on the main thread when the window is destroyed.
  std::atomic<bool> open{false};
  // Scripts evaluated before the first page has finished loading wait for it; run at once, they would
  // land in the empty document that precedes it and be lost. Main thread only.
  bool first_page_loaded = false;
  std::vector<std::string> held_scripts;
  // Whether the page guard of the web process that shows the page has said it is in place. Until it
  // has, and from the moment that process ends, nothing tells the page's own navigations from its
  // frames'. Main thread only.
  bool page_guard_ready = false;
  // Where the user's inputs in the page's document went, and the refused addresses let go on for a frame.
  // Main thread only.
  PageInputs inputs;
  RefusedNavigations refused;
  std::optional<Url> page_address;  // of the document the page shows
  // When the page's last request to print was refused.
  std::optional<std::chrono::steady_clock::time_point> print_refused_at;
  // Whether a navigation the program asked for is still on its way: not yet committed or failed. Main
  // thread only.
  bool navigation_pending = false;
  // When the page was last loaded again after its web process ended, and whether a page has finished
  // loading since. Main thread only.
  std::optional<std::chrono::steady_clock::time_point> reloaded_after_crash;
  bool finished_since_reload = false;
};

struct AppCore {
  std::weak_ptr<AppCore> self;
  ShellConfig config;
  // Registered by the builder only, so it is never written once other threads run.
  std::unordered_map<std::type_index, std::any> states;
  SetupHook setup;
  SecondInstanceCallback on_second_instance;
  bool url_opener = false;
  RunEventCallback on_event;
  std::vector<std::string> arguments;  // the command line as recorded at start, program path first
  ToolkitPtr toolkit;
  std::mutex windows_mutex;
  std::vector<std::shared_ptr<WindowCore>> windows;  // the open windows
  std::optional<SingleInstance> instance_guard;      // held for the life of the process
  bool cleaning_up = false;                          // windows close without ending the loop
  // Main thread only: while a second launch's hand-over is handed to the program, its startup
  // notification, on whose behalf a window brought forward comes forward.
  const LaunchActivation* launch_activation = nullptr;
  // Main thread only: the receiver's take of the waiting hand-over, held while a navigation is pending,
  // and which hold a time limit ends.
  std::function<void()> held_hand_over;
  std::uint64_t hand_over_holds = 0;
};

// The backend reports its web view's events through these, on the main thread; the policy is here.

// Called when a window's page has started or finished loading: runs the scripts held for the first
// page, then the window's hook (given an address that parses).
void window_page_load_changed(WindowCore& window, const Result<Url>& address, PageLoadEvent event);

// Called when the page has shown a new document; says once on standard error when no page guard has
// said it is in place by then. Answers the page's background colour: the window's own behind the
// built-in pages, none (the engine's own, white) behind any other page.
std::optional<Colour> window_page_committed(WindowCore& window, const Url& address);

// A navigation of the page or of one of its frames, as the backend's engine reports it.
struct NavigationRequest {
  Url address;
  std::string engine_address;      // as the engine writes it: how the page guard and a failure name it
  std::optional<LinkClick> click;  // the link click that started it, if one did
  bool user_gesture = false;
  bool redirect = false;
  bool history = false;
  std::optional<Url> referrer;
};

// How the backend handles a navigation, for the engine cannot say which frame navigates.
enum class NavigationHandling {
  load,  // the guard admits the address
  // Refused, and asked for by the page itself on the user's input in it: cancel it before anything of the
  // page is touched; the window has handed it to the guard.
  refuse,
  // Refused, and the engine could show it: name the address to the page guard, then let it go on. A
  // frame loads it; the page's own load is stopped before its first request and reported back
  // (window_navigation_refused).
  load_named,
  // Refused, no engine can show it, and the page or a frame of its own may have asked: let it go on. A
  // frame's fails quietly; the page's own fails too (window_load_failed).
  load_to_fail,
  // Nothing loads and nothing is opened: a click that asks for no navigation, what no engine can show
  // for a frame of another origin, or a refused address while no page guard tells who asks.
  ignore,
};

NavigationHandling window_navigation_handling(WindowCore& window, const NavigationRequest& request);

// Called when the page's own load of `address` (as the engine writes it) has failed before showing
// anything: a navigation that was let go on only to fail (NavigationHandling::load_to_fail) reaches the
// guard if whoever asked may, and the answer is true, so the engine shows no error page; false for any
// other failure.
bool window_load_failed(WindowCore& window, const Url& address, const std::string& engine_address);

// Called when the page guard has stopped the page's own load of a refused address: it reaches the guard if
// whoever asked may.
void window_navigation_refused(WindowCore& window, const std::string& engine_address);

// Called when the page guard in the web process has said where an input of the user's went.
void window_page_input(WindowCore& window, InputPlace place);

// Whether the page may show the print dialog now, or go full screen: the engine says not which frame
// asks. Printing follows only the user's input in the page itself; full screen, the user's input in the
// page or a frame of its own.
bool window_admits_print(WindowCore& window);
bool window_admits_fullscreen(const WindowCore& window);

// Called when the page guard in the web process has said it is in place.
void window_page_guard_ready(WindowCore& window);

// Called when the web process that showed the page has ended: whether to load the page again. A page
// that brings its web process down again at once is not loaded again.
bool window_web_process_ended(WindowCore& window);

// Whether a download of `address`, started by the page or one of its frames, may be saved.
bool window_admits_download(const WindowCore& window, const Url& address);

// Called by the backend when a navigation of the window's page has committed or failed: a hand-over
// held meanwhile goes on.
void window_navigation_settled(WindowCore& window);

// Called by the backend when a window has been destroyed: forgets it and, after the last one, ends
// the event loop.
void window_destroyed(WindowCore& window);

}  // namespace tallowmere
