#pragma once

#include <filesystem>
#include <optional>

#include "shell/application.h"
#include "viewer/open_args.h"

namespace tallowmere {

// What setup hands to the viewer thread, which owns it from then on.
struct ViewerLaunch {
  WebViewWindow window;
  AppHandle app;
  std::optional<std::filesystem::path> reports_root;
  std::optional<std::filesystem::path> home;
  std::optional<OpenArgs> open;
  bool wait_for_report = false;
};

// The viewer thread's body: waits for a first report when asked to, starts the engine's viewer, and
// shows it in the main window, or shows why it could not.
void run_viewer(ViewerLaunch launch);

// At exit: closes the viewer's input, ends it and waits for it.
void end_viewer(const AppHandle& app);

}  // namespace tallowmere
