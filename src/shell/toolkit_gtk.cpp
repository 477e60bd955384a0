#include "shell/toolkit_gtk.h"

#include <glib-unix.h>

#include <csignal>
#include <optional>
#include <string>
#include <system_error>

#include "platform/shared_library.h"
#include "shell/app_core.h"
#include "shell/builtin_pages.h"

namespace tallowmere {

namespace {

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

// The page guard's folder (web_process/page_guard_extension_gtk.cpp): beside the program's own files,
// in the build folder and once installed.
std::optional<std::string> page_guard_folder() {
  const auto program = program_folder();
  if (!program) return std::nullopt;
  const auto folder = *program / "web-process";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder.string();
}

// The web view keeps its data in a folder named by the identifier in the user's data folder, serves
// the built-in pages under their own scheme, and has the page guard in its web processes. A page never
// moves to another web process on navigation: the page guard knows only what its own process was told.
GObjectPtr<WebKitWebContext> create_web_context(AppCore& app) {
  GCharPtr data_folder(g_build_filename(g_get_user_data_dir(), app.config.identifier.c_str(), nullptr));
  GCharPtr cache_folder(g_build_filename(g_get_user_cache_dir(), app.config.identifier.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_folder.get(),
                   "base-cache-directory", cache_folder.get(), nullptr)));
  GObjectPtr<WebKitWebContext> context(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                      "process-swap-on-cross-site-navigation-enabled", FALSE, nullptr)));
  webkit_web_context_register_uri_scheme(context.get(), std::string(APP_SCHEME).c_str(), answer_builtin_page,
                                         &app, nullptr);
  // Without it the windows still work: they open no refused address, and the program says so once.
  if (const auto folder = page_guard_folder())
    webkit_web_context_set_web_extensions_directory(context.get(), folder->c_str());
  watch_downloads(app, context.get());
  return context;
}

constexpr char PROGRAM_WINDOW_KEY[] = "tallowmere-program-window";

// The toolkit drops a window's close request while a modal dialog in its group holds the input, and the
// page's print dialog runs a loop of its own meanwhile: the program's windows close all the same.
void handle_event(GdkEvent* event, gpointer) {
  if (event->type == GDK_DELETE) {
    GtkWidget* widget = gtk_get_event_widget(event);
    if (widget != nullptr && g_object_get_data(G_OBJECT(widget), PROGRAM_WINDOW_KEY) != nullptr) {
      gtk_widget_destroy(widget);
      return;
    }
  }
  gtk_main_do_event(event);
}

}  // namespace

void mark_program_window(GtkWidget* window) {
  g_object_set_data(G_OBJECT(window), PROGRAM_WINDOW_KEY, window);
}

void close_dialogs(GtkWindow* parent) {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWindow* over = gtk_window_get_transient_for(GTK_WINDOW(item->data));
    if (over != nullptr && (parent == nullptr || over == parent)) gtk_widget_destroy(GTK_WIDGET(item->data));
  }
  g_list_free(toplevels);
}

void ToolkitDeleter::operator()(Toolkit* toolkit) const {
  delete toolkit;
}

Result<ToolkitPtr> start_toolkit(AppCore& app) {
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};
  gdk_event_handler_set(handle_event, nullptr, nullptr);
  ToolkitPtr toolkit(new Toolkit);
  toolkit->loop.reset(g_main_loop_new(nullptr, FALSE));
  toolkit->web_context = create_web_context(app);
  return toolkit;
}

void run_event_loop(Toolkit& toolkit, std::function<void()> when_ready) {
  // Ahead of every event that may be waiting already, such as an early hand-over.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(when_ready)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_main_loop_run(toolkit.loop.get());
}

void quit_event_loop(Toolkit& toolkit) {
  g_main_loop_quit(toolkit.loop.get());
}

void quit_event_loop_on_end_request(Toolkit& toolkit) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // The watch stays: a second request while the program is ending changes nothing.
    g_unix_signal_add(
        signal,
        [](gpointer loop) -> gboolean {
          // A dialog's own loop would keep the program from reaching the end of the event loop.
          close_dialogs(nullptr);
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_CONTINUE;
        },
        toolkit.loop.get());
  }
}

void open_with_default_handler(const std::string& address) {
  g_app_info_launch_default_for_uri(address.c_str(), nullptr, nullptr);
}

bool engine_shows_own_scheme(std::string_view scheme) {
  // WebKitGTK's resources, and its PDF viewer's.
  return scheme == "resource" || scheme == "webkit-pdfjs-viewer";
}

}  // namespace tallowmere
