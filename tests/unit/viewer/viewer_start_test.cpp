/*
 * Runs start_viewer against fixture viewers from the source tree and checks how each start ends:
 * either a started viewer with its child and address, or an error text. In the failing cases it
 * also checks that the viewer process was ended and reaped. The test fixture points
 * TALLOWMERE_FIXTURE_PID_FILE into a temporary folder, and each fixture viewer writes its process
 * id there. That lets viewer_id find the process even when start_viewer returns no child. Options
 * shorten the bounded waits, and a cancel object in the options stops a start from another thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "viewer/viewer_start.h"

namespace tallowmere {
namespace {

using namespace std::chrono_literals;
using test_support::path_appears;
using test_support::process_gone;
using test_support::read_file;
using test_support::TempFolder;

// The first line of the error when the viewer ended before it was ready; any kept error output
// follows it.
const std::string STOPPED = "the viewer stopped before it was ready.\n";

// The source root comes from the TALLOWMERE_SOURCE_DIR macro, so fixtures are read in place rather
// than copied.
std::string fixture(const std::string& name) {
  return std::string(TALLOWMERE_SOURCE_DIR) + "/tests/fixtures/viewer/" + name;
}

// Each test runs in a process of its own (one CTest entry per test), so setting variables that the
// fixture viewers read is safe here.
class ViewerStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before any start, so every fixture viewer started in this test sees the variable in the
    // environment it inherits.
    m_pid_file = m_folder.path() / "viewer.pid";
    setenv("TALLOWMERE_FIXTURE_PID_FILE", m_pid_file.c_str(), 1);
  }
  void TearDown() override { unsetenv("TALLOWMERE_FIXTURE_PID_FILE"); }

  // The fixture viewer's process id, once it has written it.
  std::int64_t viewer_id() const {
    // The result of waiting is not checked: if the file never appears, the read gives an empty
    // string and stoll throws, which fails the test.
    path_appears(m_pid_file);
    return std::stoll(read_file(m_pid_file));
  }

  TempFolder m_folder;
  std::filesystem::path m_pid_file;
};

TEST_F(ViewerStart, ReadyViewerGivesItsChildAndAddress) {
  // The child's variable replaces one of the same name, and the fixture checks its two arguments.
  setenv("TALLOWMERE_VIEW_APP", "0", 1);
  // Both fixtures must reach the same started state: the loopback address, standard output closed
  // by start_viewer, and input and error output still open.
  for (const char* name : {"ready-viewer", "unterminated-viewer"}) {
    Result<StartedViewer> started = start_viewer(fixture(name));
    ASSERT_TRUE(started.ok()) << name << ": " << started.error();
    EXPECT_EQ(started->address.href(), "http://127.0.0.1:8765/");
    ChildProcess& child = started->child;
    EXPECT_FALSE(child.is_open(ChildStream::output));
    EXPECT_TRUE(child.is_open(ChildStream::input));
    EXPECT_TRUE(child.is_open(ChildStream::error));
    // Signal 0 sends nothing; it only checks that the process exists.
    EXPECT_EQ(kill(static_cast<pid_t>(child.id()), 0), 0) << "the viewer keeps running";
    // What the exit handler does.
    child.close(ChildStream::input);
    EXPECT_TRUE(child.terminate().ok());
    EXPECT_TRUE(child.wait().ok());
    child.release();
  }
  unsetenv("TALLOWMERE_VIEW_APP");
}

TEST_F(ViewerStart, FailuresEndTheViewerWithTheirDetail) {
  struct Case {
    std::string viewer;
    std::string detail;
  };
  const Case cases[] = {
      {"hello-viewer", "unexpected output: hello"},
      {"failing-viewer",
       STOPPED + "error line 5\nerror line 6\nerror line 7\nerror line 8\nerror line 9\nerror line 10"},
      {"garbled-viewer", STOPPED + "Traceback: boom"},
  };
  for (const Case& c : cases) {
    // Removes the previous case's file, so viewer_id waits for this viewer's id instead of reading
    // the last one.
    std::filesystem::remove(m_pid_file);
    Result<StartedViewer> started = start_viewer(fixture(c.viewer));
    ASSERT_FALSE(started.ok()) << c.viewer;
    EXPECT_EQ(started.error(), c.detail) << c.viewer;
    // The process must have ended and also been waited on; a zombie would still count as present.
    EXPECT_TRUE(process_gone(viewer_id())) << c.viewer << " was left running or unreaped";
  }
}

TEST_F(ViewerStart, LongErrorOutputKeepsItsLastWholeCharacters) {
  Result<StartedViewer> started = start_viewer(fixture("flooding-viewer"));
  ASSERT_FALSE(started.ok());
  // The kept megabyte begins inside a two-byte character; the cut moves to the next whole one.
  const std::size_t kept_characters = (1024 * 1024 - std::string("\nlast line\n").size()) / 2;
  std::string expected = STOPPED;
  for (std::size_t i = 0; i < kept_characters; ++i)
    expected += "\u00E9";
  // The final newline of the error output is not part of the detail.
  expected += "\nlast line";
  // EXPECT_TRUE with an 80-byte prefix keeps a failure from printing a megabyte of text.
  EXPECT_TRUE(started.error() == expected) << started.error().substr(0, 80);
}

TEST_F(ViewerStart, BoundedWaitsEndASilentViewer) {
  ViewerStartOptions options;
  // Both waits are cut to 200ms, so neither fixture holds the test for the default bounds.
  options.ready_timeout = 200ms;
  options.error_output_timeout = 200ms;
  Result<StartedViewer> mute = start_viewer(fixture("mute-viewer"), options);
  ASSERT_FALSE(mute.ok());
  EXPECT_EQ(mute.error(), "the viewer didn't answer within 20 seconds.");
  EXPECT_TRUE(process_gone(viewer_id()));

  // Standard output ended, error output held open: what came within the bound is shown.
  std::filesystem::remove(m_pid_file);
  Result<StartedViewer> lingering = start_viewer(fixture("lingering-viewer"), options);
  ASSERT_FALSE(lingering.ok());
  EXPECT_EQ(lingering.error(), STOPPED + "still starting");
  EXPECT_TRUE(process_gone(viewer_id()));
}

TEST_F(ViewerStart, ChattyViewerNeverStalls) {
  // The marker appears only once the fixture has written all its error output. After start_viewer
  // returns, that stream must still be drained or discarded, or the pipe fills and the viewer
  // blocks.
  const std::filesystem::path marker = m_folder.path() / "wrote-everything";
  setenv("TALLOWMERE_FIXTURE_MARKER", marker.c_str(), 1);
  Result<StartedViewer> started = start_viewer(fixture("chatty-viewer"));
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_TRUE(path_appears(marker)) << "the viewer stalled writing its error output";
  EXPECT_TRUE(started->child.terminate().ok());
  EXPECT_TRUE(started->child.wait().ok());
  unsetenv("TALLOWMERE_FIXTURE_MARKER");
}

TEST_F(ViewerStart, CancelEndsAViewerStillStarting) {
  ViewerStartCancel cancel;
  ViewerStartOptions options;
  options.cancel = &cancel;
  // The start runs on another thread so this one can cancel while start_viewer is still waiting on
  // the mute viewer.
  std::future<Result<StartedViewer>> starting =
      std::async(std::launch::async, [&] { return start_viewer(fixture("mute-viewer"), options); });
  // Waiting for the pid file makes sure the viewer was running before the cancel.
  const std::int64_t id = viewer_id();
  cancel.cancel();
  Result<StartedViewer> started = starting.get();
  ASSERT_FALSE(started.ok());
  // A cancel gives only the stopped line, with no error output after it.
  EXPECT_EQ(started.error(), STOPPED);
  EXPECT_TRUE(process_gone(id));

  // A start after the cancel is ended at once.
  std::filesystem::remove(m_pid_file);
  // The same cancel object, already cancelled, is passed again: the cancel stays in force for
  // later starts.
  Result<StartedViewer> late = start_viewer(fixture("mute-viewer"), options);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), STOPPED);
}

TEST(ViewerStartFailure, StartFailuresNameTheInterpreterAndTheReason) {
  TempFolder folder;
  struct Case {
    std::string interpreter;
    std::string detail;
  };
  // Names found nowhere, including blanks, give "program not found". A missing path gives the
  // system's text with its code, and a folder gives permission denied. A trailing slash is refused
  // because the path has no file name.
  const Case cases[] = {
      {"tallowmere-no-such-python", "couldn't start tallowmere-no-such-python: program not found"},
      {"  ", "couldn't start   : program not found"},
      {"/nonexistent-tallowmere/python",
       "couldn't start /nonexistent-tallowmere/python: No such file or "
       "directory (os error 2)"},
      {folder.path().string(),
       "couldn't start " + folder.path().string() + ": Permission denied (os error 13)"},
      {folder.path().string() + "/",
       "couldn't start " + folder.path().string() + "/: program path has no file name"},
  };
  for (const Case& c : cases) {
    Result<StartedViewer> started = start_viewer(c.interpreter);
    ASSERT_FALSE(started.ok()) << c.interpreter;
    EXPECT_EQ(started.error(), c.detail);
  }
}

}  // namespace
}  // namespace tallowmere
