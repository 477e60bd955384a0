#include "base/utf8.h"

#include <cstddef>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tallowmere {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the well-formed sequence at the front of `rest` (1 to 4), or, when it is ill-formed,
// 0 together with the length of its maximal subpart in `subpart` (at least 1).
std::size_t well_formed_length(std::string_view rest, std::size_t& subpart) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  if (lead < 0x80) return 1;

  std::size_t length = 0;
  // The allowed range of the second byte narrows for some lead bytes (no overlongs, no surrogates,
  // nothing above U+10FFFF); later bytes are plain continuation bytes.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    subpart = 1;
    return 0;
  }

  std::size_t index = 1;
  for (; index < length && index < rest.size(); ++index) {
    const auto byte = static_cast<unsigned char>(rest[index]);
    const bool in_range = index == 1 ? (byte >= second_low && byte <= second_high) : is_continuation(byte);
    if (!in_range) break;
  }
  if (index == length) return length;
  subpart = index;
  return 0;
}

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t subpart = 0;
    const std::size_t length = well_formed_length(bytes, subpart);
    if (length != 0) {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    } else {
      text.append(REPLACEMENT_CHARACTER);
      bytes.remove_prefix(subpart);
    }
  }
  return text;
}

std::string lower_case(std::string_view text) {
  const std::string valid = replace_invalid_utf8(text);
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  return lowered;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t length = bytes.size();
  std::size_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(data, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  std::size_t begin = length;
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < length) {
    const std::size_t start = i;
    UChar32 c;
    U8_NEXT(data, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) continue;
    if (begin == length) begin = start;
    end = i;
  }
  if (begin == length) return text.substr(length);
  return text.substr(begin, end - begin);
}

}  // namespace tallowmere
