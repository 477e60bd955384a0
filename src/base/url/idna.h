#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tallowmere::url_detail {

// #concept-domain-to-ascii with beStrict false. `domain` is well-formed UTF-8; the result is ASCII,
// never empty, and free of forbidden domain code points.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace tallowmere::url_detail
