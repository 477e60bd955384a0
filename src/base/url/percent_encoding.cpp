/*
 * Implements percent-encoding and percent-decoding for the URL parser, and on top of them the
 * application/x-www-form-urlencoded serialisers. Encoding consults the set tables through
 * in_percent_encode_set, and form_urlencode works byte by byte rather than by code point.
 */
#include "base/url/percent_encoding.h"

#include "base/url/code_points.h"
#include "base/url/url.h"

namespace tallowmere {
namespace url_detail {
namespace {

constexpr char UPPER_HEX[] = "0123456789ABCDEF";

}  // namespace

void append_percent_encoded_byte(std::string& out, unsigned char byte) {
  out += '%';
  out += UPPER_HEX[byte >> 4];
  out += UPPER_HEX[byte & 0xF];
}

void append_percent_encoded(std::string& out, char32_t code_point, std::string_view bytes,
                            PercentEncodeSet set) {
  // Every set holds all code points above U+007E, so a code point outside the set is ASCII and
  // fits in one char.
  if (!in_percent_encode_set(code_point, set)) {
    out += static_cast<char>(code_point);
    return;
  }
  if (code_point == REPLACEMENT_CHARACTER) {
    // The input bytes were ill-formed; what is encoded is the replacement character itself.
    out += "%EF%BF%BD";
    return;
  }
  for (const char byte : bytes)
    append_percent_encoded_byte(out, static_cast<unsigned char>(byte));
}

std::string percent_decode(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both hex digits must exist: "%41" becomes "A", while "%4", "%zz" and a trailing "%" are
    // copied unchanged.
    if (input[i] == '%' && i + 2 < input.size() &&
        is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1])) &&
        is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
      output += static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                  hex_value(static_cast<unsigned char>(input[i + 2])));
      i += 2;
    } else {
      output += input[i];
    }
  }
  return output;
}

}  // namespace url_detail

// #concept-urlencoded-byte-serializer: only A-Z a-z 0-9 * - . _ stay as they are.
std::string form_urlencode(std::string_view text) {
  std::string output;
  output.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of 0x80 and up are always encoded, so "a b&é" becomes "a+b%26%C3%A9".
    if (byte == ' ') {
      output += '+';
    } else if (byte < 0x80 &&
               !url_detail::in_percent_encode_set(byte, url_detail::PercentEncodeSet::FormUrlencoded)) {
      output += c;
    } else {
      url_detail::append_percent_encoded_byte(output, byte);
    }
  }
  return output;
}

std::string percent_decode(std::string_view text) {
  return url_detail::percent_decode(text);
}

std::string form_urlencode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string output;
  for (const auto& [name, value] : pairs) {
    // Pairs are joined with '&', and each name and value is encoded on its own. An empty list
    // gives an empty string.
    if (!output.empty()) output += '&';
    output += form_urlencode(name);
    output += '=';
    output += form_urlencode(value);
  }
  return output;
}

}  // namespace tallowmere
