#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/standard_streams.h"

namespace tallowmere {

Status open_missing_standard_streams() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // Every descriptor below this one is open by now, so the lowest free one, which open takes, is
    // the stream's own. Left open across exec, as a standard stream is.
    if (::open("/dev/null", O_RDWR) == -1) return Error{"/dev/null: " + last_os_error_text()};
  }
  return success();
}

}  // namespace tallowmere
