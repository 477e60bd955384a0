#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <optional>
#include <string>

#include "platform/installer_launch.h"
#include "platform/os_error.h"
#include "platform/shell_execute_error.h"
#include "platform/wide_text_windows.h"
#include "platform/windows_command_line.h"

namespace tallowmere {
namespace {

// Where the system's search for programs finds a file of this name; none when it finds none.
std::optional<std::wstring> search_program(const std::wstring& name) {
  return wide_text_from([&](wchar_t* buffer, DWORD size) {
    return SearchPathW(nullptr, name.c_str(), nullptr, size, buffer, nullptr);
  });
}

}  // namespace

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

Status check_installer_start(const std::string& program) {
  std::wstring file = utf8_to_wide(program);
  // The shell looks for a name without a folder part (msiexec.exe when SYSTEMROOT is unset) in the
  // working folder, the system's folders and PATH; a path with one is taken as it is.
  if (file.find_first_of(L"\\/:") == std::wstring::npos) {
    auto found = search_program(file);
    if (!found) return Error{os_error_text(ERROR_FILE_NOT_FOUND)};
    file = std::move(*found);
  }
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // The shell reports a missing folder on the way as a missing file.
    const DWORD code = GetLastError();
    return Error{os_error_text(static_cast<int>(code == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : code))};
  }
  // The shell would open a folder in the file manager: as an installer, it is refused as the system
  // refuses to run one.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Error{os_error_text(ERROR_ACCESS_DENIED)};
  // A file that is no Windows program: ShellExecuteW gives ERROR_BAD_FORMAT for it.
  DWORD kind = 0;
  if (!GetBinaryTypeW(file.c_str(), &kind)) return Error{os_error_text(ERROR_BAD_FORMAT)};
  return success();
}

}  // namespace tallowmere
