/*
 * Runs real programs through ChildProcess on Linux to check how starting fails, what a child
 * inherits, how its streams behave and how its life ends. Tests start a child, read or close its
 * streams, then terminate or wait for it, while /proc, prctl and waitpid let the test observe the
 * child from outside. Several cases run under both entries of LIFETIMES, and one test drives the
 * separate owner program to see which children die with it.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "support/child_output.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace tallowmere {
namespace {

using test_support::process_gone;
using test_support::read_to_end;
using test_support::run_on_short_lived_thread;
using test_support::TempFolder;
using test_support::write_file;

// Records a failed start, with its message, as a test failure before taking the child.
ChildProcess start_ok(ChildCommand command) {
  Result<ChildProcess> child = ChildProcess::start(command);
  EXPECT_TRUE(child.ok()) << child.error();
  return std::move(child).value();
}

// Runs script with sh -c, adds no environment variable, and is independent of this program unless
// told otherwise.
ChildCommand shell(std::string script, ChildLifetime lifetime = ChildLifetime::independent) {
  return {"sh", {"-c", std::move(script)}, std::nullopt, lifetime};
}

constexpr ChildLifetime LIFETIMES[] = {ChildLifetime::independent, ChildLifetime::ends_with_program};

const char* name(ChildLifetime lifetime) {
  return lifetime == ChildLifetime::independent ? "independent" : "ends with program";
}

// The child's output up to its first line feed, or to its end.
std::string read_line(ChildProcess& child) {
  std::string line;
  char byte = 0;
  for (;;) {
    Result<ReadChunk> chunk = child.read(ChildStream::output, std::span(&byte, 1));
    // Reads byte by byte, so nothing after the line feed is consumed; an error, the end of output
    // or any other status ends the line.
    if (!chunk || chunk->status != ReadStatus::data || byte == '\n') return line;
    line += byte;
  }
}

// How a child of this process ended, waited for up to twenty seconds; none when it still runs or is
// no child (any more).
std::optional<int> wait_status(pid_t id) {
  // 2000 polls 10 ms apart make up the twenty seconds. WNOHANG returns 0 while the child runs and
  // reaps it once it has ended.
  for (int i = 0; i < 2000; ++i) {
    int status = 0;
    const pid_t ended = waitpid(id, &status, WNOHANG);
    if (ended == id) return status;
    // Negative when id is not our child or was already reaped.
    if (ended < 0) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// Lookups by name fail as program not found, blank names included. Paths fail with the system's
// text and error number: a folder and a non-executable file both give os error 13, and a path
// ending in a slash gets its own message.
TEST(ChildProcessStart, FailuresGiveTheSystemsReason) {
  TempFolder folder;
  write_file(folder.path() / "plain-file", "not a program\n");
  struct Case {
    std::string program;
    std::string reason;
  };
  const Case cases[] = {
      {"tallowmere-no-such-program", "program not found"},
      {"   ", "program not found"},
      {"/nonexistent-tallowmere/python", "No such file or directory (os error 2)"},
      {folder.path().string(), "Permission denied (os error 13)"},
      {(folder.path() / "plain-file").string(), "Permission denied (os error 13)"},
      {folder.path().string() + "/", "program path has no file name"},
  };
  for (ChildLifetime lifetime : LIFETIMES) {
    for (const Case& c : cases) {
      Result<ChildProcess> child = ChildProcess::start({c.program, {"-m", "x"}, std::nullopt, lifetime});
      ASSERT_FALSE(child.ok()) << c.program << ", " << name(lifetime);
      EXPECT_EQ(child.error(), c.reason) << c.program << ", " << name(lifetime);
    }
  }
}

TEST(ChildProcessStart, ChildSeesArgumentsReplacedVariableAndOurWorkingFolder) {
  ASSERT_EQ(setenv("TALLOWMERE_TEST_ADDED", "old", 1), 0);
  // Arguments after the script start at $0, so zero is $0, two words is $1 and $# is 1. The grep
  // count of 1 shows that the replaced variable appears only once.
  ChildProcess child = start_ok({"sh",
                                 {"-c",
                                  "printf '%s\\n' \"$#\" \"$1\" \"$TALLOWMERE_TEST_ADDED\" \"$(pwd)\"; "
                                  "env | grep -c '^TALLOWMERE_TEST_ADDED='",
                                  "zero", "two words"},
                                 EnvironmentVariable{"TALLOWMERE_TEST_ADDED", "1"}});
  // Unset once the child has started, since its environment is fixed by then and later tests must
  // not see the variable.
  unsetenv("TALLOWMERE_TEST_ADDED");
  EXPECT_EQ(read_to_end(child, ChildStream::output),
            "1\ntwo words\n1\n" + std::filesystem::current_path().string() + "\n1\n");
  EXPECT_TRUE(child.wait().ok());
}

TEST(ChildProcessStart, OnlyTheThreeStreamsReachTheChild) {
  // A descriptor opened without close-on-exec elsewhere in the program must not leak into the child.
  const int opened = open("/dev/null", O_RDONLY);
  // dup2 gives descriptor 57 without close-on-exec, and ls in the child looks for it in its own
  // /proc/self/fd.
  const int leaky = dup2(opened, 57);
  ::close(opened);
  ASSERT_EQ(leaky, 57);
  for (ChildLifetime lifetime : LIFETIMES) {
    ChildProcess child =
        start_ok(shell("ls /proc/self/fd/57 >/dev/null 2>&1 && echo leaked || echo closed", lifetime));
    EXPECT_EQ(read_to_end(child, ChildStream::output), "closed\n") << name(lifetime);
    EXPECT_TRUE(child.wait().ok());
  }
  ::close(leaky);
}

TEST(ChildProcessStart, ChildStartsWithNoBlockedSignalAndSigpipeAtItsDefault) {
  // As a program may have them: a signal blocked on this thread, SIGPIPE ignored, a handler installed.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigset_t previous_mask;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask), 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction handle {};
  handle.sa_handler = [](int) {};
  struct sigaction previous_pipe {};
  struct sigaction previous_term {};
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous_pipe), 0);
  ASSERT_EQ(sigaction(SIGTERM, &handle, &previous_term), 0);
  for (ChildLifetime lifetime : LIFETIMES) {
    // SigBlk and SigIgn in /proc/self/status are hex masks of the grep process itself; all zeros
    // mean nothing is blocked and nothing is ignored. A caught SIGTERM resets to its default
    // across exec, so it shows up in neither line.
    ChildProcess child =
        start_ok({"grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"}, std::nullopt, lifetime});
    EXPECT_EQ(read_to_end(child, ChildStream::output),
              "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n")
        << name(lifetime);
    EXPECT_TRUE(child.wait().ok());
  }
  // Restores the three settings in reverse order so that later tests run as before.
  sigaction(SIGTERM, &previous_term, nullptr);
  sigaction(SIGPIPE, &previous_pipe, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
}

TEST(ChildProcessStreams, ClosingInputEndsTheChildsInput) {
  ChildProcess child = start_ok({"cat", {}, std::nullopt});
  // cat sees the end of its input and ends, so its output is empty and wait succeeds.
  child.close(ChildStream::input);
  EXPECT_FALSE(child.is_open(ChildStream::input));
  EXPECT_EQ(read_to_end(child, ChildStream::output), "");
  EXPECT_TRUE(child.wait().ok());
}

TEST(ChildProcessStreams, ReadStopsAtTheDeadline) {
  ChildProcess child = start_ok({"sleep", {"30"}, std::nullopt});
  char buffer[16];
  // sleep writes nothing, so after 50 ms the read gives a timed_out chunk rather than an error.
  Result<ReadChunk> chunk = child.read(ChildStream::output, buffer,
                                       std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  ASSERT_TRUE(chunk.ok()) << chunk.error();
  EXPECT_EQ(chunk->status, ReadStatus::timed_out);
  EXPECT_TRUE(child.terminate().ok());
  EXPECT_TRUE(child.wait().ok());
}

TEST(ChildProcessStreams, ReadingAClosedStreamFails) {
  ChildProcess child = start_ok({"true", {}, std::nullopt});
  child.close(ChildStream::output);
  char buffer[16];
  EXPECT_FALSE(child.read(ChildStream::output, buffer).ok());
  // The input stream is written to, not read from, so reading it fails as well.
  EXPECT_FALSE(child.read(ChildStream::input, buffer).ok());
  EXPECT_TRUE(child.wait().ok());
}

TEST(ChildProcessStreams, DiscardedErrorOutputNeverStallsTheChild) {
  // Far more than a pipe holds; without the drain the child would block before writing "done".
  ChildProcess child = start_ok(shell("head -c 4194304 /dev/zero >&2; echo done"));
  ASSERT_TRUE(child.discard(ChildStream::error).ok());
  // Discarding keeps the stream open while its data is drained and dropped.
  EXPECT_TRUE(child.is_open(ChildStream::error));
  EXPECT_EQ(read_to_end(child, ChildStream::output), "done\n");
  EXPECT_TRUE(child.wait().ok());
}

TEST(ChildProcessLife, TerminatingAnEndedChildSucceeds) {
  ChildProcess child = start_ok({"true", {}, std::nullopt});
  EXPECT_EQ(read_to_end(child, ChildStream::output), "");
  EXPECT_TRUE(child.terminate().ok());  // ended, not yet reaped
  EXPECT_TRUE(child.wait().ok());
  EXPECT_TRUE(child.terminate().ok());  // reaped
  // A terminator taken after the child was reaped still succeeds.
  EXPECT_TRUE(child.terminator().terminate().ok());
}

TEST(ChildProcessLife, TerminatorEndsTheChildFromAnotherHandle) {
  ChildProcess child = start_ok({"sleep", {"30"}, std::nullopt});
  const ChildTerminator terminator = child.terminator();
  // terminate on the copy kills sleep, whose output then ends with nothing written.
  EXPECT_TRUE(terminator.terminate().ok());
  EXPECT_EQ(read_to_end(child, ChildStream::output), "");
  EXPECT_TRUE(child.wait().ok());
}

TEST(ChildProcessLife, ReleasedChildKeepsRunningAndIsReapedOnceItEnds) {
  ChildProcess child = start_ok({"sleep", {"30"}, std::nullopt});
  const std::int64_t id = child.id();
  // release gives the process up, so id reads -1 afterwards. kill with signal 0 only probes that
  // the process still exists, and process_gone expects it to be collected once killed.
  child.release();
  EXPECT_EQ(child.id(), -1);
  EXPECT_EQ(kill(static_cast<pid_t>(id), 0), 0) << "a released child is not ended";
  kill(static_cast<pid_t>(id), SIGKILL);
  EXPECT_TRUE(process_gone(id)) << "the released child stayed a zombie";
}

TEST(ChildProcessLife, ChildThatEndsWithTheProgramOutlivesTheThreadThatStartedIt) {
  std::optional<ChildProcess> child;
  ASSERT_TRUE(run_on_short_lived_thread([&] {
    child.emplace(start_ok(shell("cat >/dev/null; echo alive", ChildLifetime::ends_with_program)));
  }));
  // Killed with its thread, the child would end its output without a word.
  child->close(ChildStream::input);
  EXPECT_EQ(read_to_end(*child, ChildStream::output), "alive\n");
  EXPECT_TRUE(child->wait().ok());
}

TEST(ChildProcessLife, OnlyTheChildThatEndsWithTheProgramDiesWhenItIsKilled) {
  // The killed program's children come to this test, which can then see how they end.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // CHILD_PROCESS_OWNER names the owner program, which prints the tied and independent ids on one
  // line and then waits on its input.
  ChildProcess owner = start_ok({CHILD_PROCESS_OWNER, {}, std::nullopt});
  std::istringstream ids(read_line(owner));
  pid_t tied = 0;
  pid_t independent = 0;
  ASSERT_TRUE(ids >> tied >> independent) << ids.str();

  EXPECT_TRUE(owner.terminate().ok());
  EXPECT_TRUE(owner.wait().ok());
  const std::optional<int> tied_status = wait_status(tied);
  int independent_status = 0;
  // Polled once without waiting; 0 means the independent child still runs, as it should.
  const pid_t independent_ended = waitpid(independent, &independent_status, WNOHANG);
  // Whatever still runs is ended here; an id already collected may belong to another process by now.
  if (!tied_status) kill(tied, SIGKILL);
  if (independent_ended == 0) kill(independent, SIGKILL);
  (void)wait_status(tied);
  (void)wait_status(independent);

  // Asserted only after the cleanup above, so a failure here leaves no child running.
  ASSERT_TRUE(tied_status) << "the child that ends with the program outlived it";
  EXPECT_TRUE(WIFSIGNALED(*tied_status) && WTERMSIG(*tied_status) == SIGKILL) << *tied_status;
  EXPECT_EQ(independent_ended, 0) << "the independent child ended with the program";
}

TEST(ChildProcessLife, DroppedAfterTerminateLeavesNoZombie) {
  std::int64_t id = -1;
  {
    ChildProcess child = start_ok({"sleep", {"30"}, std::nullopt});
    id = child.id();
    EXPECT_TRUE(child.terminate().ok());
  }
  // Dropping the terminated child must collect it; otherwise it would remain as a zombie.
  EXPECT_TRUE(process_gone(id));
}

}  // namespace
}  // namespace tallowmere
