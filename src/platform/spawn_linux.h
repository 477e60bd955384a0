#pragma once

// What starting a process takes: the argument vector, shared by the child processes and the installer
// start, and the two posix_spawn setup records of the installer start, each released on every path.

#include <spawn.h>

#include <string>
#include <vector>

namespace tallowmere {

class SpawnFileActions {
 public:
  SpawnFileActions() : m_init_error(posix_spawn_file_actions_init(&m_actions)) {}
  ~SpawnFileActions() {
    if (m_init_error == 0) posix_spawn_file_actions_destroy(&m_actions);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  // 0, or the error number of a failed set-up.
  int init_error() const { return m_init_error; }
  posix_spawn_file_actions_t* get() { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions;
  int m_init_error;
};

class SpawnAttributes {
 public:
  SpawnAttributes() : m_init_error(posix_spawnattr_init(&m_attributes)) {}
  ~SpawnAttributes() {
    if (m_init_error == 0) posix_spawnattr_destroy(&m_attributes);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  int init_error() const { return m_init_error; }
  posix_spawnattr_t* get() { return &m_attributes; }

 private:
  posix_spawnattr_t m_attributes;
  int m_init_error;
};

// The program followed by its arguments and a null pointer, pointing into the given texts.
inline std::vector<char*> spawn_arguments(const std::string& program,
                                          const std::vector<std::string>& arguments) {
  std::vector<char*> vector;
  vector.reserve(arguments.size() + 2);
  vector.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
    vector.push_back(const_cast<char*>(argument.c_str()));
  vector.push_back(nullptr);
  return vector;
}

}  // namespace tallowmere
