#pragma once

// Internal to the GTK shell: the state behind App, AppHandle and WebViewWindow.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <any>
#include <atomic>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/application.h"
#include "shell/gobject_ptr.h"

namespace tallowmere {

struct WindowCore {
  std::string label;
  WindowSettings settings;
  std::weak_ptr<AppCore> app;
  std::weak_ptr<WindowCore> self;  // for the handles the hooks hand out
  // Owned by GTK's list of top-level windows until destroyed; reset by the destroy handler. Touched on
  // the main thread only.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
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
  std::unordered_map<std::type_index, std::any> states;
  SetupHook setup;
  SecondInstanceCallback on_second_instance;
  bool url_opener = false;
  RunEventCallback on_event;
  std::vector<std::string> arguments;  // the command line as recorded at start, program path first
  GObjectPtr<WebKitWebContext> web_context;
  std::mutex windows_mutex;
  std::vector<std::shared_ptr<WindowCore>> windows;  // the open windows
  std::shared_ptr<void> instance_guard;              // held for the life of the process
  bool cleaning_up = false;                          // windows close without ending the loop
  GMainLoop* loop = nullptr;
};

// Builds a web-view window from its settings (main thread only).
Result<WebViewWindow> create_web_view_window(const std::shared_ptr<AppCore>& app, WindowSettings settings);

// Makes the application's web context, which keeps its data under the identifier, and registers the
// built-in pages' scheme on it.
void create_web_context(AppCore& app);

// Called when a window has been destroyed: forgets it and, after the last one, ends the event loop.
void forget_window(AppCore& app, const WindowCore& window);

}  // namespace tallowmere
