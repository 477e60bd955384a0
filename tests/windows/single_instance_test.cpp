// The single-instance guard through the real named mutex, hand-over window and WM_COPYDATA, between the
// test program and a second process (the fixture peer).
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/path_utf8.h"
#include "platform/single_instance_windows.h"
#include "platform/wide_text_windows.h"
#include "windows/support/hex_text.h"
#include "windows/support/windows_test_support.h"

namespace tallowmere {

void PrintTo(const LaunchHandOver& hand_over, std::ostream* out) {
  *out << "{" << testing::PrintToString(hand_over.working_folder) << ", "
       << testing::PrintToString(hand_over.arguments) << "}";
}

namespace {

using namespace std::chrono_literals;
using test_support::fixture_program;
using test_support::FixtureChild;
using test_support::hex;
using test_support::lines_of;
using test_support::start_fixture;

// An identifier of this test program's own, so that test programs running side by side never meet.
std::string identifier(const std::string& test) {
  return "com.tallowmere.test-" + std::to_string(GetCurrentProcessId()) + "-" + test;
}

SingleInstance acquire_as(InstanceRole role, const std::string& id) {
  auto guard = SingleInstance::acquire(id);
  if (!guard) {
    ADD_FAILURE() << guard.error();
    std::abort();
  }
  EXPECT_EQ(guard->role(), role);
  return std::move(guard).value();
}

// Runs this thread's messages, as the event loop of the running instance does, until the peer's output
// ends; gives that output.
std::string run_messages_until_peer_ends(ChildProcess& peer) {
  std::string output;
  char buffer[4096];
  const ChildStream streams[] = {ChildStream::output};
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < give_up) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Result<std::vector<ChildStream>> ready =
        peer.wait_readable(streams, std::chrono::steady_clock::now() + 10ms);
    if (!ready || ready->empty()) continue;
    Result<ReadChunk> chunk = peer.read(ChildStream::output, buffer);
    if (!chunk || chunk->status != ReadStatus::data) return output;
    output.append(buffer, chunk->size);
  }
  ADD_FAILURE() << "the peer did not end";
  return output;
}

// Reads the peer's output until a line that starts with `prefix` (at most 20 seconds); gives that line.
std::string read_until_line(ChildProcess& peer, const std::string& prefix, std::string& pending) {
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    for (const std::string& line : lines_of(pending)) {
      if (line.starts_with(prefix)) return line;
    }
    Result<ReadChunk> chunk = peer.read(ChildStream::output, buffer, deadline);
    if (!chunk || chunk->status != ReadStatus::data) return "";
    pending.append(buffer, chunk->size);
  }
}

class Receiving {
 public:
  explicit Receiving(const std::string& id) : m_guard(acquire_as(InstanceRole::primary, id)) {
    const Status receiving =
        m_guard.receive([this](LaunchHandOver hand_over) { m_received.push_back(hand_over); }, nullptr);
    EXPECT_TRUE(receiving.ok()) << receiving.error();
  }
  const std::vector<LaunchHandOver>& received() const { return m_received; }

 private:
  SingleInstance m_guard;
  std::vector<LaunchHandOver> m_received;
};

TEST(WindowsSingleInstance, ASecondLaunchHandsItsCommandLineToTheRunningInstance) {
  const std::string id = identifier("second-launch");
  Receiving running(id);
  const std::vector<std::vector<std::string>> launches = {
      {},
      {"--open", "C:\\Users\\\xC3\xA9l\xC3\xA8ve\\proj\xE2\x82\xAC", "report \xF0\x9F\x98\x80"},
      {"--open", "", ""},
      {"a|b", "|", "c||d"},
      {R"(say "hi")", R"(C:\my dir\)", "two  spaces"},
  };
  const std::string program = path_to_utf8(fixture_program("hand_over_peer"));
  const std::string working_folder = path_to_utf8(std::filesystem::current_path());
  std::vector<LaunchHandOver> expected;
  for (const auto& launch : launches) {
    std::vector<std::string> arguments = {"second", id};
    arguments.insert(arguments.end(), launch.begin(), launch.end());
    FixtureChild peer = start_fixture("hand_over_peer", arguments);
    ASSERT_TRUE(peer);
    EXPECT_EQ(lines_of(run_messages_until_peer_ends(*peer)),
              (std::vector<std::string>{"role:secondary", "sent"}));
    arguments.insert(arguments.begin(), program);
    expected.push_back(LaunchHandOver{working_folder, arguments});
  }
  EXPECT_EQ(running.received(), expected);
}

