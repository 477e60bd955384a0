// Where the guard lives on Linux. No other user may be able to put anything there: a lock file of
// theirs, held, would make every launch a second one, and a socket of theirs would take the hand-over.
#include "platform/guard_folder_linux.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/unique_fd_linux.h"

namespace tallowmere {
namespace {

// Ours, a folder, and no access for group or others.
Status check_private_folder(const std::filesystem::path& folder, const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return Error{folder.native() + " is not a folder"};
  if (info.st_uid != ::geteuid()) return Error{folder.native() + " belongs to another user"};
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return Error{folder.native() + " is open to other users"};
  return success();
}

// The guard's names in the folder, where they exist, are ours, and the lock is a plain file: a folder
// that was open to others may still hold what they put there.
Status check_guard_entries(const std::filesystem::path& folder, std::string_view identifier) {
  const std::filesystem::path lock = lock_file_path(folder, identifier);
  const std::filesystem::path socket = socket_file_path(folder, identifier);
  for (const auto& entry : {lock, socket}) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      return Error{entry.native() + ": " + last_os_error_text()};
    }
    if (info.st_uid != ::geteuid()) return Error{entry.native() + " belongs to another user"};
    if (entry == lock && !S_ISREG(info.st_mode)) return Error{entry.native() + " is not a file"};
  }
  return success();
}

// A private folder that can hold the guard's names.
Status check_guard_folder(const std::filesystem::path& folder, const struct stat& info,
                          std::string_view identifier) {
  if (auto checked = check_private_folder(folder, info); !checked) return checked;
  const auto socket = socket_file_path(folder, identifier);
  if (!socket_address(socket)) return Error{socket.native() + ": path too long for a socket"};
  return check_guard_entries(folder, identifier);
}

// A folder that is there already and fit for the guard; never made or changed. A link is followed only
// where `follow` says so.
Result<std::filesystem::path> existing_guard_folder(const std::filesystem::path& folder,
                                                    std::string_view identifier, bool follow) {
  struct stat info {};
  if ((follow ? ::stat(folder.c_str(), &info) : ::lstat(folder.c_str(), &info)) != 0)
    return Error{folder.native() + ": " + last_os_error_text()};
  if (auto checked = check_guard_folder(folder, info, identifier); !checked) return Error{checked.error()};
  return folder;
}

// The runtime folder the environment names; the session may have made it a link.
Result<std::filesystem::path> runtime_folder(std::string_view identifier) {
  auto folder = environment_path("XDG_RUNTIME_DIR");
  if (!folder || !folder->is_absolute()) return Error{"XDG_RUNTIME_DIR is not an absolute path"};
  return existing_guard_folder(*folder, identifier, true);
}

// Where the system makes each user's runtime folder for their sessions.
std::filesystem::path standard_runtime_folder() {
  return "/run/user/" + std::to_string(::geteuid());
}

bool same_folder(const std::filesystem::path& one, const std::filesystem::path& other) {
  struct stat first {};
  struct stat second {};
  return ::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A folder of the user's own, made on demand. One of another mode than 0700 is set to it first, which
// closes it to others. A link is never followed: someone else may have put it there.
Result<std::filesystem::path> own_folder(const std::filesystem::path& folder, std::string_view identifier) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{folder.native() + ": " + last_os_error_text()};
  }
  UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened) {
    const std::string reason = last_os_error_text();
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      return Error{folder.native() + " is a symbolic link"};
    }
    return Error{folder.native() + ": " + reason};
  }
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return Error{folder.native() + ": " + last_os_error_text()};
  if (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) != 0700) {
    if (::fchmod(opened.get(), 0700) != 0 || ::fstat(opened.get(), &info) != 0) {
      return Error{folder.native() + ": " + last_os_error_text()};
    }
  }
  if (auto checked = check_guard_folder(folder, info, identifier); !checked) return Error{checked.error()};
  return folder;
}

std::filesystem::path temporary_guard_folder() {
  return "/tmp/tallowmere-" + std::to_string(::geteuid());
}

