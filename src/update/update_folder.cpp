/*
 * Creates a fresh, owner-only folder under a parent, with a name ending in a random six-character
 * suffix from a 62-character alphabet. It draws new suffixes until a creation attempt succeeds and
 * reports any other filesystem failure with the path.
 */
#include "update/update_folder.h"

#include <random>
#include <string_view>
#include <system_error>

#include "platform/os_error.h"
#include "update/path_text.h"

namespace tallowmere {

Result<std::filesystem::path> make_update_folder(const std::filesystem::path& parent,
                                                 const std::string& app_name, const std::string& version) {
  static constexpr std::string_view CHARACTERS =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  // One random_device seed starts the generator, and every loop turn keeps drawing from it, so a
  // retry gets a new suffix.
  std::mt19937_64 random(seed());
  std::uniform_int_distribution<std::size_t> pick(0, CHARACTERS.size() - 1);
  while (true) {
    std::string name = app_name + "-" + version + "-updater-";
    for (int i = 0; i < 6; ++i)
      name += CHARACTERS[pick(random)];
    const std::filesystem::path folder = parent / name;
    std::error_code error;
    // create_directory is one mkdir: it tells a name that was free from one that was taken.
    if (std::filesystem::create_directory(folder, error)) {
      // The replace option sets exactly owner read, write and execute, clearing group and other
      // bits whatever the creation mode gave.
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, error);
      if (error) return Error{os_error_text(error.value()) + " at path " + quoted_path(folder)};
      return folder;
    }
    // Taken, by a folder or anything else: draw again.
    if (!error || error == std::errc::file_exists) continue;
    return Error{os_error_text(error.value()) + " at path " + quoted_path(folder)};
  }
}

}  // namespace tallowmere
