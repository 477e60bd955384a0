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

// The name's stem, cut at a character's start so that it takes at most `room` bytes.
std::string_view cut_stem(std::string_view stem, std::size_t room) {
  if (stem.size() <= room) return stem;
  while (room > 0 && (static_cast<unsigned char>(stem[room]) & 0xC0) == 0x80)
    --room;
  return stem.substr(0, room);
}

// stem + number + extension in at most `room` bytes, cut from the stem's end. An extension that leaves
// no room for the stem keeps only its last part, and one whose last part is too long counts as stem.
std::string fitted_name(std::string_view stem, std::string_view number, std::string_view extension,
                        std::size_t room) {
  if (stem.size() + number.size() + extension.size() <= room)
    return std::string(stem) + std::string(number) + std::string(extension);
  std::string whole_stem(stem);
  if (number.size() + extension.size() >= room) {
    const auto last_dot = extension.rfind('.');
    whole_stem += extension.substr(0, last_dot);
    extension.remove_prefix(last_dot);
    if (number.size() + extension.size() >= room) {
      whole_stem += extension;
      extension = {};
    }
  }
  return std::string(cut_stem(whole_stem, room - number.size() - extension.size())) + std::string(number) +
         std::string(extension);
}

// Whether anything, also a link that leads nowhere, has this name.
Result<bool> names_an_entry(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (error) return Error{error.message()};
  return true;
}

// Whether neither the file nor the partial file the engine writes first names anything in the folder.
Result<bool> name_is_free(const std::filesystem::path& folder, const std::string& name,
                          std::string_view partial_suffix) {
  for (const auto& taken : {name, name + std::string(partial_suffix)}) {
    const auto found = names_an_entry(folder / path_from_utf8(taken));
    if (!found) return Error{found.error()};
    if (*found) return false;
  }
  return true;
}

}  // namespace

Result<std::filesystem::path> unused_download_path(const std::filesystem::path& folder,
                                                   std::string_view suggested,
                                                   const DownloadNameRules& rules) {
  const std::string name = plain_file_name(suggested);
  // The extension starts at the first dot after the name's first character: "report (1).tar.gz",
  // ".profile (1)".
  const auto dot = name.find('.', 1);
  const std::string_view stem = std::string_view(name).substr(0, dot);
  const std::string_view extension = dot == std::string::npos ? "" : std::string_view(name).substr(dot);
  // The partial file's name must fit as well.
  const std::size_t room =
      rules.longest_name > rules.partial_suffix.size() ? rules.longest_name - rules.partial_suffix.size() : 0;
  for (unsigned copy = 0;; ++copy) {
    const std::string number = copy == 0 ? "" : " (" + std::to_string(copy) + ")";
    if (number.size() >= room) return Error{"no name fits the folder"};
    const std::string candidate = fitted_name(stem, number, extension, room);
    const auto free = name_is_free(folder, candidate, rules.partial_suffix);
    if (!free) return Error{free.error()};
    if (*free) return folder / path_from_utf8(candidate);
  }
}

}  // namespace tallowmere
