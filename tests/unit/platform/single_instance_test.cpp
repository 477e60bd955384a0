#include "platform/single_instance.h"

#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tallowmere {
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
  void SetUp() override {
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

  test_support::TempFolder m_folder;  // made 0700 by mkdtemp, as a runtime folder must be
  const std::filesystem::path m_runtime = m_folder.path();
  TestLoop m_loop;
  std::vector<LaunchHandOver> m_received;
};

const LaunchHandOver LAUNCH{"/home/u/work dir",
                            {"/usr/bin/tallowmere", "--open", "a|b", "Ré port", "", "日本", ""}};

TEST_F(SingleInstanceTest, SecondLaunchHandsItsCommandLineToTheFirst) {
  SingleInstance primary = acquire_receiving_primary();
  SingleInstance secondary = acquire_as(InstanceRole::secondary);
  EXPECT_FALSE(secondary.receive([](LaunchHandOver) {}, m_loop.delivery()));

  Status sent = Error{"not sent"};
  const auto received = receive_while([&] { sent = secondary.hand_over(LAUNCH); });
  EXPECT_TRUE(sent) << sent.error();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], LAUNCH);

  // Every later launch reaches it too.
  const auto again = receive_while([&] { sent = secondary.hand_over({"", {"/t"}}); });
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
  const SingleInstance secondary = acquire_as(InstanceRole::secondary);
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
  const SingleInstance secondary = acquire_as(InstanceRole::secondary);
  Status sent = Error{"not sent"};
  const auto received = receive_while([&] { sent = secondary.hand_over(LAUNCH); });
  EXPECT_TRUE(sent) << sent.error();
  EXPECT_EQ(received, std::vector<LaunchHandOver>{LAUNCH});
}

TEST_F(SingleInstanceTest, SecondLaunchGivesUpWhenNoInstanceListens) {
  // The lock is held but nobody listens: the sender tries for about a second, then gives up.
  Fd holder(::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(holder.fd, LOCK_EX), 0);
  const SingleInstance secondary = acquire_as(InstanceRole::secondary);
  EXPECT_FALSE(secondary.hand_over(LAUNCH));
}

TEST_F(SingleInstanceTest, SecondLaunchWaitsForAnInstanceThatIsStillStarting) {
  auto holder = std::make_unique<Fd>(::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(holder->fd, LOCK_EX), 0);
  const SingleInstance secondary = acquire_as(InstanceRole::secondary);
  auto sending = std::async(std::launch::async, [&] { return secondary.hand_over(LAUNCH); });

  std::this_thread::sleep_for(300ms);
  holder.reset();
  SingleInstance primary = acquire_receiving_primary();
  m_loop.run_until_ready(sending);
  EXPECT_TRUE(sending.get());
  m_loop.run_all_pending();
  EXPECT_EQ(m_received, std::vector<LaunchHandOver>{LAUNCH});
}

TEST_F(SingleInstanceTest, BadMessagesAreDroppedAndTheReceiverGoesOn) {
  SingleInstance primary = acquire_receiving_primary();
  const std::string data = "F\0a"s;

  struct BadMessage {
    const char* name;
    std::string bytes;
    CloseAfter close;
  };
  const BadMessage bad_messages[] = {
      {"nothing", "", CloseAfter::sending},
      {"short header", frame(HAND_OVER_KIND, "").substr(0, 5), CloseAfter::sending},
      {"short data", frame(HAND_OVER_KIND, data, 100), CloseAfter::sending},
      {"oversized", frame(HAND_OVER_KIND, data, HAND_OVER_MAX_DATA + 1), CloseAfter::answer},
      {"largest length", frame(HAND_OVER_KIND, data, 0xFFFFFFFF), CloseAfter::answer},
  };
  for (const auto& bad : bad_messages) {
    std::string answer;
    const auto received = receive_while([&] { answer = send_raw(socket_path(), bad.bytes, bad.close); });
    EXPECT_EQ(answer, "") << bad.name;
    EXPECT_TRUE(received.empty()) << bad.name;
  }

  // Any other kind is answered and causes no call.
  std::string answer;
  auto received =
      receive_while([&] { answer = send_raw(socket_path(), frame(7, data), CloseAfter::sending); });
  EXPECT_EQ(answer, "\x01");
  EXPECT_TRUE(received.empty());

  // The older piped kind and the largest allowed message still get through afterwards.
  received = receive_while(
      [&] { answer = send_raw(socket_path(), frame(PIPED_HAND_OVER_KIND, "F|a|b"), CloseAfter::answer); });
  EXPECT_EQ(answer, "\x01");
  EXPECT_EQ(received, (std::vector<LaunchHandOver>{{"F", {"a", "b"}}}));

  const std::string largest(HAND_OVER_MAX_DATA, 'x');
  received = receive_while(
      [&] { answer = send_raw(socket_path(), frame(HAND_OVER_KIND, largest), CloseAfter::answer); });
  EXPECT_EQ(answer, "\x01");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].working_folder.size(), HAND_OVER_MAX_DATA);
}

TEST_F(SingleInstanceTest, SlowPeersDoNotHoldUpASecondLaunch) {
  SingleInstance primary = acquire_receiving_primary();
  const SingleInstance secondary = acquire_as(InstanceRole::secondary);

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

TEST_F(SingleInstanceTest, UnusableRuntimeFolderFallsBackToThePrivateFolderInTmp) {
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
  const std::string identifier = "com.tallowmere.test-" + std::to_string(::getpid());
  const std::filesystem::path fallback = "/tmp/tallowmere-" + std::to_string(::geteuid());
  for (const auto& bad : cases) {
    std::filesystem::remove_all(m_runtime);
    std::filesystem::create_directory(m_runtime);
    ::chmod(m_runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    bad.spoil(m_runtime);
    {
      // Two launches still meet there, so the second one hands over instead of opening a window.
      SingleInstance primary = acquire_receiving_primary(identifier);
      EXPECT_TRUE(std::filesystem::exists(fallback / (identifier + "-siw"))) << bad.name;
      const SingleInstance secondary = acquire_as(InstanceRole::secondary, identifier);
      Status sent = Error{"not sent"};
      EXPECT_EQ(receive_while([&] { sent = secondary.hand_over(LAUNCH); }),
                std::vector<LaunchHandOver>{LAUNCH})
          << bad.name;
      EXPECT_TRUE(sent) << bad.name << ": " << sent.error();
    }
    std::filesystem::remove(fallback / (identifier + "-sim"));
  }
}

TEST_F(SingleInstanceTest, WithoutRuntimeFolderUsesAPrivateFolderInTmp) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string identifier = "com.tallowmere.test-" + std::to_string(::getpid());
  const std::filesystem::path folder = "/tmp/tallowmere-" + std::to_string(::geteuid());
  {
    const auto instance = SingleInstance::acquire(identifier);
    ASSERT_TRUE(instance) << instance.error();
    EXPECT_EQ(instance->role(), InstanceRole::primary);
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_TRUE(std::filesystem::exists(folder / (identifier + "-siw")));
  }
  std::filesystem::remove(folder / (identifier + "-sim"));
}

}  // namespace
}  // namespace tallowmere
