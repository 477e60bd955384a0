#pragma once

#include <string>

namespace tallowmere {

// The build's own operating-system word ("linux", "windows"), set by the build.
std::string build_os_word();

// The build's processor word in the compiler's naming ("x86_64", "aarch64").
std::string build_arch_word();

}  // namespace tallowmere
