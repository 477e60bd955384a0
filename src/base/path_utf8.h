#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/utf8.h"

namespace tallowmere {

// A path as UTF-8 text. Where paths are bytes (Linux) the bytes come back as they are, possibly
// ill-formed; where they are UTF-16 (Windows) they are converted, unpaired surrogates replaced.
inline std::string path_to_utf8(const std::filesystem::path& path) {
  using Unit = std::filesystem::path::value_type;
  if constexpr (std::is_same_v<Unit, char>) {
    return path.native();
  } else {
    const auto& native = path.native();
    return utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
  }
}

// UTF-8 text as a path.
inline std::filesystem::path path_from_utf8(std::string_view text) {
  using Unit = std::filesystem::path::value_type;
  if constexpr (std::is_same_v<Unit, char>) {
    return std::filesystem::path(std::string(text));
  } else {
    const std::u16string units = utf8_to_utf16(text);
    return std::filesystem::path(std::basic_string<Unit>(units.begin(), units.end()));
  }
}

}  // namespace tallowmere
