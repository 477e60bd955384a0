#include <windows.h>

#include <algorithm>

#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/wide_text_windows.h"

namespace tallowmere {
namespace {

// The variable's value as the process environment holds it (not the C runtime's copy, which misses
// changes made through SetEnvironmentVariableW); none when it is not set.
std::optional<std::wstring> environment_wide(std::string_view name) {
  const std::wstring wide_name = utf8_to_wide(name);
  auto value = wide_text_from(
      [&](wchar_t* buffer, DWORD size) {
        // An empty value also answers 0, and leaves the error as it was.
        SetLastError(ERROR_SUCCESS);
        return GetEnvironmentVariableW(wide_name.c_str(), buffer, size);
      },
      64);
  if (!value && GetLastError() != ERROR_ENVVAR_NOT_FOUND) return std::wstring();
  return value;
}

}  // namespace

std::optional<std::string> environment_text(std::string_view name) {
  auto value = environment_wide(name);
  if (!value || !is_valid_wide(*value)) return std::nullopt;
  return wide_to_utf8(*value);
}

std::optional<std::filesystem::path> environment_path(std::string_view name) {
  auto value = environment_wide(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(std::move(*value));
}

std::optional<std::filesystem::path> user_profile_folder() {
  return environment_path("USERPROFILE");
}

Result<std::filesystem::path> temporary_folder() {
  // Asked with no room, the system gives the room it needs, terminator included.
  const DWORD room = GetTempPathW(0, nullptr);
  if (room == 0) return Error{last_os_error_text()};
  std::wstring text(room, L'\0');
  const DWORD length = GetTempPathW(room, text.data());
  if (length == 0) return Error{last_os_error_text()};
  text.resize(std::min<DWORD>(length, room - 1));
  std::filesystem::path folder(std::move(text));
  // The system ends it with a separator; a folder's path here does not, unless it is a drive's root.
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

}  // namespace tallowmere
