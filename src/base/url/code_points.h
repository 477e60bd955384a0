#pragma once

// Code-point helpers shared by the URL parser's pieces. The parser reads its input as UTF-8 bytes and
// decodes one code point at a time, so ASCII input never leaves the byte level.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallowmere::url_detail {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct DecodedCodePoint {
  char32_t code_point;
  std::size_t length;  // bytes taken from the input; 0 only at the end of the input
};

// Decodes the code point that starts at `at`, replacing each maximal ill-formed subsequence with U+FFFD
// as the Encoding Standard's UTF-8 decoder does, so bytes read here match what a browser would see.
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

// Rewrites `input` as well-formed UTF-8 (ill-formed bytes become U+FFFD) into `out`.
inline void append_well_formed_utf8(std::string& out, std::string_view input) {
  for (std::size_t at = 0; at < input.size();) {
    const auto decoded = decode_utf8_at(input, at);
    if (decoded.code_point == REPLACEMENT_CHARACTER) {
      append_utf8(out, decoded.code_point);
    } else {
      out.append(input.substr(at, decoded.length));
    }
    at += decoded.length;
  }
}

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
