#include "platform/single_instance.h"

#include "platform/child_process.h"
#include "platform/guard_folder_linux.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tallowmere {

// What a failed check shows of a hand-over (found by gtest beside the type).
void PrintTo(const LaunchHandOver& launch, std::ostream* out) {
  *out << "{\"" << launch.working_folder << "\"";
  for (const auto& argument : launch.arguments)
    *out << ", \"" << argument << "\"";
  if (!launch.activation.empty())
    *out << "; startup \"" << launch.activation.startup_id << "\", \"" << launch.activation.activation_token
         << "\"";
  *out << "}";
}

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr const char* IDENTIFIER = "com.tallowmere.test";

// Closes a descriptor at the end of a scope.
struct Fd {
  int fd;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

std::string frame(std::uint64_t kind, std::string_view data, std::uint32_t length) {
  std::string bytes;
  for (int shift = 0; shift < 64; shift += 8)
    bytes.push_back(static_cast<char>(kind >> shift));
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<char>(length >> shift));
  return bytes.append(data);
}

std::string frame(std::uint64_t kind, std::string_view data) {
  return frame(kind, data, static_cast<std::uint32_t>(data.size()));
}

std::unique_ptr<Fd> connect_to(const std::filesystem::path& socket_path) {
  auto connection = std::make_unique<Fd>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = address_of(socket_path);
  EXPECT_EQ(::connect(connection->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return connection;
}

enum class CloseAfter {
  sending,                          // the sending half, then wait for the answer
  answer,                           // wait for the answer with the connection open
  everything_sent_without_waiting,  // close the whole connection at once
};

// Sends raw bytes as a sender of our own could, then reads what the receiver answers until it
// closes the connection (or 10 s pass).
std::string send_raw(const std::filesystem::path& socket_path, const std::string& bytes, CloseAfter close) {
  const auto connection = connect_to(socket_path);
  const timeval timeout{10, 0};
  ::setsockopt(connection->fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (!bytes.empty() && ::send(connection->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return "";
  if (close == CloseAfter::everything_sent_without_waiting) return "";
  if (close == CloseAfter::sending) ::shutdown(connection->fd, SHUT_WR);
  std::string answer;
  char buffer[16];
  ssize_t count = 0;
  while ((count = ::recv(connection->fd, buffer, sizeof buffer, 0)) > 0)
    answer.append(buffer, count);
  if (count < 0 && errno == EAGAIN) answer += " (timed out)";
  return answer;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Whether a process holds the lock of the file at `path` (this one too, through another descriptor).
bool lock_is_held(const std::filesystem::path& path) {
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  return file.fd >= 0 && ::flock(file.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

const LaunchHandOver LAUNCH{"/home/u/work dir",
                            {"/usr/bin/tallowmere", "--open", "a|b", "Ré port", "", "日本", ""}};

// Plays the event loop of the main thread: work delivered to it runs when the test pumps it.
class TestLoop {
 public:
  MainThreadDelivery delivery() {
    return [this](std::function<void()> work) {
      std::lock_guard lock(m_mutex);
      m_queue.push_back(std::move(work));
      m_arrived.notify_all();
    };
  }

  // Runs what has been delivered, waiting up to `wait` for something to arrive; false when nothing did.
  bool run_pending(std::chrono::milliseconds wait = 20ms) {
    std::deque<std::function<void()>> batch;
    {
      std::unique_lock lock(m_mutex);
      m_arrived.wait_for(lock, wait, [&] { return !m_queue.empty(); });
      batch.swap(m_queue);
    }
    for (auto& work : batch)
      work();
    return !batch.empty();
  }

  // Runs what has been delivered until nothing more is waiting.
  void run_all_pending() {
    while (run_pending(0ms)) {
    }
  }

  // Waits up to `wait` for work to arrive and drops it unrun, as an event loop that has ended does.
  bool drop_pending(std::chrono::milliseconds wait) {
    std::deque<std::function<void()>> dropped;
    std::unique_lock lock(m_mutex);
    m_arrived.wait_for(lock, wait, [&] { return !m_queue.empty(); });
    dropped.swap(m_queue);
    lock.unlock();
    return !dropped.empty();
  }

  template <class Future>
  void run_until_ready(Future& done) {
    while (done.wait_for(0s) != std::future_status::ready)
      run_pending();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::deque<std::function<void()>> m_queue;
};

class SingleInstanceTest : public testing::Test {
 protected:
  // A runtime folder of the test's own, made 0700 by mkdtemp, as a runtime folder must be. It is made
  // in /tmp itself, not in TMPDIR, which may be long enough to put the socket's path past what a
  // socket address holds, or closed to the other user that a test lets in.
  void SetUp() override {
    m_folder.emplace("/tmp");
    m_runtime = m_folder->path();
    ASSERT_FALSE(m_runtime.empty());
    ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
  }

  std::filesystem::path socket_path() const { return m_runtime / (IDENTIFIER + "-siw"s); }
  std::filesystem::path lock_path() const { return m_runtime / (IDENTIFIER + "-sim"s); }

  static SingleInstance acquire_as(InstanceRole role, const std::string& identifier = IDENTIFIER) {
    auto instance = SingleInstance::acquire(identifier);
    if (!instance) {
      ADD_FAILURE() << instance.error();
      std::abort();
    }
    EXPECT_EQ(instance->role(), role);
    return std::move(instance).value();
  }

  // The primary instance, receiving into received().
  SingleInstance acquire_receiving_primary(const std::string& identifier = IDENTIFIER) {
    SingleInstance primary = acquire_as(InstanceRole::primary, identifier);
    const Status receiving = primary.receive(
        [this](LaunchHandOver launch) { m_received.push_back(std::move(launch)); }, m_loop.delivery());
    EXPECT_TRUE(receiving) << receiving.error();
    return primary;
  }

  // A new launch is a second one and hands LAUNCH over to the running instance, which receives it.
  void expect_second_launch_hands_over(const std::string& name) {
    SingleInstance secondary = acquire_as(InstanceRole::secondary);
    if (secondary.role() != InstanceRole::secondary) return;
    Status sent = Error{"not sent"};
    EXPECT_EQ(receive_while([&] { sent = secondary.hand_over(LAUNCH); }), std::vector<LaunchHandOver>{LAUNCH})
        << name;
    EXPECT_TRUE(sent) << name << ": " << sent.error();
  }

  // Runs `sender` on a thread of its own while this thread plays the event loop; gives what the
  // callback received meanwhile.
  template <class Sender>
  std::vector<LaunchHandOver> receive_while(Sender sender) {
    auto sending = std::async(std::launch::async, sender);
    m_loop.run_until_ready(sending);
    sending.get();
    m_loop.run_all_pending();
    return std::exchange(m_received, {});
  }

  std::optional<test_support::TempFolder> m_folder;
  std::filesystem::path m_runtime;
  TestLoop m_loop;
  std::vector<LaunchHandOver> m_received;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsItsCommandLineToTheFirst) {
  SingleInstance primary = acquire_receiving_primary();
  SingleInstance secondary = acquire_as(InstanceRole::secondary);
  EXPECT_FALSE(secondary.receive([](LaunchHandOver) {}, m_loop.delivery()));

  Status sent = Error{"not sent"};
  const auto received = receive_while([&] { sent = secondary.hand_over(LAUNCH); });
  EXPECT_TRUE(sent) << sent.error();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], LAUNCH);

  // Every later launch reaches it too, with the startup notification the desktop gave it.
  LaunchHandOver notified{"", {"/t"}, {"launcher-1_TIME42", "token-1"}};
  auto again = receive_while([&] { sent = secondary.hand_over(notified); });
  EXPECT_TRUE(sent) << sent.error();
  EXPECT_EQ(again, std::vector<LaunchHandOver>{notified});
  again = receive_while([&] { sent = secondary.hand_over({"", {"/t"}}); });
  EXPECT_TRUE(sent) << sent.error();
  EXPECT_EQ(again, (std::vector<LaunchHandOver>{{"", {"/t"}}}));
}

TEST_F(SingleInstanceTest, SenderIsAnsweredOnlyAfterTheCallbackHasRun) {
  TestLoop loop;
  SingleInstance primary = acquire_as(InstanceRole::primary);
  bool called = false;
  std::future<Status> sending;
  ASSERT_TRUE(primary.receive(
      [&](LaunchHandOver) {
        EXPECT_EQ(sending.wait_for(200ms), std::future_status::timeout);
        called = true;
      },
      loop.delivery()));
  SingleInstance secondary = acquire_as(InstanceRole::secondary);
  sending = std::async(std::launch::async, [&] { return secondary.hand_over(LAUNCH); });

  while (!loop.run_pending(10'000ms)) {
  }
  EXPECT_TRUE(called);
  EXPECT_TRUE(sending.get());
}

TEST_F(SingleInstanceTest, HandOverWhoseSenderHasGivenUpIsDropped) {
  SingleInstance primary = acquire_receiving_primary();
  // A sender whose wait ended before the event loop came to its message: it has closed its end.
  const std::string answer = send_raw(socket_path(), frame(HAND_OVER_KIND, encode_hand_over(LAUNCH)),
                                      CloseAfter::everything_sent_without_waiting);
  EXPECT_EQ(answer, "");
  ASSERT_TRUE(m_loop.run_pending(10'000ms)) << "the hand-over never reached the event loop";
  EXPECT_TRUE(m_received.empty());
}

TEST_F(SingleInstanceTest, GuardIsReleasedWhenThePrimaryEnds) {
  {
    const SingleInstance primary = acquire_as(InstanceRole::primary);
    EXPECT_TRUE(std::filesystem::exists(socket_path()));
    EXPECT_TRUE(std::filesystem::exists(lock_path()));
  }
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
  const SingleInstance next = acquire_as(InstanceRole::primary);
}

TEST_F(SingleInstanceTest, StaleSocketOfAnEndedInstanceIsReplaced) {
  {
    // What a crashed instance leaves: a socket file nobody listens on.
    Fd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
    const sockaddr_un address = address_of(socket_path());
    ASSERT_EQ(::bind(stale.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  ASSERT_TRUE(std::filesystem::exists(socket_path()));

  SingleInstance primary = acquire_receiving_primary();
  SingleInstance secondary = acquire_as(InstanceRole::secondary);
  Status sent = Error{"not sent"};
  const auto received = receive_while([&] { sent = secondary.hand_over(LAUNCH); });
  EXPECT_TRUE(sent) << sent.error();
  EXPECT_EQ(received, std::vector<LaunchHandOver>{LAUNCH});
}

TEST_F(SingleInstanceTest, FilesCleanedAwayUnderTheRunningInstanceArePutBack) {
  const auto move_away = [](const std::filesystem::path& path) {
    std::filesystem::rename(path, path.native() + ".gone");
  };
  struct Cleaning {
    const char* name;
    std::function<void()> clean;
  };
  const Cleaning cleanings[] = {
      {"the socket", [&] { std::filesystem::remove(socket_path()); }},
      {"the lock file", [&] { std::filesystem::remove(lock_path()); }},
      {"both", [&] { std::filesystem::remove(socket_path()), std::filesystem::remove(lock_path()); }},
      {"both, moved away", [&] { move_away(socket_path()), move_away(lock_path()); }},
  };
  for (const auto& cleaning : cleanings) {
    SingleInstance primary = acquire_receiving_primary();
    // Marked as the runtime folder's cleaners and those of /tmp honour.
    EXPECT_EQ(mode_of(lock_path()) & S_ISVTX, S_ISVTX) << cleaning.name;
    EXPECT_EQ(mode_of(socket_path()) & S_ISVTX, S_ISVTX) << cleaning.name;
    cleaning.clean();
    // The socket where launches look, and a lock file there that the running instance holds.
    ASSERT_TRUE(test_support::eventually([&] {
      return std::filesystem::exists(socket_path()) && lock_is_held(lock_path());
    })) << cleaning.name;
    EXPECT_EQ(mode_of(lock_path()) & S_ISVTX, S_ISVTX) << cleaning.name;
    EXPECT_EQ(mode_of(socket_path()) & S_ISVTX, S_ISVTX) << cleaning.name;
    expect_second_launch_hands_over(cleaning.name);
  }
}

TEST_F(SingleInstanceTest, ALaunchNeverBecomesASecondInstanceWhileTheFirstListens) {
  // The moment after a cleaner took the lock file: the instance has not put it back yet (it puts its
  // files back once it receives). Two launches come meanwhile; each makes or finds a new lock file.
  SingleInstance primary = acquire_as(InstanceRole::primary);
  std::filesystem::remove(lock_path());
  SingleInstance first = acquire_as(InstanceRole::secondary);
  SingleInstance second = acquire_as(InstanceRole::secondary);

  ASSERT_TRUE(primary.receive([this](LaunchHandOver launch) { m_received.push_back(std::move(launch)); },
                              m_loop.delivery()));
  const LaunchHandOver other{"/", {"/usr/bin/tallowmere"}};
  Status sent_first = Error{"not sent"};
  Status sent_second = Error{"not sent"};
  const auto received = receive_while([&] {
    sent_first = first.hand_over(LAUNCH);
    sent_second = second.hand_over(other);
  });
  EXPECT_TRUE(sent_first) << sent_first.error();
  EXPECT_TRUE(sent_second) << sent_second.error();
  EXPECT_EQ(received, (std::vector<LaunchHandOver>{LAUNCH, other}));
  EXPECT_TRUE(lock_is_held(lock_path()));
}

TEST_F(SingleInstanceTest, ALaunchThatMeetsTheInstanceOnItsWayOutTakesItsPlace) {
  auto primary = std::make_optional(acquire_receiving_primary());
  SingleInstance secondary = acquire_as(InstanceRole::secondary);
  auto sending = std::async(std::launch::async, [&] { return secondary.hand_over(LAUNCH); });
  // The hand-over reaches an event loop that has ended: the instance is going away. It ends.
  ASSERT_TRUE(m_loop.drop_pending(10'000ms));
  primary.reset();

  EXPECT_FALSE(sending.get());
  ASSERT_EQ(secondary.role(), InstanceRole::primary);
  // It is the running instance now: later launches reach it.
  ASSERT_TRUE(secondary.receive([this](LaunchHandOver launch) { m_received.push_back(std::move(launch)); },
                                m_loop.delivery()));
  SingleInstance later = acquire_as(InstanceRole::secondary);
  Status sent = Error{"not sent"};
  EXPECT_EQ(receive_while([&] { sent = later.hand_over(LAUNCH); }), std::vector<LaunchHandOver>{LAUNCH});
  EXPECT_TRUE(sent) << sent.error();
}

TEST_F(SingleInstanceTest, SecondLaunchGivesUpWhenNoInstanceListens) {
  // The lock is held but nobody listens: the sender tries for about a second, then gives up.
  Fd holder(::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(holder.fd, LOCK_EX), 0);
  SingleInstance secondary = acquire_as(InstanceRole::secondary);
  EXPECT_FALSE(secondary.hand_over(LAUNCH));
}

TEST_F(SingleInstanceTest, SecondLaunchWaitsForAnInstanceThatIsStillStarting) {
  // An instance that holds the lock, but whose socket is not there yet.
  SingleInstance primary = acquire_as(InstanceRole::primary);
  const auto hidden = m_runtime / "socket, not yet there";
  std::filesystem::rename(socket_path(), hidden);
  SingleInstance secondary = acquire_as(InstanceRole::secondary);
  auto sending = std::async(std::launch::async, [&] { return secondary.hand_over(LAUNCH); });

  std::this_thread::sleep_for(300ms);
  std::filesystem::rename(hidden, socket_path());
  ASSERT_TRUE(primary.receive([this](LaunchHandOver launch) { m_received.push_back(std::move(launch)); },
                              m_loop.delivery()));
  m_loop.run_until_ready(sending);
  EXPECT_TRUE(sending.get());
  m_loop.run_all_pending();
  EXPECT_EQ(m_received, std::vector<LaunchHandOver>{LAUNCH});
}

TEST_F(SingleInstanceTest, EachMessageIsAnsweredAndHandedOverAsItsFrameSays) {
  SingleInstance primary = acquire_receiving_primary();
  const std::string data = "F\0a"s;
  const std::string whole = frame(HAND_OVER_KIND, data);
  const std::string largest(HAND_OVER_MAX_DATA, 'x');
  const std::vector<LaunchHandOver> none;
  const std::vector<LaunchHandOver> handed_over{{"F", {"a"}}};
  // Too large to be read: the launch still brings the window forward.
  const std::vector<LaunchHandOver> unread{{}};

  struct Message {
    const char* name;
    std::string bytes;
    CloseAfter close;
    std::string answer;
    std::vector<LaunchHandOver> received;
  };
  const Message messages[] = {
      {"nothing", "", CloseAfter::sending, "", none},
      {"short header", whole.substr(0, 5), CloseAfter::sending, "", none},
      {"short data", frame(HAND_OVER_KIND, data, 100), CloseAfter::sending, "", none},
      {"whole", whole, CloseAfter::answer, "\x01", handed_over},
      // As `nc -N` sends.
      {"whole, then the sending side shut", whole, CloseAfter::sending, "\x01", handed_over},
      {"whole, then more bytes", whole + "more", CloseAfter::answer, "\x01", handed_over},
      {"two hand-overs on one connection", whole + frame(HAND_OVER_KIND, "G\0b"s), CloseAfter::answer, "\x01",
       handed_over},
      {"the older piped kind", frame(PIPED_HAND_OVER_KIND, "F|a"), CloseAfter::answer, "\x01", handed_over},
      {"another kind", frame(7, data), CloseAfter::sending, "\x01", none},
      {"the largest allowed", frame(HAND_OVER_KIND, largest), CloseAfter::answer, "\x01", {{largest, {}}}},
      {"oversized", frame(HAND_OVER_KIND, data, HAND_OVER_MAX_DATA + 1), CloseAfter::answer, "\x01", unread},
      {"largest length", frame(HAND_OVER_KIND, data, 0xFFFFFFFF), CloseAfter::answer, "\x01", unread},
      {"oversized, then the sending side shut", frame(PIPED_HAND_OVER_KIND, data, 0xFFFFFFFF),
       CloseAfter::sending, "\x01", unread},
      {"oversized, of another kind", frame(7, data, 0xFFFFFFFF), CloseAfter::answer, "\x01", none},
  };
  for (const auto& message : messages) {
    std::string answer;
    const auto received =
        receive_while([&] { answer = send_raw(socket_path(), message.bytes, message.close); });
    EXPECT_EQ(answer, message.answer) << message.name;
    EXPECT_EQ(received, message.received) << message.name;
  }
}

TEST_F(SingleInstanceTest, SlowPeersDoNotHoldUpASecondLaunch) {
  SingleInstance primary = acquire_receiving_primary();
  SingleInstance secondary = acquire_as(InstanceRole::secondary);

  // Served one after another with 3 s each, five silent peers alone would outlast the launch's 10 s.
  std::vector<std::unique_ptr<Fd>> silent;
  for (int i = 0; i < 5; ++i)
    silent.push_back(connect_to(socket_path()));
  // One more sends its message a byte at a time.
  auto dripping = std::async(std::launch::async, [&] {
    const auto drip = connect_to(socket_path());
    for (const char byte : frame(HAND_OVER_KIND, "D"))
      if (::send(drip->fd, &byte, 1, MSG_NOSIGNAL) != 1 || (std::this_thread::sleep_for(250ms), false))
        return;
  });

  Status sent = Error{"not sent"};
  const auto received = receive_while([&] { sent = secondary.hand_over(LAUNCH); });
  EXPECT_TRUE(sent) << sent.error();
  EXPECT_EQ(received, std::vector<LaunchHandOver>{LAUNCH});
  dripping.get();
}

TEST_F(SingleInstanceTest, PeerOfAnotherUserIsDroppedUnanswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  SingleInstance primary = acquire_receiving_primary();
  // Open the way to the socket so that another user can reach it at all.
  ::chmod(m_runtime.c_str(), 0711);
  ::chmod(socket_path().c_str(), 0777);
  const std::string bytes = frame(HAND_OVER_KIND, "F\0a"s);
  const sockaddr_un address = address_of(socket_path());

  // The child makes only system calls, as a child of a threaded process must.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
    // The receiver may drop the connection before the message is all sent: that is dropped too.
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
      ::_exit(0);
    }
    char answer = 0;
    ::_exit(::recv(fd, &answer, 1, 0) == 1 ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 1x: the child could not connect";

  m_loop.run_all_pending();
  EXPECT_TRUE(m_received.empty());
}

// Connections that each send `opening` and then nothing more, and connect again as soon as the
// receiver drops them, from a thread of their own, until the crowd is dropped.
class Crowd {
 public:
  Crowd(const std::filesystem::path& socket_path, std::size_t size, std::string opening)
      : m_address(address_of(socket_path)), m_opening(std::move(opening)) {
    for (std::size_t i = 0; i < size; ++i)
      m_fds.push_back(join());
    m_thread = std::thread([this] { run(); });
  }
  ~Crowd() {
    m_stop = true;
    m_thread.join();
    for (const int fd : m_fds)
      ::close(fd);
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  // How many times the receiver has dropped one of them.
  std::size_t comebacks() const { return m_comebacks; }

 private:
  int join() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) == 0 &&
        !m_opening.empty()) {
      [[maybe_unused]] const ssize_t sent = ::send(fd, m_opening.data(), m_opening.size(), MSG_NOSIGNAL);
    }
    return fd;
  }

  void run() {
    std::vector<pollfd> ready;
    while (!m_stop) {
      ready.clear();
      for (const int fd : m_fds)
        ready.push_back({fd, POLLIN, 0});
      if (::poll(ready.data(), ready.size(), 20) <= 0) continue;
      for (std::size_t i = 0; i < m_fds.size(); ++i) {
        char byte = 0;
        if (ready[i].revents == 0 || ::recv(m_fds[i], &byte, 1, MSG_DONTWAIT) > 0) continue;
        ::close(m_fds[i]);
        m_fds[i] = join();
        ++m_comebacks;
      }
    }
  }

  const sockaddr_un m_address;
  const std::string m_opening;
  std::vector<int> m_fds;
  std::atomic<bool> m_stop{false};
  std::atomic<std::size_t> m_comebacks{0};
  std::thread m_thread;
};

// How many connections the listening socket queues: the least of what the guard asks and the system's
// own limit.
std::size_t listening_queue() {
  std::size_t limit = SOMAXCONN;
  std::ifstream("/proc/sys/net/core/somaxconn") >> limit;
  return std::min<std::size_t>(limit, SOMAXCONN);
}

TEST_F(SingleInstanceTest, ACrowdThatKeepsTheReceiverFullDoesNotKeepASecondLaunchOut) {
  const std::size_t beyond_queue = listening_queue() + 300;
  rlimit descriptors{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
  descriptors.rlim_cur = std::max<rlim_t>(descriptors.rlim_cur, beyond_queue + 100);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &descriptors), 0)
      << "the crowd needs " << beyond_queue << " descriptors";

  SingleInstance primary = acquire_receiving_primary();
  SingleInstance secondary = acquire_as(InstanceRole::secondary);
  struct CrowdCase {
    const char* name;
    std::size_t size;
    std::string opening;
  };
  const CrowdCase crowds[] = {
      // Far more than the receiver reads at once: each would hold its place for seconds.
      {"silent", 300, ""},
      {"a header, then silent", 300, frame(HAND_OVER_KIND, "", HAND_OVER_MAX_DATA)},
      // The launch waits for room in the queue, as for a busy instance.
      {"more than the listening queue holds", beyond_queue, ""},
  };
  for (const auto& kind : crowds) {
    Crowd crowd(socket_path(), kind.size, kind.opening);
    // Hundreds have been dropped and have come back: the receiver is full and turning over.
    ASSERT_TRUE(test_support::eventually([&] { return crowd.comebacks() >= 300; })) << kind.name;
    Status sent = Error{"not sent"};
    const auto received = receive_while([&] { sent = secondary.hand_over(LAUNCH); });
    EXPECT_TRUE(sent) << kind.name << ": " << sent.error();
    EXPECT_EQ(received, std::vector<LaunchHandOver>{LAUNCH}) << kind.name;
  }
}

std::size_t open_descriptors(const std::string& process = "self") {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/" + process + "/fd"))
    ++count;
  return count;
}

TEST_F(SingleInstanceTest, AFloodOfWholeHandOversHoldsFewDescriptorsAndFoldsIntoTheLatest) {
  SingleInstance primary = acquire_receiving_primary();
  constexpr std::size_t SENDERS = 300;
  const std::size_t before = open_descriptors();
  std::vector<std::unique_ptr<Fd>> senders;
  for (std::size_t i = 0; i < SENDERS; ++i) {
    senders.push_back(connect_to(socket_path()));
    const std::string bytes = frame(HAND_OVER_KIND, encode_hand_over({"F", {std::to_string(i)}}));
    ASSERT_EQ(::send(senders.back()->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), std::ssize(bytes));
  }
  // The main thread is busy meanwhile: nothing runs what the receiver posts to it. Once the receiver
  // has taken all it will, it holds a bounded number of descriptors, not one for each sender.
  std::size_t held = 0;
  for (int steady = 0, checks = 0; steady < 5 && checks < 100; ++checks) {
    std::this_thread::sleep_for(100ms);
    const std::size_t now = open_descriptors() - before - SENDERS;
    steady = now == held ? steady + 1 : 0;
    held = now;
  }
  EXPECT_LE(held, 150u);

  // Every sender is answered, and the main thread gets the latest launch alone: the window comes
  // forward once.
  ASSERT_TRUE(m_loop.run_pending(10'000ms));
  m_loop.run_all_pending();
  EXPECT_EQ(std::exchange(m_received, {}),
            (std::vector<LaunchHandOver>{{"F", {std::to_string(SENDERS - 1)}}}));
  const timeval timeout{10, 0};
  for (const auto& sender : senders) {
    ::setsockopt(sender->fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char answer = 0;
    EXPECT_EQ(::recv(sender->fd, &answer, 1, 0), 1);
  }
  // A later launch reaches the main thread as ever.
  SingleInstance secondary = acquire_as(InstanceRole::secondary);
  Status sent = Error{"not sent"};
  EXPECT_EQ(receive_while([&] { sent = secondary.hand_over(LAUNCH); }), std::vector<LaunchHandOver>{LAUNCH});
  EXPECT_TRUE(sent) << sent.error();
}

// The next line the child writes to its output (at most 20 seconds); `pending` keeps what follows it.
std::string read_line(ChildProcess& child, std::string& pending) {
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (pending.find('\n') == std::string::npos) {
    Result<ReadChunk> chunk = child.read(ChildStream::output, buffer, deadline);
    if (!chunk || chunk->status != ReadStatus::data) return "(no line: " + pending + ")";
    pending.append(buffer, chunk->size);
  }
  const auto end = pending.find('\n');
  std::string line = pending.substr(0, end);
  pending.erase(0, end + 1);
  return line;
}

// The processor time the process has used so far, in clock ticks.
long long processor_ticks(const std::string& process) {
  std::ifstream stat("/proc/" + process + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // After the name in parentheses: the state, then utime and stime as the 12th and 13th fields.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int index = 0; index < 13 && fields >> field; ++index) {
    if (index >= 11) ticks += std::stoll(field);
  }
  return ticks;
}

TEST_F(SingleInstanceTest, AReceiverOutOfDescriptorsRestsAndThenTakesTheHandOver) {
  constexpr int LIMIT = 16;
  auto started = ChildProcess::start(
      {HAND_OVER_RECEIVER, {IDENTIFIER, std::to_string(LIMIT)}, std::nullopt, ChildLifetime::independent});
  ASSERT_TRUE(started) << started.error();
  ChildProcess& receiver = *started;
  std::string output;
  ASSERT_EQ(read_line(receiver, output), "receiving");
  const std::string process = std::to_string(receiver.id());

  // More silent senders than it has descriptors left: it runs out while they wait in its queue.
  std::vector<std::unique_ptr<Fd>> silent;
  for (int i = 0; i < 2 * LIMIT; ++i)
    silent.push_back(connect_to(socket_path()));
  ASSERT_TRUE(test_support::eventually([&] { return open_descriptors(process) >= LIMIT; }));
  // A resource check: over a second it uses a small part of a second of processor time, where looking
  // at the listening socket it cannot take a sender from, again and again, would use all of it.
  const long long before = processor_ticks(process);
  std::this_thread::sleep_for(1s);
  EXPECT_LT(processor_ticks(process) - before, ::sysconf(_SC_CLK_TCK) / 4);

  // With descriptors free again, a second launch gets through.
  silent.clear();
  SingleInstance secondary = acquire_as(InstanceRole::secondary);
  const Status sent = secondary.hand_over({"/w", {"/usr/bin/tallowmere", "--open", "p"}});
  EXPECT_TRUE(sent) << sent.error();
  EXPECT_EQ(read_line(receiver, output), "hand-over: /usr/bin/tallowmere --open p");
  receiver.close(ChildStream::input);
  EXPECT_TRUE(receiver.wait());
}

// The home folder the password database gives this user.
std::filesystem::path password_database_home() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Gives this process a machine of its own where the guard's folders are: an empty /tmp, an empty /run
// (where the users' standard runtime folders are) and an empty home folder (the one the password
// database names), each a tmpfs in a mount namespace of its own, and a host name of its own. A test may then
// plant what it likes at the guard's fixed places without touching the real ones, which other tests and
// programs share. An ordinary user gets there through a user namespace that maps only itself, which only a
// process with a single thread may enter.
testing::AssertionResult make_machine_private() {
  const auto failed = [](const std::string& step) {
    return testing::AssertionFailure() << "no private machine: " << step << ": " << std::strerror(errno);
  };
  const uid_t user = ::geteuid();
  const gid_t group = ::getegid();
  if (user != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWUTS) != 0) return failed("unshare");
    const std::pair<const char*, std::string> maps[] = {
        {"/proc/self/setgroups", "deny"},
        {"/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1"},
        {"/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1"},
    };
    for (const auto& [file, line] : maps) {
      const Fd map(::open(file, O_WRONLY | O_CLOEXEC));
      if (::write(map.fd, line.data(), line.size()) != std::ssize(line)) return failed(file);
    }
  } else if (::unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0) {
    return failed("unshare");
  }
  // Nothing mounted here may reach the rest of the system.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("private /");
  if (::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return failed("mount /tmp");
  if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) return failed("mount /run");
  const std::filesystem::path home = password_database_home();
  if (home.empty() || home == "/" || ::mount("tmpfs", home.c_str(), "tmpfs", 0, "mode=0700") != 0)
    return failed("mount the home folder " + home.native());
  return testing::AssertionSuccess();
}

void set_host_name(std::string_view name) {
  ASSERT_EQ(::sethostname(name.data(), name.size()), 0) << std::strerror(errno);
}

// The guard's choice of folder, on a machine of the test's own.
class GuardFolderTest : public SingleInstanceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(make_machine_private());
    // The temporary folder the environment names may lie under the /tmp just hidden (pam_tmpdir sets
    // /tmp/user/<uid>): the test's folders go into its own /tmp.
    ::setenv("TMPDIR", "/tmp", 1);
    SingleInstanceTest::SetUp();
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", home().c_str(), 1);
    set_host_name("guard-test");
  }

  static std::filesystem::path home() { return password_database_home(); }
  // The guard's folder under /tmp, made fresh for each case.
  static std::filesystem::path tmp_folder() { return "/tmp/tallowmere-" + std::to_string(::geteuid()); }
  // The user's runtime folder as the system makes it for a session.
  static std::filesystem::path standard_runtime_folder() {
    return "/run/user/" + std::to_string(::geteuid());
  }
  static void make_standard_runtime_folder() {
    std::filesystem::create_directories(standard_runtime_folder());
    ::chmod(standard_runtime_folder().c_str(), 0700);
  }
  // The guard's folder in the cache folder, named for this machine's host name.
  static std::filesystem::path cache_folder() { return home() / ".cache" / cache_guard_folder_name(); }

  // Both launches meet in `folder`: the second one hands over instead of opening a window.
  void expect_launches_meet_in(const std::filesystem::path& folder, const std::string& name) {
    SingleInstance primary = acquire_receiving_primary();
    EXPECT_TRUE(std::filesystem::exists(folder / (IDENTIFIER + "-siw"s))) << name;
    expect_second_launch_hands_over(name);
  }
};

TEST_F(GuardFolderTest, UnusableRuntimeFolderFallsBackToThePrivateFolderInTmp) {
  struct FolderCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> spoil;
  };
  const FolderCase cases[] = {
      {"group may enter", [](const auto& folder) { ::chmod(folder.c_str(), 0710); }},
      {"others may read", [](const auto& folder) { ::chmod(folder.c_str(), 0704); }},
      {"not a folder",
       [](const auto& folder) {
         std::filesystem::remove_all(folder);
         Fd file(::open(folder.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
       }},
      {"missing", [](const auto& folder) { std::filesystem::remove_all(folder); }},
      {"too long for a socket",
       [](const auto& folder) {
         const auto deep = folder / std::string(100, 'd');
         std::filesystem::create_directory(deep);
         ::chmod(deep.c_str(), 0700);
         ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
       }},
  };
  for (const auto& bad : cases) {
    std::filesystem::remove_all(m_runtime);
    std::filesystem::remove_all(tmp_folder());
    std::filesystem::create_directory(m_runtime);
    ::chmod(m_runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    bad.spoil(m_runtime);
    expect_launches_meet_in(tmp_folder(), bad.name);
    EXPECT_EQ(mode_of(tmp_folder()), 0700u) << bad.name;
  }
}

enum class Place { tmp, cache, none };

struct PlaceCase {
  const char* name;
  std::function<void()> spoil;
  Place place;  // none: the program runs without a guard
};

TEST_F(GuardFolderTest, UnusableFolderInTmpFallsBackToOneInTheCacheFolder) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::filesystem::path decoy = "/tmp/decoy";  // a private folder of the user's, elsewhere
  const auto link_to_decoy = [=](const std::filesystem::path& link) {
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_directory_symlink(decoy, link);
  };
  const auto open_to_all = [](const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
  };
  const PlaceCase cases[] = {
      // Ours but of another mode: set to 0700, and used.
      {"/tmp folder open to all", [&] { open_to_all(tmp_folder()); }, Place::tmp},
      {"/tmp folder not writable",
       [&] {
         std::filesystem::create_directory(tmp_folder());
         ::chmod(tmp_folder().c_str(), 0500);
       },
       Place::tmp},
      // Whatever others left there while it was open must not decide anything.
      {"/tmp folder was open to all and holds a link as the lock",
       [&] {
         open_to_all(tmp_folder());
         std::filesystem::create_symlink(decoy / "lock", tmp_folder() / (IDENTIFIER + "-sim"s));
       },
       Place::cache},
      {"/tmp folder is a link to a private folder", [&] { link_to_decoy(tmp_folder()); }, Place::cache},
      {"/tmp folder is a file",
       [&] { Fd file(::open(tmp_folder().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)); }, Place::cache},
      {"cache folder open to all",
       [&] {
         link_to_decoy(tmp_folder());
         open_to_all(cache_folder());
       },
       Place::cache},
      {"no cache folder yet",
       [&] {
         link_to_decoy(tmp_folder());
         std::filesystem::remove_all(home() / ".cache");
       },
       Place::cache},
      {"XDG_CACHE_HOME not absolute: the home folder's",
       [&] {
         link_to_decoy(tmp_folder());
         ::setenv("XDG_CACHE_HOME", "cache", 1);
       },
       Place::cache},
      {"cache folder is a link",
       [&] {
         link_to_decoy(tmp_folder());
         link_to_decoy(cache_folder());
       },
       Place::none},
      {"cache folder too long for a socket",
       [&] {
         link_to_decoy(tmp_folder());
         const auto deep = std::filesystem::path("/tmp") / std::string(100, 'd');
         std::filesystem::create_directory(deep);
         ::setenv("XDG_CACHE_HOME", deep.c_str(), 1);
       },
       Place::none},
      {"HOME not set: the password database's home folder",
       [&] {
         link_to_decoy(tmp_folder());
         ::unsetenv("HOME");
       },
       Place::cache},
      // The longest a host name may be: named after it, the socket's path would pass the limit.
      {"a long host name",
       [&] {
         link_to_decoy(tmp_folder());
         set_host_name(std::string(64, 'h'));
       },
       Place::cache},
      {"a host name holding a /",
       [&] {
         link_to_decoy(tmp_folder());
         set_host_name("build/7");
       },
       Place::cache},
  };
  for (const auto& bad : cases) {
    for (const auto& made : {tmp_folder(), home() / ".cache", decoy})
      std::filesystem::remove_all(made);
    std::filesystem::create_directory(decoy);
    ::chmod(decoy.c_str(), 0700);
    ::setenv("HOME", home().c_str(), 1);
    ::unsetenv("XDG_CACHE_HOME");
    set_host_name("guard-test");
    bad.spoil();
    if (bad.place == Place::none) {
      const auto guard = SingleInstance::acquire(IDENTIFIER);
      EXPECT_FALSE(guard) << bad.name;
    } else {
      const auto folder = bad.place == Place::tmp ? tmp_folder() : cache_folder();
      expect_launches_meet_in(folder, bad.name);
      EXPECT_EQ(mode_of(folder), 0700u) << bad.name;
    }
    // A link is never followed.
    EXPECT_TRUE(std::filesystem::is_empty(decoy)) << bad.name;
  }
}

TEST_F(GuardFolderTest, AnInstanceInTheCacheFolderStaysTheRunningOneWhenTheFolderInTmpComesBack) {
  // Another user's folder in its place sends the first launch to the cache folder; they then remove it.
  ::unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::create_directory("/tmp/theirs");
  std::filesystem::create_directory_symlink("/tmp/theirs", tmp_folder());
  SingleInstance primary = acquire_receiving_primary();
  EXPECT_TRUE(std::filesystem::exists(cache_folder() / (IDENTIFIER + "-siw"s)));
  std::filesystem::remove(tmp_folder());

  SingleInstance secondary = acquire_as(InstanceRole::secondary);
  Status sent = Error{"not sent"};
  EXPECT_EQ(receive_while([&] { sent = secondary.hand_over(LAUNCH); }), std::vector<LaunchHandOver>{LAUNCH});
  EXPECT_TRUE(sent) << sent.error();
}

TEST_F(GuardFolderTest, WhatAnotherUserPutsInPlaceNeverDecidesTheRole) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to put things there as another user";
  ::unsetenv("XDG_RUNTIME_DIR");
  constexpr uid_t OTHER = 65534;
  const auto theirs = [](const std::filesystem::path& path) {
    ASSERT_EQ(::lchown(path.c_str(), OTHER, OTHER), 0);
  };
  std::vector<std::unique_ptr<Fd>> held;  // what they keep open
  const PlaceCase cases[] = {
      {"/tmp folder of another user",
       [&] {
         std::filesystem::create_directory(tmp_folder());
         theirs(tmp_folder());
       },
       Place::cache},
      {"/tmp folder was open and holds another user's lock, held",
       [&] {
         std::filesystem::create_directory(tmp_folder());
         ::chmod(tmp_folder().c_str(), 0777);
         const auto lock = tmp_folder() / (IDENTIFIER + "-sim"s);
         held.push_back(std::make_unique<Fd>(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)));
         ASSERT_EQ(::flock(held.back()->fd, LOCK_EX), 0);
         theirs(lock);
       },
       Place::cache},
      {"/tmp folder was open and holds another user's listening socket",
       [&] {
         std::filesystem::create_directory(tmp_folder());
         ::chmod(tmp_folder().c_str(), 0777);
         held.push_back(std::make_unique<Fd>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)));
         const sockaddr_un address = address_of(tmp_folder() / (IDENTIFIER + "-siw"s));
         ASSERT_EQ(::bind(held.back()->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ASSERT_EQ(::listen(held.back()->fd, 8), 0);
         theirs(address.sun_path);
       },
       Place::cache},
      {"/tmp and cache folders of another user",
       [&] {
         std::filesystem::create_directory(tmp_folder());
         theirs(tmp_folder());
         std::filesystem::create_directories(cache_folder());
         theirs(cache_folder());
       },
       Place::none},
  };
  for (const auto& bad : cases) {
    for (const auto& made : {tmp_folder(), home() / ".cache"})
      std::filesystem::remove_all(made);
    held.clear();
    bad.spoil();
    if (bad.place == Place::none) {
      EXPECT_FALSE(SingleInstance::acquire(IDENTIFIER)) << bad.name;
    } else {
      expect_launches_meet_in(bad.place == Place::tmp ? tmp_folder() : cache_folder(), bad.name);
    }
  }
}

TEST_F(GuardFolderTest, LaunchesThatDifferInTheirRuntimeFolderMeet) {
  const auto runtime_folder = [](const std::filesystem::path& folder) {
    return [folder] { ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1); };
  };
  const auto none = [] { ::unsetenv("XDG_RUNTIME_DIR"); };
  struct Launches {
    const char* name;
    std::function<void()> before_first;
    std::function<void()> before_second;
    bool meet = true;
  };
  const Launches cases[] = {
      // As in the desktop session, then under `env -i`, cron, or some su and sudo set-ups.
      {"first in the session's runtime folder, second without one",
       [&] {
         make_standard_runtime_folder();
         runtime_folder(standard_runtime_folder())();
       },
       none},
      {"first without one, second in the session's",
       [&] {
         make_standard_runtime_folder();
         none();
       },
       runtime_folder(standard_runtime_folder())},
      {"first without one before any session, second in the session's", none,
       [&] {
         make_standard_runtime_folder();
         runtime_folder(standard_runtime_folder())();
       }},
      // The end-to-end tests rely on it: each program they start has a runtime folder of its own.
      {"first without one, second with one of its own: a world of its own", none, runtime_folder(m_runtime),
       false},
  };
  for (const auto& launches : cases) {
    for (const auto& made : {tmp_folder(), std::filesystem::path("/run/user")})
      std::filesystem::remove_all(made);
    launches.before_first();
    SingleInstance primary = acquire_receiving_primary();
    launches.before_second();
    if (!launches.meet) {
      SCOPED_TRACE(launches.name);
      acquire_as(InstanceRole::primary);
      continue;
    }
    expect_second_launch_hands_over(launches.name);
  }
}

TEST_F(GuardFolderTest, AGuardFolderCleanedAwayComesBack) {
  struct Cleaning {
    const char* name;
    std::function<void()> before;
    std::filesystem::path folder;  // where the guard is
    std::filesystem::path back;    // where it is put back
  };
  const Cleaning cleanings[] = {
      {"the folder under /tmp", [] { ::unsetenv("XDG_RUNTIME_DIR"); }, tmp_folder(), tmp_folder()},
      // A runtime folder is the session's to make: the guard moves to where a launch now takes it.
      {"the runtime folder", [&] { ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1); }, m_runtime,
       tmp_folder()},
  };
  for (const auto& cleaning : cleanings) {
    cleaning.before();
    SingleInstance primary = acquire_receiving_primary();
    ASSERT_TRUE(std::filesystem::exists(cleaning.folder / (IDENTIFIER + "-siw"s))) << cleaning.name;
    // Moved away first: a folder removed entry by entry may see the guard's files come back meanwhile.
    const auto gone = cleaning.folder.native() + ".gone";
    std::filesystem::rename(cleaning.folder, gone);
    std::filesystem::remove_all(gone);
    ASSERT_TRUE(test_support::eventually([&] {
      return std::filesystem::exists(cleaning.back / (IDENTIFIER + "-siw"s)) &&
             lock_is_held(cleaning.back / (IDENTIFIER + "-sim"s));
    })) << cleaning.name;
    EXPECT_EQ(mode_of(cleaning.back), 0700u) << cleaning.name;
    expect_second_launch_hands_over(cleaning.name);
  }
}

TEST_F(GuardFolderTest, WithoutRuntimeFolderUsesAPrivateFolderInTmp) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const auto instance = SingleInstance::acquire(IDENTIFIER);
  ASSERT_TRUE(instance) << instance.error();
  EXPECT_EQ(instance->role(), InstanceRole::primary);
  struct stat info {};
  ASSERT_EQ(::lstat(tmp_folder().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(info.st_mode & 077, 0u);
  EXPECT_TRUE(std::filesystem::exists(tmp_folder() / (IDENTIFIER + "-siw"s)));
}

}  // namespace
}  // namespace tallowmere
