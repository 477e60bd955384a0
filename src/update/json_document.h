#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tallowmere {

// The deepest nesting of arrays and objects a document may have.
inline constexpr int JSON_MAX_DEPTH = 127;

// One JSON text (RFC 8259) as a value; a repeated member keeps its last value. Nesting deeper than
// JSON_MAX_DEPTH is refused before the parser sees it, so hostile input cannot exhaust the stack.
Result<nlohmann::json> read_json_document(std::string_view text);

}  // namespace tallowmere
