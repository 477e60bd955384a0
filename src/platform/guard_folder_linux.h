#pragma once

#include <sys/un.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

struct GuardFolder {
  std::filesystem::path path;
  // Where a launch went while `path` could not be had: an instance that listens there is the running one.
  std::optional<std::filesystem::path> fallback;
};

// The folder where the single-instance guard of `identifier` keeps its lock file and socket: private
// to this user, and holding no entry of those names that is not the user's own. The user's runtime
// folder, else a folder of the user's own under /tmp, else one in the user's cache folder. Fails when
// none of them can be had.
Result<GuardFolder> guard_folder(std::string_view identifier);

}  // namespace tallowmere
