/*
 * Opens files for binary writing with fopen, where "x" makes create_new fail when the path exists.
 * Failures of opening or closing give the system's text for errno.
 */
#include "platform/file.h"
#include "platform/os_error.h"

namespace tallowmere {

Result<UniqueFile> open_for_writing(const std::filesystem::path& path, WriteMode mode) {
  UniqueFile file(std::fopen(path.c_str(), mode == WriteMode::create_new ? "wbx" : "wb"));
  if (!file) return Error{last_os_error_text()};
  return file;
}

Status close_file(UniqueFile file) {
  // The stream is released to fclose so the closer never closes it again.
  if (std::fclose(file.release()) != 0) return Error{last_os_error_text()};
  return success();
}

}  // namespace tallowmere
