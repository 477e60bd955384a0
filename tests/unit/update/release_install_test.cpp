/*
 * Tests install_release and a full update on this POSIX system. A release's bytes are recognised,
 * written or extracted into a fresh update folder under TMPDIR, checked and started. before_exit
 * and end_process run only once the start goes ahead. InstallTest points TMPDIR at a private
 * folder and counts both callbacks, so each test can list what was left behind and whether the
 * program would have ended.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>

#include "unit/update/update_test_support.h"
#include "update/archive_extraction.h"
#include "update/installer_install.h"
#include "update/updater.h"

namespace tallowmere {
namespace {

using test_support::bytes_of;

// Points the user's temporary folder at a fresh test folder for the duration of a test.
class InstallTest : public ::testing::Test {
 protected:
  // Overwriting TMPDIR puts every update folder in m_temp; TearDown unsets it so later tests use
  // the default again.
  void SetUp() override { setenv("TMPDIR", m_temp.path().c_str(), 1); }
  void TearDown() override { unsetenv("TMPDIR"); }

  // The release is version 0.2.0, so its update folders match UPDATE_FOLDER. Both callbacks only
  // count their calls, letting a test prove that neither ran.
  FoundRelease release(std::vector<std::string> program_arguments = {"/opt/tallowmere/tallowmere"}) {
    FoundRelease found;
    found.version = "0.2.0";
    found.settings.install_mode = InstallMode::passive;
    found.fixed.app_name = "tallowmere";
    found.fixed.os_word = "windows";
    found.fixed.arch_word = "x86_64";
    found.fixed.installer_kind = "nsis";
    found.fixed.program_arguments = std::move(program_arguments);
    found.fixed.before_exit = [this] { ++m_before_exit_calls; };
    found.fixed.end_process = [this] { ++m_end_calls; };
    return found;
  }

  // Every path below the temporary folder, relative to it, with "/" after folders.
  std::vector<std::string> temp_listing() const {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_temp.path())) {
      paths.push_back(std::filesystem::relative(entry.path(), m_temp.path()).string() +
                      (entry.is_directory() ? "/" : ""));
    }
    // Sorting puts a folder before its contents and keeps comparisons stable.
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  test_support::TempFolder m_temp;
  int m_before_exit_calls = 0;
  int m_end_calls = 0;
};

// Matches one listed update folder: the version-based prefix, six letters or digits, and the "/"
// that temp_listing adds.
const std::regex UPDATE_FOLDER("tallowmere-0\\.2\\.0-updater-[A-Za-z0-9]{6}/");

// Every case must fail without calling either callback. Zip entries that would land outside the
// folder are refused by name: through "..", an absolute path, "./.." after a folder entry, "." as
// a file, and an entry "link" followed by a path below it. A broken zip only has to fail, whatever
// its message.
TEST_F(InstallTest, RefusesFilesItCannotInstall) {
  const std::string script = "#!/bin/sh\nexit 0\n";
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"pdf", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", "invalid updater binary format"},
      {"empty", "", "invalid updater binary format"},
      {"zip without installer",
       test_support::make_zip({{"readme.txt", "hi"}, {"setup.EXE", script}, {"dir/x.exe", script}}),
       "binary for the current target not found in the archive"},
      {"zip climbing out", test_support::make_zip({{"../escaped.exe", script}}),
       "invalid Zip archive: the entry \"../escaped.exe\" would be written outside its folder"},
      {"zip climbing out deeper", test_support::make_zip({{"a/../../escaped.exe", script}}),
       "invalid Zip archive: the entry \"a/../../escaped.exe\" would be written outside its folder"},
      {"zip absolute", test_support::make_zip({{"/tmp/escaped.exe", script}}),
       "invalid Zip archive: the entry \"/tmp/escaped.exe\" would be written outside its folder"},
      {"zip climbing out after a folder entry",
       test_support::make_zip({{"./", ""}, {"./../escaped.exe", script}}),
       "invalid Zip archive: the entry \"./../escaped.exe\" would be written outside its folder"},
      {"zip folder entry as a file", test_support::make_zip({{".", script}}),
       "invalid Zip archive: the entry \".\" would be written outside its folder"},
      {"zip link", test_support::make_zip({{"link->/tmp", ""}, {"link/escaped.exe", script}}),
       "invalid Zip archive: the entry \"link\" would be written outside its folder"},
      {"broken zip", std::string("PK\x03\x04garbage", 11), nullptr},
  };
  for (const auto& c : cases) {
    const Status status = install_release(release(), bytes_of(c.bytes));
    ASSERT_FALSE(status.ok()) << c.name;
    if (c.error != nullptr) {
      EXPECT_EQ(status.error(), c.error) << c.name;
    }
  }
  EXPECT_EQ(m_before_exit_calls, 0);
  EXPECT_EQ(m_end_calls, 0);
  // Nothing escaped: the only paths are update folders and what the archives legitimately held.
  for (const std::string& path : temp_listing()) {
    EXPECT_EQ(path.find("escaped"), std::string::npos) << path;
    EXPECT_TRUE(path.starts_with("tallowmere-0.2.0-updater-")) << path;
  }
  // The folder above m_temp lies outside temp_listing, so it is checked on its own.
  EXPECT_FALSE(std::filesystem::exists(m_temp.path().parent_path() / "escaped.exe"));
}

// Archivers run on a folder write an entry for the folder itself ("./") and may repeat it inside paths.
TEST_F(InstallTest, SkipsEntriesForTheArchiveFolderItself) {
  // The installer is a shell script so that it can actually start on this system.
  const std::string script = "#!/bin/sh\nexit 0\n";
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> written;  // below the update folder
  } cases[] = {
      {"folder entry",
       test_support::make_zip({{"./", ""}, {"./tallowmere-setup.exe", script}}),
       {"tallowmere-setup.exe"}},
      {"folder entry inside a path",
       test_support::make_zip({{"dir/./", ""}, {"dir/././a.txt", "a"}, {"./tallowmere-setup.exe", script}}),
       {"dir/", "dir/a.txt", "tallowmere-setup.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_end_calls = 0;
    std::vector<std::string> listing_before_start;
    FoundRelease found = release();
    // before_exit takes the listing when the clean-up would run, after extraction and before the
    // start. Its first entry is the update folder, because sorting puts it before its contents.
    found.fixed.before_exit = [&] { listing_before_start = temp_listing(); };
    const Status status = install_release(found, bytes_of(c.bytes));
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(m_end_calls, 1);
    ASSERT_FALSE(listing_before_start.empty());
    const std::string folder = listing_before_start.front();
    EXPECT_TRUE(std::regex_match(folder, UPDATE_FOLDER)) << folder;
    // With the folder prefix stripped, the written paths must show "./" entries skipped and "././"
    // collapsed.
    std::vector<std::string> written(listing_before_start.begin() + 1, listing_before_start.end());
    for (std::string& path : written)
      path.erase(0, folder.size());
    EXPECT_EQ(written, c.written);
    // Removing the folder leaves the next row's listing with only its own folder.
    std::filesystem::remove_all(m_temp.path() / folder);
  }
}

// TMPDIR names a folder that does not exist, so making the update folder fails with error 2. The
// message names the full folder path it tried, no callback runs, and nothing is created.
TEST_F(InstallTest, NamesTheFolderItCannotMake) {
  const std::filesystem::path missing = m_temp.path() / "missing";
  setenv("TMPDIR", missing.c_str(), 1);
  const Status status = install_release(release(), bytes_of("MZ"));
  ASSERT_FALSE(status.ok());
  // The text names the update folder it tried to make, as any other folder it cannot make.
  const std::string prefix = "No such file or directory (os error 2) at path \"" + missing.string() + "/";
  ASSERT_TRUE(status.error().starts_with(prefix)) << status.error();
  EXPECT_TRUE(std::regex_match(status.error().substr(prefix.size()),
                               std::regex("tallowmere-0\\.2\\.0-updater-[A-Za-z0-9]{6}\"")))
      << status.error();
  EXPECT_EQ(m_before_exit_calls, 0);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// With SYSTEMROOT unset, the package goes to a bare msiexec.exe that this system cannot find
// (error 2). A file starting with "MZ", or a zip holding plain text, fails to execute (error 8).
// These failures come before the clean-up, so neither callback runs.
TEST_F(InstallTest, RefusesAnInstallerTheSystemCannotStartBeforeTheCleanUp) {
  // A Windows Installer package is handed to msiexec.exe, which this system does not have.
  unsetenv("SYSTEMROOT");
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"Windows program", "MZ\x90\x00", "Exec format error (os error 8)"},
      {"package", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "package",
       "No such file or directory (os error 2)"},
      {"archive holding text as its installer", test_support::make_zip({{"setup.exe", "just text\n"}}),
       "Exec format error (os error 8)"},
  };
  for (const auto& c : cases) {
    const Status status = install_release(release(), bytes_of(c.bytes));
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error(), c.error) << c.name;
  }
  // The window stays to show the failure, and the program goes on.
  EXPECT_EQ(m_before_exit_calls, 0);
  EXPECT_EQ(m_end_calls, 0);
  // The folders stay, the installer files are gone.
  for (const std::string& path : temp_listing()) {
    EXPECT_TRUE(std::regex_match(path, UPDATE_FOLDER)) << path;
  }
}

// The first line names an interpreter that does not exist, so the file passes the check and the
// failure comes only from the real start, after the clean-up. Both callbacks have then run once,
// the error is still returned, and only the empty update folder remains.
TEST_F(InstallTest, AStartThatFailsAfterTheCleanUpStillEndsTheProgram) {
  // A script passes the check; its interpreter is missing only when the system runs it.
  const auto zip = test_support::make_zip({{"setup.exe", "#!/nonexistent-tallowmere/sh\n"}});
  const Status status = install_release(release(), bytes_of(zip));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(m_before_exit_calls, 1);
  EXPECT_EQ(m_end_calls, 1);
  const auto listing = temp_listing();
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_TRUE(std::regex_match(listing[0], UPDATE_FOLDER)) << listing[0];
}

TEST_F(InstallTest, WritesAPackageAsMsiAndStartsTheSystemsInstallerAfterTheCleanUp) {
  // The system's installer program, where SYSTEMROOT leads: a script that records its arguments.
  test_support::TempFolder system;
  const std::filesystem::path record = system.path() / "arguments.txt";
  // On POSIX the backslashes belong to one file name, which is the same name the builder forms by
  // appending \System32\msiexec.exe to SYSTEMROOT.
  const std::filesystem::path msiexec = system.path() / "root\\System32\\msiexec.exe";
  // The script writes one argument per line to a ".part" file and renames it, so the record
  // appears whole and path_appears never reads it half-written.
  test_support::write_file(msiexec, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                        record.string() + ".part'\nmv '" + record.string() + ".part' '" +
                                        record.string() + "'\n");
  // owner_all gives the owner execute permission, so the script can be run as msiexec.
  std::filesystem::permissions(msiexec, std::filesystem::perms::owner_all);
  setenv("SYSTEMROOT", (system.path() / "root").c_str(), 1);

  FoundRelease found = release({"/opt/tallowmere/tallowmere", "--open", "my app"});
  std::vector<std::string> steps;
  found.fixed.before_exit = [&] { steps.push_back("clean-up"); };
  found.fixed.end_process = [&] { steps.push_back("end"); };
  const std::string package = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "package";
  const Status status = install_release(found, bytes_of(package));
  // Unsetting straight after the install keeps the fake root away from later tests.
  unsetenv("SYSTEMROOT");
  ASSERT_TRUE(status.ok()) << status.error();
  // The clean-up must come before the end, and each must run exactly once.
  EXPECT_EQ(steps, (std::vector<std::string>{"clean-up", "end"}));

  // The package stays for the installer.
  auto listing = temp_listing();
  // Only update-folder entries are kept, so anything else under TMPDIR does not disturb the count.
  std::erase_if(listing,
                [](const std::string& path) { return !path.starts_with("tallowmere-0.2.0-updater-"); });
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_TRUE(std::regex_match(listing[0], UPDATE_FOLDER)) << listing[0];
  // The package is written beside nothing else, as "tallowmere-0.2.0-installer.msi", and stays
  // there for the installer to read.
  EXPECT_EQ(listing[1], listing[0] + "tallowmere-0.2.0-installer.msi");
  test_support::path_appears(record);
  // The recorded arguments are /i, the absolute package path, /passive and /promptrestart, then
  // AUTOLAUNCHAPP and LAUNCHAPPARGS. LAUNCHAPPARGS holds "--open" and "my app" in doubled quotes,
  // with the first program argument dropped.
  EXPECT_EQ(test_support::read_file(record), "/i\n" + (m_temp.path() / listing[1]).string() +
                                                 "\n/passive\n/promptrestart\nAUTOLAUNCHAPP=True\n"
                                                 "LAUNCHAPPARGS=\"--open \"\"my app\"\"\"\n");
}

TEST_F(InstallTest, UpdateFolderNamesAreNeverReused) {
  std::set<std::string> names;
  // Each install makes its folder, writes the program and is refused when it starts, so the
  // folders accumulate.
  for (int i = 0; i < 50; ++i) {
    const Status status = install_release(release(), bytes_of("MZ"));  // written, then refused by the system
    (void)status;
  }
  for (const auto& path : temp_listing()) {
    EXPECT_TRUE(std::regex_match(path, UPDATE_FOLDER)) << path;
    names.insert(path);
  }
  // Fifty distinct names from fifty installs show that no folder name was reused.
  EXPECT_EQ(names.size(), 50u);
}

// The whole road on this platform: found by a check, downloaded from the fixture server, verified
// with a minisign signature, extracted from a ZIP and started; the process then ends with code 0.
TEST(UpdateInstallEndToEnd, DownloadsVerifiesExtractsAndStartsTheInstaller) {
  test_support::FixtureServer server;
  test_support::TempFolder work;
  const std::filesystem::path record = work.path() / "argv.txt";
  const std::string installer = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                record.string() + ".part'\nmv '" + record.string() + ".part' '" +
                                record.string() + "'\n";
  test_support::write_file(
      server.file("release.zip"),
      test_support::make_zip({{"readme.txt", "read me"}, {"tallowmere-setup.exe", installer}}));
  const test_support::MinisignKey key(work.path());
  // The signature covers release.zip as the server serves it, so verification checks the
  // downloaded bytes against this key.
  const std::string signature = key.sign(server.file("release.zip"), "timestamp:1\tversion:0.2.0");
  // check must find this one platform entry, so its key has to match the windows fixed values.
  test_support::write_file(server.file("latest.json"),
                           R"({"version":"0.2.0","platforms":{"windows-x86_64-nsis":{"url":")" +
                               server.url("/files/release.zip") + R"(","signature":")" + signature + "\"}}}");

  UpdaterSettings settings;
  settings.endpoints = {server.url("/files/latest.json")};
  settings.pubkey = key.pubkey_setting();
  UpdaterFixedValues fixed =
      test_support::windows_fixed_values({"/opt/tallowmere/tallowmere", "--open", "C:/reports/a b", "r1"});
  const std::filesystem::path cleaned = work.path() / "cleaned";
  // before_exit runs in the forked child, so it leaves a file, which the parent can read, where a
  // counter would not reach it.
  fixed.before_exit = [cleaned] { test_support::write_file(cleaned, "yes"); };

  auto updater = Updater::make(settings, fixed);
  ASSERT_TRUE(updater.ok()) << updater.error();
  auto found = updater->check();
  ASSERT_TRUE(found.ok() && found->has_value()) << (found.ok() ? "no release" : found.error());
  int arrivals = 0;
  const auto bytes = download_release(**found, {}, [&] { ++arrivals; });
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  // The test expects exactly one progress callback for this download.
  EXPECT_EQ(arrivals, 1);

  // The install ends the process, so it runs in a child of the test.
  test_support::TempFolder temp;
  // The child sets TMPDIR only for itself. _Exit(3) is reached only if verify_and_install returns,
  // so an exit status of 0 shows the install ended the child.
  const pid_t child = fork();
  if (child == 0) {
    setenv("TMPDIR", temp.path().c_str(), 1);
    (void)verify_and_install(**found, *bytes);
    std::_Exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test_support::read_file(cleaned), "yes");

  // The installer runs on its own; wait for its record.
  test_support::path_appears(record);
  // The record shows each NSIS argument reaching the script as one element, quotes included, so
  // the path keeps its quotes and its space, while the first program argument is dropped.
  EXPECT_EQ(test_support::read_file(record), "/P\n/UPDATE\n/R\n/ARGS\n--open\n\"C:/reports/a b\"\nr1\n");
  // The extracted installer stays in its update folder.
  bool kept = false;
  // The search is recursive because the update folder's name is random.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
    kept = kept || entry.path().filename() == "tallowmere-setup.exe";
  }
  EXPECT_TRUE(kept);
}

}  // namespace
}  // namespace tallowmere
