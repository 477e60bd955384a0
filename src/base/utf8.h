#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tallowmere {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct DecodedCodePoint {
  char32_t code_point;
  std::size_t length;  // bytes taken from the input; 0 only at the end of the input
};

// Decodes the code point that starts at `at`, replacing each maximal ill-formed subsequence with U+FFFD
// as the Encoding Standard's UTF-8 decoder does, so bytes read here match what a browser would see.
// Inline: the URL parser reads its input through it one code point at a time.
inline DecodedCodePoint decode_utf8_at(std::string_view input, std::size_t at) {
  if (at >= input.size()) return {0, 0};
  const auto lead = static_cast<unsigned char>(input[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    needed = 2;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    needed = 3;
    code_point = lead & 0x07;
  } else {
    return {REPLACEMENT_CHARACTER, 1};
  }
  std::size_t length = 1;
  for (; needed > 0; --needed, ++length) {
    if (at + length >= input.size()) return {REPLACEMENT_CHARACTER, length};
    const auto next = static_cast<unsigned char>(input[at + length]);
    if (next < lower || next > upper) return {REPLACEMENT_CHARACTER, length};
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length};
}

inline void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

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
