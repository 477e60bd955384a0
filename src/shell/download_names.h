#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tallowmere {

// What the download folder and the engine allow of a saved file's name.
struct DownloadNameRules {
  std::size_t longest_name;         // bytes in one name, as the folder's file system counts them
  std::string_view partial_suffix;  // the engine writes to the name followed by this until it is done
};

// Where a download suggested as `suggested` is saved in `folder`: the suggestion reduced to a plain file
// name ("download" when nothing is left of it), else that name with " (1)", " (2)" and so on before its
// extension; the first of these for which neither the name nor its partial file names anything in the
// folder. A name too long for the file system is cut short, keeping its extension. An error when the
// folder cannot be searched (the system's text) or no name fits in it.
Result<std::filesystem::path> unused_download_path(const std::filesystem::path& folder,
                                                   std::string_view suggested,
                                                   const DownloadNameRules& rules);

}  // namespace tallowmere
