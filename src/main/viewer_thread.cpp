/*
 * Starts and ends the viewer. run_viewer, on its own thread, waits for a report, starts the
 * engine's viewer and stores the child and its address in the Viewer and ViewerUrl records.
 * end_viewer, at exit or before an install, takes the child out of Viewer and stops it.
 */
#include "main/viewer_thread.h"

#include <thread>

#include "main/page_bridge.h"
#include "main/state_records.h"
#include "viewer/engine_python.h"
#include "viewer/reports_probes.h"
#include "viewer/viewer_address.h"
#include "viewer/viewer_constants.h"
#include "viewer/viewer_start.h"

namespace tallowmere {

void run_viewer(ViewerLaunch launch) {
  if (launch.wait_for_report) {
    // Polls without end; only a report appearing ends the wait.
    while (!report_found(any_report_exists(launch.reports_root)))
      std::this_thread::sleep_for(REPORT_POLL_INTERVAL);
    launch.window.evaluate(std::string(SHOW_OPENING_SCRIPT));
  }

  const auto interpreter = find_engine_python(launch.home);
  if (!interpreter) {
    show_error(launch.window, NOT_SET_UP_TITLE, SETUP_HINT);
    return;
  }

  auto started = start_viewer(*interpreter, {.cancel = &launch.app.state<ViewerStartCancel>()});
  if (!started) {
    show_error(launch.window, VIEWER_FAILURE_TITLE, started.error());
    return;
  }
  auto& [child, address] = started.value();
  launch.app.state<Viewer>().store(std::move(child));
  // The address is stored before navigating, so the window's hooks admit the viewer page that
  // follows.
  launch.app.state<ViewerUrl>().store(address);
  launch.window.navigate(viewer_url_for(address, launch.open).href());
}

void end_viewer(const AppHandle& app) {
  app.state<Viewer>().with([](std::optional<ChildProcess>& viewer) {
    if (!viewer) return;
    auto child = std::exchange(viewer, std::nullopt);
    child->close(ChildStream::input);
    (void)child->terminate();
    (void)child->wait();
    child->release();
  });
  // A viewer still in its handshake is ended as well.
  app.state<ViewerStartCancel>().cancel();
}

}  // namespace tallowmere
