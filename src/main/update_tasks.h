#pragma once

#include "shell/application.h"

namespace tallowmere {

// The once-per-start update check, run as a detached task.
void check_for_update(const AppHandle& app);

// The install the page asks for by navigating to "tallowmere://update", run as a detached task.
void install_update(const AppHandle& app);

}  // namespace tallowmere
