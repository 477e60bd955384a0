// The window policy every platform shares: calls from any thread reach the main thread in order,
// and scripts wait for the first page.
#include <utility>

#include "shell/app_core.h"
#include "shell/callback_guard.h"
#include "shell/main_thread.h"

namespace tallowmere {

bool window_admits_navigation(const WindowCore& window, const Url& address) {
  if (!window.settings.admits_navigation) return true;
  return run_guarded("navigation", [&] { return window.settings.admits_navigation(address); });
}

void window_navigation_refused(const WindowCore& window, const Url& address) {
  if (!window.settings.on_refused_navigation) return;
  run_guarded("refused navigation", [&] { window.settings.on_refused_navigation(address); });
}

void window_page_load_changed(WindowCore& window, const char* address, PageLoadEvent event) {
  if (event == PageLoadEvent::finished && !window.first_page_loaded) {
    window.first_page_loaded = true;
    for (const auto& script : std::exchange(window.held_scripts, {})) {
      if (window.native) evaluate_script(*window.native, script);
    }
  }
  const auto url = parse_url(address != nullptr ? address : "");
  const auto self = window.self.lock();
  if (!url || !self || !window.settings.on_page_load) return;
  run_guarded("page load", [&] { window.settings.on_page_load(WebViewWindow(self), *url, event); });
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
    if (core->native) load_address(*core->native, address);
  });
}

void WebViewWindow::unminimize() const {
  run_on_main_thread([core = m_core] {
    if (core->native) unminimize_window(*core->native);
  });
}

void WebViewWindow::focus() const {
  run_on_main_thread([core = m_core] {
    if (core->native) focus_window(*core->native);
  });
}

std::string WebViewWindow::current_address() const {
  return m_core->native ? shown_address(*m_core->native) : std::string();
}

}  // namespace tallowmere
