// The guard on Linux: a lock file held with flock decides which instance is first, and a Unix stream
// socket next to it carries the hand-over, both in a folder private to the user.
//
// A hand-over on the socket is framed as: kind (u64, little-endian), data length (u32,
// little-endian), data. The receiver answers one byte, 1, for every complete message it accepts,
// whatever its kind.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/single_instance.h"
#include "platform/single_instance_shared.h"
#include "platform/unique_fd_linux.h"

namespace tallowmere {
namespace {

using Clock = std::chrono::steady_clock;

// How long the receiver waits for one sender's complete message. Senders are served side by side, so
// a silent or slow one holds up nobody else.
constexpr std::chrono::milliseconds RECEIVE_TIMEOUT{3'000};
// Senders served at once; more wait in the listening queue.
constexpr std::size_t MAX_CONNECTIONS = 64;
constexpr std::size_t FRAME_HEADER_SIZE = 12;
constexpr char ANSWER = 1;

// Ours, a folder, and no access for group or others.
Status check_private_folder(const std::filesystem::path& folder, const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return Error{folder.native() + " is not a folder"};
  if (info.st_uid != ::geteuid()) return Error{folder.native() + " belongs to another user"};
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return Error{folder.native() + " is open to other users"};
  return success();
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& native = path.native();
  if (native.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, native.c_str(), native.size() + 1);
  return address;
}

// A private folder that can hold the guard's names.
Status check_guard_folder(const std::filesystem::path& folder, const struct stat& info,
                          std::string_view identifier) {
  if (auto checked = check_private_folder(folder, info); !checked) return checked;
  const auto socket_path = folder / (std::string(identifier) + "-siw");
  if (!socket_address(socket_path)) return Error{socket_path.native() + ": path too long for a socket"};
  return success();
}

Result<std::filesystem::path> runtime_folder(std::string_view identifier) {
  auto folder = environment_path("XDG_RUNTIME_DIR");
  if (!folder || !folder->is_absolute()) return Error{"XDG_RUNTIME_DIR is not an absolute path"};
  struct stat info {};
  if (::stat(folder->c_str(), &info) != 0) return Error{folder->native() + ": " + last_os_error_text()};
  if (auto checked = check_guard_folder(*folder, info, identifier); !checked) return Error{checked.error()};
  return *folder;
}

// A folder of the user's own under /tmp, made on demand.
Result<std::filesystem::path> temporary_guard_folder(std::string_view identifier) {
  std::filesystem::path folder("/tmp/tallowmere-" + std::to_string(::geteuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{folder.native() + ": " + last_os_error_text()};
  }
  // lstat: a link planted in /tmp by someone else must not lead us elsewhere.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return Error{folder.native() + ": " + last_os_error_text()};
  if (auto checked = check_guard_folder(folder, info, identifier); !checked) return Error{checked.error()};
  return folder;
}

// The user's runtime folder, else the one under /tmp. Either must be private to this user: a folder
// others can enter would let them take the guard's names or read the hand-over.
Result<std::filesystem::path> guard_folder(std::string_view identifier) {
  auto runtime = runtime_folder(identifier);
  if (runtime) return runtime;
  auto temporary = temporary_guard_folder(identifier);
  if (temporary) return temporary;
  return Error{runtime.error() + "; " + temporary.error()};
}

bool peer_is_this_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof credentials && credentials.uid == ::geteuid();
}

// A sender that is still connected, waiting for its answer. One that has given up has closed its end.
bool sender_waiting(int fd) {
  char byte = 0;
  const ssize_t count = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void answer(int fd) {
  [[maybe_unused]] const ssize_t sent = ::send(fd, &ANSWER, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd ready{fd, events, 0};
    const int count = ::poll(&ready, 1, remaining_ms(deadline));
    if (count < 0 && errno == EINTR) continue;
    return count > 0;
  }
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

// One sender being read: its connection, its deadline and the bytes so far.
struct Connection {
  UniqueFd fd;
  Clock::time_point deadline;
  std::string bytes;

  // The frame's full size once its header is in.
  std::optional<std::size_t> frame_size() const {
    if (bytes.size() < FRAME_HEADER_SIZE) return std::nullopt;
    return FRAME_HEADER_SIZE + read_little_endian<std::uint32_t>(bytes.data() + 8);
  }
};

enum class ReadProgress { more, complete, failed };

// Reads what has arrived, never past the end of the frame.
ReadProgress read_available(Connection& connection) {
  while (true) {
    const auto size = connection.frame_size();
    if (size && *size - FRAME_HEADER_SIZE > HAND_OVER_MAX_DATA) return ReadProgress::failed;
    const std::size_t wanted = size.value_or(FRAME_HEADER_SIZE);
    if (size && connection.bytes.size() == wanted) return ReadProgress::complete;
    const std::size_t have = connection.bytes.size();
    connection.bytes.resize(wanted);
    const ssize_t count = ::recv(connection.fd.get(), connection.bytes.data() + have, wanted - have, 0);
    connection.bytes.resize(have + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    if (count > 0) continue;
    if (count == 0) return ReadProgress::failed;  // the sender left before its message was whole
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? ReadProgress::more : ReadProgress::failed;
  }
}

}  // namespace

struct SingleInstance::State {
  InstanceRole role = InstanceRole::secondary;
  std::filesystem::path socket_path;
  // Declared first so it is released last, after the socket file is gone.
  UniqueFd lock;
  UniqueFd listener;
  UniqueFd stop;  // eventfd: the receiver must end

  std::shared_ptr<const HandOverCallback> callback;
  MainThreadDelivery deliver;
  std::thread receiver;

  ~State() {
    if (receiver.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(stop.get(), &one, sizeof one);
      receiver.join();
    }
    if (role == InstanceRole::primary) {
      listener.reset();
      ::unlink(socket_path.c_str());
    }
  }

  // One loop serves every sender side by side, each with a deadline of its own.
  void receive() {
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    while (true) {
      fds.clear();
      fds.push_back({stop.get(), POLLIN, 0});
      fds.push_back({connections.size() < MAX_CONNECTIONS ? listener.get() : -1, POLLIN, 0});
      auto next_deadline = Clock::time_point::max();
      for (const auto& connection : connections) {
        fds.push_back({connection.fd.get(), POLLIN, 0});
        next_deadline = std::min(next_deadline, connection.deadline);
      }
      const int timeout = connections.empty() ? -1 : remaining_ms(next_deadline);
      if (::poll(fds.data(), fds.size(), timeout) < 0) continue;  // EINTR
      if (fds[0].revents != 0) return;

      for (std::size_t index = 0; index < connections.size(); ++index) {
        if (fds[index + 2].revents == 0) continue;
        auto& connection = connections[index];
        const ReadProgress progress = read_available(connection);
        if (progress == ReadProgress::complete) take(std::move(connection));
        if (progress != ReadProgress::more) connection.fd.reset();
      }
      const auto now = Clock::now();
      std::erase_if(connections, [&](const Connection& connection) {
        return !connection.fd || connection.deadline <= now;
      });
      if (fds[1].revents != 0) accept_all(connections);
    }
  }

  void accept_all(std::vector<Connection>& connections) {
    while (connections.size() < MAX_CONNECTIONS) {
      UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) return;  // none waiting, or out of descriptors: the queue keeps the rest
      // A peer of another user is dropped unanswered.
      if (!peer_is_this_user(fd.get())) continue;
      connections.push_back({std::move(fd), Clock::now() + RECEIVE_TIMEOUT, {}});
    }
  }

  // A whole message: other kinds are answered at once; a hand-over goes to the main thread, which
  // answers once its callback has run.
  void take(Connection connection) {
    const auto kind = read_little_endian<std::uint64_t>(connection.bytes.data());
    auto hand_over = decode_hand_over(kind, std::string_view(connection.bytes).substr(FRAME_HEADER_SIZE));
    if (!hand_over) {
      answer(connection.fd.get());
      return;
    }
    auto sender = std::make_shared<UniqueFd>(std::move(connection.fd));
    deliver([sender, callback = callback, hand_over = std::move(*hand_over)]() mutable {
      // A sender that has given up has ended long ago: acting on its launch now would surprise.
      if (!sender_waiting(sender->get())) return;
      (*callback)(std::move(hand_over));
      answer(sender->get());
    });
  }
};

Result<SingleInstance> SingleInstance::acquire(std::string_view identifier) {
  auto folder = guard_folder(identifier);
  if (!folder) return Error{"no private folder for the single-instance guard: " + folder.error()};

  auto state = std::make_unique<State>();
  const std::string name(identifier);
  const std::filesystem::path lock_path = *folder / (name + "-sim");
  state->socket_path = *folder / (name + "-siw");
  const auto address = socket_address(state->socket_path);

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

  // We hold the lock, so any socket file left here belongs to an instance that has ended. Senders
  // that connect before receive() wait in the listening queue.
  if (::unlink(state->socket_path.c_str()) != 0 && errno != ENOENT) {
    return Error{state->socket_path.native() + ": " + last_os_error_text()};
  }
  state->role = InstanceRole::primary;
  state->listener = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!state->listener ||
      ::bind(state->listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(state->listener.get(), SOMAXCONN) != 0) {
    return Error{state->socket_path.native() + ": " + last_os_error_text()};
  }
  state->stop = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->stop) return Error{"eventfd: " + last_os_error_text()};
  return SingleInstance(std::move(state));
}

SingleInstance::SingleInstance(std::unique_ptr<State> state) : m_state(std::move(state)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

InstanceRole SingleInstance::role() const {
  return m_state->role;
}

Status SingleInstance::receive(HandOverCallback callback, MainThreadDelivery deliver) {
  if (auto allowed = check_can_receive(m_state->role, m_state->receiver.joinable()); !allowed) return allowed;
  m_state->callback = std::make_shared<const HandOverCallback>(std::move(callback));
  m_state->deliver = std::move(deliver);
  try {
    m_state->receiver = std::thread([state = m_state.get()] { state->receive(); });
  } catch (const std::system_error& failure) {
    return Error{std::string("the hand-over receiver could not start: ") + failure.what()};
  }
  return success();
}

Status SingleInstance::hand_over(const LaunchHandOver& launch) const {
  const auto address = socket_address(m_state->socket_path);
  if (!address) return Error{m_state->socket_path.native() + ": path too long for a socket"};

  UniqueFd connection;
  if (auto found = find_running_instance([&] {
        UniqueFd candidate(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!candidate ||
            ::connect(candidate.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
          return false;
        }
        connection = std::move(candidate);
        return true;
      });
      !found) {
    return found;
  }
  if (!peer_is_this_user(connection.get())) return Error{"the hand-over socket belongs to another user"};

  const auto deadline = Clock::now() + HAND_OVER_TIMEOUT;
  if (auto sent = write_all(connection.get(), frame(HAND_OVER_KIND, encode_hand_over(launch)), deadline);
      !sent) {
    return sent;
  }
  while (true) {
    char reply = 0;
    const ssize_t count = ::recv(connection.get(), &reply, 1, 0);
    if (count == 1) return success();
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        wait_ready(connection.get(), POLLIN, deadline))
      continue;
    return Error{"the running instance did not answer the hand-over"};
  }
}

}  // namespace tallowmere
