#pragma once

#include <filesystem>
#include <string_view>

namespace tallowmere {

// Where a download suggested as `suggested` is saved in `folder`, naming nothing that is there yet: the
// suggestion reduced to a plain file name ("download" when nothing is left of it), else that name with
// " (1)", " (2)" and so on before its extension.
std::filesystem::path unused_download_path(const std::filesystem::path& folder, std::string_view suggested);

}  // namespace tallowmere
