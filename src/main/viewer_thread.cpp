#include "main/viewer_thread.h"

#include <chrono>
#include <thread>

#include "main/page_bridge.h"
#include "main/state_records.h"
#include "viewer/reports_probes.h"

namespace tallowmere {

inline constexpr std::chrono::seconds REPORT_POLL_INTERVAL{2};

void run_viewer(ViewerLaunch launch) {
  if (launch.wait_for_report) {
    while ((any_report_exists(launch.reports_root) & 1) == 0)
      std::this_thread::sleep_for(REPORT_POLL_INTERVAL);
    launch.window.evaluate(std::string(SHOW_OPENING_SCRIPT));
  }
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
}

}  // namespace tallowmere
