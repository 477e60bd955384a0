#pragma once

#include <string_view>

namespace tallowmere {

// Ends the process at once after writing the message to standard error: for failures that cannot
// happen in correct operation. No exit event, no clean-up, no exit code of the program's choosing.
[[noreturn]] void fail_fast(std::string_view message);

}  // namespace tallowmere
