#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/file.h"
#include "platform/os_error.h"

namespace tallowmere {

Result<UniqueFile> open_for_writing(const std::filesystem::path& path, WriteMode mode) {
  // The C runtime that mingw-w64 links by default knows no "x" mode, so the file is made by the system,
  // which also gives the Win32 error code for the error text.
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  mode == WriteMode::create_new ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Error{last_os_error_text()};
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    const std::string error = os_error_text(ERROR_TOO_MANY_OPEN_FILES);
    CloseHandle(handle);
    return Error{error};
  }
  // From here the descriptor owns the handle, and then the stream owns the descriptor.
  UniqueFile file(_fdopen(fd, "wb"));
  if (!file) {
    _close(fd);
    return Error{os_error_text(ERROR_NOT_ENOUGH_MEMORY)};
  }
  return file;
}

Status close_file(UniqueFile file) {
  SetLastError(ERROR_SUCCESS);
  if (std::fclose(file.release()) == 0) return success();
  // A failed flush has left the system's code, unless the runtime failed before asking the system.
  const DWORD code = GetLastError();
  return Error{os_error_text(static_cast<int>(code != ERROR_SUCCESS ? code : ERROR_WRITE_FAULT))};
}

}  // namespace tallowmere
