/*
 * Reads this process's arguments from /proc/self/cmdline and splits them at each 0x00 byte, in
 * order, the program path first; an empty file gives no arguments.
 */
#include <fstream>
#include <iterator>

#include "platform/command_line.h"

namespace tallowmere {

std::vector<std::string> command_line_arguments() {
  // Each argument ends with a 0x00 byte.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(file), {});
  std::vector<std::string> arguments;
  std::string::size_type start = 0;
  while (start < bytes.size()) {
    const auto end = bytes.find('\0', start);
    arguments.push_back(bytes.substr(start, end - start));
    // A last argument with no 0x00 after it was taken whole, up to the end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

}  // namespace tallowmere
