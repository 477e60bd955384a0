#include "shell/download_names.h"

#include <string>
#include <system_error>

#include "base/path_utf8.h"

namespace tallowmere {

namespace {

// The last part of the name on either platform's separators; "." and ".." name no file.
std::string plain_file_name(std::string_view suggested) {
  const auto separator = suggested.find_last_of("/\\");
  if (separator != std::string_view::npos) suggested.remove_prefix(separator + 1);
  if (suggested.empty() || suggested == "." || suggested == "..") return "download";
  return std::string(suggested);
}

bool names_an_entry(const std::filesystem::path& path) {
  std::error_code error;
  // A link counts, also one that leads nowhere.
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::filesystem::path unused_download_path(const std::filesystem::path& folder, std::string_view suggested) {
  const std::string name = plain_file_name(suggested);
  // The extension starts at the first dot after the name's first character: "report (1).tar.gz",
  // ".profile (1)".
  const auto dot = name.find('.', 1);
  const std::string stem = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  auto path = folder / path_from_utf8(name);
  for (unsigned copy = 1; names_an_entry(path); ++copy)
    path = folder / path_from_utf8(stem + " (" + std::to_string(copy) + ")" + extension);
  return path;
}

}  // namespace tallowmere
