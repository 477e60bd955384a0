#include "platform/installer_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

extern char** environ;

namespace tallowmere {
namespace {

class SpawnActions {
 public:
  SpawnActions() { m_ready = posix_spawn_file_actions_init(&m_actions) == 0; }
  ~SpawnActions() {
    if (m_ready) posix_spawn_file_actions_destroy(&m_actions);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ready() const { return m_ready; }
  posix_spawn_file_actions_t* get() { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions;
  bool m_ready = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { m_ready = posix_spawnattr_init(&m_attributes) == 0; }
  ~SpawnAttributes() {
    if (m_ready) posix_spawnattr_destroy(&m_attributes);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ready() const { return m_ready; }
  posix_spawnattr_t* get() { return &m_attributes; }

 private:
  posix_spawnattr_t m_attributes;
  bool m_ready = false;
};

}  // namespace

Status launch_installer(const std::string& program, const std::vector<std::string>& arguments) {
  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ready() || !attributes.ready()) return Error{os_error_text(ENOMEM)};
  // The installer outlives this program: its own session, and no hold on our standard input.
  int error = posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
  if (error == 0)
    error = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (error != 0) return Error{os_error_text(error)};

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = 0;
  error = posix_spawn(&child, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (error != 0) return Error{os_error_text(error)};
  return success();
}

}  // namespace tallowmere
