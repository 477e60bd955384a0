#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/application.h"
#include "viewer/open_args.h"

namespace tallowmere {

// The built-in pages' background (#111315), which the main window shows until its page has painted.
inline constexpr Colour PAGE_BACKGROUND{0x11, 0x13, 0x15};
// The editors' folders in the user profile folder, in probe order.
inline constexpr std::array<std::string_view, 3> EDITOR_FOLDERS = {".vscode", ".vscode-insiders", ".cursor"};

// TALLOWMERE_HOME when set and not empty, else ".tallowmere" in `home`, else none.
std::optional<std::filesystem::path> choose_reports_root(const std::optional<std::filesystem::path>& home);

// Whether the engine's folder or an editor's copy of the extension is on this machine; only asked
// when no report exists.
bool editor_present(bool has_report, const std::optional<std::filesystem::path>& reports_root,
                    const std::optional<std::filesystem::path>& home);

std::string initialization_script(bool editor);

// The main window's settings: the first page, title, sizes, background, script and hooks.
WindowSettings main_window_settings(const AppHandle& app, bool has_report, bool editor);

// Runs once when the event loop is ready: decides the first page, builds the main window, then
// starts the update check and the viewer thread without waiting for either.
Status setup_app(const AppHandle& app, std::optional<OpenArgs> open);

}  // namespace tallowmere
