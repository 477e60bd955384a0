#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "shell/app_core.h"
#include "shell/main_thread.h"

namespace tallowmere {

namespace {

// --- built-in pages ------------------------------------------------------------------------------

void answer_builtin_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto& app = *static_cast<AppCore*>(data);
  std::string_view address = webkit_uri_scheme_request_get_uri(request);
  // The part after "app://tallowmere.invalid", which the page rules start from.
  const auto authority_end = address.find('/', address.find("//") + 2);
  const auto path =
      authority_end == std::string_view::npos ? std::string_view() : address.substr(authority_end);

  auto page = serve_builtin_page(app.config.pages, path);
  if (!page) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const auto size = static_cast<gint64>(page->body.size());
  GBytesPtr bytes(g_bytes_new(page->body.data(), page->body.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), page->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// --- window hooks --------------------------------------------------------------------------------

std::optional<Url> parsed_address(const char* address) {
  if (address == nullptr) return std::nullopt;
  auto url = parse_url(address);
  if (!url) return std::nullopt;
  return std::move(url).value();
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto& window = *static_cast<WindowCore*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const auto address =
          parsed_address(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
      NavigationDecision verdict = NavigationDecision::cancel;
      try {
        if (address && window.settings.on_navigation) verdict = window.settings.on_navigation(*address);
      } catch (...) {
        verdict = NavigationDecision::cancel;
      }
      if (verdict == NavigationDecision::load) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // A page's request for a new window opens nothing.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& window = *static_cast<WindowCore*>(data);
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  if (event == WEBKIT_LOAD_FINISHED && !window.first_page_loaded) {
    window.first_page_loaded = true;
    for (const auto& script : std::exchange(window.held_scripts, {}))
      run_script(view, script);
  }
  const auto address = parsed_address(webkit_web_view_get_uri(view));
  if (!address || !window.settings.on_page_load) return;
  const auto self = window.self.lock();
  if (!self) return;
  try {
    window.settings.on_page_load(
        WebViewWindow(self), *address,
        event == WEBKIT_LOAD_STARTED ? PageLoadEvent::started : PageLoadEvent::finished);
  } catch (...) {
    // Nothing may unwind into GTK.
  }
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& window = *static_cast<WindowCore*>(data);
  window.open = false;
  window.window = nullptr;
  window.view = nullptr;
  if (const auto app = window.app.lock()) forget_window(*app, window);
}

void set_icon(GtkWindow* window, const ShellIcon& icon) {
  if (icon.width < 1 || icon.height < 1 || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
    return;
  GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                         icon.height, icon.width * 4));
  gtk_window_set_icon(window, pixbuf.get());
}

}  // namespace

void create_web_context(AppCore& app) {
  // The web view keeps its data in a folder named by the identifier in the user's data folder.
  GCharPtr data_folder(g_build_filename(g_get_user_data_dir(), app.config.identifier.c_str(), nullptr));
  GCharPtr cache_folder(g_build_filename(g_get_user_cache_dir(), app.config.identifier.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_folder.get(),
                   "base-cache-directory", cache_folder.get(), nullptr)));
  app.web_context.reset(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr)));
  webkit_web_context_register_uri_scheme(app.web_context.get(), std::string(APP_SCHEME).c_str(),
                                         answer_builtin_page, &app, nullptr);
}

Result<WebViewWindow> create_web_view_window(const std::shared_ptr<AppCore>& app, WindowSettings settings) {
  auto core = std::make_shared<WindowCore>();
  core->label = settings.label;
  core->app = app;
  core->self = core;

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  if (!settings.initialization_script.empty()) {
    WebKitUserScript* script =
        webkit_user_script_new(settings.initialization_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->web_context.get(),
                                            "user-content-manager", content.get(), nullptr));
  if (view == nullptr) return Error{"the web view could not be created"};

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
  if (settings.min_width > 0 || settings.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = settings.min_width;
    geometry.min_height = settings.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (app->config.default_window_icon) set_icon(GTK_WINDOW(window), *app->config.default_window_icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  core->window = window;
  core->view = view;
  core->settings = std::move(settings);
  core->open = true;
  {
    std::lock_guard lock(app->windows_mutex);
    app->windows.push_back(core);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), core.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), core.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), core.get());

  webkit_web_view_load_uri(view, core->settings.first_page.c_str());
  gtk_widget_show_all(window);
  return WebViewWindow(core);
}

// --- WebViewWindow -------------------------------------------------------------------------------

const std::string& WebViewWindow::label() const {
  return m_core->label;
}

bool WebViewWindow::is_open() const {
  return m_core->open;
}

void WebViewWindow::evaluate(std::string script) const {
  run_on_main_thread([core = m_core, script = std::move(script)]() mutable {
    if (core->view == nullptr) return;
    if (!core->first_page_loaded) {
      core->held_scripts.push_back(std::move(script));
      return;
    }
    run_script(core->view, script);
  });
}

void WebViewWindow::navigate(std::string address) const {
  run_on_main_thread([core = m_core, address = std::move(address)] {
    if (core->view != nullptr) webkit_web_view_load_uri(core->view, address.c_str());
  });
}

void WebViewWindow::unminimize() const {
  run_on_main_thread([core = m_core] {
    if (core->window != nullptr) gtk_window_deiconify(GTK_WINDOW(core->window));
  });
}

void WebViewWindow::focus() const {
  run_on_main_thread([core = m_core] {
    if (core->window != nullptr) gtk_window_present(GTK_WINDOW(core->window));
  });
}

std::string WebViewWindow::current_address() const {
  if (m_core->view == nullptr) return {};
  const char* address = webkit_web_view_get_uri(m_core->view);
  return address != nullptr ? address : "";
}

}  // namespace tallowmere
