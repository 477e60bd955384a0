#pragma once

// The guard's two files in its folder (guard_folder_linux): the lock file whose holder is the running
// instance, and the socket it listens on. Who takes the guard, and how the running instance keeps both
// files where launches look for them while cleaners of /tmp and of the runtime folder remove files.

#include <sys/socket.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/unique_fd_linux.h"

namespace tallowmere {

// Which file a path names: a file made anew at the same path is another one.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The guard as the running instance holds it.
struct HeldGuard {
  UniqueFd lock;  // holds the lock of the file at the lock path
  UniqueFd listener;
  std::filesystem::path socket_path;
  FileIdentity socket_file;  // the file that binding `listener` made at socket_path
};

// What a launch found when it went for the guard.
struct Claim {
  // This launch holds the guard: it is the running instance.
  std::optional<HeldGuard> held;
  // Otherwise where the running instance listens, or will once it has started.
  std::filesystem::path running_socket;
};

// Takes the guard of `identifier` unless another instance has it: one that holds the lock, or one that
// still listens in one of the guard's places although its lock file has gone (a new file at that path
// is not the one it holds). Fails when the guard cannot be set up safely.
Result<Claim> claim_guard(std::string_view identifier);

// The user and process of the peer of a connected Unix socket, as they were when it connected.
std::optional<ucred> peer_credentials(int fd);

// Whether the peer of a connected Unix socket runs as this user.
bool peer_is_this_user(int fd);

// Whether an instance of this user listens at the socket: it takes connections, or its queue is full.
bool instance_listens(const std::filesystem::path& socket_path);

// Removes the socket file, when it is still the one `guard` made (a launch may have made another since).
void remove_socket_file(const HeldGuard& guard);

// Keeps the running instance's files where launches look for them: when the lock file, the socket file
// or their folder is removed or replaced, it puts them back (into the place a launch would take now,
// should the folder be gone for good). A lock file another process holds meanwhile is taken once it lets
// go. Works on the receiver's thread.
class GuardKeeper {
 public:
  // Fails when the system cannot watch the folder.
  static Result<GuardKeeper> watch(std::string identifier, const HeldGuard& guard);

  // Readable when something happened in the folder.
  int fd() const { return m_events.get(); }

  // Reads what happened and, when it concerns the guard, puts back what is missing (check).
  void keep(HeldGuard& guard, const std::function<void()>& before_new_listener);

  // Puts back what is missing. `before_new_listener` runs before a new listening socket replaces the
  // one in `guard`, so that senders queued there can still be taken.
  void check(HeldGuard& guard, const std::function<void()>& before_new_listener);

 private:
  GuardKeeper(std::string identifier, UniqueFd events);
  void watch_folder(const std::filesystem::path& folder);
  bool lock_in_place(HeldGuard& guard, const std::filesystem::path& folder);
  void socket_in_place(HeldGuard& guard, const std::filesystem::path& folder,
                       const std::function<void()>& before_new_listener);

  std::string m_identifier;
  UniqueFd m_events;  // inotify
  int m_watch = -1;
  // A lock file at the lock path that another process held when last tried: kept open, so that trying
  // it again makes no event of its own.
  UniqueFd m_contested;
};

}  // namespace tallowmere
