#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/app_core.h"
#include "shell/builtin_pages.h"
#include "shell/callback_guard.h"
#include "shell/link_clicks.h"
#include "shell/page_guard_messages_glib.h"
#include "shell/toolkit_gtk.h"

// After GTK's own headers, which say which backends it has.
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace tallowmere {

namespace {

// A link click, read from the navigation action.
LinkClick link_click(WebKitNavigationAction* action, std::string_view scheme) {
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const guint button = webkit_navigation_action_get_mouse_button(action);
  return LinkClick{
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
  };
}

// The request's referrer, when it names one.
std::optional<Url> referrer_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referrer = headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  if (referrer == nullptr) return std::nullopt;
  auto url = parse_url(referrer);
  if (!url) return std::nullopt;
  return std::move(url).value();
}

// Names a refused address to the page guard; false when it cannot be named.
bool name_to_page_guard(WebKitWebView* view, const char* address) {
  // Named as the engine writes it, as the web process will see it in the request.
  const auto refused = encode_page_guard_message(PageGuardMessage(PageGuardMessageKind::refused, address));
  if (!refused) return false;
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(refused->name, refused->parameters),
                                       nullptr, nullptr, nullptr);
  return true;
}

// Applies the guard's rules (window_navigation_handling) to the engine's navigation decision.
void decide_navigation(WindowCore& window, WebKitWebView* view, WebKitPolicyDecision* decision) {
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* engine_request = webkit_navigation_action_get_request(action);
  const char* address = webkit_uri_request_get_uri(engine_request);
  auto url = parse_engine_address(address);
  if (!url) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  NavigationRequest request{
      .address = std::move(url).value(),
      .engine_address = address,
      .click = std::nullopt,
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
      .redirect = webkit_navigation_action_is_redirect(action) != FALSE,
      .history = type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD,
      .referrer = referrer_of(engine_request),
  };
  if (type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
    request.click = link_click(action, request.address.scheme());
  switch (window_navigation_handling(window, request)) {
    case NavigationHandling::load_named:
      if (!name_to_page_guard(view, address)) {
        webkit_policy_decision_ignore(decision);
        return;
      }
      webkit_policy_decision_use(decision);
      return;
    case NavigationHandling::load:
    case NavigationHandling::load_to_fail:
      webkit_policy_decision_use(decision);
      return;
    case NavigationHandling::refuse:
    case NavigationHandling::ignore:
      webkit_policy_decision_ignore(decision);
      return;
  }
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& window = *static_cast<WindowCore*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      run_guarded("navigation", [&] { decide_navigation(window, view, decision); });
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
  const auto decoded = decode_page_guard_message(webkit_user_message_get_name(message),
                                                 webkit_user_message_get_parameters(message));
  if (!decoded) return false;
  switch (decoded->kind) {
    case PageGuardMessageKind::ready:
      window_page_guard_ready(window);
      return true;
    case PageGuardMessageKind::stopped:
      window_navigation_refused(window, decoded->address);
      return true;
    case PageGuardMessageKind::input:
      window_page_input(window, decoded->place);
      return true;
    case PageGuardMessageKind::refused:
      return false;  // the web view's own word, never the web process's
  }
  return false;
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto& window = *static_cast<WindowCore*>(data);
  return run_guarded("page guard", [&] { return take_page_guard_message(window, message); });
}

// The built-in pages are drawn without the GPU compositor: they look the same, but the welcome page's
// pulsing dot costs a fraction of the CPU, and the first page shows sooner, most of all where there is
// no GPU and the compositor's GL runs in software. Every other page (the viewer's) keeps the web view's
// own choice, as it may use what only the compositor draws (CSS 3D transforms).
WebKitHardwareAccelerationPolicy compositing_for(const Result<Url>& address) {
  static const WebKitHardwareAccelerationPolicy default_policy = [] {
    GObjectPtr<WebKitSettings> defaults(webkit_settings_new());
    return webkit_settings_get_hardware_acceleration_policy(defaults.get());
  }();
  return address && is_builtin_page(*address) ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER : default_policy;
}

// Every frame of the page stays in the page's web process: its guard then sees them all, and their
// messages travel on one connection, in order. This engine keeps them there by default; a later one may
// not.
void keep_frames_in_the_pages_process(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
    WebKitFeature* feature = webkit_feature_list_get(features, index);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "SiteIsolation") == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

// The web view shows its background colour until its page paints, and behind a page without one.
void set_view_background(WebKitWebView* view, std::optional<Colour> colour) {
  // None: the engine's own, opaque white.
  const GdkRGBA rgba = colour ? GdkRGBA{colour->red / 255.0, colour->green / 255.0, colour->blue / 255.0, 1.0}
                              : GdkRGBA{1.0, 1.0, 1.0, 1.0};
  webkit_web_view_set_background_color(view, &rgba);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& window = *static_cast<WindowCore*>(data);
  if (!window.native) return;
  const auto address = parse_engine_address(webkit_web_view_get_uri(view));
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      window.native->load_committed = false;
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                       compositing_for(address));
      window_page_load_changed(window, address, PageLoadEvent::started);
      break;
    case WEBKIT_LOAD_COMMITTED:
      window.native->load_committed = true;
      if (address) set_view_background(view, window_page_committed(window, *address));
      window_navigation_settled(window);
      break;
    case WEBKIT_LOAD_FINISHED:
      // A load that failed before it showed anything (a stopped one among them) leaves the page as it
      // was: no page has loaded.
      if (window.native->load_committed) window_page_load_changed(window, address, PageLoadEvent::finished);
      break;
    default:
      break;
  }
}

