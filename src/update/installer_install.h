#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "update/found_release.h"

namespace tallowmere {

// Writes and starts the installer, then ends the process. Returns only with an error (or, when the
// caller's end_process returns, with success).
Status install_release(const FoundRelease& release, std::span<const std::uint8_t> bytes);

}  // namespace tallowmere
