// Downloads: the window decides which may be saved (window_admits_download); those are saved in the
// user's download folder, never over a file that is there; every other one is cancelled before it has
// written anything.
#include <glib/gstdio.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "shell/app_core.h"
#include "shell/download_names.h"
#include "shell/toolkit_gtk.h"

namespace tallowmere {

namespace {

// The folder the user's settings name for downloads, else "Downloads" in the home folder. A setting
// that names the home folder itself (the way such settings leave a folder out) is passed over: nothing
// lands there unasked.
std::filesystem::path download_folder() {
  const std::filesystem::path home = g_get_home_dir();
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::error_code error;
  if (configured != nullptr && !std::filesystem::equivalent(configured, home, error)) return configured;
  return home / "Downloads";
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  const auto folder = download_folder();
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    webkit_download_cancel(download);
    return TRUE;
  }
  const auto path = unused_download_path(folder, suggested != nullptr ? suggested : "");
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // Should the name be taken meanwhile, the download fails rather than replace it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

// The open window whose web view started the download.
std::shared_ptr<WindowCore> window_of(AppCore& app, WebKitWebView* view) {
  std::lock_guard lock(app.windows_mutex);
  for (const auto& window : app.windows) {
    if (window->native && window->native->view == view) return window;
  }
  return nullptr;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto& app = *static_cast<AppCore*>(data);
  const auto window = window_of(app, webkit_download_get_web_view(download));
  const auto address =
      parse_engine_address(webkit_uri_request_get_uri(webkit_download_get_request(download)));
  if (!window || !address || !window_admits_download(*window, *address)) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void watch_downloads(AppCore& app, WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &app);
}

}  // namespace tallowmere
