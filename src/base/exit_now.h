#pragma once

namespace tallowmere {

// Ends the process with `code` on the spot, once what it has written to standard output and error is
// out: no exit event, no static destructors under threads that may still use them, no thread joined.
[[noreturn]] void exit_now(int code);

}  // namespace tallowmere
