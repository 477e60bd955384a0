#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "shell/app_core.h"
#include "shell/builtin_pages.h"
#include "shell/callback_guard.h"
#include "shell/link_clicks.h"
#include "shell/toolkit_gtk.h"
#include "shell/web_process/page_guard_messages.h"

namespace tallowmere {

namespace {

// What a link click does besides navigating, read from the navigation action.
LinkClickOutcome link_click_outcome(WebKitNavigationAction* action, std::string_view scheme) {
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const guint button = webkit_navigation_action_get_mouse_button(action);
  return link_click_outcome(LinkClick{
      .scheme = scheme,
      // A link that targets another window comes as a new-window action; this one stays in its frame.
      .target = "",
      // 0: activated from the keyboard.
      .button = button <= GDK_BUTTON_PRIMARY  ? ClickButton::primary
                : button == GDK_BUTTON_MIDDLE ? ClickButton::middle
                                              : ClickButton::other,
      .ctrl = (modifiers & GDK_CONTROL_MASK) != 0,
      .shift = (modifiers & GDK_SHIFT_MASK) != 0,
      .alt = (modifiers & GDK_MOD1_MASK) != 0,
      .meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0,
  });
}

// What a frame can show that the page guard can stop as the page's own: the addresses fetched by a
// request.
constexpr std::array<std::string_view, 4> FETCHED_SCHEMES = {"http", "https", "data", "blob"};

void decide_navigation(const WindowCore& window, WebKitPolicyDecision* decision) {
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto url = parse_url(address != nullptr ? address : "");
  if (!url) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  // Cancelled in the page, or a new window: either way nothing opens, and the guard is not asked.
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      link_click_outcome(action, url->scheme()) != LinkClickOutcome::navigation) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  // about:blank and about:srcdoc are a frame's own content. Nothing here tells a frame's navigation
  // from the page's own, and the page's own load of them cannot be stopped without harming the page:
  // a page that asks for them blanks itself, as it could with a script.
  if (url->scheme() == "about" || window_admits_navigation(window, *url)) {
    webkit_policy_decision_use(decision);
    return;
  }
  // With the page guard in place, a refused address that a frame can show goes ahead: a frame loads it,
  // and the page's own load is stopped before its request and reported back (on_user_message). Any
  // other refused navigation counts as the page's own at once, so that each one reaches the guard even
  // when the next replaces it before it starts.
  const bool fetched = std::ranges::find(FETCHED_SCHEMES, url->scheme()) != FETCHED_SCHEMES.end();
  if (fetched && window.native && window.native->page_guard_ready) {
    webkit_web_view_send_message_to_page(
        window.native->view, webkit_user_message_new(PAGE_GUARD_REFUSED, g_variant_new_string(address)),
        nullptr, nullptr, nullptr);
    webkit_policy_decision_use(decision);
    return;
  }
  webkit_policy_decision_ignore(decision);
  window_navigation_refused(window, *url);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto& window = *static_cast<const WindowCore*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      run_guarded("navigation", [&] { decide_navigation(window, decision); });
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // A page's request for a new window opens nothing.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

bool take_page_guard_message(WindowCore& window, WebKitUserMessage* message) {
  const std::string_view name = webkit_user_message_get_name(message);
  if (name == PAGE_GUARD_READY) {
    if (window.native) window.native->page_guard_ready = true;
    return true;
  }
  if (name != PAGE_GUARD_STOPPED) return false;
  GVariant* address = webkit_user_message_get_parameters(message);
  if (address == nullptr || !g_variant_is_of_type(address, G_VARIANT_TYPE_STRING)) return false;
  if (const auto url = parse_url(g_variant_get_string(address, nullptr)))
    window_navigation_refused(window, *url);
  return true;
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto& window = *static_cast<WindowCore*>(data);
  return run_guarded("page guard", [&] { return take_page_guard_message(window, message); });
}

// The built-in pages are drawn without the GPU compositor: they look the same, but the welcome page's
// pulsing dot costs a fraction of the CPU, and the first page shows sooner, most of all where there is
// no GPU and the compositor's GL runs in software. Every other page (the viewer's) keeps the web view's
// own choice, as it may use what only the compositor draws (CSS 3D transforms).
WebKitHardwareAccelerationPolicy compositing_for(std::string_view address) {
  static const WebKitHardwareAccelerationPolicy default_policy = [] {
    GObjectPtr<WebKitSettings> defaults(webkit_settings_new());
    return webkit_settings_get_hardware_acceleration_policy(defaults.get());
  }();
  const bool builtin = address.starts_with(APP_SCHEME) && address.substr(APP_SCHEME.size()).starts_with(":");
  return builtin ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER : default_policy;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& window = *static_cast<WindowCore*>(data);
  if (!window.native) return;
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      window.native->load_committed = false;
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                       compositing_for(webkit_web_view_get_uri(view)));
      window_page_load_changed(window, webkit_web_view_get_uri(view), PageLoadEvent::started);
      break;
    case WEBKIT_LOAD_COMMITTED:
      window.native->load_committed = true;
      break;
    case WEBKIT_LOAD_FINISHED:
      // A load that failed before it showed anything (a stopped one among them) leaves the page as it
      // was: no page has loaded.
      if (window.native->load_committed)
        window_page_load_changed(window, webkit_web_view_get_uri(view), PageLoadEvent::finished);
      break;
    default:
      break;
  }
}

