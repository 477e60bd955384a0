#pragma once

#include <string>

namespace tallowmere {

// The system's message for an error number followed by " (os error N)". The number is the system's
// own: an errno value on Linux, a Win32 error code (GetLastError) on Windows.
std::string os_error_text(int error_number);

// os_error_text for the current thread's last error (errno on Linux, GetLastError on Windows).
std::string last_os_error_text();

}  // namespace tallowmere
