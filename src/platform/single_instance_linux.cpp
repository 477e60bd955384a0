// The guard on Linux: a lock file held with flock decides which instance is first, and a Unix stream
// socket next to it carries the hand-over, both in a folder private to the user (guard_folder_linux,
// guard_files_linux).
//
// A hand-over on the socket is framed as: kind (u64, little-endian), data length (u32,
// little-endian), data. The receiver answers one byte, 1, for every complete message it accepts,
// whatever its kind; it reads one message a connection, and what follows it there is ignored.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/guard_files_linux.h"
#include "platform/guard_folder_linux.h"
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
// Senders read at once. When they are all there, one that has not sent its whole message makes room
// for a new sender (eviction_victim), so a crowd that sends nothing cannot keep a real one out.
constexpr std::size_t MAX_CONNECTIONS = 64;
// A connection younger than this keeps its place: a real sender writes its message as soon as it has
// connected, so by then it has had its chance. This also bounds how fast the table turns over.
constexpr std::chrono::milliseconds EVICTION_GRACE{50};
// How long the listening socket rests after taking a sender failed (out of descriptors, say): polling
// it meanwhile would only spin. The listening queue keeps the senders.
constexpr std::chrono::milliseconds ACCEPT_PAUSE{100};
// Read at most this much at once, so what a sender costs grows with what it sends, not what it claims.
constexpr std::size_t READ_CHUNK = 64 * 1024;
constexpr std::size_t FRAME_HEADER_SIZE = 12;
constexpr char ANSWER = 1;

// What reaching the instance that listens at an address gave: a connection, made non-blocking, or
// none; then `busy` when an instance listens there but its listening queue had no room until the
// deadline (a full queue means a busy instance, not a missing one, so the connection waits for room).
struct Reached {
  UniqueFd connection;
  bool busy = false;
};

