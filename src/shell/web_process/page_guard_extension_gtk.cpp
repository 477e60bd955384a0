// The web process half of the window's navigation guard, loaded by WebKitGTK into each web process.
//
// WebKitGTK 4.1 does not tell the UI process which frame a navigation is for: its navigation action
// has no "main frame" (upstream: WebKit bug 315275), so a frame's load looks like the page's own. The
// web process can tell, from each request it is about to send. So where a frame may be what navigates,
// the web view names here an address its guard refused and then lets the navigation go on. A frame loads
// the address as any browser would. The page's own load has its request pointed at an address no web view
// can show, so it fails at once without sending anything, and the web view is told, which judges whether
// the address reaches the guard.
//
// Where the user's input goes, which tells the web view who may ask (shell/navigation_asker.h): a script
// in the guard's own world of every frame reports each input the frame is given, and each frame reports
// the frame it hands the focus to (an input in a frame that runs no script shows nowhere else). The web
// view hears of it before the engine asks about the navigation that the input starts.
//
// Which request is the page's own load: one whose destination is "document" (the fetch metadata that
// WebKit sends to local and secure origins: a frame's says "iframe" or "frame", redirects included).
// Plain http to other hosts carries none; then the request is the page's own when the page's address
// has just become the request's (the main frame's load has started there), or when it is a redirect of
// the page's own load in progress. A frame's load of the page's own address is never taken for it.
//
// The callbacks are noexcept: only running out of memory can throw here, and that ends the process.

#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/gobject_ptr_glib.h"
#include "shell/page_guard_messages_glib.h"

namespace tallowmere {
namespace {

// After a stopped load the page's address stays the refused one. Setting it back to the document's
// (history.replaceState with the same address is the only way) keeps a later request of a frame or of
// the page for that address from counting as the page's own load.
constexpr char RESET_PAGE_ADDRESS[] = "try { history.replaceState(history.state, ''); } catch (e) {}";

struct PageGuard {
  std::unordered_set<std::string> refused;
  // Where the page's own load in progress has asked last, from its first request until the page
  // shows a new document or the load is stopped.
  std::optional<std::string> own_load;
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

void tell_view(WebKitWebPage* page, const PageGuardMessage& message) {
  // An address that cannot be told is a stopped load the web view never hears of: it opens nothing.
  const auto encoded = encode_page_guard_message(message);
  if (!encoded) return;
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(encoded->name, encoded->parameters),
                                       nullptr, nullptr, nullptr);
}

// Reports the user's inputs in a frame: report(place, child) with place "page" (the page itself),
// "page-frame" (a frame of the page's origin all the way up) or "outside" with `child` the place among the
// page's frames of the frame it is in (-1 for none), which the page is asked whether it lets navigate it.
constexpr char INPUT_WATCH[] = R"((function (report) {
  "use strict";
  function ownUpToPage(view) {
    try {
      for (;; view = view.parent) {
        void view.document;
        if (view === top) return true;
      }
    } catch (error) {
      return false;
    }
  }
  function childOfPage(view) {
    while (view.parent !== top) view = view.parent;
    for (let index = 0; index < top.frames.length; ++index) {
      if (top.frames[index] === view) return index;
    }
    return -1;
  }
  // `deeper`: the input may have gone on into a frame inside the one given.
  function tell(view, deeper) {
    if (view === top) report("page", -1);
    else if (!deeper && ownUpToPage(view)) report("page-frame", -1);
    else report("outside", childOfPage(view));
  }
  for (const type of ["pointerdown", "mousedown", "keydown"]) {
    addEventListener(type, function (event) {
      if (event.isTrusted) tell(window, false);
    }, true);
  }
  addEventListener("blur", function (event) {
    const focused = document.activeElement;
    if (!event.isTrusted || event.target !== window || !focused || !focused.contentWindow) return;
    tell(focused.contentWindow, focused.contentWindow.frames.length > 0);
  }, true);
}))";

// Run in the page's own frame: a frame of another origin that has gone full screen, even where the page
// allows it, leaves full screen at once. The engine does not tell the web view which frame asks.
constexpr char FULLSCREEN_WATCH[] = R"((function () {
  "use strict";
  document.addEventListener("fullscreenchange", function () {
    for (let element = document.fullscreenElement; element && element.contentWindow;) {
      const inner = element.contentDocument;
      if (!inner) {
        document.exitFullscreen().catch(function () {});
        return;
      }
      element = inner.fullscreenElement;
    }
  }, true);
}))";

// Run in the page's own frame: whether the page sandboxes its frame at `child` (its place among the
// page's frames) and lets it navigate the page.
constexpr char LETS_NAVIGATE[] = R"((function (child) {
  const view = frames[child];
  for (const element of document.querySelectorAll("iframe")) {
    if (element.contentWindow !== view) continue;
    const allowed = element.sandbox;
    return element.hasAttribute("sandbox") && (allowed.contains("allow-top-navigation") ||
                                               allowed.contains("allow-top-navigation-by-user-activation"));
  }
  return false;
}))";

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

// Evaluates `script` in the guard's world of `frame`: nothing when it throws.
GObjectPtr<JSCValue> evaluate_in_guard_world(WebKitFrame* frame, const char* script) {
  GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, guard_world()));
  GObjectPtr<JSCValue> value(jsc_context_evaluate(context.get(), script, -1));
  if (jsc_context_get_exception(context.get()) != nullptr) {
    jsc_context_clear_exception(context.get());
    return GObjectPtr<JSCValue>();
  }
  return value;
}

