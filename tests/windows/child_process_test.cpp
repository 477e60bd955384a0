// Child processes through CreateProcessW, with a fixture child built for Windows: a Linux program started
// from Wine gets no pipes and no usable process handle.
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/path_utf8.h"
#include "platform/os_error.h"
#include "platform/unique_handle_windows.h"
#include "windows/support/hex_text.h"
#include "windows/support/windows_test_support.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;
using test_support::fixture_program;
using test_support::FixtureChild;
using test_support::hex;
using test_support::lines_of;
using test_support::read_to_end;
using test_support::ScopedVariable;
using test_support::start_fixture;
using test_support::TempFolder;

FixtureChild start_child(const std::string& mode, std::vector<std::string> arguments = {},
                         std::optional<EnvironmentVariable> added = std::nullopt) {
  // The mode goes first, so the fixture child picks its behaviour from its first argument; added
  // is one extra environment variable for the child.
  arguments.insert(arguments.begin(), mode);
  return start_fixture("child_fixture", std::move(arguments), std::move(added));
}

ReadDeadline in(std::chrono::milliseconds time) {
  // Deadlines are absolute steady_clock points, so one deadline shared by several reads bounds
  // their total time.
  return std::chrono::steady_clock::now() + time;
}

// Reads one stream until `wanted` bytes have come, or at most ten seconds.
std::string read_at_least(ChildProcess& child, ChildStream stream, std::size_t wanted) {
  std::string text;
  char buffer[4096];
  // One deadline for the whole loop: ten seconds bound all reads together, not each one.
  const ReadDeadline deadline = in(10s);
  while (text.size() < wanted) {
    Result<ReadChunk> chunk = child.read(stream, buffer, deadline);
    // An end, a timeout or an error stops the loop, and what came so far is returned even if it is
    // shorter than wanted.
    if (!chunk || chunk->status != ReadStatus::data) break;
    text.append(buffer, chunk->size);
  }
  return text;
}

// The exit code the child ended with, read through a handle of the test's own.
class ExitCode {
 public:
  // Opened at construction, while the child still runs. The test's own handle keeps the exit code
  // readable after ChildProcess waits on the child or releases it.
  explicit ExitCode(const ChildProcess& child)
      : m_process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                              static_cast<DWORD>(child.id()))) {}
  std::optional<DWORD> get() const {
    DWORD code = 0;
    // A failed open, a wait over ten seconds or a failed query all give nullopt, which compares
    // unequal to any exit code.
    if (!m_process || WaitForSingleObject(m_process.get(), 10'000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(m_process.get(), &code)) {
      return std::nullopt;
    }
    return code;
  }

 private:
  UniqueHandle m_process;
};

TEST(WindowsChildProcess, ArgumentsVariableAndWorkingFolderReachTheChild) {
  // The arguments include an empty one, spaces, multi-byte characters, embedded quotes, a trailing
  // backslash before the closing quote, doubled backslashes, a pipe sign and a tab. Command-line
  // quoting must bring each back unchanged.
  const std::vector<std::string> arguments = {
      "-m",          "tallowmere.view", "",        "two words", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
      R"(say "hi")", R"(C:\my dir\)",   R"(a\\b)", "a|b",       "tab\there"};
  // Windows compares variable names without regard to case: this one is replaced, not doubled.
  const ScopedVariable old_value(L"tallowmere_view_app", L"old");
  FixtureChild child = start_child("report", arguments, EnvironmentVariable{"TALLOWMERE_VIEW_APP", "1"});
  ASSERT_TRUE(child);

  std::vector<std::string> expected;
  // The fixture reports each argument in hex, so spaces, tabs and quotes can't blur the
  // line-by-line compare.
  for (const std::string& argument : arguments)
    expected.push_back("arg:" + hex(argument));
  // The child runs in the test's own working folder.
  expected.push_back("cwd:" + hex(path_to_utf8(std::filesystem::current_path())));
  // [1] and not [old]: the added variable replaced the inherited one that was spelled in lower
  // case.
  expected.push_back("view-app:[1]");
  // A console of its own, without a window.
  expected.push_back("console:windowless");
  EXPECT_EQ(lines_of(read_to_end(*child, ChildStream::output)), expected);
  EXPECT_TRUE(child->wait().ok());
}

