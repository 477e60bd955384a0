#include <cstdlib>
#include <utility>

#include "base/utf8.h"
#include "platform/environment.h"

namespace tallowmere {

std::optional<std::string> environment_text(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> environment_path(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> user_profile_folder() {
  return environment_path("HOME");
}

Result<std::filesystem::path> temporary_folder() {
  // The C++ library's lookup order, without its check that the folder exists: that check drops the
  // folder's name from the error.
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (auto value = environment_path(name); value && !value->empty()) return std::move(*value);
  }
  return std::filesystem::path("/tmp");
}

}  // namespace tallowmere
