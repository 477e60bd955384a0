#pragma once

// Windows' wide text is UTF-16 in wchar_t units; these wrap the UTF-8 conversions of base for it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace tallowmere {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide text is UTF-16");

// Each unpaired surrogate becomes U+FFFD.
inline std::string wide_to_utf8(std::wstring_view text) {
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// Each ill-formed UTF-8 sequence becomes U+FFFD.
inline std::wstring utf8_to_wide(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

// Text that a system call writes into a buffer of ours. `fill(buffer, size)` answers the text's length,
// or, when the buffer is too small, the size it needs (terminator counted), or 0 when it fails, for
// which none is returned and the call's own error stands.
template <class Fill>
std::optional<std::wstring> wide_text_from(Fill fill, std::size_t first_size = 260) {
  std::wstring text(first_size, L'\0');
  while (true) {
    const std::size_t length = fill(text.data(), static_cast<unsigned long>(text.size()));
    if (length == 0) return std::nullopt;
    const bool fitted = length < text.size();
    text.resize(length);
    if (fitted) return text;
  }
}

// True when every surrogate is part of a pair, so the text converts to UTF-8 without a replacement.
inline bool is_valid_wide(std::wstring_view text) {
  for (std::size_t index = 0; index < text.size(); ++index) {
    const wchar_t unit = text[index];
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (index + 1 == text.size() || text[index + 1] < 0xDC00 || text[index + 1] > 0xDFFF) return false;
      ++index;
    }
  }
  return true;
}

}  // namespace tallowmere
