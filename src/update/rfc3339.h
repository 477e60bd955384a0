#pragma once

#include <string_view>

namespace tallowmere {

// Whether the text is an RFC 3339 date-time: "2026-01-31T12:00:00Z", "2026-01-31t12:00:00.5+02:00".
bool is_rfc3339_date_time(std::string_view text);

}  // namespace tallowmere
