#pragma once

#include <string>

namespace tallowmere {

// The system's message for an errno value followed by " (os error N)".
std::string os_error_text(int error_number);

// os_error_text for the current errno.
std::string last_os_error_text();

}  // namespace tallowmere
