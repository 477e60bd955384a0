#pragma once

// The program is two files: a small launcher (main.cpp) and the window part, a library it loads that
// holds everything else, with the toolkit and the web engine. The launcher takes the single-instance
// guard first, so a second launch hands over and ends without loading either.

#include "base/result.h"
#include "platform/single_instance.h"

namespace tallowmere {

inline constexpr const char* WINDOW_PART_FILE = "tallowmere-window.so";
inline constexpr const char* WINDOW_PART_ENTRY = "tallowmere_window_part_main";

// The window part's entry: runs the program with the guard the launcher took (run_program); never
// returns.
using WindowPartEntry = void (*)(Result<SingleInstance>* guard);

}  // namespace tallowmere