TEST(WindowsChildProcess, OnlyTheThreeStreamsReachTheChild) {
  // An inheritable pipe of the test's own: when the child inherited its write end, the pipe would not
  // break when the test closes its copy.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // Created before the start, so this pipe's handles are inheritable at the moment the child is
  // made.
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
  UniqueHandle reader(read_end);
  UniqueHandle writer(write_end);
  FixtureChild child = start_child("silent");
  ASSERT_TRUE(child);
  // Drops the only write end this process holds; a copy inherited by the child would keep the pipe
  // whole.
  writer.reset();
  DWORD available = 0;
  // A zero-size peek fails with a broken pipe only once no write end remains open anywhere.
  EXPECT_FALSE(PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE)) << "the child holds the test's pipe";
  EXPECT_TRUE(child->terminate().ok());
  EXPECT_TRUE(child->wait().ok());
}

TEST(WindowsChildProcess, StartFailuresGiveTheSystemsReason) {
  TempFolder folder;
  // A folder named like the program, to see how starting a folder fails.
  std::filesystem::create_directories(folder.path() / "Scripts" / "python.exe");
  // A text file with an .exe name, which the system refuses as a bad program format.
  std::ofstream(folder.path() / "text.exe") << "not a program\n";
  struct Case {
    std::string program;
    std::string reason;  // empty: the system's text for some error
  };
  // Bare and blank names that are found nowhere give "program not found". A missing file and a
  // missing folder give the system's own texts. A path ending in either slash is refused before
  // any start.
  const Case cases[] = {
      {"tallowmere-no-such-program", "program not found"},
      {"   ", "program not found"},
      {path_to_utf8(folder.path() / "missing.exe"), os_error_text(ERROR_FILE_NOT_FOUND)},
      {path_to_utf8(folder.path() / "no-folder" / "python.exe"), os_error_text(ERROR_PATH_NOT_FOUND)},
      // A folder: Windows gives "access denied", Wine "invalid handle".
      {path_to_utf8(folder.path() / "Scripts" / "python.exe"), ""},
      {path_to_utf8(folder.path() / "text.exe"), os_error_text(ERROR_BAD_EXE_FORMAT)},
      {path_to_utf8(folder.path()) + "\\", "program path has no file name"},
      {path_to_utf8(folder.path()) + "/", "program path has no file name"},
  };
  for (const Case& c : cases) {
    Result<ChildProcess> child = ChildProcess::start({c.program, {"-m", "tallowmere.view"}, std::nullopt});
    ASSERT_FALSE(child.ok()) << c.program;
    // For the folder case only the shape is checked: the text ends with ')' and contains " (os
    // error ".
    if (c.reason.empty()) {
      EXPECT_TRUE(child.error().ends_with(")") && child.error().find(" (os error ") != std::string::npos)
          << c.program << ": " << child.error();
    } else {
      EXPECT_EQ(child.error(), c.reason) << c.program;
    }
  }
}

TEST(WindowsChildProcess, FindsAProgramByBareNameOrWithoutExtension) {
  // A folder name with a leading space and a non-ASCII letter, so the search must handle such a
  // folder in PATH.
  TempFolder folder(" b\u00e2re");
  std::filesystem::copy_file(fixture_program("child_fixture"), folder.path() / "viewer-child.exe");
  // PATH holds only the copy's folder and system32, so the bare name can only resolve to the copy.
  const ScopedVariable path(L"PATH", (folder.path().wstring() + L";C:\\windows\\system32").c_str());
  for (const std::string& program :
       {std::string("viewer-child"), path_to_utf8(folder.path() / "viewer-child")}) {
    Result<ChildProcess> child = ChildProcess::start({program, {"error-lines", "1"}, std::nullopt});
    ASSERT_TRUE(child.ok()) << program << ": " << child.error();
    EXPECT_EQ(read_to_end(*child, ChildStream::error), "line 1\n") << program;
    EXPECT_TRUE(child->wait().ok());
  }
}

