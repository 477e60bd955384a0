#pragma once

namespace tallowmere {

// The program: parses the command line, assembles and builds the application, and runs its event
// loop. Never returns.
[[noreturn]] void run_program();

}  // namespace tallowmere
