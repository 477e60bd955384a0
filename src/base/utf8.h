#pragma once

#include <string>
#include <string_view>

namespace tallowmere {

// Copies bytes that should be UTF-8, replacing each maximal ill-formed subsequence with U+FFFD,
// so the result is always well-formed UTF-8. Well-formed input comes back unchanged.
std::string replace_invalid_utf8(std::string_view bytes);

// The full Unicode lower-case mapping of UTF-8 text, independent of any locale (so "İ" becomes
// "i" followed by U+0307, not a Turkish dotless i). Ill-formed input is read as replace_invalid_utf8
// reads it.
std::string lower_case(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The text without the characters of the Unicode White_Space property at either end. The text must be
// valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace tallowmere
