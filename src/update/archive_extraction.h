#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.h"

namespace tallowmere {

// Extracts a ZIP archive held in memory into an existing, empty folder. Only plain files and folders
// are written, and a folder entry for the folder itself ("./") is skipped; an entry with an absolute path,
// a ".." step, or of another type (a link) makes the whole extraction fail before that entry is written,
// so nothing lands outside the folder.
Status extract_zip_archive(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder);

}  // namespace tallowmere
