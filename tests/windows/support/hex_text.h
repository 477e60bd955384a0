#pragma once

// Bytes as hex text, so that the Windows tests and their fixture programs can pass any bytes (empty,
// non-ASCII, separators) through lines of text.

#include <string>
#include <string_view>

namespace tallowmere::test_support {

inline std::string hex(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 0xF];
  }
  return text;
}

inline std::string from_hex(std::string_view text) {
  const auto value = [](char digit) { return digit <= '9' ? digit - '0' : digit - 'a' + 10; };
  std::string bytes;
  for (std::size_t index = 0; index + 1 < text.size(); index += 2)
    bytes += static_cast<char>(value(text[index]) * 16 + value(text[index + 1]));
  return bytes;
}

}  // namespace tallowmere::test_support