Reached connect_to_instance(const sockaddr_un& address, Clock::time_point deadline) {
  Reached reached{UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))};
  const auto wait = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count();
  const timeval timeout{static_cast<time_t>(wait / 1'000'000), static_cast<suseconds_t>(wait % 1'000'000)};
  if (!reached.connection || wait <= 0 ||
      ::setsockopt(reached.connection.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
    return {};
  }
  while (::connect(reached.connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
         0) {
    if (errno == EINTR) continue;
    return {UniqueFd(), errno == EAGAIN};
  }
  if (::fcntl(reached.connection.get(), F_SETFL, O_NONBLOCK) != 0) return {};
  return reached;
}

// A sender that is still connected, waiting for its answer. One that has given up has closed its
// connection; one that has only shut its sending side (as `nc -N` does), or sent more, still waits.
bool sender_waiting(int fd) {
  pollfd hung_up{fd, 0, 0};
  return ::poll(&hung_up, 1, 0) == 0;
}

void answer(int fd) {
  [[maybe_unused]] const ssize_t sent = ::send(fd, &ANSWER, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void signal_event(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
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

// Writes all of `bytes` by the deadline: 0, else the error (ETIMEDOUT once the deadline has passed).
int write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t count = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (count >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return errno;
    } else if (!wait_ready(fd, POLLOUT, deadline)) {
      return ETIMEDOUT;
    }
  }
  return 0;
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

// How far a sender has come, in the order a full table gives up on them.
enum class Stage { no_header, header };

// One sender whose message is not whole yet: its connection, the process it runs in, when it came, and
// the bytes of its frame so far.
struct Connection {
  UniqueFd fd;
  pid_t process = 0;
  Clock::time_point arrived;
  std::string bytes;

  // The frame's full size once its header is in.
  std::optional<std::size_t> frame_size() const {
    if (bytes.size() < FRAME_HEADER_SIZE) return std::nullopt;
    return FRAME_HEADER_SIZE + read_little_endian<std::uint32_t>(bytes.data() + 8);
  }

  Stage stage() const { return frame_size() ? Stage::header : Stage::no_header; }

  // A sender is meant to send its message at once.
  Clock::time_point deadline() const { return arrived + RECEIVE_TIMEOUT; }
};

enum class ReadProgress { more, complete, oversized, failed };

// Reads what has arrived, never past the end of the frame: what follows it on the connection is not
// read. A frame whose header announces more data than a hand-over may hold is read no further.
ReadProgress read_available(Connection& connection) {
  while (true) {
    const auto size = connection.frame_size();
    if (size && *size - FRAME_HEADER_SIZE > HAND_OVER_MAX_DATA) return ReadProgress::oversized;
    const std::size_t wanted = size.value_or(FRAME_HEADER_SIZE);
    const std::size_t have = connection.bytes.size();
    if (size && have == wanted) return ReadProgress::complete;
    const std::size_t chunk = std::min(wanted - have, READ_CHUNK);
    connection.bytes.resize(have + chunk);
    const ssize_t count = ::recv(connection.fd.get(), connection.bytes.data() + have, chunk, 0);
    connection.bytes.resize(have + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    if (count > 0) continue;
    if (count == 0) return ReadProgress::failed;  // the sender left before its message was whole
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? ReadProgress::more : ReadProgress::failed;
  }
}

// A whole hand-over and its sender, who waits for the answer.
struct WaitingHandOver {
  UniqueFd sender;
  LaunchHandOver launch;
};

// The latest whole hand-over, waiting for the main thread, shared with the work posted there, which may
// outlive the receiver. One that comes while another still waits takes its place, and the one it
// replaces is answered at once: a flood of launches, or launches that come while the main thread holds
// them back (as while the window's page is still on its way), fold into the latest, and the window comes
// forward once.
struct Waiting {
  std::mutex mutex;
  std::optional<WaitingHandOver> hand_over;
  bool posted = false;  // work that takes it is posted to the main thread and has not run yet
};

// On the main thread: hands the waiting hand-over to the callback, then answers its sender.
void take_waiting(Waiting& waiting, const SingleInstance::HandOverCallback& callback) {
  std::optional<WaitingHandOver> taken;
  {
    std::lock_guard lock(waiting.mutex);
    taken = std::exchange(waiting.hand_over, std::nullopt);
    waiting.posted = false;
  }
  // A sender that has given up has ended long ago: acting on its launch now would surprise.
  if (!taken || !sender_waiting(taken->sender.get())) return;
  callback(std::move(taken->launch));
  answer(taken->sender.get());
}

// Startup notifications that came ahead of their launch's hand-over, by the process that sent them.
struct EarlyActivation {
  pid_t process;
  LaunchActivation activation;
  Clock::time_point arrived;
};

// How sending one hand-over went.
struct Delivery {
  enum class Result {
    answered,
    nobody_listens,
    // The connection ended without an answer: the instance is going away.
    gone,
    failed,
  };
  Result result;
  std::string reason;  // when failed
};

// Sends the launch's startup notification, when it has one (`activation`, a whole message), then the
// hand-over, and waits for the hand-over's answer. The notification goes first, on a connection of its
// own: the running instance takes its senders in the order they came, and one of an older version
// answers the notification and ignores it, where a second message on the hand-over's connection would
// have cost it the hand-over.
Delivery deliver_hand_over(const std::filesystem::path& socket_path, std::string_view activation,
                           std::string_view message) {
  const auto address = socket_address(socket_path);
  if (!address) return {Delivery::Result::failed, socket_path.native() + ": path too long for a socket"};
  // The send's time-out starts with the attempt that finds the running instance.
  const auto deadline = Clock::now() + HAND_OVER_TIMEOUT;
  if (!activation.empty()) {
    const Reached ahead = connect_to_instance(*address, deadline);
    if (ahead.busy)
      return {Delivery::Result::failed, "the running instance did not take the hand-over in time"};
    if (!ahead.connection) return {Delivery::Result::nobody_listens, {}};
    // Not waited for: its answer says nothing the hand-over's does not.
    if (peer_is_this_user(ahead.connection.get())) write_all(ahead.connection.get(), activation, deadline);
  }
  const Reached reached = connect_to_instance(*address, deadline);
  if (reached.busy)
    return {Delivery::Result::failed, "the running instance did not take the hand-over in time"};
  if (!reached.connection) return {Delivery::Result::nobody_listens, {}};
  const int connection = reached.connection.get();
  if (!peer_is_this_user(connection))
    return {Delivery::Result::failed, "the hand-over socket belongs to another user"};
  if (const int error = write_all(connection, message, deadline); error != 0) {
    if (error == EPIPE || error == ECONNRESET) return {Delivery::Result::gone, {}};
    return {Delivery::Result::failed, error == ETIMEDOUT
                                          ? "the running instance did not take the hand-over in time"
                                          : os_error_text(error)};
  }
  while (true) {
    char reply = 0;
    const ssize_t count = ::recv(connection, &reply, 1, 0);
    if (count == 1) return {Delivery::Result::answered, {}};
    if (count == 0 || (count < 0 && errno == ECONNRESET)) return {Delivery::Result::gone, {}};
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(connection, POLLIN, deadline))
      continue;
    return {Delivery::Result::failed, "the running instance did not answer the hand-over"};
  }
}

}  // namespace

struct SingleInstance::State {
  InstanceRole role = InstanceRole::secondary;
  std::string identifier;
  // Secondary: where the running instance listens, or will.
  std::filesystem::path running_socket;
  // Primary.
  std::optional<HeldGuard> guard;
  std::optional<GuardKeeper> keeper;
  UniqueFd stop;  // eventfd: the receiver must end

  std::shared_ptr<const HandOverCallback> callback;
  MainThreadDelivery deliver;
  std::shared_ptr<Waiting> waiting = std::make_shared<Waiting>();
  std::thread receiver;

  // Receiver thread only.
  std::vector<Connection> connections;       // in the order they came
  std::vector<EarlyActivation> activations;  // in the order they came
  Clock::time_point listener_rests_until;

  ~State() {
    if (receiver.joinable()) {
      signal_event(stop.get());
      receiver.join();
    }
    if (guard) {
      // The lock goes last, with the guard, once the socket file is gone.
      guard->listener.reset();
      remove_socket_file(*guard);
    }
  }

  // This process holds the guard from now on: it is the running instance.
  Status become_primary(HeldGuard held) {
    stop = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop) return Error{"eventfd: " + last_os_error_text()};
    guard = std::move(held);
    role = InstanceRole::primary;
    return success();
  }

  // One loop serves every sender side by side, each with a deadline of its own. Before the senders: the
  // stop event, the keeper's events, the listening socket.
  static constexpr std::size_t FIXED_FDS = 3;
  void receive() {
    // What happened to the files before the instance received is seen now.
    if (keeper) keeper->check(*guard, [this] { take_senders(); });
    std::vector<pollfd> fds;
    while (true) {
      const auto now = Clock::now();
      auto wake = Clock::time_point::max();
      const bool listening = may_take_a_sender(now, wake);
      fds.clear();
      fds.push_back({stop.get(), POLLIN, 0});
      fds.push_back({keeper ? keeper->fd() : -1, POLLIN, 0});
      fds.push_back({listening ? guard->listener.get() : -1, POLLIN, 0});
      for (const auto& connection : connections) {
        fds.push_back({connection.fd.get(), POLLIN, 0});
        wake = std::min(wake, connection.deadline());
      }
      const int timeout = wake == Clock::time_point::max() ? -1 : remaining_ms(wake);
      if (::poll(fds.data(), fds.size(), timeout) < 0) {
        // Out of memory, say: try again a little later rather than at once.
        if (errno != EINTR) std::this_thread::sleep_for(ACCEPT_PAUSE);
        continue;
      }
      if (fds[0].revents != 0) return;
      // The files may have to be put back before senders are taken.
      if (fds[1].revents != 0) keeper->keep(*guard, [this] { take_senders(); });
      for (std::size_t index = 0; index < connections.size(); ++index) {
        if (fds[index + FIXED_FDS].revents != 0) serve(connections[index]);
      }
      drop_finished(Clock::now());
      if (fds[2].revents != 0) take_senders();
    }
  }

  // Whether to look at the listening socket now; else, when to look again at the latest, in `wake`.
  bool may_take_a_sender(Clock::time_point now, Clock::time_point& wake) {
    if (now < listener_rests_until) {
      wake = std::min(wake, listener_rests_until);
      return false;
    }
    if (connections.size() < MAX_CONNECTIONS || eviction_victim(now) != connections.end()) return true;
    // The first to come is the first to lose its grace.
    wake = std::min(wake, connections.front().arrived + EVICTION_GRACE);
    return false;
  }

  // The connection a full table gives up for a new sender: of those past their grace, the one that has
  // sent the least, and of those the oldest.
  std::vector<Connection>::iterator eviction_victim(Clock::time_point now) {
    auto victim = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
      if (it->arrived + EVICTION_GRACE > now) continue;
      if (victim == connections.end() || it->stage() < victim->stage()) victim = it;
    }
    return victim;
  }

  void take_senders() {
    while (true) {
      auto wake = Clock::time_point::max();
      if (!may_take_a_sender(Clock::now(), wake)) return;
      UniqueFd fd(::accept4(guard->listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) listener_rests_until = Clock::now() + ACCEPT_PAUSE;
        return;
      }
      // A peer of another user is dropped unanswered.
      const auto peer = peer_credentials(fd.get());
      if (!peer || peer->uid != ::geteuid()) continue;
      if (connections.size() >= MAX_CONNECTIONS) {
        if (const auto victim = eviction_victim(Clock::now()); victim != connections.end())
          connections.erase(victim);
      }
      connections.push_back({std::move(fd), peer->pid, Clock::now(), {}});
      // A sender writes its message as soon as it has connected: it may well be whole already.
      serve(connections.back());
      drop_finished(Clock::now());
    }
  }

  // Reads what the sender has sent. A whole hand-over waits for the main thread, and so does one too
  // large to read: the launch it stands for still brings the window forward. A launch's startup
  // notification is kept for its hand-over; any other kind is answered at once.
  void serve(Connection& connection) {
    const ReadProgress progress = read_available(connection);
    if (progress == ReadProgress::failed) connection.fd.reset();
    if (progress != ReadProgress::complete && progress != ReadProgress::oversized) return;
    const auto kind = read_little_endian<std::uint64_t>(connection.bytes.data());
    const auto data = std::string_view(connection.bytes).substr(FRAME_HEADER_SIZE);
    const bool whole = progress == ReadProgress::complete;
    if (is_hand_over_kind(kind)) {
      LaunchHandOver launch = whole ? *decode_hand_over(kind, data) : LaunchHandOver{};
      launch.activation = take_activation(connection.process);
      wait_for_main_thread(std::move(connection.fd), std::move(launch));
      return;
    }
    if (kind == LAUNCH_ACTIVATION_KIND && whole) keep_activation(connection.process, decode_activation(data));
    answer(connection.fd.get());
    connection.fd.reset();
  }

  void drop_finished(Clock::time_point now) {
    std::erase_if(connections, [&](const Connection& connection) {
      return !connection.fd || connection.deadline() <= now;
    });
  }

  // The startup notification a process sent ahead of its hand-over; none when it sent none, or long ago.
  LaunchActivation take_activation(pid_t process) {
    const auto now = Clock::now();
    std::erase_if(activations,
                  [&](const EarlyActivation& early) { return early.arrived + HAND_OVER_TIMEOUT < now; });
    const auto found = std::find_if(activations.begin(), activations.end(),
                                    [&](const EarlyActivation& early) { return early.process == process; });
    if (found == activations.end()) return {};
    LaunchActivation activation = std::move(found->activation);
    activations.erase(found);
    return activation;
  }

  // Kept as many as senders are read at once, the latest of each process.
  void keep_activation(pid_t process, LaunchActivation activation) {
    std::erase_if(activations, [&](const EarlyActivation& early) { return early.process == process; });
    if (activations.size() >= MAX_CONNECTIONS) activations.erase(activations.begin());
    activations.push_back({process, std::move(activation), Clock::now()});
  }

  // The main thread answers the sender once the callback has run; a hand-over still waiting for it is
  // replaced (Waiting).
  void wait_for_main_thread(UniqueFd sender, LaunchHandOver launch) {
    bool post = false;
    {
      std::lock_guard lock(waiting->mutex);
      if (waiting->hand_over) answer(waiting->hand_over->sender.get());
      waiting->hand_over = WaitingHandOver{std::move(sender), std::move(launch)};
      post = !std::exchange(waiting->posted, true);
    }
    if (post) deliver([waiting = waiting, callback = callback] { take_waiting(*waiting, *callback); });
  }
};

