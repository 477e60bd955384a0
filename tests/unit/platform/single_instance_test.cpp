#include "platform/single_instance.h"

#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <system_error>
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

// Sends raw bytes as a sender of our own could, then reads what the receiver answers until it
// closes the connection (or 10 s pass).
std::string send_raw(const std::filesystem::path& socket_path, const std::string& bytes,
                     bool close_after_sending) {
  Fd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = address_of(socket_path);
  if (::connect(connection.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return "connect failed";
  }
  const timeval timeout{10, 0};
  ::setsockopt(connection.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (!bytes.empty() && ::send(connection.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return "";
  if (close_after_sending) ::shutdown(connection.fd, SHUT_WR);
  std::string answer;
  char buffer[16];
  ssize_t count = 0;
  while ((count = ::recv(connection.fd, buffer, sizeof buffer, 0)) > 0)
    answer.append(buffer, count);
  if (count < 0 && errno == EAGAIN) answer += " (timed out)";
  return answer;
}

class SingleInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_runtime.empty());
    ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
  }

  std::filesystem::path socket_path() const { return m_runtime / (IDENTIFIER + "-siw"s); }
  std::filesystem::path lock_path() const { return m_runtime / (IDENTIFIER + "-sim"s); }

  static SingleInstance acquire_as(InstanceRole role) {
    auto instance = SingleInstance::acquire(IDENTIFIER);
    if (!instance) {
      ADD_FAILURE() << instance.error();
      std::abort();
    }
    EXPECT_EQ(instance->role(), role);
    return std::move(instance).value();
  }

  // Runs `sender` on a thread of its own while this thread plays the event loop of `primary`:
  // dispatch whenever its descriptor is readable. Returns what the callback received.
  template <class Sender>
  static std::vector<LaunchHandOver> receive_while(SingleInstance& primary, Sender sender) {
    std::vector<LaunchHandOver> received;
    auto sending = std::async(std::launch::async, sender);
    while (sending.wait_for(0s) != std::future_status::ready) {
      pollfd ready{primary.notify_fd(), POLLIN, 0};
      if (::poll(&ready, 1, 20) > 0) {
        primary.dispatch_pending([&](const LaunchHandOver& launch) { received.push_back(launch); });
      }
    }
    sending.get();
    return received;
  }

  test_support::TempFolder m_folder;  // made 0700 by mkdtemp, as a runtime folder must be
  const std::filesystem::path m_runtime = m_folder.path();
};

const LaunchHandOver LAUNCH{"/home/u/work dir",
                            {"/usr/bin/tallowmere", "--open", "a|b", "Ré port", "", "日本", ""}};

TEST_F(SingleInstanceTest, SecondLaunchHandsItsCommandLineToTheFirst) {
  SingleInstance primary = acquire_as(InstanceRole::primary);
  const SingleInstance secondary = acquire_as(InstanceRole::secondary);
  EXPECT_EQ(secondary.notify_fd(), -1);

  Status sent = Error{"not sent"};
  const auto received = receive_while(primary, [&] { sent = secondary.hand_over(LAUNCH); });
  EXPECT_TRUE(sent) << sent.error();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], LAUNCH);

  // Every later launch reaches it too.
  const auto again = receive_while(primary, [&] { sent = secondary.hand_over({"", {"/t"}}); });
  EXPECT_TRUE(sent) << sent.error();
  EXPECT_EQ(again, (std::vector<LaunchHandOver>{{"", {"/t"}}}));
}

