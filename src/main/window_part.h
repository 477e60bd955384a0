#pragma once

// The program is two files: a small launcher (main.cpp) and the window part, a library it loads that
// holds everything else, with the toolkit and the web engine. The launcher takes the single-instance
// guard first, so a second launch hands over and ends without loading either.
//
// Each of the two carries its own copy of the platform library: both link it statically and export
// none of it. The guard the launcher hands over is then used by the window part's copy, which is built
// from the same sources in the same build, so the guard's record means the same to both.

#include <optional>

#include "platform/single_instance.h"

namespace tallowmere {

inline constexpr const char* WINDOW_PART_FILE = "tallowmere-window.so";
inline constexpr const char* WINDOW_PART_ENTRY = "tallowmere_window_part_main";

// The window part's entry: runs the program (run_program) with the guard the launcher holds as the
// running instance, or none when none could be had (the launcher has said why); never returns.
using WindowPartEntry = void (*)(std::optional<SingleInstance>* guard);

}  // namespace tallowmere