TEST(WindowsChildProcess, FirstLineThenTerminatedWithExitCodeOne) {
  FixtureChild child = start_child("handshake");
  ASSERT_TRUE(child);
  const ExitCode exit_code(*child);
  // The line ends in CRLF, and exactly its length is read, so nothing after it is taken from
  // output.
  const std::string first_line = "{\"url\":\"http://127.0.0.1:8765/\"}\r\n";
  EXPECT_EQ(read_at_least(*child, ChildStream::output, first_line.size()), first_line);
  // Once output is closed from the test's side, error output can still be read on its own.
  child->close(ChildStream::output);
  EXPECT_FALSE(child->is_open(ChildStream::output));
  const std::string error_lines = "starting\nlistening\n";
  EXPECT_EQ(read_at_least(*child, ChildStream::error, error_lines.size()), error_lines);
  // The child still runs and holds its error output open: a read waits until the deadline.
  char buffer[16];
  // A read that times out is a success with status timed_out, not an error.
  Result<ReadChunk> more = child->read(ChildStream::error, buffer, in(50ms));
  ASSERT_TRUE(more.ok()) << more.error();
  EXPECT_EQ(more->status, ReadStatus::timed_out);

  child->close(ChildStream::input);
  EXPECT_TRUE(child->terminate().ok());
  EXPECT_TRUE(child->wait().ok());
  // Terminating the child gives it exit code 1.
  EXPECT_EQ(exit_code.get(), 1u);
  // An ended child counts as terminated. (Windows refuses TerminateProcess on it; Wine allows it.)
  EXPECT_TRUE(child->terminate().ok());
  // The terminator got from the child also reports success on the ended child.
  EXPECT_TRUE(child->terminator().terminate().ok());
  child->release();
}

TEST(WindowsChildProcess, ErrorLinesOfAChildThatStopsWithoutALine) {
  // Both lifetimes must give the same streams and exit code.
  for (const ChildLifetime lifetime : {ChildLifetime::independent, ChildLifetime::ends_with_program}) {
    Result<ChildProcess> child = ChildProcess::start(
        {path_to_utf8(fixture_program("child_fixture")), {"error-lines", "10"}, std::nullopt, lifetime});
    ASSERT_TRUE(child.ok()) << child.error();
    const ExitCode exit_code(*child);
    // Output is read to its end first. While that happens, the ten short error lines have to fit
    // in the error pipe, or this read would wait on the child.
    EXPECT_EQ(read_to_end(*child, ChildStream::output), "");
    std::string expected;
    for (int line = 1; line <= 10; ++line)
      expected += "line " + std::to_string(line) + "\n";
    EXPECT_EQ(read_to_end(*child, ChildStream::error), expected);
    EXPECT_TRUE(child->wait().ok());
    EXPECT_EQ(exit_code.get(), 3u);
  }
}

