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

// A request to print that comes this soon after a refused one is refused too: a frame that asks again and
// again would otherwise hit the moment just after the user's input in the page.
constexpr std::chrono::seconds PRINT_QUIET{2};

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

// about:blank and about:srcdoc are a frame's own content, and ask for nothing that could be stopped: a
// page that asks for them blanks itself, as it could with a script.
bool loads(const WindowCore& window, const Url& address) {
  return address.scheme() == "about" || admits_navigation(window, address);
}

// The page's own request for a refused address: the guard acts on it.
void hand_to_guard(const WindowCore& window, const Url& address) {
  if (!window.settings.on_refused_navigation) return;
  run_guarded("refused navigation", [&] { window.settings.on_refused_navigation(address); });
}

}  // namespace

NavigationHandling window_navigation_handling(WindowCore& window, const NavigationRequest& request) {
  const Url& address = request.address;
  // Cancelled in the page, or a new window: either way nothing opens, and the guard is not asked.
  if (request.click && link_click_outcome(*request.click) != LinkClickOutcome::navigation)
    return NavigationHandling::ignore;
  if (loads(window, address)) return NavigationHandling::load;
  // Without the page guard nothing tells who asks, nor whose load it is.
  if (!window.page_guard_ready) return NavigationHandling::ignore;
  const NavigationFacts facts{
      .user_gesture = request.user_gesture,
      .redirect = request.redirect,
      .history = request.history,
      .engine_shows = engine_shows(address.scheme()),
      .referrer_admitted = request.referrer && admits_navigation(window, *request.referrer),
      .may_share_site_with_page = !window.page_address || may_share_site(*window.page_address, address),
  };
  const Asker asker = window.inputs.asker(facts, std::chrono::steady_clock::now());
  if (asker == Asker::page) {
    hand_to_guard(window, address);
    return NavigationHandling::refuse;
  }
  // What no engine shows, a frame of another origin asks for in vain.
  if (!facts.engine_shows && asker == Asker::anyone) return NavigationHandling::ignore;
  window.refused.record(request.engine_address, asker == Asker::page_frame);
  return facts.engine_shows ? NavigationHandling::load_named : NavigationHandling::load_to_fail;
}

bool window_load_failed(WindowCore& window, const Url& address, const std::string& engine_address) {
  // Only a refused address that no engine shows was let go on only to fail.
  if (loads(window, address) || engine_shows(address.scheme())) return false;
  if (window.refused.take(engine_address)) hand_to_guard(window, address);
  return true;
}

void window_navigation_refused(WindowCore& window, const std::string& engine_address) {
  if (!window.refused.take(engine_address)) return;
  if (const auto address = parse_url(engine_address)) hand_to_guard(window, *address);
}

void window_page_input(WindowCore& window, InputPlace place) {
  window.inputs.record(place, std::chrono::steady_clock::now());
}

bool window_admits_print(WindowCore& window) {
  const auto now = std::chrono::steady_clock::now();
  const bool refused_lately = window.print_refused_at && now - *window.print_refused_at < PRINT_QUIET;
  if (window.page_guard_ready && !refused_lately && window.inputs.page_just_asked(now)) return true;
  window.print_refused_at = now;
  return false;
}

bool window_admits_fullscreen(const WindowCore& window) {
  return window.page_guard_ready &&
         window.inputs.asker({.user_gesture = true}, std::chrono::steady_clock::now()) != Asker::anyone;
}

void window_page_guard_ready(WindowCore& window) {
  window.page_guard_ready = true;
}

std::optional<Colour> window_page_committed(WindowCore& window, const Url& address) {
  // The guard says it is in place before its web process shows anything.
  if (!window.page_guard_ready && window.settings.admits_navigation) report_missing_page_guard();
  // The frames of the page's last document are gone, and so is whatever they were given or asked for.
  window.inputs.forget();
  window.refused.clear();
  window.page_address = address;
  return is_builtin_page(address) ? window.settings.background : std::nullopt;
}

bool window_web_process_ended(WindowCore& window) {
  // The next web process's guard speaks for itself.
  window.page_guard_ready = false;
  window.inputs.forget();
  window.refused.clear();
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
