#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/utf8.h"

namespace tallowmere {

// A template, so that each build compiles only the branch of its own kind of native path text.
template <class Native>
std::string native_path_to_utf8(const Native& native) {
  using Unit = typename Native::value_type;
  if constexpr (std::is_same_v<Unit, char>) {
    return native;
  } else {
    static_assert(sizeof(Unit) == sizeof(char16_t), "wide paths are UTF-16 where they are used");
    return utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
  }
}

// A path as UTF-8 text. Where paths are bytes (Linux) the bytes come back as they are, possibly
// ill-formed; where they are UTF-16 (Windows) they are converted, unpaired surrogates replaced.
inline std::string path_to_utf8(const std::filesystem::path& path) {
  return native_path_to_utf8(path.native());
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
