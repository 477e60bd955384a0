#include "platform/installer_launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/spawn_linux.h"

extern char** environ;

namespace tallowmere {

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

}  // namespace tallowmere
