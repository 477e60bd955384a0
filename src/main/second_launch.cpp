/*
 * Handles two event-loop events: a later launch's handed-over command line, and exit.
 */
#include "main/second_launch.h"

#include "main/main_window.h"
#include "main/state_records.h"
#include "main/viewer_thread.h"
#include "viewer/open_args.h"
#include "viewer/viewer_address.h"

namespace tallowmere {

void on_second_instance(const AppHandle& app, std::vector<std::string> arguments, std::string) {
  const auto window = main_window(app);
  if (!window) return;
  window->unminimize();
  window->focus();
  const auto open = parse_open_args(arguments);
  const auto viewer = app.state<ViewerUrl>().copy();
  // Before the viewer's address is known, the window is only brought forward and the project
  // request is dropped.
  if (open && viewer) window->navigate(viewer_url_for(*viewer, open).href());
}

void on_run_event(const AppHandle& app, RunEvent event) {
  if (event != RunEvent::exit) return;
  end_viewer(app);
}

}  // namespace tallowmere
