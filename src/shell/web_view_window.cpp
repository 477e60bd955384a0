// The window policy every platform shares: calls from any thread reach the main thread in order,
// scripts wait for the first page, and the navigation guard's rules for a web view that cannot say
// which frame navigates.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <string_view>
#include <utility>

#include "shell/app_core.h"
#include "shell/builtin_pages.h"
#include "shell/callback_guard.h"
#include "shell/main_thread.h"

namespace tallowmere {

namespace {

// The schemes every web engine shows by itself: those fetched by a request, and local files.
constexpr std::array<std::string_view, 5> WEB_SCHEMES = {"http", "https", "data", "blob", "file"};

// A web process that ended within this time of the page's last load after such an end ended for the
// page: it is not loaded again.
constexpr std::chrono::seconds CRASH_RELOAD_PAUSE{10};

bool engine_shows(std::string_view scheme) {
  return std::ranges::find(WEB_SCHEMES, scheme) != WEB_SCHEMES.end() || engine_shows_own_scheme(scheme);
}

bool admits_navigation(const WindowCore& window, const Url& address) {
  if (!window.settings.admits_navigation) return true;
  return run_guarded("navigation", [&] { return window.settings.admits_navigation(address); });
}

// Said once per process: without the page guard, a refused address cannot be told from a frame's, so
// none is opened.
void report_missing_page_guard() {
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true))
    std::fprintf(stderr, "the page guard is missing: refused addresses are not opened\n");
}

}  // namespace

NavigationHandling window_navigation_handling(const WindowCore& window, const Url& address,
                                              const std::optional<LinkClick>& click) {
  // Cancelled in the page, or a new window: either way nothing opens, and the guard is not asked.
  if (click && link_click_outcome(*click) != LinkClickOutcome::navigation) return NavigationHandling::ignore;
  // about:blank and about:srcdoc are a frame's own content, and ask for nothing that could be stopped:
  // a page that asks for them blanks itself, as it could with a script.
  if (address.scheme() == "about" || admits_navigation(window, address)) return NavigationHandling::load;
  if (!engine_shows(address.scheme())) return NavigationHandling::load_to_fail;
  return window.page_guard_ready ? NavigationHandling::load_named : NavigationHandling::ignore;
}

bool window_load_failed(const WindowCore& window, const Url& address) {
  if (window_navigation_handling(window, address, std::nullopt) != NavigationHandling::load_to_fail)
    return false;
  window_navigation_refused(window, address);
  return true;
}

void window_navigation_refused(const WindowCore& window, const Url& address) {
  if (!window.settings.on_refused_navigation) return;
  run_guarded("refused navigation", [&] { window.settings.on_refused_navigation(address); });
}

void window_page_guard_ready(WindowCore& window) {
  window.page_guard_ready = true;
}

std::optional<Colour> window_page_committed(WindowCore& window, const Url& address) {
  // The guard says it is in place before its web process shows anything.
  if (!window.page_guard_ready && window.settings.admits_navigation) report_missing_page_guard();
  return is_builtin_page(address) ? window.settings.background : std::nullopt;
}

bool window_web_process_ended(WindowCore& window) {
  // The next web process's guard speaks for itself.
  window.page_guard_ready = false;
  const auto now = std::chrono::steady_clock::now();
  if (window.reloaded_after_crash &&
      (!window.finished_since_reload || now - *window.reloaded_after_crash < CRASH_RELOAD_PAUSE))
    return false;
  window.reloaded_after_crash = now;
  window.finished_since_reload = false;
  return true;
}

bool window_admits_download(const WindowCore& window, const Url& address) {
  if (!window.settings.admits_download) return false;
  return run_guarded("download", [&] { return window.settings.admits_download(address); });
}

void window_page_load_changed(WindowCore& window, const Result<Url>& address, PageLoadEvent event) {
  if (event == PageLoadEvent::finished) {
    window.finished_since_reload = true;
    if (!window.first_page_loaded) {
      window.first_page_loaded = true;
      for (const auto& script : std::exchange(window.held_scripts, {})) {
        if (window.native) evaluate_script(*window.native, script);
      }
    }
  }
  const auto self = window.self.lock();
  if (!address || !self || !window.settings.on_page_load) return;
  run_guarded("page load", [&] { window.settings.on_page_load(WebViewWindow(self), *address, event); });
}

const std::string& WebViewWindow::label() const {
  return m_core->settings.label;
}

bool WebViewWindow::is_open() const {
  return m_core->open;
}

void WebViewWindow::evaluate(std::string script) const {
  run_on_main_thread([core = m_core, script = std::move(script)]() mutable {
    if (!core->native) return;
    if (!core->first_page_loaded) {
      core->held_scripts.push_back(std::move(script));
      return;
    }
    evaluate_script(*core->native, script);
  });
}

void WebViewWindow::navigate(std::string address) const {
  run_on_main_thread([core = m_core, address = std::move(address)] {
    if (!core->native) return;
    core->navigation_pending = true;
    load_address(*core->native, address);
  });
}

void WebViewWindow::unminimize() const {
  run_on_main_thread([core = m_core] {
    if (core->native) unminimize_window(*core->native);
  });
}

void WebViewWindow::focus() const {
  run_on_main_thread([core = m_core] {
    if (!core->native) return;
    const auto app = core->app.lock();
    focus_window(*core->native, app ? app->launch_activation : nullptr);
  });
}

std::string WebViewWindow::current_address() const {
  return m_core->native ? shown_address(*m_core->native) : std::string();
}

}  // namespace tallowmere
