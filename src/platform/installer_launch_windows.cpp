#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/installer_launch.h"
#include "platform/os_error.h"
#include "platform/shell_execute_error.h"
#include "platform/wide_text_windows.h"
#include "platform/windows_command_line.h"

namespace tallowmere {

Status launch_installer(const std::string& program, const std::vector<std::string>& arguments) {
  const std::wstring file = utf8_to_wide(program);
  const std::wstring parameters = utf8_to_wide(windows_parameter_text(arguments));
  // No owner window, no working folder; the installer shows its own window.
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", file.c_str(), parameters.c_str(), nullptr, SW_SHOW);
  const auto failure = shell_execute_failure_text(reinterpret_cast<std::intptr_t>(result), os_error_text);
  if (failure) return Error{*failure};
  return success();
}

}  // namespace tallowmere
