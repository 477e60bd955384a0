#pragma once

// The GTK backend's types, shared by its files and by the shell tests, which reach into the web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/gobject_ptr_glib.h"
#include "base/url/url.h"
#include "shell/toolkit.h"

namespace tallowmere {

struct Toolkit {
  GMainLoopPtr loop;
  GObjectPtr<WebKitWebContext> web_context;
};

struct NativeWindow {
  // Owned by GTK's list of top-level windows. When GTK destroys the window, window_destroyed drops
  // this record, so both stay valid for as long as it lives.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Whether the load in progress has shown its document.
  bool load_committed = false;
};

// An address the engine reports, parsed; one it does not have counts as the empty address.
inline Result<Url> parse_engine_address(const char* address) {
  return parse_url(address != nullptr ? address : "");
}

// Marks a window as one of the program's: it closes on the user's request even while a modal dialog of
// its page holds the input, which the toolkit would otherwise ignore.
void mark_program_window(GtkWidget* window);

// Closes the dialogs that stand over `parent` (the print dialog, the file chooser), or over any window when
// none is given. A dialog may run a loop of its own until answered, which would hold the program.
void close_dialogs(GtkWindow* parent);

// Refuses every permission that the web view's pages ask for.
void refuse_permissions(WebKitWebView* view);

// Saves what the app's windows may download in the user's download folder and cancels every other
// download of the context.
void watch_downloads(AppCore& app, WebKitWebContext* context);

}  // namespace tallowmere
