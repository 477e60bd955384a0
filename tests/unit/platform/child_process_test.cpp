#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/child_process.h"

namespace tallowmere {
namespace {

using test_support::process_gone;
using test_support::read_to_end;
using test_support::TempFolder;
using test_support::write_file;

ChildProcess start_ok(ChildCommand command) {
  Result<ChildProcess> child = ChildProcess::start(command);
  EXPECT_TRUE(child.ok()) << child.error();
  return std::move(child).value();
}

ChildCommand shell(std::string script) {
  return {"sh", {"-c", std::move(script)}, std::nullopt};
}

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
  for (const Case& c : cases) {
    Result<ChildProcess> child = ChildProcess::start({c.program, {"-m", "x"}, std::nullopt});
    ASSERT_FALSE(child.ok()) << c.program;
    EXPECT_EQ(child.error(), c.reason) << c.program;
  }
}

TEST(ChildProcessStart, ChildSeesArgumentsReplacedVariableAndOurWorkingFolder) {
  ASSERT_EQ(setenv("TALLOWMERE_TEST_ADDED", "old", 1), 0);
  ChildProcess child = start_ok({"sh",
                                 {"-c",
                                  "printf '%s\\n' \"$#\" \"$1\" \"$TALLOWMERE_TEST_ADDED\" \"$(pwd)\"; "
                                  "env | grep -c '^TALLOWMERE_TEST_ADDED='",
                                  "zero", "two words"},
                                 EnvironmentVariable{"TALLOWMERE_TEST_ADDED", "1"}});
  unsetenv("TALLOWMERE_TEST_ADDED");
  EXPECT_EQ(read_to_end(child, ChildStream::output),
            "1\ntwo words\n1\n" + std::filesystem::current_path().string() + "\n1\n");
  EXPECT_TRUE(child.wait().ok());
}

TEST(ChildProcessStart, OnlyTheThreeStreamsReachTheChild) {
  // A descriptor opened without close-on-exec elsewhere in the program must not leak into the child.
  const int opened = open("/dev/null", O_RDONLY);
  const int leaky = dup2(opened, 57);
  ::close(opened);
  ASSERT_EQ(leaky, 57);
  ChildProcess child = start_ok(shell("ls /proc/self/fd/57 >/dev/null 2>&1 && echo leaked || echo closed"));
  ::close(leaky);
  EXPECT_EQ(read_to_end(child, ChildStream::output), "closed\n");
  EXPECT_TRUE(child.wait().ok());
}

TEST(ChildProcessStreams, ClosingInputEndsTheChildsInput) {
  ChildProcess child = start_ok({"cat", {}, std::nullopt});
  child.close(ChildStream::input);
  EXPECT_FALSE(child.is_open(ChildStream::input));
  EXPECT_EQ(read_to_end(child, ChildStream::output), "");
  EXPECT_TRUE(child.wait().ok());
}

TEST(ChildProcessStreams, ReadStopsAtTheDeadline) {
  ChildProcess child = start_ok({"sleep", {"30"}, std::nullopt});
  char buffer[16];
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
  EXPECT_FALSE(child.read(ChildStream::input, buffer).ok());
  EXPECT_TRUE(child.wait().ok());
}

TEST(ChildProcessStreams, DiscardedErrorOutputNeverStallsTheChild) {
  // Far more than a pipe holds; without the drain the child would block before writing "done".
  ChildProcess child = start_ok(shell("head -c 4194304 /dev/zero >&2; echo done"));
  ASSERT_TRUE(child.discard(ChildStream::error).ok());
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
  EXPECT_TRUE(child.terminator().terminate().ok());
}

TEST(ChildProcessLife, TerminatorEndsTheChildFromAnotherHandle) {
  ChildProcess child = start_ok({"sleep", {"30"}, std::nullopt});
  const ChildTerminator terminator = child.terminator();
  EXPECT_TRUE(terminator.terminate().ok());
  EXPECT_EQ(read_to_end(child, ChildStream::output), "");
  EXPECT_TRUE(child.wait().ok());
}

TEST(ChildProcessLife, ReleasedChildKeepsRunningAndIsReapedOnceItEnds) {
  ChildProcess child = start_ok({"sleep", {"30"}, std::nullopt});
  const std::int64_t id = child.id();
  child.release();
  EXPECT_EQ(child.id(), -1);
  EXPECT_EQ(kill(static_cast<pid_t>(id), 0), 0) << "a released child is not ended";
  kill(static_cast<pid_t>(id), SIGKILL);
  EXPECT_TRUE(process_gone(id)) << "the released child stayed a zombie";
}

TEST(ChildProcessLife, DroppedAfterTerminateLeavesNoZombie) {
  std::int64_t id = -1;
  {
    ChildProcess child = start_ok({"sleep", {"30"}, std::nullopt});
    id = child.id();
    EXPECT_TRUE(child.terminate().ok());
  }
  EXPECT_TRUE(process_gone(id));
}

}  // namespace
}  // namespace tallowmere
