#pragma once

#include <filesystem>
#include <string>

namespace tallowmere {

// A path for an error text: in double quotes, every backslash doubled.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace tallowmere
