#pragma once

#include <string>
#include <string_view>

namespace tallowmere {

// Copies bytes that should be UTF-8, replacing each maximal ill-formed subsequence with U+FFFD,
// so the result is always well-formed UTF-8. Well-formed input comes back unchanged.
std::string replace_invalid_utf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// UTF-16 (Windows' wide text) to UTF-8, each unpaired surrogate replaced with U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16, each maximal ill-formed subsequence replaced with U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace tallowmere
