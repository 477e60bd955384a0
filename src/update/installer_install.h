#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "update/found_release.h"

namespace tallowmere {

// Writes the installer and checks that the system can start it; then runs the clean-up, starts it and
// ends the process, also when the start fails at that point. Returns the errors found before the
// clean-up, and, only when the caller's end_process returns, the start's outcome.
Status install_release(const FoundRelease& release, std::span<const std::uint8_t> bytes);

}  // namespace tallowmere
