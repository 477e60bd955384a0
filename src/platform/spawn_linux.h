#pragma once

// The argument vector of a process to start, shared by the child processes and the installer start.

#include <string>
#include <vector>

namespace tallowmere {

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
