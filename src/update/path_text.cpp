#include "update/path_text.h"

namespace tallowmere {

std::string quoted_path(const std::filesystem::path& path) {
  std::string text = "\"";
  for (const char c : path.string()) {
    if (c == '\\') text += '\\';
    text += c;
  }
  return text + "\"";
}

}  // namespace tallowmere
