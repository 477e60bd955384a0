/*
 * Classifies code points for the URL parser and builds small helpers on those tests: hex_value,
 * ascii_lower and case-insensitive comparison. Every function is constexpr and takes either a
 * char32_t or a byte string. Bytes are cast to unsigned char first, so a byte at or above 0x80
 * never falls into an ASCII class.
 */
#pragma once

// Code-point helpers shared by the URL parser's pieces. The parser reads its input as UTF-8 bytes and
// decodes one code point at a time (decode_utf8_at), so ASCII input never leaves the byte level.

#include <cstddef>
#include <string_view>

#include "base/utf8.h"

namespace tallowmere::url_detail {

constexpr bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

constexpr bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_upper_alpha(char32_t c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool is_ascii_lower_alpha(char32_t c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool is_ascii_alpha(char32_t c) {
  return is_ascii_upper_alpha(c) || is_ascii_lower_alpha(c);
}
constexpr bool is_ascii_alphanumeric(char32_t c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_tab_or_newline(char32_t c) {
  return c == '\t' || c == '\n' || c == '\r';
}
constexpr bool is_c0_control_or_space(char32_t c) {
  return c <= 0x20;
}

// #forbidden-host-code-point
constexpr bool is_forbidden_host_code_point(char32_t c) {
  // The explicit length of 17 is required because the set begins with a NUL. Built from the
  // literal alone, the view would stop at that NUL and be empty.
  constexpr std::string_view FORBIDDEN("\0\t\n\r #/:<>?@[\\]^|", 17);
  return c < 0x80 && FORBIDDEN.find(static_cast<char>(c)) != std::string_view::npos;
}

// #forbidden-domain-code-point
constexpr bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

constexpr char ascii_lower(char c) {
  return is_ascii_upper_alpha(static_cast<unsigned char>(c)) ? c + 0x20 : c;
}

// Callers must pass an ASCII hex digit. Anything that is neither a digit nor a-f is treated as
// A-F, so 'B' gives 11.
constexpr unsigned hex_value(char32_t c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace tallowmere::url_detail
