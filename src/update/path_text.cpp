/*
 * Writes the path as UTF-8 in double quotes, doubling backslashes: C:\a gives "C:\\a".
 */
#include "update/path_text.h"

#include "base/path_utf8.h"

namespace tallowmere {

std::string quoted_path(const std::filesystem::path& path) {
  std::string text = "\"";
  for (const char c : path_to_utf8(path)) {
    if (c == '\\') text += '\\';
    text += c;
  }
  return text + "\"";
}

}  // namespace tallowmere
