// The main window shows the built-in pages' background from the start, before any page has painted.

#include <gtest/gtest.h>

#include <string>

#include "main/setup.h"
#include "shell/app_core.h"
#include "shell/toolkit_gtk.h"
#include "web_view_harness.h"

namespace tallowmere::test_support {
namespace {

std::string css_rgb(Colour colour) {
  return "rgb(" + std::to_string(colour.red) + ", " + std::to_string(colour.green) + ", " +
         std::to_string(colour.blue) + ")";
}

std::string css_rgb(const GdkRGBA& colour) {
  const auto channel = [](double value) { return static_cast<std::uint8_t>(value * 255 + 0.5); };
  return css_rgb(Colour{channel(colour.red), channel(colour.green), channel(colour.blue)}) +
         (colour.alpha == 1.0 ? "" : " with alpha " + std::to_string(colour.alpha));
}

TEST(WindowBackground, IsThePagesColourBeforeTheFirstPageLoads) {
  auto window = test_app().create_window(WindowSettings{
      .label = "test",
      .first_page = "app://tallowmere.invalid/welcome.html",
      .title = "tallowmere test",
      .background = PAGE_BACKGROUND,
      .initialization_script = "",
      .admits_navigation = nullptr,
      .on_refused_navigation = nullptr,
      .admits_download = nullptr,
      .on_page_load = nullptr,
  });
  ASSERT_TRUE(window);
  const NativeWindow& native = *window->core()->native;
  ASSERT_EQ(webkit_web_view_get_estimated_load_progress(native.view) < 1.0, true)
      << "the page loaded already";

  GdkRGBA view_colour;
  webkit_web_view_get_background_color(native.view, &view_colour);
  EXPECT_EQ(css_rgb(view_colour), css_rgb(PAGE_BACKGROUND));

  GtkStyleContext* style = gtk_widget_get_style_context(native.window);
  GdkRGBA* window_colour = nullptr;
  gtk_style_context_get(style, gtk_style_context_get_state(style), GTK_STYLE_PROPERTY_BACKGROUND_COLOR,
                        &window_colour, nullptr);
  ASSERT_NE(window_colour, nullptr);
  EXPECT_EQ(css_rgb(*window_colour), css_rgb(PAGE_BACKGROUND));
  gdk_rgba_free(window_colour);
  close_window(*window);
}

TEST(WindowBackground, IsTheBuiltInPagesOwn) {
  for (const char* page : {"app://tallowmere.invalid/index.html", "app://tallowmere.invalid/welcome.html"}) {
    const auto loaded = open_window(page);
    EXPECT_EQ(evaluate(loaded.window, "getComputedStyle(document.body).backgroundColor"),
              "\"" + css_rgb(PAGE_BACKGROUND) + "\"")
        << page;
    close_window(loaded.window);
  }
}

}  // namespace
}  // namespace tallowmere::test_support
