// The web process half of the window's navigation guard, loaded by WebKitGTK into each web process.
//
// WebKitGTK 4.1 does not tell the UI process which frame a navigation is for: its navigation action
// has no "main frame" (upstream: WebKit bug 315275), so a frame's load looks like the page's own. The
// web process can tell: when the page itself (the main frame) starts a load, the page's address becomes
// the new one before the load's first request is made, and a frame's load leaves it alone. So the web
// view names here every address its guard refused and then lets the navigation go ahead. A frame loads
// the address as any browser would. The page's own load has its first request pointed at an address no
// web view can show, so it fails at once without sending anything, the page stays as it was, and the
// web view is told, which hands the address to the guard.
//
// The callbacks are noexcept: only running out of memory can throw here, and that ends the process.

#include <webkit2/webkit-web-extension.h>

#include <string>
#include <unordered_set>

#include "shell/gobject_ptr.h"
#include "shell/web_process/page_guard_messages.h"

namespace tallowmere {
namespace {

// After a stopped load the page's address stays the refused one. Setting it back to the document's
// (history.replaceState with the same address is the only way) keeps a later request of a frame or of
// the page for that address from counting as the page's own load.
constexpr char RESET_PAGE_ADDRESS[] = "try { history.replaceState(history.state, ''); } catch (e) {}";

struct PageGuard {
  std::unordered_set<std::string> refused;
  GWeakRef main_frame;

  PageGuard() { g_weak_ref_init(&main_frame, nullptr); }
  ~PageGuard() { g_weak_ref_clear(&main_frame); }
  PageGuard(const PageGuard&) = delete;
  PageGuard& operator=(const PageGuard&) = delete;
};

constexpr char PAGE_GUARD_KEY[] = "tallowmere-page-guard";

PageGuard& guard_of(WebKitWebPage* page) {
  return *static_cast<PageGuard*>(g_object_get_data(G_OBJECT(page), PAGE_GUARD_KEY));
}

// A script world of the guard's own, out of the page's reach.
WebKitScriptWorld* guard_world() {
  static WebKitScriptWorld* const world = webkit_script_world_new();
  return world;
}

void tell_view(WebKitWebPage* page, const char* name, const char* address) {
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(name, address != nullptr ? g_variant_new_string(address) : nullptr),
      nullptr, nullptr, nullptr);
}

// Runs once the stopped load has been let go, outside WebKit's handling of its request.
gboolean reset_page_address(gpointer data) noexcept {
  auto* page = static_cast<WebKitWebPage*>(data);
  GObjectPtr<WebKitFrame> frame(static_cast<WebKitFrame*>(g_weak_ref_get(&guard_of(page).main_frame)));
  if (frame) {
    GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame.get(), guard_world()));
    GObjectPtr<JSCValue> done(jsc_context_evaluate(context.get(), RESET_PAGE_ADDRESS, -1));
  }
  return G_SOURCE_REMOVE;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) noexcept {
  GVariant* address = webkit_user_message_get_parameters(message);
  if (g_strcmp0(webkit_user_message_get_name(message), PAGE_GUARD_REFUSED) != 0 || address == nullptr ||
      !g_variant_is_of_type(address, G_VARIANT_TYPE_STRING))
    return FALSE;
  guard_of(page).refused.insert(g_variant_get_string(address, nullptr));
  return TRUE;
}

// The page's own load asks first for the page's new address, or, redirected, for the address the page
// was redirected to from its current one.
gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected_from,
                         gpointer) noexcept {
  const std::string address = webkit_uri_request_get_uri(request);
  const char* asked_from =
      redirected_from != nullptr ? webkit_uri_response_get_uri(redirected_from) : address.c_str();
  if (g_strcmp0(asked_from, webkit_web_page_get_uri(page)) != 0 || !guard_of(page).refused.contains(address))
    return FALSE;
  webkit_uri_request_set_uri(request, PAGE_GUARD_STOPPED_ADDRESS);
  tell_view(page, PAGE_GUARD_STOPPED, address.c_str());
  g_idle_add_full(G_PRIORITY_DEFAULT, reset_page_address, g_object_ref(page), g_object_unref);
  return FALSE;
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) noexcept {
  if (webkit_frame_is_main_frame(frame)) g_weak_ref_set(&guard_of(page).main_frame, frame);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) noexcept {
  g_object_set_data_full(G_OBJECT(page), PAGE_GUARD_KEY, new PageGuard,
                         [](gpointer guard) { delete static_cast<PageGuard*>(guard); });
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  tell_view(page, PAGE_GUARD_READY, nullptr);
}

}  // namespace
}  // namespace tallowmere

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) noexcept {
  g_signal_connect(tallowmere::guard_world(), "window-object-cleared",
                   G_CALLBACK(tallowmere::on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(tallowmere::on_page_created), nullptr);
}