// A load the page guard stopped shows no error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* address, GError*, gpointer) {
  return g_strcmp0(address, PAGE_GUARD_STOPPED_ADDRESS) == 0;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& window = *static_cast<WindowCore*>(data);
  // The window's core may end with the window; the web view, torn down after this, must not call it.
  if (window.native) g_signal_handlers_disconnect_by_data(window.native->view, &window);
  window_destroyed(window);
}

// The web view shows the colour until the page paints, and the window shows it behind the web view
// until that has drawn.
void set_background(GtkWidget* window, WebKitWebView* view, Colour colour) {
  const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &rgba);
  const std::string rule = "window { background-color: rgb(" + std::to_string(colour.red) + "," +
                           std::to_string(colour.green) + "," + std::to_string(colour.blue) + "); }";
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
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
  GObjectPtr<WebKitSettings> web_settings(webkit_settings_new());
  webkit_settings_set_hardware_acceleration_policy(web_settings.get(), compositing_for(settings.first_page));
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
  if (settings.background) set_background(window, view, *settings.background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  NativeWindowPtr native(new NativeWindow{window, view});
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &core);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &core);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &core);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &core);

  webkit_web_view_load_uri(view, settings.first_page.c_str());
  gtk_widget_show_all(window);
  return native;
}

void close_native_window(NativeWindow& window) {
  gtk_widget_destroy(window.window);
}

void evaluate_script(NativeWindow& window, const std::string& script) {
  // Nobody reads the result, yet WebKitGTK starts a JavaScript engine in this process to read any result
  // that reaches it (some MB, and time on the main thread). A result that cannot leave the page, the
  // window object, is dropped in the web process instead. The line break keeps a line comment at the
  // script's end from swallowing it.
  const std::string evaluated = script + "\n;window";
  webkit_web_view_evaluate_javascript(window.view, evaluated.c_str(), static_cast<gssize>(evaluated.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void load_address(NativeWindow& window, const std::string& address) {
  webkit_web_view_load_uri(window.view, address.c_str());
}

void unminimize_window(NativeWindow& window) {
  gtk_window_deiconify(GTK_WINDOW(window.window));
}

void focus_window(NativeWindow& window) {
  gtk_window_present(GTK_WINDOW(window.window));
}

std::string shown_address(const NativeWindow& window) {
  const char* address = webkit_web_view_get_uri(window.view);
  return address != nullptr ? address : "";
}

}  // namespace tallowmere
