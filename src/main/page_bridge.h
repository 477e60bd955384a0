#pragma once

#include <string>
#include <string_view>

#include "shell/application.h"

namespace tallowmere {

// The scripts through which the program calls the page. Each call is guarded by a test of the
// function's presence, so a page without it ignores the call.
std::string show_error_script(std::string_view title, std::string_view detail);
std::string tell_app_script(std::string_view check, std::string_view version);
std::string tell_update_script(std::string_view json_text);

// Hand the call to the window's web view: at once on the main thread, else posted in order. None
// waits for the page, and failures are dropped.
void show_error(const WebViewWindow& window, std::string_view title, std::string_view detail);
void tell_app(const AppHandle& app, const WebViewWindow& window);
void tell_update(const WebViewWindow& window, std::string_view json_text);

}  // namespace tallowmere
