#pragma once

#include <string_view>

namespace tallowmere {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The text without the characters of the Unicode White_Space property at either end. The text must be
// valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace tallowmere
