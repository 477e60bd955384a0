// The guard on Linux: a lock file held with flock decides which instance is first, and a Unix stream
// socket next to it carries the hand-over, both in the user's private runtime folder.
//
// A hand-over on the socket is framed as: kind (u64, little-endian), data length (u32,
// little-endian), data. The receiver answers one byte, 1, for every complete message it accepts,
// whatever its kind.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/utf8.h"
#include "platform/os_error.h"

namespace tallowmere {
namespace {

using Clock = std::chrono::steady_clock;

// How long the receiver waits for one sender's complete message, so a peer that connects and stays
// silent holds up later hand-overs only briefly.
constexpr std::chrono::milliseconds RECEIVE_TIMEOUT{3'000};
constexpr std::size_t FRAME_HEADER_SIZE = 12;
constexpr char ANSWER = 1;

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  void reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

// A folder only this user can enter: ours, a folder, and no access for group or others.
Status check_private_folder(const std::filesystem::path& folder, const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return Error{folder.native() + " is not a folder"};
  if (info.st_uid != ::geteuid()) return Error{folder.native() + " belongs to another user"};
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return Error{folder.native() + " is open to other users"};
  }
  return success();
}

// $XDG_RUNTIME_DIR when set to an absolute path, else a folder of our own under /tmp made on demand.
// Either must be private to this user: a folder others can enter would let them take the guard's
// names or read the hand-over.
Result<std::filesystem::path> runtime_folder() {
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir != nullptr && runtime_dir[0] == '/') {
    std::filesystem::path folder(runtime_dir);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
      return Error{folder.native() + ": " + last_os_error_text()};
    }
    if (auto checked = check_private_folder(folder, info); !checked) {
      return Error{checked.error()};
    }
    return folder;
  }

  std::filesystem::path folder("/tmp/tallowmere-" + std::to_string(::geteuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{folder.native() + ": " + last_os_error_text()};
  }
  // lstat: a link planted in /tmp by someone else must not lead us elsewhere.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    return Error{folder.native() + ": " + last_os_error_text()};
  }
  if (auto checked = check_private_folder(folder, info); !checked) {
    return Error{checked.error()};
  }
  return folder;
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& native = path.native();
  if (native.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, native.c_str(), native.size() + 1);
  return address;
}

bool peer_is_this_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof credentials && credentials.uid == ::geteuid();
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is ready for `events`, the deadline passes or `stop_fd` (when given) is readable.
bool wait_ready(int fd, short events, Clock::time_point deadline, int stop_fd = -1) {
  while (true) {
    std::array<pollfd, 2> fds{{{fd, events, 0}, {stop_fd, POLLIN, 0}}};
    const int ready = ::poll(fds.data(), stop_fd >= 0 ? 2 : 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (stop_fd >= 0 && fds[1].revents != 0) return false;
    return true;
  }
}

// Reads exactly `size` bytes from a non-blocking socket before the deadline; false on end of
// stream, error, time-out or stop.
bool read_exactly(int fd, char* buffer, std::size_t size, Clock::time_point deadline, int stop_fd) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t count = ::recv(fd, buffer + done, size - done, 0);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
    } else if (count == 0) {
      return false;
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return false;
    } else if (!wait_ready(fd, POLLIN, deadline, stop_fd)) {
      return false;
    }
  }
  return true;
}

Status write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t count = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (count >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return Error{last_os_error_text()};
    } else if (!wait_ready(fd, POLLOUT, deadline)) {
      return Error{"the running instance did not take the hand-over in time"};
    }
  }
  return success();
}

std::string frame(std::uint64_t kind, std::string_view data) {
  std::string bytes;
  bytes.reserve(FRAME_HEADER_SIZE + data.size());
  for (int shift = 0; shift < 64; shift += 8)
    bytes.push_back(static_cast<char>((kind >> shift) & 0xFF));
  const auto length = static_cast<std::uint32_t>(data.size());
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
  bytes.append(data);
  return bytes;
}

