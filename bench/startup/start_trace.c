/* A start-up trace for the benchmarks, preloaded into the program or the bare window
 * (LD_PRELOAD=libstart_trace.so START_TRACE_FILE=PATH): it notes with a CLOCK_MONOTONIC time when the
 * process's steps before the first paint begin and end, by wrapping the toolkit and library calls that
 * both make. Nothing of it is in the program itself. Lines: "<seconds> <pid> <step>"; the processes
 * that the traced one starts inherit the trace, so the reader keeps the lines of the pid it wants.
 */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <link.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static int trace_fd = -1;

static void note(const char* step);

/* A step whose name is only known at run time, with its edge (" begins", " ends"). */
static void note_edge(const char* step, const char* edge) {
  char line[128];
  snprintf(line, sizeof line, "%s%s", step, edge);
  note(line);
}

static void note(const char* step) {
  if (trace_fd < 0) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[160];
  const int length = snprintf(line, sizeof line, "%ld.%06ld %d %s\n", (long)now.tv_sec, now.tv_nsec / 1000,
                              (int)getpid(), step);
  if (length > 0) (void)!write(trace_fd, line, (size_t)length);
}

__attribute__((constructor)) static void start(void) {
  const char* path = getenv("START_TRACE_FILE");
  if (path != NULL) trace_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  note("libraries loaded");
}

typedef void (*AnyFunction)(void);

/* dlsym's object pointer as a function pointer, which POSIX allows and ISO C cannot say. */
static AnyFunction lookup(void* handle, const char* name) {
  void* found = dlsym(handle, name);
  AnyFunction function;
  memcpy(&function, &found, sizeof function);
  return function;
}

struct Search {
  const char* name;
  AnyFunction found;
};

static int search_object(struct dl_phdr_info* object, size_t size, void* data) {
  (void)size;
  struct Search* search = data;
  if (object->dlpi_name == NULL || object->dlpi_name[0] == '\0') return 0;
  // The system's dlopen, not this trace's wrapper, which would note the call.
  void* (*system_dlopen)(const char*, int) = (void* (*)(const char*, int))lookup(RTLD_NEXT, "dlopen");
  void* handle = system_dlopen(object->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == NULL) return 0;
  const AnyFunction found = lookup(handle, search->name);
  dlclose(handle);
  static const char inside_this_trace = 0;
  Dl_info own;
  // Skip this trace's own wrapper.
  if (found != NULL && dladdr(&inside_this_trace, &own) && strcmp(own.dli_fname, object->dlpi_name) == 0)
    return 0;
  search->found = found;
  return found != NULL;
}

/* The real definition of a wrapped function. A library that the program loads itself, with its own
 * dependencies kept local, is not in the global scope that RTLD_NEXT searches: then every loaded object
 * is asked. */
static AnyFunction lookup_next(const char* name) {
  AnyFunction found = lookup(RTLD_NEXT, name);
  if (found != NULL) return found;
  struct Search search = {name, NULL};
  dl_iterate_phdr(search_object, &search);
  return search.found;
}

/* The next definition of a wrapped function, looked up once. */
#define NEXT(name)                      \
  static __typeof__(name)* next = NULL; \
  if (next == NULL) next = (__typeof__(name)*)lookup_next(#name)

/* Notes the call's beginning and end. */
#define AROUND(step, call) \
  note(step " begins");    \
  call;                    \
  note(step " ends")

typedef int (*MainFunction)(int, char**, char**);
static MainFunction real_main;

static int traced_main(int argc, char** argv, char** environment) {
  note("main begins");
  return real_main(argc, argv, environment);
}

int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end) {
  typedef int (*Start)(MainFunction, int, char**, void (*)(void), void (*)(void), void (*)(void), void*);
  Start next = (Start)lookup(RTLD_NEXT, "__libc_start_main");
  real_main = main;
  return next(traced_main, argc, argv, init, fini, rtld_fini, stack_end);
}

void* dlopen(const char* file, int mode) {
  NEXT(dlopen);
  void* handle;
  // The program's own window part apart from the toolkit's modules.
  if (file != NULL && strstr(file, "tallowmere-window") != NULL) {
    AROUND("load the window part", handle = next(file, mode));
  } else {
    AROUND("dlopen", handle = next(file, mode));
  }
  return handle;
}