TEST(WindowsSingleInstance, TheWindowAnswersEveryKindAndDecodesTheTwoItKnows) {
  const std::string id = identifier("kinds");
  Receiving running(id);
  struct Case {
    std::string kind;
    std::optional<std::string> data;  // none: no data block
    std::optional<LaunchHandOver> received;
  };
  const Case cases[] = {
      {"1543", std::string("F\0prog\0a|b\0\0", 12), LaunchHandOver{"F", {"prog", "a|b", "", ""}}},
      {"1543", std::string(), LaunchHandOver{"", {}}},
      {"1543", std::nullopt, LaunchHandOver{"", {}}},
      {"1543", std::string("F\xFF\0\xC3", 4), LaunchHandOver{"F\xEF\xBF\xBD", {"\xEF\xBF\xBD"}}},
      {"1542", std::string("F|a|b"), LaunchHandOver{"F", {"a", "b"}}},
      {"1542", std::string("F|a|\0|ignored", 13), LaunchHandOver{"F", {"a", ""}}},
      {"1542", std::string("||"), LaunchHandOver{"", {"", ""}}},
      {"1541", std::string("F|a"), std::nullopt},
      {"0", std::string("F\0a", 3), std::nullopt},
  };
  std::vector<LaunchHandOver> expected;
  for (const Case& c : cases) {
    FixtureChild peer = start_fixture("hand_over_peer", {"send", id, c.kind, c.data ? hex(*c.data) : "none"});
    ASSERT_TRUE(peer);
    EXPECT_EQ(run_messages_until_peer_ends(*peer), "answer:1\n") << c.kind;
    if (c.received) expected.push_back(*c.received);
  }
  EXPECT_EQ(running.received(), expected);
}

TEST(WindowsSingleInstance, TheGuardIsHeldUntilItsRecordEnds) {
  const std::string id = identifier("release");
  const std::wstring window_class = utf8_to_wide(id + "-sic");
  const std::wstring window_name = utf8_to_wide(id + "-siw");
  {
    Receiving running(id);
    const HWND window = FindWindowW(window_class.c_str(), window_name.c_str());
    ASSERT_NE(window, nullptr);
    // Invisible, of zero size, never activated, no taskbar button.
    EXPECT_FALSE(IsWindowVisible(window));
    RECT rectangle{};
    GetWindowRect(window, &rectangle);
    EXPECT_EQ(rectangle.right - rectangle.left, 0);
    EXPECT_EQ(rectangle.bottom - rectangle.top, 0);
    const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_TRUE(extended & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(extended & WS_EX_NOACTIVATE);
    EXPECT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow()) << "not a top-level window";

    // The mutex already exists: a second guard, even in the same process, is a second launch.
    SingleInstance second = acquire_as(InstanceRole::secondary, id);
    EXPECT_FALSE(second.receive([](LaunchHandOver) {}, nullptr).ok());
  }
  EXPECT_EQ(FindWindowW(window_class.c_str(), window_name.c_str()), nullptr);
  SingleInstance next = acquire_as(InstanceRole::primary, id);
}

// What another program may send that would close the window, drop or change its name, or swap its
// receiver; a sent WM_DESTROY destroys nothing, and still must not.
TEST(WindowsSingleInstance, MessagesFromOtherProgramsLeaveTheWindowInPlace) {
  for (const std::string message : {"close", "destroy", "ncdestroy", "settext", "nccreate"}) {
    const std::string id = identifier("message-" + message);
    Receiving running(id);
    const std::wstring window_class = utf8_to_wide(id + "-sic");
    const std::wstring window_name = utf8_to_wide(id + "-siw");
    const HWND window = FindWindowW(window_class.c_str(), window_name.c_str());
    ASSERT_NE(window, nullptr);
    FixtureChild sender = start_fixture("hand_over_peer", {"message", id, message});
    ASSERT_TRUE(sender);
    EXPECT_EQ(run_messages_until_peer_ends(*sender), "sent\n") << message;
    EXPECT_EQ(FindWindowW(window_class.c_str(), window_name.c_str()), window) << message;
    FixtureChild launch = start_fixture("hand_over_peer", {"second", id, message});
    ASSERT_TRUE(launch);
    EXPECT_EQ(lines_of(run_messages_until_peer_ends(*launch)),
              (std::vector<std::string>{"role:secondary", "sent"}))
        << message;
    EXPECT_EQ(running.received().size(), 1u) << message;
  }
}

// Wine runs every process as one user, so no window of another user's process can be made here: the
// check is shown on a real window of another process, against this process's user and another one.
TEST(WindowsSingleInstance, AWindowOfAnotherUsersProcessIsPassedOver) {
  const std::string id = identifier("user");
  FixtureChild peer = start_fixture("hand_over_peer", {"first", id, "1"});
  ASSERT_TRUE(peer);
  std::string output;
  ASSERT_EQ(read_until_line(*peer, "receiving", output), "receiving");
  const std::wstring window_class = utf8_to_wide(id + "-sic");
  const std::wstring window_name = utf8_to_wide(id + "-siw");
  const HWND window = FindWindowW(window_class.c_str(), window_name.c_str());
  ASSERT_NE(window, nullptr);

  const auto this_user = process_user(GetCurrentProcess());
  ASSERT_TRUE(this_user) << this_user.error();
  EXPECT_EQ(find_hand_over_window(window_class, window_name, *this_user), window);
  // Another account of the same machine: the same SID but for its last part, the account's number.
  UserSid other_user = *this_user;
  other_user.back() ^= 1;
  EXPECT_EQ(find_hand_over_window(window_class, window_name, other_user), nullptr);

  EXPECT_TRUE(peer->terminate().ok());
  EXPECT_TRUE(peer->wait().ok());
}

