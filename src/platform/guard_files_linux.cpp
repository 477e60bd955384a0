#include "platform/guard_files_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/guard_folder_linux.h"
#include "platform/os_error.h"

namespace tallowmere {
namespace {

// The sticky bit keeps the cleaners of the runtime folder (as the XDG Base Directory rules allow them)
// and systemd-tmpfiles' cleaning of /tmp away from a file.
constexpr mode_t LOCK_FILE_MODE = S_ISVTX | S_IRUSR | S_IWUSR;
constexpr mode_t SOCKET_FILE_MODE = S_ISVTX | S_IRUSR | S_IWUSR;

// What happens in the folder that may concern the guard's files. A launch opens the lock file for
// writing, so its closing it is seen: it may have held the lock.
constexpr std::uint32_t WATCHED =
    IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::optional<FileIdentity> identity_at(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<FileIdentity> identity_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

// The lock file at `path`, made when missing. A link is never followed, and a file of another user's
// or of another kind is refused.
Result<UniqueFd> open_lock_file(const std::filesystem::path& path) {
  UniqueFd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return Error{path.native() + ": " + last_os_error_text()};
  struct stat info {};
  if (::fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return Error{path.native() + " is not a file of this user's"};
  }
  return lock;
}

// Whether this process now holds the lock; false when another process does.
Result<bool> try_lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return Error{"flock: " + last_os_error_text()};
  }
  return true;
}

struct Listening {
  UniqueFd listener;
  FileIdentity file;
};

// A listening socket at `path`, in place of whatever file is there: the caller holds the lock, so none
// is a running instance's. Senders that connect before anyone takes them wait in its queue.
Result<Listening> listen_at(const std::filesystem::path& path) {
  const auto address = socket_address(path);
  if (!address) return Error{path.native() + ": path too long for a socket"};
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return Error{path.native() + ": " + last_os_error_text()};
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener ||
      ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0) {
    return Error{path.native() + ": " + last_os_error_text()};
  }
  ::chmod(path.c_str(), SOCKET_FILE_MODE);
  const auto file = identity_at(path);
  if (!file) return Error{path.native() + ": " + last_os_error_text()};
  return Listening{std::move(listener), *file};
}

}  // namespace

std::optional<ucred> peer_credentials(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
    return std::nullopt;
  return credentials;
}

bool peer_is_this_user(int fd) {
  const auto peer = peer_credentials(fd);
  return peer && peer->uid == ::geteuid();
}

bool instance_listens(const std::filesystem::path& socket_path) {
  const auto address = socket_address(socket_path);
  if (!address) return false;
  const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe) return false;
  while (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    if (errno == EINTR) continue;
    // A full queue is a busy instance's.
    return errno == EAGAIN;
  }
  return peer_is_this_user(probe.get());
}

Result<Claim> claim_guard(std::string_view identifier) {
  auto places = guard_places(identifier);
  if (!places) return Error{"no private folder for the single-instance guard: " + places.error()};
  const auto home_socket = socket_file_path(places->home, identifier);
  auto lock = open_lock_file(lock_file_path(places->home, identifier));
  if (!lock) return Error{lock.error()};
  const auto locked = try_lock(lock->get());
  if (!locked) return Error{locked.error()};
  if (!*locked) return Claim{std::nullopt, home_socket};

  // The lock alone does not tell: the running instance's lock file may have been removed, and this is a
  // new one. An instance that listens here, or in a place a launch with another environment took, is the
  // running one.
  std::vector<std::filesystem::path> sockets{home_socket};
  for (const auto& folder : places->elsewhere)
    sockets.push_back(socket_file_path(folder, identifier));
  for (const auto& socket : sockets) {
    if (instance_listens(socket)) return Claim{std::nullopt, socket};
  }

  ::fchmod(lock->get(), LOCK_FILE_MODE);
  auto listening = listen_at(home_socket);
  if (!listening) return Error{listening.error()};
  return Claim{HeldGuard{std::move(*lock), std::move(listening->listener), home_socket, listening->file}, {}};
}

