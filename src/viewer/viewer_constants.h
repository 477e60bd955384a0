#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace tallowmere {

// Pause between two scans of the reports folder while waiting for the first report.
inline constexpr std::chrono::seconds REPORT_POLL_INTERVAL{2};

// At most this many last lines of the viewer's error output are shown when it stops before it is ready.
inline constexpr std::size_t STDERR_TAIL_LINES = 6;

// The script that tells the welcome page a first report has arrived.
inline constexpr std::string_view SHOW_OPENING_SCRIPT = "window.showOpening && window.showOpening()";

// The variable that names the interpreter to start instead of the engine's own.
inline constexpr std::string_view VIEW_PYTHON_VARIABLE = "TALLOWMERE_VIEW_PYTHON";

// Title and detail when no engine interpreter is found.
inline constexpr std::string_view NOT_SET_UP_TITLE = "tallowmere isn't set up on this machine yet";
inline constexpr std::string_view SETUP_HINT =
    "Install tallowmere in VS Code and run lumenrun, tidalrun, corvexrun or maplerun once: that sets up the "
    "engine (~/.tallowmere/engine), and this app shows what it saves.";

// Title of every other viewer failure.
inline constexpr std::string_view VIEWER_FAILURE_TITLE = "Couldn't open your reports";

// How long the viewer may take to write its first line before it is ended, and what the user is told.
inline constexpr std::chrono::seconds VIEWER_READY_TIMEOUT{20};
inline std::string viewer_timeout_detail() {
  return "the viewer didn't answer within " + std::to_string(VIEWER_READY_TIMEOUT.count()) + " seconds.";
}

// The longest first line read, line feed included; a longer line is cut here and never accepted.
inline constexpr std::size_t FIRST_LINE_LIMIT = 64 * 1024;

// When the viewer stops before it is ready, its error output is read for at most this long after its
// standard output ended, and only its last ERROR_OUTPUT_LIMIT bytes are kept.
inline constexpr std::chrono::seconds ERROR_OUTPUT_TIMEOUT{5};
inline constexpr std::size_t ERROR_OUTPUT_LIMIT = 1024 * 1024;

}  // namespace tallowmere