template <class Unsigned>
Unsigned read_little_endian(const char* bytes) {
  Unsigned value = 0;
  for (std::size_t index = 0; index < sizeof(Unsigned); ++index) {
    value |= static_cast<Unsigned>(static_cast<unsigned char>(bytes[index])) << (8 * index);
  }
  return value;
}

}  // namespace

struct SingleInstance::State {
  InstanceRole role = InstanceRole::secondary;
  std::filesystem::path socket_path;
  // Declared first so it is released last, after the socket file is gone.
  UniqueFd lock;
  UniqueFd listener;
  UniqueFd notify;  // eventfd: hand-overs are waiting
  UniqueFd stop;    // eventfd: the receiver must end

  std::mutex mutex;
  std::condition_variable dispatched;
  std::deque<std::pair<std::uint64_t, LaunchHandOver>> waiting;
  std::uint64_t last_queued = 0;
  std::uint64_t last_dispatched = 0;
  bool stopping = false;

  std::thread receiver;

  ~State() {
    if (!receiver.joinable()) return;
    {
      std::lock_guard guard(mutex);
      stopping = true;
    }
    dispatched.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop.get(), &one, sizeof one);
    receiver.join();
    listener.reset();
    ::unlink(socket_path.c_str());
  }

  void receive() {
    while (true) {
      std::array<pollfd, 2> fds{{{listener.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}}};
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
      if (fds[1].revents != 0) return;
      UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (connection) {
        serve(connection.get());
      } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The pending connection stays; wait a little instead of spinning on it.
        std::this_thread::sleep_for(HAND_OVER_ATTEMPT_PAUSE);
      }
    }
  }

  // Reads one message, has it dispatched and answers it. Anything wrong drops the connection
  // unanswered: a peer of another user, a short or oversized message, a silent peer.
  void serve(int connection) {
    if (!peer_is_this_user(connection)) return;
    const auto deadline = Clock::now() + RECEIVE_TIMEOUT;
    std::array<char, FRAME_HEADER_SIZE> header{};
    if (!read_exactly(connection, header.data(), header.size(), deadline, stop.get())) return;
    const auto kind = read_little_endian<std::uint64_t>(header.data());
    const auto length = read_little_endian<std::uint32_t>(header.data() + 8);
    if (length > HAND_OVER_MAX_DATA) return;
    std::string data(length, '\0');
    if (!read_exactly(connection, data.data(), data.size(), deadline, stop.get())) return;

    if (auto hand_over = decode_hand_over(kind, data)) {
      std::unique_lock guard(mutex);
      const std::uint64_t id = ++last_queued;
      waiting.emplace_back(id, std::move(*hand_over));
      guard.unlock();
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(notify.get(), &one, sizeof one);
      // The sender waits for its callback to have run, but no longer than it waits itself; a
      // message still queued then is dispatched all the same.
      guard.lock();
      dispatched.wait_for(guard, HAND_OVER_TIMEOUT, [&] { return stopping || last_dispatched >= id; });
    }
    [[maybe_unused]] const ssize_t answered = ::send(connection, &ANSWER, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
};

LaunchHandOver current_launch_hand_over(const std::vector<std::string>& arguments) {
  LaunchHandOver launch;
  std::error_code error;
  const auto working_folder = std::filesystem::current_path(error);
  if (!error) launch.working_folder = replace_invalid_utf8(working_folder.native());
  launch.arguments.reserve(arguments.size());
  for (const auto& argument : arguments)
    launch.arguments.push_back(replace_invalid_utf8(argument));
  return launch;
}

Result<SingleInstance> SingleInstance::acquire(std::string_view identifier) {
  auto folder = runtime_folder();
  if (!folder) return Error{"no private runtime folder: " + folder.error()};

  auto state = std::make_unique<State>();
  const std::string name(identifier);
  const std::filesystem::path lock_path = *folder / (name + "-sim");
  state->socket_path = *folder / (name + "-siw");
  const auto address = socket_address(state->socket_path);
  if (!address) return Error{state->socket_path.native() + ": path too long for a socket"};

  state->lock = UniqueFd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!state->lock) return Error{lock_path.native() + ": " + last_os_error_text()};
  while (::flock(state->lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      state->lock.reset();
      state->role = InstanceRole::secondary;
      return SingleInstance(std::move(state));
    }
    return Error{lock_path.native() + ": " + last_os_error_text()};
  }

  // We hold the lock, so any socket file left here belongs to an instance that has ended.
  state->role = InstanceRole::primary;
  if (::unlink(state->socket_path.c_str()) != 0 && errno != ENOENT) {
    return Error{state->socket_path.native() + ": " + last_os_error_text()};
  }
  state->listener = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!state->listener ||
      ::bind(state->listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(state->listener.get(), SOMAXCONN) != 0) {
    return Error{state->socket_path.native() + ": " + last_os_error_text()};
  }
  state->notify = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  state->stop = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->notify || !state->stop) {
    const std::string failure = last_os_error_text();
    ::unlink(state->socket_path.c_str());
    return Error{"eventfd: " + failure};
  }
  try {
    state->receiver = std::thread([raw = state.get()] { raw->receive(); });
  } catch (const std::system_error& failure) {
    ::unlink(state->socket_path.c_str());
    return Error{std::string("the hand-over receiver could not start: ") + failure.what()};
  }
  return SingleInstance(std::move(state));
}

