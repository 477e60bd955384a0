#include "base/utf8.h"

#include <cstddef>
#include <cstdint>

namespace tallowmere {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
constexpr char32_t REPLACEMENT_CODE_POINT = 0xFFFD;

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

// Walks the bytes as well-formed sequences and maximal ill-formed subparts, in order, while `visit`
// answers true; false when a visit stopped the walk.
template <class Visit>
bool scan_utf8(std::string_view bytes, Visit visit) {
  while (!bytes.empty()) {
    std::size_t subpart = 0;
    const std::size_t length = well_formed_length(bytes, subpart);
    const std::size_t taken = length != 0 ? length : subpart;
    if (!visit(bytes.substr(0, taken), length != 0)) return false;
    bytes.remove_prefix(taken);
  }
  return true;
}

// The code point of a well-formed sequence of 1 to 4 bytes.
char32_t decode_well_formed(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  char32_t code_point = lead & (0x7F >> sequence.size());
  for (std::size_t index = 1; index < sequence.size(); ++index)
    code_point = (code_point << 6) | (static_cast<unsigned char>(sequence[index]) & 0x3F);
  return code_point;
}

void append_utf8(std::string& bytes, char32_t code_point) {
  if (code_point < 0x80) {
    bytes.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    bytes.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    bytes.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    bytes.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    bytes.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    bytes.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    bytes.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  scan_utf8(bytes, [&](std::string_view sequence, bool well_formed) {
    text.append(well_formed ? sequence : REPLACEMENT_CHARACTER);
    return true;
  });
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  return scan_utf8(bytes, [](std::string_view, bool well_formed) { return well_formed; });
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    char32_t code_point = text[index];
    const bool high = code_point >= 0xD800 && code_point <= 0xDBFF;
    const bool low = code_point >= 0xDC00 && code_point <= 0xDFFF;
    if (high && index + 1 < text.size() && text[index + 1] >= 0xDC00 && text[index + 1] <= 0xDFFF) {
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (text[index + 1] - 0xDC00);
      ++index;
    } else if (high || low) {
      code_point = REPLACEMENT_CODE_POINT;
    }
    append_utf8(bytes, code_point);
  }
  return bytes;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  scan_utf8(text, [&](std::string_view sequence, bool well_formed) {
    const char32_t code_point = well_formed ? decode_well_formed(sequence) : REPLACEMENT_CODE_POINT;
    if (code_point >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code_point));
    }
    return true;
  });
  return units;
}

}  // namespace tallowmere
