#pragma once

#include <sys/un.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tallowmere {

// The address of a Unix socket at `path`; none when the path is too long for one.
std::optional<sockaddr_un> socket_address(const std::filesystem::path& path);

// The guard's lock file and socket in its folder.
std::filesystem::path lock_file_path(const std::filesystem::path& folder, std::string_view identifier);
std::filesystem::path socket_file_path(const std::filesystem::path& folder, std::string_view identifier);

// The name of the guard's folder in the user's cache folder. It is named for the machine too, so that
// instances on machines that share a home folder do not meet there; a digest of the host name keeps it
// short, whatever the host name's length, and free of "/".
std::string cache_guard_folder_name();

// Where the single-instance guard of `identifier` may be: folders private to this user, holding no entry
// of the guard's names that is not the user's own.
struct GuardPlaces {
  // Where this launch keeps the lock file and the socket: the user's runtime folder (the one the
  // environment names, else the standard one), else a folder of the user's own under /tmp, else one in
  // the user's cache folder.
  std::filesystem::path home;
  // Folders later in that order that are there already: a running instance may listen in one of them,
  // started while `home` could not be had or with another environment. None for a runtime folder the
  // environment names other than the standard one: that is a world of its own.
  std::vector<std::filesystem::path> elsewhere;
};

// Fails when no place can be had.
Result<GuardPlaces> guard_places(std::string_view identifier);

}  // namespace tallowmere
