#pragma once

// Internal to the shell: the state behind App, AppHandle and WebViewWindow, shared by the neutral
// policy (application.cpp, web_view_window.cpp) and the toolkit's backend.

#include <any>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/single_instance.h"
#include "shell/application.h"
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
};

// Called by the backend on the main thread when a window's page has started or finished loading:
// runs the scripts held for the first page, then the window's hook.
void window_page_load_changed(WindowCore& window, const char* address, PageLoadEvent event);

// Called by the backend before a navigation of any frame: whether the window's guard lets the address
// load. A window without a guard loads everything.
bool window_admits_navigation(const WindowCore& window, const Url& address);

// Called by the backend when the window's page (the main frame) asked for an address that the guard
// did not admit; the page stays where it is.
void window_navigation_refused(const WindowCore& window, const Url& address);

// Called by the backend when a window has been destroyed: forgets it and, after the last one, ends
// the event loop.
void window_destroyed(WindowCore& window);

}  // namespace tallowmere
