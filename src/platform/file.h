#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/result.h"

namespace tallowmere {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

enum class WriteMode {
  create_new,  // fails when anything exists at the path already
  replace,     // makes the file or empties an existing one
};

// Opens a file for writing bytes; the error is the system's text.
Result<UniqueFile> open_for_writing(const std::filesystem::path& path, WriteMode mode);

// Closes the file, and gives the system's text when what was written could not be flushed.
Status close_file(UniqueFile file);

}  // namespace tallowmere
