#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace tallowmere {

// Starts an installer on its own, with the given arguments, and returns without waiting for it. The
// error is the system's text for why it could not be started.
Status launch_installer(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace tallowmere