TEST_F(SingleInstanceTest, SenderIsAnsweredOnlyAfterTheCallbackHasRun) {
  SingleInstance primary = acquire_as(InstanceRole::primary);
  const SingleInstance secondary = acquire_as(InstanceRole::secondary);
  auto sending = std::async(std::launch::async, [&] { return secondary.hand_over(LAUNCH); });

  pollfd ready{primary.notify_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 10'000), 1);
  EXPECT_EQ(sending.wait_for(200ms), std::future_status::timeout);
  bool called = false;
  primary.dispatch_pending([&](const LaunchHandOver&) {
    EXPECT_EQ(sending.wait_for(0s), std::future_status::timeout);
    called = true;
  });
  EXPECT_TRUE(called);
  EXPECT_TRUE(sending.get());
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

  SingleInstance primary = acquire_as(InstanceRole::primary);
  const SingleInstance secondary = acquire_as(InstanceRole::secondary);
  Status sent = Error{"not sent"};
  const auto received = receive_while(primary, [&] { sent = secondary.hand_over(LAUNCH); });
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
  SingleInstance primary = acquire_as(InstanceRole::primary);
  std::vector<LaunchHandOver> received;
  while (sending.wait_for(0s) != std::future_status::ready) {
    pollfd ready{primary.notify_fd(), POLLIN, 0};
    if (::poll(&ready, 1, 20) > 0) {
      primary.dispatch_pending([&](const LaunchHandOver& launch) { received.push_back(launch); });
    }
  }
  EXPECT_TRUE(sending.get());
  EXPECT_EQ(received, std::vector<LaunchHandOver>{LAUNCH});
}

TEST_F(SingleInstanceTest, BadMessagesAreDroppedAndTheReceiverGoesOn) {
  SingleInstance primary = acquire_as(InstanceRole::primary);
  const std::string data = "F\0a"s;

  struct BadMessage {
    const char* name;
    std::string bytes;
    bool close_after_sending;
  };
  const BadMessage bad_messages[] = {
      {"nothing", "", true},
      {"short header", frame(HAND_OVER_KIND, "").substr(0, 5), true},
      {"short data", frame(HAND_OVER_KIND, data, 100), true},
      {"oversized", frame(HAND_OVER_KIND, data, HAND_OVER_MAX_DATA + 1), false},
      {"largest length", frame(HAND_OVER_KIND, data, 0xFFFFFFFF), false},
  };
  for (const auto& bad : bad_messages) {
    std::string answer;
    const auto received =
        receive_while(primary, [&] { answer = send_raw(socket_path(), bad.bytes, bad.close_after_sending); });
    EXPECT_EQ(answer, "") << bad.name;
    EXPECT_TRUE(received.empty()) << bad.name;
  }

  // Any other kind is answered and causes no call.
  std::string answer;
  auto received = receive_while(primary, [&] { answer = send_raw(socket_path(), frame(7, data), true); });
  EXPECT_EQ(answer, "\x01");
  EXPECT_TRUE(received.empty());

  // The older piped kind and the largest allowed message still get through afterwards.
  received = receive_while(
      primary, [&] { answer = send_raw(socket_path(), frame(PIPED_HAND_OVER_KIND, "F|a|b"), true); });
  EXPECT_EQ(answer, "\x01");
  EXPECT_EQ(received, (std::vector<LaunchHandOver>{{"F", {"a", "b"}}}));

  const std::string largest(HAND_OVER_MAX_DATA, 'x');
  received =
      receive_while(primary, [&] { answer = send_raw(socket_path(), frame(HAND_OVER_KIND, largest), true); });
  EXPECT_EQ(answer, "\x01");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].working_folder.size(), HAND_OVER_MAX_DATA);
}

TEST_F(SingleInstanceTest, SilentPeerHoldsUpALaterLaunchOnlyBriefly) {
  SingleInstance primary = acquire_as(InstanceRole::primary);
  const SingleInstance secondary = acquire_as(InstanceRole::secondary);

  Fd silent(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = address_of(socket_path());
  ASSERT_EQ(::connect(silent.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  Status sent = Error{"not sent"};
  const auto received = receive_while(primary, [&] { sent = secondary.hand_over(LAUNCH); });
  EXPECT_TRUE(sent) << sent.error();
  EXPECT_EQ(received, std::vector<LaunchHandOver>{LAUNCH});
}

TEST_F(SingleInstanceTest, PeerOfAnotherUserIsDroppedUnanswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  SingleInstance primary = acquire_as(InstanceRole::primary);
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

  bool called = false;
  primary.dispatch_pending([&](const LaunchHandOver&) { called = true; });
  EXPECT_FALSE(called);
}

TEST_F(SingleInstanceTest, RuntimeFolderOpenToOthersIsRefused) {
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
  };
  for (const auto& bad : cases) {
    std::filesystem::remove_all(m_runtime);
    std::filesystem::create_directory(m_runtime);
    ::chmod(m_runtime.c_str(), 0700);
    bad.spoil(m_runtime);
    const auto instance = SingleInstance::acquire(IDENTIFIER);
    EXPECT_FALSE(instance) << bad.name;
    EXPECT_FALSE(std::filesystem::exists(socket_path())) << bad.name;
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

TEST(CurrentLaunchHandOver, ReadsTheWorkingFolderAndCleansTheArguments) {
  const auto launch = current_launch_hand_over({"/usr/bin/tallowmere", "--open", "x\xffy"});
  EXPECT_EQ(launch.working_folder, std::filesystem::current_path().string());
  EXPECT_EQ(launch.arguments, (std::vector<std::string>{"/usr/bin/tallowmere", "--open", "x\uFFFDy"}));
}

TEST(CurrentLaunchHandOver, SendsAnUnreadableWorkingFolderAsEmptyText) {
  const auto before = std::filesystem::current_path();
  std::string pattern = (std::filesystem::path(testing::TempDir()) / "gone-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  ASSERT_EQ(::chdir(pattern.c_str()), 0);
  ASSERT_EQ(::rmdir(pattern.c_str()), 0);
  const auto launch = current_launch_hand_over({"/usr/bin/tallowmere"});
  std::filesystem::current_path(before);
  EXPECT_EQ(launch.working_folder, "");
  EXPECT_EQ(launch.arguments, std::vector<std::string>{"/usr/bin/tallowmere"});
}

}  // namespace
}  // namespace tallowmere
