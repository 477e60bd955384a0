#pragma once

#include <string>
#include <vector>

namespace tallowmere {

// This process's command-line arguments, the program path first, as the system recorded them.
std::vector<std::string> command_line_arguments();

}  // namespace tallowmere