gboolean gtk_init_check(int* argc, char*** argv) {
  NEXT(gtk_init_check);
  gboolean opened;
  AROUND("gtk_init", opened = next(argc, argv));
  return opened;
}

void gtk_init(int* argc, char*** argv) {
  NEXT(gtk_init);
  AROUND("gtk_init", next(argc, argv));
}

void webkit_web_context_register_uri_scheme(WebKitWebContext* context, const gchar* scheme,
                                            WebKitURISchemeRequestCallback callback, gpointer data,
                                            GDestroyNotify destroy) {
  NEXT(webkit_web_context_register_uri_scheme);
  AROUND("register URI scheme", next(context, scheme, callback, data, destroy));
}

/* The web engine's objects that the program makes with g_object_new, by their type's name. */
gpointer g_object_new(GType type, const gchar* first_property, ...) {
  const char* name = g_type_name(type);
  const int traced =
      name != NULL && (strcmp(name, "WebKitWebView") == 0 || strcmp(name, "WebKitWebContext") == 0 ||
                       strcmp(name, "WebKitWebsiteDataManager") == 0);
  char step[96];
  snprintf(step, sizeof step, "new %s", traced ? name : "");
  va_list properties;
  va_start(properties, first_property);
  if (traced) note_edge(step, " begins");
  GObject* object = g_object_new_valist(type, first_property, properties);
  if (traced) note_edge(step, " ends");
  va_end(properties);
  return object;
}

WebKitUserContentManager* webkit_user_content_manager_new(void) {
  NEXT(webkit_user_content_manager_new);
  WebKitUserContentManager* manager;
  AROUND("user content manager", manager = next());
  return manager;
}

GtkWidget* webkit_web_view_new(void) {
  NEXT(webkit_web_view_new);
  GtkWidget* view;
  AROUND("web view", view = next());
  return view;
}

GtkWidget* gtk_window_new(GtkWindowType type) {
  NEXT(gtk_window_new);
  GtkWidget* window;
  AROUND("window", window = next(type));
  return window;
}

void gtk_window_set_icon(GtkWindow* window, GdkPixbuf* icon) {
  NEXT(gtk_window_set_icon);
  AROUND("window icon", next(window, icon));
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* address) {
  NEXT(webkit_web_view_load_uri);
  AROUND("load first page", next(view, address));
}

void gtk_widget_show_all(GtkWidget* widget) {
  NEXT(gtk_widget_show_all);
  AROUND("show window", next(widget));
}

void g_main_loop_run(GMainLoop* loop) {
  NEXT(g_main_loop_run);
  note("event loop runs");
  next(loop);
}

void gtk_main(void) {
  NEXT(gtk_main);
  note("event loop runs");
  next();
}

void webkit_uri_scheme_request_finish_with_response(WebKitURISchemeRequest* request,
                                                    WebKitURISchemeResponse* response) {
  NEXT(webkit_uri_scheme_request_finish_with_response);
  // Looked up, not linked: the trace itself must not load the web engine into a process.
  static __typeof__(webkit_uri_scheme_request_get_path)* get_path = NULL;
  if (get_path == NULL) get_path = (__typeof__(get_path))lookup_next("webkit_uri_scheme_request_get_path");
  char step[96];
  const char* path = get_path(request);
  snprintf(step, sizeof step, "served %s", path != NULL ? path : "?");
  note(step);
  next(request, response);
}

void webkit_web_view_evaluate_javascript(WebKitWebView* view, const char* script, gssize length,
                                         const char* world, const char* source, GCancellable* cancellable,
                                         GAsyncReadyCallback callback, gpointer data) {
  NEXT(webkit_web_view_evaluate_javascript);
  AROUND("evaluate script", next(view, script, length, world, source, cancellable, callback, data));
}

/* The update check's requests. */
GInputStream* soup_session_send(SoupSession* session, SoupMessage* message, GCancellable* cancellable,
                                GError** error) {
  NEXT(soup_session_send);
  GInputStream* body;
  AROUND("update request", body = next(session, message, cancellable, error));
  return body;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                   void* argument) {
  NEXT(pthread_create);
  note("thread started");
  return next(thread, attributes, body, argument);
}
