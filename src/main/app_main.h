#pragma once

#include "base/result.h"
#include "platform/single_instance.h"

namespace tallowmere {

// The program: parses the command line, assembles and builds the application, and runs its event
// loop. `guard` is the single-instance guard as the launcher took it, held as the running instance (or
// the reason there is none). Never returns.
[[noreturn]] void run_program(Result<SingleInstance> guard);

}  // namespace tallowmere