TEST(WindowsSingleInstance, TheMutexOutcomeDecidesTheRole) {
  struct Case {
    bool handle_given;
    DWORD error;
    std::optional<InstanceRole> role;  // none: no guard
  };
  const Case cases[] = {
      {true, ERROR_SUCCESS, InstanceRole::primary},
      {true, ERROR_ALREADY_EXISTS, InstanceRole::secondary},
      // The running instance is elevated: this process may not open its mutex.
      {false, ERROR_ACCESS_DENIED, InstanceRole::secondary},
      // A handle is this process's own mutex, whatever error an earlier call left.
      {true, ERROR_ACCESS_DENIED, InstanceRole::primary},
      // The name belongs to an object of another kind: nothing tells of a running instance.
      {false, ERROR_INVALID_HANDLE, std::nullopt},
      {false, ERROR_ALREADY_EXISTS, std::nullopt},
      {false, ERROR_PATH_NOT_FOUND, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto role = role_from_mutex(c.handle_given, c.error);
    const std::string row = std::to_string(c.handle_given) + " " + std::to_string(c.error);
    if (!c.role) {
      ASSERT_FALSE(role.ok()) << row;
      EXPECT_TRUE(role.error().ends_with("(os error " + std::to_string(c.error) + ")")) << role.error();
    } else {
      ASSERT_TRUE(role.ok()) << row << ": " << role.error();
      EXPECT_EQ(*role, *c.role) << row;
    }
  }
}

TEST(WindowsSingleInstance, AGuardThatReceivesIsReleasedOnItsOwnThreadOnly) {
  // One that never received has no window, and may go anywhere.
  const std::string id = identifier("thread");
  std::optional<SingleInstance> idle = acquire_as(InstanceRole::primary, id);
  std::thread([&] { idle.reset(); }).join();
  SingleInstance next = acquire_as(InstanceRole::primary, id);

  // One that receives ends its process when released elsewhere: its window would outlive it.
  const std::string other = identifier("elsewhere");
  FixtureChild peer = start_fixture("hand_over_peer", {"first", other, "1", "elsewhere"});
  ASSERT_TRUE(peer);
  EXPECT_EQ(test_support::read_to_end(*peer, ChildStream::output), "role:primary\nacquired\nreceiving\n");
  EXPECT_NE(test_support::read_to_end(*peer, ChildStream::error)
                .find("the single-instance guard was released off its receiving thread"),
            std::string::npos);
}

TEST(WindowsSingleInstance, ASecondLaunchWithoutAWindowToFindGivesUp) {
  // The running instance holds the mutex, but its window is never made.
  const std::string id = identifier("no-window");
  SingleInstance running = acquire_as(InstanceRole::primary, id);
  FixtureChild peer = start_fixture("hand_over_peer", {"second", id, "--open", "p"});
  ASSERT_TRUE(peer);
  EXPECT_EQ(test_support::read_to_end(*peer, ChildStream::output),
            "role:secondary\nfailed:no running instance took the hand-over\n");
}

TEST(WindowsSingleInstance, AWindowThatAppearsLateStillGetsTheHandOver) {
  const std::string id = identifier("late");
  // The running instance makes its window 300 ms after taking the mutex, well within the 40 looks.
  FixtureChild peer = start_fixture("hand_over_peer", {"first", id, "1", "late", "300"});
  ASSERT_TRUE(peer);
  std::string output;
  ASSERT_EQ(read_until_line(*peer, "acquired", output), "acquired");
  SingleInstance second = acquire_as(InstanceRole::secondary, id);
  const LaunchHandOver launch{"C:\\work", {"tallowmere.exe", "--open", "p", "r"}};
  const Status sent = second.hand_over(launch);
  EXPECT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(read_until_line(*peer, "hand-over:", output), "hand-over:" + hex(encode_hand_over(launch)));
  EXPECT_TRUE(peer->wait().ok());
}

TEST(WindowsSingleInstance, AHungRunningInstanceTimesTheSendOut) {
  const std::string id = identifier("hung");
  FixtureChild peer = start_fixture("hand_over_peer", {"first", id, "1", "hung"});
  ASSERT_TRUE(peer);
  std::string output;
  ASSERT_EQ(read_until_line(*peer, "receiving", output), "receiving");
  SingleInstance second = acquire_as(InstanceRole::secondary, id);
  const Status sent = second.hand_over(LaunchHandOver{"C:\\work", {"tallowmere.exe"}});
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "the running instance did not answer the hand-over");
  EXPECT_TRUE(peer->terminate().ok());
  EXPECT_TRUE(peer->wait().ok());
}

}  // namespace
}  // namespace tallowmere
