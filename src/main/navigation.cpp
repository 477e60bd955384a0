#include "main/navigation.h"

#include "main/page_bridge.h"
#include "main/state_records.h"
#include "main/update_tasks.h"
#include "shell/builtin_pages.h"
#include "viewer/viewer_address.h"

namespace tallowmere {

NavigationVerdict judge_navigation(const Url& address) {
  if (is_local_viewer(address)) return NavigationVerdict::load;
  if (address.scheme() == APP_SCHEME) return NavigationVerdict::load;
  const auto host = address.host();
  if (host && *host == APP_HOST) return NavigationVerdict::load;
  if (address.scheme() == "tallowmere" && host && *host == "update") return NavigationVerdict::install_update;
  return NavigationVerdict::open_externally;
}

void on_navigation(const AppHandle& app, const Url& address) {
  switch (judge_navigation(address)) {
    case NavigationVerdict::load:
      return;
    case NavigationVerdict::install_update:
      app.spawn([app] { install_update(app); });
      return;
    case NavigationVerdict::open_externally:
      app.open_url(address.href());
      return;
  }
}

void on_page_loaded(const AppHandle& app, const WebViewWindow& window, const Url& address,
                    PageLoadEvent event) {
  if (event != PageLoadEvent::finished || !is_local_viewer(address)) return;
  tell_app(app, window);
  app.state<Told>().with([&](const std::optional<std::string>& told) {
    if (told) tell_update(window, *told);
  });
}

}  // namespace tallowmere