TEST(WindowsChildProcess, AChildTiedToItsProgramEndsWithIt) {
  FixtureChild owner = start_child("owner");
  ASSERT_TRUE(owner);
  // The owner writes two ids, the tied child's then the independent one's, and they are parsed
  // from what this read brings.
  const std::string ids = read_at_least(*owner, ChildStream::output, 1);
  std::istringstream parse(ids);
  DWORD tied_id = 0;
  DWORD independent_id = 0;
  ASSERT_TRUE(parse >> tied_id >> independent_id) << ids;
  // Handles are opened before the owner ends, so both processes stay open to the waits below even
  // after they end.
  const UniqueHandle tied(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, tied_id));
  const UniqueHandle independent(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, independent_id));
  ASSERT_TRUE(tied.valid() && independent.valid());

  // Killed, as a crash or the task manager would end it: no code of its own runs.
  EXPECT_TRUE(owner->terminate().ok());
  EXPECT_TRUE(owner->wait().ok());
  // The tied child must end within ten seconds of its owner being killed.
  EXPECT_EQ(WaitForSingleObject(tied.get(), 10'000), static_cast<DWORD>(WAIT_OBJECT_0));
  // The independent child must still be running 100ms later.
  EXPECT_EQ(WaitForSingleObject(independent.get(), 100), static_cast<DWORD>(WAIT_TIMEOUT));
  // Neither may outlive the test, whatever happened.
  for (const UniqueHandle* child : {&tied, &independent}) {
    // Results are not checked: the tied child has normally ended already, and only the wait below
    // matters.
    TerminateProcess(child->get(), 1);
    EXPECT_EQ(WaitForSingleObject(child->get(), 10'000), static_cast<DWORD>(WAIT_OBJECT_0));
  }
}

TEST(WindowsChildProcess, ASilentChildMeetsTheDeadlineAndLosesNothing) {
  // The input fixture writes nothing until its standard input ends, then reports how many bytes it
  // read.
  FixtureChild child = start_child("input");
  ASSERT_TRUE(child);
  char buffer[64];
  Result<ReadChunk> chunk = child->read(ChildStream::output, buffer, in(50ms));
  ASSERT_TRUE(chunk.ok()) << chunk.error();
  EXPECT_EQ(chunk->status, ReadStatus::timed_out);
  const ChildStream both[] = {ChildStream::output, ChildStream::error};
  // When no stream is ready by the deadline, wait_readable returns an empty list, not an error.
  Result<std::vector<ChildStream>> ready = child->wait_readable(both, in(50ms));
  ASSERT_TRUE(ready.ok()) << ready.error();
  EXPECT_TRUE(ready->empty());
  // The reads still in flight deliver what comes after their deadlines.
  child->close(ChildStream::input);
  EXPECT_FALSE(child->is_open(ChildStream::input));
  // Closing input gives the child end of file, and its report arrives even though earlier reads
  // gave up at their deadlines.
  EXPECT_EQ(read_to_end(*child, ChildStream::output), "read 0 bytes\n");
  EXPECT_TRUE(child->wait().ok());
}

TEST(WindowsChildProcess, AFloodOfErrorOutputNeverStallsTheChild) {
  constexpr std::size_t FLOOD = 4 * 1024 * 1024;  // far more than a pipe holds
  {
    // Followed on both streams by one thread.
    FixtureChild child = start_child("flood", {std::to_string(FLOOD)});
    ASSERT_TRUE(child);
    std::string output;
    std::size_t error_bytes = 0;
    std::vector<ChildStream> open = {ChildStream::output, ChildStream::error};
    char buffer[65536];
    while (!open.empty()) {
      // Each round waits for whichever stream is still open; an empty ready list within ten
      // seconds means the child stalled.
      Result<std::vector<ChildStream>> ready = child->wait_readable(open, in(10s));
      ASSERT_TRUE(ready.ok()) << ready.error();
      ASSERT_FALSE(ready->empty()) << "stalled";
      for (ChildStream stream : *ready) {
        Result<ReadChunk> chunk = child->read(stream, buffer);
        ASSERT_TRUE(chunk.ok()) << chunk.error();
        // A stream leaves the set at its end, so the loop stops once both have ended.
        if (chunk->status == ReadStatus::end) {
          std::erase(open, stream);
        } else if (stream == ChildStream::output) {
          output.append(buffer, chunk->size);
        } else {
          error_bytes += chunk->size;
        }
      }
    }
    EXPECT_EQ(output, "done\n");
    // Every byte of the flood must be counted, with none lost or doubled.
    EXPECT_EQ(error_bytes, FLOOD);
    EXPECT_TRUE(child->wait().ok());
  }
  {
    // Dropped in the background.
    FixtureChild child = start_child("flood", {std::to_string(FLOOD)});
    ASSERT_TRUE(child);
    // After discard the error stream still counts as open from the test's side, while its bytes
    // are drained so the child can finish writing.
    ASSERT_TRUE(child->discard(ChildStream::error).ok());
    EXPECT_TRUE(child->is_open(ChildStream::error));
    EXPECT_EQ(read_to_end(*child, ChildStream::output), "done\n");
    EXPECT_TRUE(child->wait().ok());
  }
}

TEST(WindowsChildProcess, ClosedAndInputStreamsCannotBeRead) {
  FixtureChild child = start_child("silent");
  ASSERT_TRUE(child);
  // Once the test closes output, reading it fails with a message instead of reporting an end.
  child->close(ChildStream::output);
  char buffer[16];
  EXPECT_EQ(child->read(ChildStream::output, buffer).error(), "the stream is closed");
  // Input can only be written from the test's side, so reading it is refused.
  EXPECT_EQ(child->read(ChildStream::input, buffer).error(), "the stream is not readable");
  // Ended through the terminator, after which error output reads to an empty end.
  EXPECT_TRUE(child->terminator().terminate().ok());
  EXPECT_EQ(read_to_end(*child, ChildStream::error), "");
  EXPECT_TRUE(child->wait().ok());
}

TEST(WindowsChildProcess, AReleasedChildKeepsRunning) {
  FixtureChild child = start_child("silent");
  ASSERT_TRUE(child);
  // Opened before release, since afterwards id() gives -1 and the test keeps no way to reach the
  // process.
  const UniqueHandle process(
      OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(child->id())));
  ASSERT_TRUE(process.valid());
  child->release();
  EXPECT_EQ(child->id(), -1);
  // Still running 100ms after release, so release did not end it.
  EXPECT_EQ(WaitForSingleObject(process.get(), 100), static_cast<DWORD>(WAIT_TIMEOUT));
  // The test ends the process itself so it doesn't outlive the test.
  TerminateProcess(process.get(), 1);
  EXPECT_EQ(WaitForSingleObject(process.get(), 10'000), static_cast<DWORD>(WAIT_OBJECT_0));
}

}  // namespace
}  // namespace tallowmere
