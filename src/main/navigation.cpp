/*
 * Decides what happens to each address the main window's web view meets. judge_navigation sorts
 * the address, the window's hooks call these functions, and on_navigation acts on refused
 * addresses. The viewer's origin is read fresh from the ViewerUrl record on each call, so before
 * the handshake stores it no page counts as the viewer's.
 */
#include "main/navigation.h"

#include "main/page_bridge.h"
#include "main/state_records.h"
#include "main/update_tasks.h"
#include "shell/builtin_pages.h"

namespace tallowmere {

bool is_viewer_page(const Url& address, const std::optional<Url>& viewer) {
  // Any local server may answer on 127.0.0.1; only the one the handshake announced is the viewer.
  return viewer && address.scheme() == viewer->scheme() && address.host() == viewer->host() &&
         address.port() == viewer->port();
}

NavigationVerdict judge_navigation(const Url& address, const std::optional<Url>& viewer) {
  if (is_viewer_page(address, viewer) || is_builtin_page(address)) return NavigationVerdict::load;
  const auto host = address.host();
  if (address.scheme() == "tallowmere" && host && *host == "update") return NavigationVerdict::install_update;
  return NavigationVerdict::open_externally;
}

bool is_viewer_download(const Url& address, const std::optional<Url>& viewer) {
  if (address.scheme() != "blob") return is_viewer_page(address, viewer);
  // A blob: address holds the address of the page that made it.
  const auto maker = parse_url(address.path());
  return maker && is_viewer_page(*maker, viewer);
}

void on_navigation(const AppHandle& app, const Url& address) {
  switch (judge_navigation(address, app.state<ViewerUrl>().copy())) {
    case NavigationVerdict::load:
      return;
    case NavigationVerdict::install_update:
      // Spawned so the hook returns at once, since the install downloads and may end the program.
      app.spawn([app] { install_update(app); });
      return;
    case NavigationVerdict::open_externally:
      app.open_url(address.href());
      return;
  }
}

void on_page_loaded(const AppHandle& app, const WebViewWindow& window, const Url& address,
                    PageLoadEvent event) {
  if (event != PageLoadEvent::finished || !is_viewer_page(address, app.state<ViewerUrl>().copy())) return;
  tell_app(app, window);
  app.state<Told>().with([&](const std::optional<std::string>& told) {
    if (told) tell_update(window, *told);
  });
}

}  // namespace tallowmere
