#pragma once

#include <string>
#include <string_view>

namespace tallowmere {

// The full Unicode lower-case mapping of UTF-8 text, independent of any locale (so "İ" becomes
// "i" followed by U+0307, not a Turkish dotless i). Ill-formed input is read as replace_invalid_utf8
// reads it.
std::string lower_case(std::string_view text);

// The text without the characters of the Unicode White_Space property at either end. The text must be
// valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace tallowmere
