#include "base/unicode_text.h"

#include <cstddef>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "base/utf8.h"

namespace tallowmere {

std::string lower_case(std::string_view text) {
  const std::string valid = replace_invalid_utf8(text);
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  return lowered;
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
