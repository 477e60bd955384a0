#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tallowmere {

// Strict RFC 4648 base64 (standard alphabet, padding required, no trailing bits, no white space). The
// error texts name the first offending byte the way the update page shows them to the user.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace tallowmere
