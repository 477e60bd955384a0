/*
 * Maps ShellExecuteW's return value to failure text: none for success, the system's text for codes
 * equal to Win32 errors, and fixed text for the rest.
 */
#include "platform/shell_execute_error.h"

namespace tallowmere {

std::optional<std::string> shell_execute_failure_text(std::intptr_t result,
                                                      const std::function<std::string(int)>& os_error_text) {
  // ShellExecuteW signals success with values above 32.
  if (result > 32) return std::nullopt;
  switch (result) {
    case 0:
      return "the system is out of memory or resources";
    case 2:   // file not found
    case 3:   // path not found
    case 5:   // access denied
    case 8:   // out of memory
    case 11:  // bad format
      // These five share their numbers with Win32 error codes, so the system's own message is
      // used.
      return os_error_text(static_cast<int>(result));
    case 26:
      return "a sharing violation occurred";
    case 27:
    case 31:
      return "no application is associated with the installer";
    case 28:
    case 29:
    case 30:
      return "the DDE transaction failed";
    case 32:
      return "the specified DLL was not found";
    default:
      return "ShellExecuteW failed with code " + std::to_string(result);
  }
}

}  // namespace tallowmere
