/*
 * Finds the main window through the application handle by its fixed label.
 */
#include "main/main_window.h"

namespace tallowmere {

std::optional<WebViewWindow> main_window(const AppHandle& app) {
  return app.window(MAIN_WINDOW_LABEL);
}

}  // namespace tallowmere