Result<SingleInstance> SingleInstance::acquire(std::string_view identifier) {
  auto claimed = claim_guard(identifier);
  if (!claimed) return Error{claimed.error()};
  auto state = std::make_unique<State>();
  state->identifier = identifier;
  if (claimed->held) {
    if (auto primary = state->become_primary(std::move(*claimed->held)); !primary)
      return Error{primary.error()};
  } else {
    state->running_socket = std::move(claimed->running_socket);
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

Status SingleInstance::receive(HandOverCallback callback, MainThreadDelivery deliver) {
  if (auto allowed = check_can_receive(m_state->role, m_state->receiver.joinable()); !allowed) return allowed;
  m_state->callback = std::make_shared<const HandOverCallback>(std::move(callback));
  m_state->deliver = std::move(deliver);
  // Without a watch on its folder (the system's limit of watches reached, say) the guard works all the
  // same; only files cleaned away stay away.
  if (auto keeper = GuardKeeper::watch(m_state->identifier, *m_state->guard))
    m_state->keeper = std::move(*keeper);
  try {
    m_state->receiver = std::thread([state = m_state.get()] { state->receive(); });
  } catch (const std::system_error& failure) {
    return Error{std::string("the hand-over receiver could not start: ") + failure.what()};
  }
  return success();
}

Status SingleInstance::hand_over(const LaunchHandOver& launch) {
  const std::string activation =
      launch.activation.empty() ? "" : frame(LAUNCH_ACTIVATION_KIND, encode_activation(launch.activation));
  const std::string message = frame(HAND_OVER_KIND, encode_hand_over(launch));
  Status outcome = Error{"no running instance took the hand-over"};
  bool first_look = true;
  auto found = find_running_instance([&] {
    // Every later look goes for the guard again: the running instance may have ended meanwhile, when
    // this launch takes its place, or one may listen in another of the guard's places.
    if (!std::exchange(first_look, false)) {
      if (auto claimed = claim_guard(m_state->identifier); claimed && claimed->held) {
        outcome = m_state->become_primary(std::move(*claimed->held));
        if (outcome) outcome = Error{"the running instance ended before it took the hand-over"};
        return true;
      } else if (claimed) {
        m_state->running_socket = std::move(claimed->running_socket);
      }
    }
    const Delivery delivery = deliver_hand_over(m_state->running_socket, activation, message);
    if (delivery.result == Delivery::Result::answered) outcome = success();
    if (delivery.result == Delivery::Result::failed) outcome = Error{delivery.reason};
    return delivery.result == Delivery::Result::answered || delivery.result == Delivery::Result::failed;
  });
  if (!found) return found;
  return outcome;
}

}  // namespace tallowmere
