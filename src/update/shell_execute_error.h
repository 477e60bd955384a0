#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tallowmere {

// What a ShellExecuteW result means: nullopt when the installer started (a result above 32), else the
// error text. system_message gives the system's text for an error number (FormatMessageW on Windows).
std::optional<std::string> shell_execute_failure_text(std::intptr_t result,
                                                      const std::function<std::string(int)>& system_message);

}  // namespace tallowmere
