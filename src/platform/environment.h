#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tallowmere {

// An environment variable as text: none when it is not set or its value is not valid Unicode.
std::optional<std::string> environment_text(std::string_view name);

// An environment variable as a path, whatever its characters: none when it is not set.
std::optional<std::filesystem::path> environment_path(std::string_view name);

// The user profile folder as the environment gives it (USERPROFILE on Windows, HOME elsewhere): none
// only when the variable is not set; an empty value is an empty path.
std::optional<std::filesystem::path> user_profile_folder();

// The folder the system names for temporary files; the error is the system's text. The folder is not
// checked: making something in a missing one fails there, with its path.
Result<std::filesystem::path> temporary_folder();

}  // namespace tallowmere
