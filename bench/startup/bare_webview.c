/* The baseline for the start-up benchmarks: a bare WebKitGTK window of the program's size and title that
 * loads one address and nothing else. It prints two CLOCK_MONOTONIC times in seconds on stdout, so the
 * benchmark can check its black-box timing against the view's own:
 *
 *   started <t>     when main() begins
 *   finished <t>    when the first page has finished loading
 *
 *   bare_webview ADDRESS
 */

#include <gtk/gtk.h>
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

static double monotonic_seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  gboolean* reported = data;
  if (event != WEBKIT_LOAD_FINISHED || *reported) return;
  *reported = TRUE;
  printf("finished %.6f\n", monotonic_seconds());
  fflush(stdout);
}

int main(int argc, char** argv) {
  const double started = monotonic_seconds();
  if (argc != 2) {
    fprintf(stderr, "usage: bare_webview ADDRESS\n");
    return 2;
  }
  printf("started %.6f\n", started);
  fflush(stdout);
  gtk_init(NULL, NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "tallowmere");
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 860);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);

  gboolean reported = FALSE;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &reported);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
