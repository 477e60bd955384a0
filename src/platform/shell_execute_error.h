#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tallowmere {

// What a ShellExecuteW result means: nullopt when the installer started (a result above 32), else the
// error text. os_error_text gives the system's text for an error number with its " (os error N)".
std::optional<std::string> shell_execute_failure_text(std::intptr_t result,
                                                      const std::function<std::string(int)>& os_error_text);

}  // namespace tallowmere
