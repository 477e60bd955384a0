#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tallowmere::url_detail {

// #concept-domain-to-ascii with beStrict false. `domain` is well-formed UTF-8; the result is ASCII,
// never empty, and free of forbidden domain code points.
Result<std::string> domain_to_ascii(std::string_view domain);

// UTS #46 ToASCII with the standard's options; a domain longer than `run_bytes` is mapped in runs of whole
// labels of about that size, with the same result.
Result<std::string> uts46_to_ascii(std::string_view domain, std::size_t run_bytes);

}  // namespace tallowmere::url_detail
