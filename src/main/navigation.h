#pragma once

#include <optional>

#include "base/url/url.h"
#include "shell/application.h"

namespace tallowmere {

enum class NavigationVerdict { load, install_update, open_externally };

// The viewer's pages (its announced origin, once announced) and the built-in pages load;
// "tallowmere://update" asks for the update install; anything else belongs to the system's default
// handler, other local servers' pages among them.
NavigationVerdict judge_navigation(const Url& address, const std::optional<Url>& viewer);

// Whether the address is a page of the viewer that announced `viewer`: its scheme, host and port.
bool is_viewer_page(const Url& address, const std::optional<Url>& viewer);

// Whether a download of the address comes from the viewer's own page: an address of its origin, or a
// blob: it made. A data: address tells nothing of who made it.
bool is_viewer_download(const Url& address, const std::optional<Url>& viewer);

// The main window's hook for the page's own navigations that judge_navigation does not let load (a
// frame's never reach it): asks for the update install, or hands the address to the system's default
// handler.
void on_navigation(const AppHandle& app, const Url& address);

// The main window's page-load hook: a viewer page that has finished loading learns the check status
// and the version, then the last update announcement.
void on_page_loaded(const AppHandle& app, const WebViewWindow& window, const Url& address,
                    PageLoadEvent event);

}  // namespace tallowmere
