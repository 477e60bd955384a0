/*
 * Checks and trims UTF-8 with ICU's U8_NEXT, which advances past one sequence and yields a
 * negative code point for ill-formed bytes.
 */
#include "viewer/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

namespace tallowmere {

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
    // Ill-formed bytes count as non-space and are kept. begin is set at the first kept character;
    // end moves past each one, so trailing white space is left out.
    if (c >= 0 && u_isUWhiteSpace(c)) continue;
    if (begin == length) begin = start;
    end = i;
  }
  // Empty or all-white-space text gives an empty view at its end.
  if (begin == length) return text.substr(length);
  return text.substr(begin, end - begin);
}

}  // namespace tallowmere