// Whether the page sandboxes its frame at `child` and lets it navigate the page: what the frame asks
// of the page is then the page's own.
bool page_lets_navigate(WebKitWebPage* page, int child) {
  GObjectPtr<WebKitFrame> page_frame(static_cast<WebKitFrame*>(g_weak_ref_get(&guard_of(page).main_frame)));
  if (!page_frame) return false;
  const auto lets_navigate = evaluate_in_guard_world(page_frame.get(), LETS_NAVIGATE);
  if (!lets_navigate) return false;
  GObjectPtr<JSCValue> answer(jsc_value_function_call(lets_navigate.get(), G_TYPE_INT, child, G_TYPE_NONE));
  JSCContext* context = jsc_value_get_context(lets_navigate.get());
  const bool threw = jsc_context_get_exception(context) != nullptr;
  jsc_context_clear_exception(context);
  return !threw && answer && jsc_value_is_boolean(answer.get()) && jsc_value_to_boolean(answer.get());
}

void on_input(const char* place, int child, gpointer data) noexcept {
  GObjectPtr<WebKitWebPage> page(static_cast<WebKitWebPage*>(g_weak_ref_get(static_cast<GWeakRef*>(data))));
  if (!page) return;
  InputPlace where = InputPlace::outside;
  if (g_strcmp0(place, "page") == 0) {
    where = InputPlace::page;
  } else if (g_strcmp0(place, "page-frame") == 0 || (child >= 0 && page_lets_navigate(page.get(), child))) {
    where = InputPlace::page_frame;
  }
  tell_view(page.get(), PageGuardMessage(where));
}

// Sets the input watch of a frame's new document going, reporting to its page.
void watch_input(WebKitWebPage* page, WebKitFrame* frame) {
  const auto watch = evaluate_in_guard_world(frame, INPUT_WATCH);
  if (!watch) return;
  JSCContext* context = jsc_value_get_context(watch.get());
  auto* page_reference = g_new0(GWeakRef, 1);
  g_weak_ref_init(page_reference, page);
  GObjectPtr<JSCValue> report(jsc_value_new_function(
      context, nullptr, G_CALLBACK(on_input), page_reference,
      [](gpointer reference) {
        g_weak_ref_clear(static_cast<GWeakRef*>(reference));
        g_free(reference);
      },
      G_TYPE_NONE, 2, G_TYPE_STRING, G_TYPE_INT));
  GObjectPtr<JSCValue> done(jsc_value_function_call(watch.get(), JSC_TYPE_VALUE, report.get(), G_TYPE_NONE));
  jsc_context_clear_exception(context);
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) noexcept {
  const auto decoded = decode_page_guard_message(webkit_user_message_get_name(message),
                                                 webkit_user_message_get_parameters(message));
  if (!decoded || decoded->kind != PageGuardMessageKind::refused) return FALSE;
  guard_of(page).refused.insert(decoded->address);
  return TRUE;
}

std::optional<std::string_view> fetch_destination(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination =
      headers != nullptr ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  if (destination == nullptr) return std::nullopt;
  return destination;
}

bool is_page_own_load(WebKitWebPage* page, const PageGuard& guard, const std::string& address,
                      WebKitURIResponse* redirected_from, std::optional<std::string_view> destination) {
  if (destination) return *destination == "document";
  if (redirected_from != nullptr)
    return guard.own_load && *guard.own_load == webkit_uri_response_get_uri(redirected_from);
  return address == webkit_web_page_get_uri(page);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected_from,
                         gpointer) noexcept {
  auto& guard = guard_of(page);
  const std::string address = webkit_uri_request_get_uri(request);
  if (!is_page_own_load(page, guard, address, redirected_from, fetch_destination(request))) return FALSE;
  if (!guard.refused.contains(address)) {
    guard.own_load = address;
    return FALSE;
  }
  guard.own_load.reset();
  webkit_uri_request_set_uri(request, PAGE_GUARD_STOPPED_ADDRESS);
  tell_view(page, PageGuardMessage(PageGuardMessageKind::stopped, address));
  g_idle_add_full(G_PRIORITY_DEFAULT, reset_page_address, g_object_ref(page), g_object_unref);
  return FALSE;
}

// Called for each new document of each frame; the main frame's means the page's own load is over.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) noexcept {
  watch_input(page, frame);
  if (!webkit_frame_is_main_frame(frame)) return;
  if (const auto watch = evaluate_in_guard_world(frame, FULLSCREEN_WATCH))
    GObjectPtr<JSCValue> done(jsc_value_function_call(watch.get(), G_TYPE_NONE));
  auto& guard = guard_of(page);
  g_weak_ref_set(&guard.main_frame, frame);
  guard.own_load.reset();
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) noexcept {
  g_object_set_data_full(G_OBJECT(page), PAGE_GUARD_KEY, new PageGuard,
                         [](gpointer guard) { delete static_cast<PageGuard*>(guard); });
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  tell_view(page, PageGuardMessage(PageGuardMessageKind::ready));
}

}  // namespace
}  // namespace tallowmere

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) noexcept {
  g_signal_connect(tallowmere::guard_world(), "window-object-cleared",
                   G_CALLBACK(tallowmere::on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(tallowmere::on_page_created), nullptr);
}
