// The installer start through ShellExecuteW, with a fixture installer that records the arguments its own
// command line gives it.
#include "platform/installer_launch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/path_utf8.h"
#include "platform/environment.h"
#include "platform/os_error.h"
#include "update/installer_command_line.h"
#include "windows/support/hex_text.h"
#include "windows/support/windows_test_support.h"

namespace tallowmere {
namespace {

using test_support::fixture_program;
using test_support::from_hex;
using test_support::lines_of;
using test_support::ScopedVariable;
using test_support::TempFolder;

// The arguments the fixture installer recorded, once its record has appeared (at most 20 seconds).
std::optional<std::vector<std::string>> recorded_arguments(const std::filesystem::path& installer) {
  std::filesystem::path record = installer;
  record += ".args";
  for (int attempt = 0; attempt < 400; ++attempt) {
    if (std::filesystem::exists(record)) {
      std::ifstream in(record, std::ios::binary);
      std::vector<std::string> arguments;
      for (const std::string& line : lines_of(std::string(std::istreambuf_iterator<char>(in), {})))
        arguments.push_back(from_hex(line));
      return arguments;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

TEST(WindowsInstallerLaunch, StartsTheInstallerWithItsParameterText) {
  // The user's temporary folder may hold spaces and any letters.
  TempFolder folder(" \u00fcpdate");
  const std::filesystem::path installer = folder.path() / path_from_utf8("tallowmere-0.2.0-installer.exe");
  std::filesystem::copy_file(fixture_program("installer_fixture"), installer);
  const std::vector<std::string> program_arguments = {"C:\\Program Files\\tallowmere\\tallowmere.exe",
                                                      "--open",
                                                      "C:/reports/a b",
                                                      "",
                                                      R"(say "hi")",
                                                      R"(C:\my dir\)",
                                                      "r\xC3\xA9port"};
  const InstallerCommand command =
      nsis_installer_command(path_to_utf8(installer), InstallMode::passive, program_arguments, {});

  ASSERT_TRUE(check_installer_start(command.program).ok());
  const Status started = launch_installer(command.program, command.arguments);
  ASSERT_TRUE(started.ok()) << started.error();
  const std::vector<std::string> expected = {
      "/P",          "/UPDATE",       "/R",           "/ARGS", "--open", "C:/reports/a b", "",
      R"(say "hi")", R"(C:\my dir\)", "r\xC3\xA9port"};
  EXPECT_EQ(recorded_arguments(installer), expected);
}

TEST(WindowsInstallerLaunch, FailuresGoThroughTheCodeTableAndAreKnownBeforehand) {
  TempFolder folder;
  std::ofstream(folder.path() / "text-installer.exe") << "not a program\n";
  // Wine's messages differ from Windows': the texts are the system's own for the code.
  const struct {
    std::filesystem::path program;
    int code;
  } cases[] = {
      {folder.path() / "missing-installer.exe", ERROR_FILE_NOT_FOUND},
      {folder.path() / "missing" / "installer.exe", ERROR_FILE_NOT_FOUND},
      {folder.path() / "text-installer.exe", ERROR_BAD_FORMAT},
      // Named without a folder, it is looked for on the search path, where it is not.
      {"text-installer.exe", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    const std::string program = path_to_utf8(c.program);
    const Status startable = check_installer_start(program);
    ASSERT_FALSE(startable.ok()) << program;
    EXPECT_EQ(startable.error(), os_error_text(c.code));
    const Status started = launch_installer(program, {"/P", "/UPDATE", "/R", "/ARGS"});
    ASSERT_FALSE(started.ok()) << program;
    EXPECT_EQ(started.error(), os_error_text(c.code));
  }
  // The shell would open a folder in the file manager; as an installer it is refused beforehand.
  EXPECT_EQ(check_installer_start(path_to_utf8(folder.path())).error(), os_error_text(ERROR_ACCESS_DENIED));
}

TEST(WindowsInstallerLaunch, WindowsInstallerPackagesGoToTheSystemsInstallerProgram) {
  const std::optional<std::string> system_root = environment_text("SYSTEMROOT");
  ASSERT_TRUE(system_root.has_value());
  const InstallerCommand command =
      msi_installer_command("C:\\t\\x.msi", InstallMode::passive, {}, {}, system_root);
  EXPECT_TRUE(std::filesystem::is_regular_file(path_from_utf8(command.program))) << command.program;
  EXPECT_EQ(path_from_utf8(command.program).filename(), "msiexec.exe");
}

// The shell looks for a program named without a folder on the system's search path, not in the working
// folder alone; the check before the clean-up must find it there too.
TEST(WindowsInstallerLaunch, AProgramNamedWithoutAFolderIsLookedForAsTheShellDoes) {
  {
    const ScopedVariable no_system_root(L"SYSTEMROOT", nullptr);
    const InstallerCommand command =
        msi_installer_command("C:\\t\\x.msi", InstallMode::passive, {}, {}, environment_text("SYSTEMROOT"));
    ASSERT_EQ(command.program, "msiexec.exe");
    const Status startable = check_installer_start(command.program);
    EXPECT_TRUE(startable.ok()) << startable.error();
  }

  // An installer in a folder on the search path, named alone, is found and started by both.
  TempFolder folder;
  const std::string name = "tallowmere-searched-installer.exe";
  std::filesystem::copy_file(fixture_program("installer_fixture"), folder.path() / name);
  const std::wstring path = folder.path().wstring() + L";" + environment_path("PATH").value_or("").wstring();
  const ScopedVariable search_path(L"PATH", path.c_str());
  const Status startable = check_installer_start(name);
  ASSERT_TRUE(startable.ok()) << startable.error();
  const Status started = launch_installer(name, {"/P", "/UPDATE"});
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(recorded_arguments(folder.path() / name), (std::vector<std::string>{"/P", "/UPDATE"}));
}

}  // namespace
}  // namespace tallowmere