// HOME when it is an absolute path, else the home folder the password database gives the user (HOME is
// not set under some su, sudo and cron set-ups).
Result<std::filesystem::path> home_folder() {
  if (auto home = user_profile_folder(); home && home->is_absolute()) return *home;
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16 * 1024);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  while ((error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return Error{"HOME is not an absolute path, and the password database gives no home folder" +
                 (error != 0 ? ": " + os_error_text(error) : std::string())};
  }
  return std::filesystem::path(found->pw_dir);
}

// XDG_CACHE_HOME when it is an absolute path, else .cache in the home folder.
Result<std::filesystem::path> cache_folder() {
  if (auto cache = environment_path("XDG_CACHE_HOME"); cache && cache->is_absolute()) return *cache;
  auto home = home_folder();
  if (!home) return home;
  return *home / ".cache";
}

// 64-bit FNV-1a, as 16 hexadecimal digits.
std::string short_digest(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char byte : text) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

Result<std::filesystem::path> cache_guard_folder() {
  auto cache = cache_folder();
  if (!cache) return cache;
  return *cache / cache_guard_folder_name();
}

Result<std::filesystem::path> own_cache_guard_folder(std::string_view identifier) {
  auto cache = cache_folder();
  if (!cache) return cache;
  // The cache folder itself may not exist yet.
  if (::mkdir(cache->c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{cache->native() + ": " + last_os_error_text()};
  }
  auto folder = cache_guard_folder();
  if (!folder) return folder;
  return own_folder(*folder, identifier);
}

}  // namespace

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& native = path.native();
  if (native.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, native.c_str(), native.size() + 1);
  return address;
}

std::string cache_guard_folder_name() {
  utsname system{};
  // uname fails only for a bad address.
  if (::uname(&system) != 0) system.nodename[0] = '\0';
  return "tallowmere-" + short_digest(system.nodename);
}

std::filesystem::path lock_file_path(const std::filesystem::path& folder, std::string_view identifier) {
  return folder / (std::string(identifier) + "-sim");
}

std::filesystem::path socket_file_path(const std::filesystem::path& folder, std::string_view identifier) {
  return folder / (std::string(identifier) + "-siw");
}

Result<GuardPlaces> guard_places(std::string_view identifier) {
  // A runtime folder the environment names, other than the user's standard one, is a world of its own:
  // only launches with the same one meet there (tests give each run one).
  auto runtime = runtime_folder(identifier);
  if (runtime && !same_folder(*runtime, standard_runtime_folder()))
    return GuardPlaces{std::move(*runtime), {}};

  // Otherwise, in this order: the user's standard runtime folder, which the desktop session names (a
  // launch without XDG_RUNTIME_DIR, under `env -i`, cron or some su and sudo set-ups, still meets the
  // session's launches there); a folder of the user's own under /tmp, made on demand; one in the cache
  // folder (another user can make the one under /tmp unusable: a folder or link of theirs in its place).
  std::vector<std::function<Result<std::filesystem::path>(bool make)>> places;
  places.push_back([&](bool) {
    return runtime ? runtime : existing_guard_folder(standard_runtime_folder(), identifier, false);
  });
  places.push_back([&](bool make) {
    return make ? own_folder(temporary_guard_folder(), identifier)
                : existing_guard_folder(temporary_guard_folder(), identifier, false);
  });
  places.push_back([&](bool make) -> Result<std::filesystem::path> {
    if (make) return own_cache_guard_folder(identifier);
    auto folder = cache_guard_folder();
    if (!folder) return folder;
    return existing_guard_folder(*folder, identifier, false);
  });

  std::string reasons = runtime ? "" : runtime.error();
  for (std::size_t index = 0; index < places.size(); ++index) {
    auto home = places[index](true);
    if (!home) {
      reasons += (reasons.empty() ? "" : "; ") + home.error();
      continue;
    }
    // A launch that came while an earlier place could not be had, or before the session's runtime folder
    // was made, may run in one of the later ones: those that are there are looked at, never made.
    GuardPlaces found{std::move(*home), {}};
    for (++index; index < places.size(); ++index) {
      if (auto other = places[index](false)) found.elsewhere.push_back(std::move(*other));
    }
    return found;
  }
  return Error{reasons};
}

}  // namespace tallowmere