void remove_socket_file(const HeldGuard& guard) {
  if (identity_at(guard.socket_path) == guard.socket_file) ::unlink(guard.socket_path.c_str());
}

GuardKeeper::GuardKeeper(std::string identifier, UniqueFd events)
    : m_identifier(std::move(identifier)), m_events(std::move(events)) {}

Result<GuardKeeper> GuardKeeper::watch(std::string identifier, const HeldGuard& guard) {
  UniqueFd events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!events) return Error{"inotify: " + last_os_error_text()};
  GuardKeeper keeper(std::move(identifier), std::move(events));
  keeper.watch_folder(guard.socket_path.parent_path());
  if (keeper.m_watch < 0)
    return Error{guard.socket_path.parent_path().native() + ": " + last_os_error_text()};
  return keeper;
}

void GuardKeeper::watch_folder(const std::filesystem::path& folder) {
  // The same folder gives the same watch; a folder made anew at the path, a new one.
  const int watch = ::inotify_add_watch(m_events.get(), folder.c_str(), WATCHED);
  if (watch < 0 || watch == m_watch) return;
  if (m_watch >= 0) ::inotify_rm_watch(m_events.get(), m_watch);
  m_watch = watch;
}

void GuardKeeper::keep(HeldGuard& guard, const std::function<void()>& before_new_listener) {
  const std::string lock_name = lock_file_path({}, m_identifier).filename();
  const std::string socket_name = socket_file_path({}, m_identifier).filename();
  bool concerned = false;
  alignas(inotify_event) char buffer[4096];
  ssize_t count = 0;
  while ((count = ::read(m_events.get(), buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
    for (ssize_t at = 0; at < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // The folder itself has gone, moved or been unmounted, or events were lost.
      if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW)) != 0) {
        concerned = true;
        continue;
      }
      const std::string_view name = event->len > 0 ? event->name : "";
      if (name == lock_name || name == socket_name) concerned = true;
    }
  }
  if (concerned) check(guard, before_new_listener);
}

void GuardKeeper::check(HeldGuard& guard, const std::function<void()>& before_new_listener) {
  // The folder stays while it is there; once it has gone, the guard goes where a launch would take it
  // now: the same folder made anew, where the guard makes its own, or the next place (a runtime folder
  // is the session's to make).
  std::filesystem::path folder = guard.socket_path.parent_path();
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    auto places = guard_places(m_identifier);
    if (!places) return;
    folder = std::move(places->home);
  }
  watch_folder(folder);
  if (lock_in_place(guard, folder)) socket_in_place(guard, folder, before_new_listener);
}

bool GuardKeeper::lock_in_place(HeldGuard& guard, const std::filesystem::path& folder) {
  const auto path = lock_file_path(folder, m_identifier);
  const auto at_path = identity_at(path);
  if (at_path && at_path == identity_of(guard.lock.get())) {
    m_contested.reset();
    return true;
  }
  // The lock the instance holds is on a file that is no longer there: only a file at the path, locked,
  // keeps launches out. A launch that made one first holds it only while it looks for this instance.
  if (!m_contested || !at_path || identity_of(m_contested.get()) != at_path) {
    auto opened = open_lock_file(path);
    if (!opened) return false;
    m_contested = std::move(*opened);
  }
  const auto locked = try_lock(m_contested.get());
  if (!locked || !*locked) return false;
  ::fchmod(m_contested.get(), LOCK_FILE_MODE);
  guard.lock = std::move(m_contested);
  return true;
}

void GuardKeeper::socket_in_place(HeldGuard& guard, const std::filesystem::path& folder,
                                  const std::function<void()>& before_new_listener) {
  const auto path = socket_file_path(folder, m_identifier);
  if (path == guard.socket_path && identity_at(path) == guard.socket_file) return;
  before_new_listener();
  if (path != guard.socket_path) remove_socket_file(guard);
  auto listening = listen_at(path);
  if (!listening) return;  // tried again at the next event
  guard.listener = std::move(listening->listener);
  guard.socket_path = path;
  guard.socket_file = listening->file;
}

}  // namespace tallowmere
