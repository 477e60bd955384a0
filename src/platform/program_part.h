#pragma once

#include <string>

#include "base/result.h"

namespace tallowmere {

// A function of a program part, to be cast back to its own type by the caller.
using ProgramPartFunction = void (*)();

// Loads a part of this program that is kept in a library file of its own, `file` in the folder of the
// program's own file, as if the program had been linked with it, and returns the function named
// `entry` in it. The part stays loaded until the process ends. The error is the system's text.
Result<ProgramPartFunction> load_program_part(const std::string& file, const std::string& entry);

}  // namespace tallowmere
