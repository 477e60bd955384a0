#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"

namespace tallowmere {

// The deepest nesting of arrays and objects a JSON text may have; the next level is refused.
inline constexpr std::size_t JSON_MAX_DEPTH = 127;

// Exactly one JSON text (RFC 8259) and nothing after it, as a value. A repeated member keeps its later
// value. Nesting deeper than JSON_MAX_DEPTH is refused before anything is built, and a byte-order mark
// is not skipped: it makes the text something else.
Result<nlohmann::json> read_json_text(std::string_view text);

}  // namespace tallowmere
