#include "platform/installer_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/os_error.h"
#include "platform/spawn_linux.h"
#include "platform/unique_fd_linux.h"

extern char** environ;

namespace tallowmere {

namespace {

// A posix_spawn set-up record, released on every path once its set-up has worked.
template <class Record, auto INIT, auto DESTROY>
class SpawnRecord {
 public:
  SpawnRecord() : m_init_error(INIT(&m_record)) {}
  ~SpawnRecord() {
    if (m_init_error == 0) DESTROY(&m_record);
  }
  SpawnRecord(const SpawnRecord&) = delete;
  SpawnRecord& operator=(const SpawnRecord&) = delete;

  // 0, or the error number of a failed set-up.
  int init_error() const { return m_init_error; }
  Record* get() { return &m_record; }

 private:
  Record m_record;
  int m_init_error;
};

using SpawnFileActions =
    SpawnRecord<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnRecord<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// The kernel runs ELF programs and "#!" scripts itself, other formats only through handlers registered
// with binfmt_misc (a desktop may register one for Windows programs). With any handler registered, only
// the start itself can tell.
bool binfmt_handlers_registered() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/sys/fs/binfmt_misc", error)) {
    const auto name = entry.path().filename();
    if (name != "register" && name != "status") return true;
  }
  return false;
}

}  // namespace

Status launch_installer(const std::string& program, const std::vector<std::string>& arguments) {
  SpawnFileActions actions;
  SpawnAttributes attributes;
  if (int error = actions.init_error() ? actions.init_error() : attributes.init_error())
    return Error{os_error_text(error)};
  // The installer outlives this program: its own session, and no hold on our standard input.
  int error = posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
  if (error == 0)
    error = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (error != 0) return Error{os_error_text(error)};

  std::vector<char*> argv = spawn_arguments(program, arguments);

  pid_t child = 0;
  error = posix_spawn(&child, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (error != 0) return Error{os_error_text(error)};
  return success();
}

Status check_installer_start(const std::string& program) {
  struct stat info {};
  if (stat(program.c_str(), &info) != 0) return Error{last_os_error_text()};
  // exec refuses a folder as it refuses a file that may not be run.
  if (!S_ISREG(info.st_mode)) return Error{os_error_text(EACCES)};
  if (access(program.c_str(), X_OK) != 0) return Error{last_os_error_text()};
  const UniqueFd file(open(program.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return Error{last_os_error_text()};
  char head[4] = {};
  const ssize_t count = read(file.get(), head, sizeof head);
  const std::string_view start(head, count > 0 ? static_cast<std::size_t>(count) : 0);
  if (start.starts_with("\177ELF") || start.starts_with("#!") || binfmt_handlers_registered())
    return success();
  return Error{os_error_text(ENOEXEC)};
}

}  // namespace tallowmere
