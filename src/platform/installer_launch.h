#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace tallowmere {

// Starts an installer on its own, with the given arguments, and returns without waiting for it. The
// error is the system's text for why it could not be started.
Status launch_installer(const std::string& program, const std::vector<std::string>& arguments);

// Whether the system can start the program at all, asked without starting it: the error is the text
// launch_installer would give. Passing is no promise (on Windows the user may still refuse the
// elevation prompt), only what can be known beforehand.
Status check_installer_start(const std::string& program);

}  // namespace tallowmere
