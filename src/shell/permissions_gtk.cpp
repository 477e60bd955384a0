// The page is granted nothing: every permission that the web view asks the program for is refused, and
// a page that asks what it would be given hears "denied".
#include "shell/toolkit_gtk.h"

namespace tallowmere {

namespace {

// Unhandled, the engine grants some requests itself (the pointer lock).
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Unhandled, the page hears "prompt". For location, camera, microphone and notifications the engine
// itself says "prompt" until the page has made the request once, so that a refusal does not show.
gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
  webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

}  // namespace

void refuse_permissions(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), nullptr);
}

}  // namespace tallowmere
