#include <cstdlib>
#include <system_error>

#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/os_error.h"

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
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);
  if (error) return Error{os_error_text(error.value())};
  return folder;
}

}  // namespace tallowmere