// A load the page guard stopped has been reported by the guard; one the guard let go on only to fail is
// reported now. Neither shows an error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* address, GError* error, gpointer data) {
  auto& window = *static_cast<WindowCore*>(data);
  // A load cancelled is one a later navigation replaced: that one is still on its way.
  if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    window_navigation_settled(window);
  if (g_strcmp0(address, PAGE_GUARD_STOPPED_ADDRESS) == 0) return TRUE;
  const auto url = parse_engine_address(address);
  return url && run_guarded("load failure", [&] { return window_load_failed(window, *url, address); });
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto& window = *static_cast<WindowCore*>(data);
  if (run_guarded("web process end", [&] { return window_web_process_ended(window); }))
    webkit_web_view_reload(view);
}

// Handled (TRUE): nothing is printed. Otherwise the engine shows its print dialog.
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
  auto& window = *static_cast<WindowCore*>(data);
  return !run_guarded("print", [&] { return window_admits_print(window); });
}

// Handled (TRUE): the page stays in the window.
gboolean on_enter_fullscreen(WebKitWebView*, gpointer data) {
  const auto& window = *static_cast<const WindowCore*>(data);
  return !run_guarded("full screen", [&] { return window_admits_fullscreen(window); });
}

void on_destroy(GtkWidget* widget, gpointer data) {
  close_dialogs(GTK_WINDOW(widget));
  auto& window = *static_cast<WindowCore*>(data);
  // The window's core may end with the window; the web view, torn down after this, must not call it.
  if (window.native) g_signal_handlers_disconnect_by_data(window.native->view, &window);
  window_destroyed(window);
}

// The window shows the colour behind its web view until that has drawn.
void set_window_background(GtkWidget* window, Colour colour) {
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
  keep_frames_in_the_pages_process(web_settings.get());
  // A page the user goes back to is loaded afresh: restored from the engine's cache, its outside frames
  // would come back with the user's input they were given before, which the window has forgotten.
  webkit_settings_set_enable_page_cache(web_settings.get(), FALSE);
  webkit_settings_set_hardware_acceleration_policy(web_settings.get(),
                                                   compositing_for(parse_url(settings.first_page)));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                            app.toolkit->web_context.get(), "user-content-manager",
                                            content.get(), "settings", web_settings.get(), nullptr));
  if (view == nullptr) return Error{"the web view could not be created"};
  refuse_permissions(view);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  mark_program_window(window);
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
  if (settings.min_width > 0 || settings.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = settings.min_width;
    geometry.min_height = settings.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (app.config.default_window_icon) set_icon(GTK_WINDOW(window), *app.config.default_window_icon);
  if (settings.background) {
    set_window_background(window, *settings.background);
    set_view_background(view, settings.background);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  NativeWindowPtr native(new NativeWindow{window, view});
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &core);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &core);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &core);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &core);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &core);
  g_signal_connect(view, "print", G_CALLBACK(on_print), &core);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), &core);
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

void focus_window(NativeWindow& window, const LaunchActivation* activation) {
  if (activation != nullptr) {
    // As GTK applications do for a launch handed to them: the startup id carries the time of the user's
    // action, which the window manager weighs against focus stealing (X11); the activation token is the
    // compositor's leave to take the focus (Wayland). GTK then also tells the desktop that the launch's
    // startup is complete.
    std::string id = activation->startup_id;
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(window.window)) &&
        !activation->activation_token.empty())
      id = activation->activation_token;
#endif
    if (!id.empty()) gtk_window_set_startup_id(GTK_WINDOW(window.window), id.c_str());
  }
  gtk_window_present(GTK_WINDOW(window.window));
}

std::string shown_address(const NativeWindow& window) {
  const char* address = webkit_web_view_get_uri(window.view);
  return address != nullptr ? address : "";
}

}  // namespace tallowmere
