#include <utility>

#include "shell/app_core.h"
#include "shell/toolkit_gtk.h"

namespace tallowmere {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto& window = *static_cast<const WindowCore*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (window_navigation_requested(window, address) == NavigationDecision::load) {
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

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  window_page_load_changed(*static_cast<WindowCore*>(data), webkit_web_view_get_uri(view),
                           event == WEBKIT_LOAD_STARTED ? PageLoadEvent::started : PageLoadEvent::finished);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& window = *static_cast<WindowCore*>(data);
  if (window.native) {
    window.native->window = nullptr;
    window.native->view = nullptr;
  }
  window_destroyed(window);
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

void NativeWindowDeleter::operator()(NativeWindow* window) const {
  delete window;
}

Result<NativeWindowPtr> create_native_window(AppCore& app, WindowCore& core) {
  const WindowSettings& settings = core.settings;
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  if (!settings.initialization_script.empty()) {
    WebKitUserScript* script =
        webkit_user_script_new(settings.initialization_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  // Drawn without the GPU compositor. The pages look the same, but a page's animation (the welcome
  // page's pulsing dot) costs a fraction of the CPU, and the first page shows sooner, most of all where
  // there is no GPU and the compositor's GL runs in software. Only CSS 3D transforms lose their depth.
  GObjectPtr<WebKitSettings> web_settings(
      WEBKIT_SETTINGS(g_object_new(WEBKIT_TYPE_SETTINGS, "hardware-acceleration-policy",
                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr)));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                            app.toolkit->web_context.get(), "user-content-manager",
                                            content.get(), "settings", web_settings.get(), nullptr));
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
  if (app.config.default_window_icon) set_icon(GTK_WINDOW(window), *app.config.default_window_icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  NativeWindowPtr native(new NativeWindow{window, view});
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &core);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &core);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &core);

  webkit_web_view_load_uri(view, settings.first_page.c_str());
  gtk_widget_show_all(window);
  return native;
}

void close_native_window(NativeWindow& window) {
  if (window.window != nullptr) gtk_widget_destroy(window.window);
}

void evaluate_script(NativeWindow& window, const std::string& script) {
  if (window.view == nullptr) return;
  // Nobody reads the result, yet WebKitGTK starts a JavaScript engine in this process to read any result
  // that reaches it (some MB, and time on the main thread). A result that cannot leave the page, the
  // window object, is dropped in the web process instead. The line break keeps a line comment at the
  // script's end from swallowing it.
  const std::string evaluated = script + "\n;window";
  webkit_web_view_evaluate_javascript(window.view, evaluated.c_str(), static_cast<gssize>(evaluated.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void load_address(NativeWindow& window, const std::string& address) {
  if (window.view != nullptr) webkit_web_view_load_uri(window.view, address.c_str());
}

void unminimize_window(NativeWindow& window) {
  if (window.window != nullptr) gtk_window_deiconify(GTK_WINDOW(window.window));
}

void focus_window(NativeWindow& window) {
  if (window.window != nullptr) gtk_window_present(GTK_WINDOW(window.window));
}

std::string shown_address(const NativeWindow& window) {
  const char* address = window.view != nullptr ? webkit_web_view_get_uri(window.view) : nullptr;
  return address != nullptr ? address : "";
}

}  // namespace tallowmere
