#pragma once

#include <string>
#include <vector>

#include "shell/application.h"

namespace tallowmere {

// A later launch handed its command line over: bring the window forward and, when it asks for a
// project and the viewer's address is known, open the viewer there.
void on_second_instance(const AppHandle& app, std::vector<std::string> arguments, std::string working_folder);

// The event loop's events: at exit, end the viewer child.
void on_run_event(const AppHandle& app, RunEvent event);

}  // namespace tallowmere
