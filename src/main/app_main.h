#pragma once

#include <optional>

#include "platform/single_instance.h"

namespace tallowmere {

// The program: parses the command line, assembles and builds the application, and runs its event
// loop. `guard` is the single-instance guard the launcher holds as the running instance, if any. Never
// returns.
[[noreturn]] void run_program(std::optional<SingleInstance> guard);

}  // namespace tallowmere
