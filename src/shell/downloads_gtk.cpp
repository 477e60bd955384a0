// Downloads: the window decides which may be saved (window_admits_download); those are saved in the
// user's download folder, never over a file that is there; every other one is cancelled before it has
// written anything.
#include <glib/gstdio.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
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

// A download from the network is written to its destination's name followed by this, then renamed. The
// engine makes the destination only where nothing is, but writes the partial file through whatever has
// its name, a link included; a blob: download it writes straight to the destination, over whatever is
// there. So a download is given a name for which neither names anything.
constexpr std::string_view PARTIAL_SUFFIX = ".wkdownload";

// The longest name the folder's file system takes, in bytes.
std::size_t longest_name_in(const std::filesystem::path& folder) {
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

void cancel_download(WebKitDownload* download, std::string_view reason) {
  std::fprintf(stderr, "a download was not saved: %.*s\n", static_cast<int>(reason.size()), reason.data());
  webkit_download_cancel(download);
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  const auto folder = download_folder();
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    cancel_download(download, "the download folder cannot be made");
    return TRUE;
  }
  const auto path =
      unused_download_path(folder, suggested != nullptr ? suggested : "",
                           {.longest_name = longest_name_in(folder), .partial_suffix = PARTIAL_SUFFIX});
  if (!path) {
    cancel_download(download, "no free name in the download folder: " + path.error());
    return TRUE;
  }
  GCharPtr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
  if (!uri) {
    cancel_download(download, "the name cannot be given to the engine");
    return TRUE;
  }
  // Should the name be taken meanwhile, a download from the network fails rather than replace it.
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