SingleInstance::SingleInstance(std::unique_ptr<State> state) : m_state(std::move(state)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

InstanceRole SingleInstance::role() const {
  return m_state->role;
}

int SingleInstance::notify_fd() const {
  return m_state->notify ? m_state->notify.get() : -1;
}

void SingleInstance::dispatch_pending(const HandOverCallback& callback) {
  if (m_state->role != InstanceRole::primary) return;
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t drained = ::read(m_state->notify.get(), &count, sizeof count);

  std::deque<std::pair<std::uint64_t, LaunchHandOver>> taken;
  {
    std::lock_guard guard(m_state->mutex);
    taken.swap(m_state->waiting);
  }
  if (taken.empty()) return;
  for (const auto& [id, hand_over] : taken) {
    if (callback) callback(hand_over);
  }
  {
    std::lock_guard guard(m_state->mutex);
    m_state->last_dispatched = taken.back().first;
  }
  m_state->dispatched.notify_all();
}

Status SingleInstance::hand_over(const LaunchHandOver& launch) const {
  const auto address = socket_address(m_state->socket_path);
  if (!address) return Error{m_state->socket_path.native() + ": path too long for a socket"};

  // The running instance may still be starting (lock taken, socket not yet bound) or ending.
  UniqueFd connection;
  for (int attempt = 1; attempt <= HAND_OVER_ATTEMPTS; ++attempt) {
    UniqueFd candidate(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (candidate &&
        ::connect(candidate.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      connection = std::move(candidate);
      break;
    }
    if (attempt < HAND_OVER_ATTEMPTS) std::this_thread::sleep_for(HAND_OVER_ATTEMPT_PAUSE);
  }
  if (!connection) return Error{"no running instance took the hand-over"};
  if (!peer_is_this_user(connection.get())) {
    return Error{"the hand-over socket belongs to another user"};
  }

  const auto deadline = Clock::now() + HAND_OVER_TIMEOUT;
  if (auto sent = write_all(connection.get(), frame(HAND_OVER_KIND, encode_hand_over(launch)), deadline);
      !sent) {
    return sent;
  }
  char answer = 0;
  if (!read_exactly(connection.get(), &answer, 1, deadline, -1)) {
    return Error{"the running instance did not answer the hand-over"};
  }
  return success();
}

}  // namespace tallowmere
