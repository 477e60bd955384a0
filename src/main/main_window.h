#pragma once

#include <optional>
#include <string_view>

#include "shell/application.h"

namespace tallowmere {

// The label the program's one window is built with and found by.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// The main window, while it is open; callable from any thread.
std::optional<WebViewWindow> main_window(const AppHandle& app);

}  // namespace tallowmere
