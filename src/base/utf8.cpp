/*
 * Converts between UTF-8 and UTF-16 and checks UTF-8, all built on the header's decode_utf8_at and
 * append_utf8. Each UTF-8 routine walks its input one code point at a time and advances by the
 * decoder's length. That length is at least 1 whenever at is before the end, so every loop moves
 * forward. An ill-formed run of bytes comes back from the decoder as U+FFFD, and each routine
 * either keeps that replacement or rejects the input.
 */
#include "base/utf8.h"

namespace tallowmere {
namespace {

constexpr std::string_view REPLACEMENT_BYTES = "\xEF\xBF\xBD";

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const DecodedCodePoint decoded = decode_utf8_at(bytes, at);
    // A U+FFFD of the input is written as it is, the same bytes as a replacement.
    if (decoded.code_point == REPLACEMENT_CHARACTER) {
      text.append(REPLACEMENT_BYTES);
    } else {
      // The input's own bytes are copied, not re-encoded, so well-formed input comes back byte for
      // byte.
      text.append(bytes.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    // A genuine U+FFFD in the input decodes to the same value as an ill-formed run, so its three
    // bytes are compared to tell the two apart.
    const DecodedCodePoint decoded = decode_utf8_at(bytes, at);
    // U+FFFD stands for ill-formed bytes unless it is the input's own.
    if (decoded.code_point == REPLACEMENT_CHARACTER &&
        bytes.substr(at, decoded.length) != REPLACEMENT_BYTES) {
      return false;
    }
    at += decoded.length;
  }
  return true;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string bytes;
  // One byte per unit is only a lower bound, since units above U+007F take two or more bytes.
  bytes.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    char32_t code_point = text[index];
    const bool high = code_point >= 0xD800 && code_point <= 0xDBFF;
    const bool low = code_point >= 0xDC00 && code_point <= 0xDFFF;
    // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (high && index + 1 < text.size() && text[index + 1] >= 0xDC00 && text[index + 1] <= 0xDFFF) {
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (text[index + 1] - 0xDC00);
      ++index;
    } else if (high || low) {
      // This covers a lone low surrogate and a high surrogate that is not followed by a low one,
      // including one at the very end.
      code_point = REPLACEMENT_CHARACTER;
    }
    append_utf8(bytes, code_point);
  }
  return bytes;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const DecodedCodePoint decoded = decode_utf8_at(text, at);
    // Code points above the BMP are split into a pair: 0x1F600 - 0x10000 = 0xF600, so 0xF600 >> 10
    // = 0x3D gives D83D and 0xF600 & 0x3FF = 0x200 gives DE00.
    if (decoded.code_point >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((decoded.code_point - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((decoded.code_point - 0x10000) & 0x3FF)));
    } else {
      // Ill-formed input reaches this line as U+FFFD and so takes one unit.
      units.push_back(static_cast<char16_t>(decoded.code_point));
    }
    at += decoded.length;
  }
  return units;
}

}  // namespace tallowmere
