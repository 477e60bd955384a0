/*
 * Turns a Win32 error code into the system's message in UTF-8, followed by the same " (os error
 * N)" suffix the Linux side writes.
 */
#include <windows.h>

#include <memory>

#include "platform/os_error.h"
#include "platform/wide_text_windows.h"

namespace tallowmere {
namespace {

struct LocalFreer {
  void operator()(wchar_t* text) const { LocalFree(text); }
};

// The system's message for a Win32 error code, without the line break it ends with.
std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // The buffer FormatMessageW allocated is released with LocalFree on every return, the failure
  // one included.
  const std::unique_ptr<wchar_t, LocalFreer> owned(buffer);
  // A code the system has no message for still yields text, so callers always get a string.
  if (length == 0 || buffer == nullptr) return "unknown error";
  std::wstring_view message(buffer, length);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
    message.remove_suffix(1);
  return wide_to_utf8(message);
}

}  // namespace

std::string os_error_text(int error_number) {
  return system_message(static_cast<DWORD>(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

std::string last_os_error_text() {
  return os_error_text(static_cast<int>(GetLastError()));
}

}  // namespace tallowmere
