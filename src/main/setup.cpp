/*
 * Prepares the program at start. It finds the reports folder, lets the presence of a report choose
 * the first page and whether the editor is probed for, and builds the window with hooks that read
 * the shared viewer address. It then starts the update check and the viewer thread.
 */
#include "main/setup.h"

#include "main/main_window.h"
#include "main/navigation.h"
#include "main/state_records.h"
#include "main/update_tasks.h"
#include "main/viewer_thread.h"
#include "platform/environment.h"
#include "platform/thread.h"
#include "shell/builtin_pages.h"
#include "viewer/reports_probes.h"

namespace tallowmere {

std::optional<std::filesystem::path> choose_reports_root(const std::optional<std::filesystem::path>& home) {
  // An empty TALLOWMERE_HOME counts as unset and falls through to the profile folder.
  if (auto root = environment_path("TALLOWMERE_HOME"); root && !root->empty()) return *root;
  if (home) return *home / ".tallowmere";
  return std::nullopt;
}

bool editor_present(bool has_report, const std::optional<std::filesystem::path>& reports_root,
                    const std::optional<std::filesystem::path>& home) {
  // With a report present, no probing is done and the page is told there is no editor.
  if (has_report) return false;
  if (reports_root && path_is_folder(*reports_root / "engine")) return true;
  if (!home) return false;
  for (const auto editor : EDITOR_FOLDERS) {
    auto listing = list_folder(*home / editor / "extensions");
    // The first editor folder holding the extension ends the probe; a folder that cannot be listed
    // is skipped.
    if (listing && extension_installed_in(std::move(*listing))) return true;
  }
  return false;
}

std::string initialization_script(bool editor) {
  return std::string("window.TALLOWMERE_EDITOR = ") + (editor ? "true" : "false") + ";";
}

WindowSettings main_window_settings(const AppHandle& app, bool has_report, bool editor) {
  return WindowSettings{
      .label = std::string(MAIN_WINDOW_LABEL),
      .first_page = std::string(APP_ORIGIN) + (has_report ? "index.html" : "welcome.html"),
      .title = "tallowmere",
      .width = 1320,
      .height = 860,
      .min_width = 960,
      .min_height = 600,
      .background = PAGE_BACKGROUND,
      .initialization_script = initialization_script(editor),
      .admits_navigation =
          [app](const Url& address) {
            // Reads the viewer address on every navigation, so the viewer's pages load only after
            // run_viewer has stored it.
            return judge_navigation(address, app.state<ViewerUrl>().copy()) == NavigationVerdict::load;
          },
      .on_refused_navigation = [app](const Url& address) { on_navigation(app, address); },
      .admits_download =
          [app](const Url& address) { return is_viewer_download(address, app.state<ViewerUrl>().copy()); },
      .on_page_load = [app](const WebViewWindow& window, const Url& address,
                            PageLoadEvent event) { on_page_loaded(app, window, address, event); },
  };
}

Status setup_app(const AppHandle& app, std::optional<OpenArgs> open) {
  const auto home = user_profile_folder();
  const auto reports_root = choose_reports_root(home);
  const bool has_report = report_found(any_report_exists(reports_root));
  const bool editor = editor_present(has_report, reports_root, home);

  auto window = app.create_window(main_window_settings(app, has_report, editor));
  if (!window) return Error{window.error()};

  // Run as its own task so the window appears without waiting for the network.
  app.spawn([app] { check_for_update(app); });

  ViewerLaunch launch{
      .window = window.value(),
      .app = app,
      .reports_root = reports_root,
      .home = home,
      .open = std::move(open),
      .wait_for_report = !has_report,
  };
  // The detached thread owns the launch from here and may wait without end for a first report.
  start_detached_thread([launch = std::move(launch)]() mutable { run_viewer(std::move(launch)); });
  return success();
}

}  // namespace tallowmere
