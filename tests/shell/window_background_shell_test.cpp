// The main window shows the built-in pages' background from the start, before any page has painted;
// any other page shows the engine's own behind it.

#include <gtest/gtest.h>

#include <string>

#include "main/setup.h"
#include "shell/app_core.h"
#include "shell/toolkit_gtk.h"
#include "web_view_harness.h"

namespace tallowmere::test_support {
namespace {

// Written as getComputedStyle writes a colour, "rgb(r, g, b)" with a comma and a space, so it
// compares directly with the page's answer.
std::string css_rgb(Colour colour) {
  return "rgb(" + std::to_string(colour.red) + ", " + std::to_string(colour.green) + ", " +
         std::to_string(colour.blue) + ")";
}

std::string css_rgb(const GdkRGBA& colour) {
  // Rounds to the nearest byte: 0.5 gives 0.5 * 255 + 0.5 = 128.0, so 128, where truncation alone
  // would give 127.
  const auto channel = [](double value) { return static_cast<std::uint8_t>(value * 255 + 0.5); };
  return css_rgb(Colour{channel(colour.red), channel(colour.green), channel(colour.blue)}) +
         (colour.alpha == 1.0 ? "" : " with alpha " + std::to_string(colour.alpha));
}

TEST(WindowBackground, IsThePagesColourBeforeTheFirstPageLoads) {
  const auto started = start_unguarded_window("app://tallowmere.invalid/welcome.html", PAGE_BACKGROUND);
  const NativeWindow& native = *started.window.core()->native;
  // The checks below must see the colour the window was given when made, not one a page has
  // painted.
  ASSERT_EQ(webkit_web_view_get_estimated_load_progress(native.view) < 1.0, true)
      << "the page loaded already";

  GdkRGBA view_colour;
  webkit_web_view_get_background_color(native.view, &view_colour);
  EXPECT_EQ(css_rgb(view_colour), css_rgb(PAGE_BACKGROUND));

  GtkStyleContext* style = gtk_widget_get_style_context(native.window);
  GdkRGBA* window_colour = nullptr;
  // GTK hands back a copy of the colour, which is freed below with gdk_rgba_free.
  gtk_style_context_get(style, gtk_style_context_get_state(style), GTK_STYLE_PROPERTY_BACKGROUND_COLOR,
                        &window_colour, nullptr);
  ASSERT_NE(window_colour, nullptr);
  EXPECT_EQ(css_rgb(*window_colour), css_rgb(PAGE_BACKGROUND));
  gdk_rgba_free(window_colour);
  close_window(started.window);
}

// The colour the web view draws at a point of its page, as a snapshot of it reads.
std::string colour_shown(WebKitWebView* view, int x, int y) {
  struct Outcome {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } outcome;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& outcome = *static_cast<Outcome*>(data);
        // The error is not read; a failed snapshot leaves the surface null and reads as "no
        // snapshot".
        outcome.surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        outcome.done = true;
      },
      &outcome);
  EXPECT_TRUE(pump_until([&] { return outcome.done; }));
  if (outcome.surface == nullptr) return "no snapshot";
  // Pending drawing is flushed before the raw pixel data is read.
  cairo_surface_flush(outcome.surface);
  // Native-endian 0xAARRGGBB.
  const auto* row =
      cairo_image_surface_get_data(outcome.surface) + y * cairo_image_surface_get_stride(outcome.surface);
  const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(row)[x];
  cairo_surface_destroy(outcome.surface);
  // Red, green and blue are the low three bytes of the pixel; alpha is dropped.
  return css_rgb(Colour{static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                        static_cast<std::uint8_t>(pixel)});
}

TEST(WindowBackground, IsTheEnginesOwnBehindAPageThatIsNotBuiltIn) {
  // Declared first so that it outlives the window that loads from it.
  LocalServer viewer;
  const auto started = start_unguarded_window("app://tallowmere.invalid/welcome.html", PAGE_BACKGROUND);
  const auto& loads = started.finished_loads;
  WebKitWebView* view = started.window.core()->native->view;
  const struct {
    std::string address;
    std::string colour;
  } pages[] = {
      // A page without a background of its own, such as the engine's error page.
      {viewer.origin() + "/unstyled", "rgb(255, 255, 255)"},
      {"app://tallowmere.invalid/index.html", css_rgb(PAGE_BACKGROUND)},
  };
  // Waits for the welcome page's single load so that each navigation below adds exactly one to the
  // count.
  ASSERT_TRUE(pump_until([&] { return *loads == 1; }));
  for (const auto& page : pages) {
    const int before = *loads;
    started.window.navigate(page.address);
    ASSERT_TRUE(pump_until([&] { return *loads == before + 1; })) << page.address;
    GdkRGBA view_colour;
    webkit_web_view_get_background_color(view, &view_colour);
    EXPECT_EQ(css_rgb(view_colour), page.colour) << page.address;
    // The snapshot may still show the old colour after the property has changed, so it is polled.
    EXPECT_TRUE(pump_until([&] { return colour_shown(view, 20, 20) == page.colour; })) << page.address;
  }
  close_window(started.window);
}

TEST(WindowBackground, IsTheBuiltInPagesOwn) {
  for (const char* page : {"app://tallowmere.invalid/index.html", "app://tallowmere.invalid/welcome.html"}) {
    const auto loaded = open_window(page);
    // evaluate returns JSON, so the computed colour arrives in quotes.
    EXPECT_EQ(evaluate(loaded.window, "getComputedStyle(document.body).backgroundColor"),
              "\"" + css_rgb(PAGE_BACKGROUND) + "\"")
        << page;
    close_window(loaded.window);
  }
}

}  // namespace
}  // namespace tallowmere::test_support
