/*
 * Tests how installer launches are built: NSIS argument quoting and parameter text per install
 * mode, the msiexec command with its doubled-quote escaping, recognising a release file from its
 * first bytes, and mapping a build marker to an installer kind.
 */
#include <gtest/gtest.h>

#include "platform/windows_command_line.h"
#include "update/installer_command_line.h"
#include "update/installer_kind_marker.h"
#include "update/release_file_kind.h"

namespace tallowmere {
namespace {

TEST(InstallerCommandLine, QuotesNsisProgramArguments) {
  const struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"--open", "--open"},
      {"C:/reports/a b", R"("C:/reports/a b")"},
      {"a/b", R"("a/b")"},
      {"", R"("")"},
      {"tab\there", "\"tab\there\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(no"space)", R"(no\"space)"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {R"(C:\my dir\)", R"("C:\my dir\\")"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(a\\b c)", R"("a\\b c")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quote_installer_argument(c.argument), c.quoted) << c.argument;
}

// The first program argument is dropped and the rest follow /ARGS. passive adds /P and /R, quiet
// adds /S and /R, basic_ui adds neither, and installer_args always come last.
TEST(InstallerCommandLine, BuildsTheNsisParameterTextPerMode) {
  const std::vector<std::string> no_arguments = {"C:/Program Files/tallowmere/tallowmere.exe"};
  const std::vector<std::string> open = {"tallowmere.exe", "--open", "C:/reports/a b", "r 1"};
  const std::vector<std::string> extra = {"/D=C:\\x"};
  const struct {
    InstallMode mode;
    const std::vector<std::string>* program_arguments;
    std::vector<std::string> installer_args;
    const char* text;
  } cases[] = {
      {InstallMode::passive, &no_arguments, {}, "/P /UPDATE /R /ARGS"},
      {InstallMode::passive, &open, {}, R"(/P /UPDATE /R /ARGS --open "C:/reports/a b" "r 1")"},
      {InstallMode::quiet, &open, extra, R"(/S /UPDATE /R /ARGS --open "C:/reports/a b" "r 1" /D=C:\x)"},
      {InstallMode::basic_ui, &no_arguments, extra, R"(/UPDATE /ARGS /D=C:\x)"},
  };
  for (const auto& c : cases) {
    const InstallerCommand command = nsis_installer_command("C:\\t\\tallowmere-0.2.0-installer.exe", c.mode,
                                                            *c.program_arguments, c.installer_args);
    // The program is the installer path itself, unchanged.
    EXPECT_EQ(command.program, "C:\\t\\tallowmere-0.2.0-installer.exe");
    EXPECT_EQ(windows_parameter_text(command.arguments), c.text);
  }
}

// An argument that needs quotes is wrapped with its inner quotes doubled, and then every quote is
// doubled again because the result sits inside the quoted LAUNCHAPPARGS value. So "a b" becomes
// ""a b"", and for "--project=a b" only the value after '=' is wrapped.
TEST(InstallerCommandLine, EscapesWindowsInstallerLaunchArguments) {
  const struct {
    const char* argument;
    const char* escaped;
  } cases[] = {
      {"--open", "--open"},
      {"", R"("""")"},
      {"a b", R"(""a b"")"},
      {"--project=a b", R"(--project=""a b"")"},
      {"-x", "-x"},
      {R"(say "hi")", R"(""say """"hi"""""")"},
      {"a=b c", R"(""a=b c"")"},
      {"C:/reports/x", "C:/reports/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(escape_launch_argument(c.argument), c.escaped) << c.argument;
}

// With a Windows folder, msiexec is taken from its System32; without one, the bare name is used.
// The package path is quoted only when needed. Installer args come before AUTOLAUNCHAPP, and
// LAUNCHAPPARGS holds the program arguments after the first, or "" when there are none.
TEST(InstallerCommandLine, BuildsTheWindowsInstallerCommand) {
  const std::vector<std::string> program_arguments = {"tallowmere.exe", "--open", "C:/reports/a b"};
  const InstallerCommand passive = msi_installer_command("C:\\Users\\A B\\Temp\\x.msi", InstallMode::passive,
                                                         program_arguments, {}, "C:\\Windows");
  EXPECT_EQ(passive.program, "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(
      windows_parameter_text(passive.arguments),
      R"(/i "C:\Users\A B\Temp\x.msi" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="--open ""C:/reports/a b""")");
  const std::vector<std::string> extra = {"TARGETDIR=C:\\x"};
  const InstallerCommand quiet =
      msi_installer_command("C:\\t\\x.msi", InstallMode::quiet, {}, extra, std::nullopt);
  EXPECT_EQ(quiet.program, "msiexec.exe");
  EXPECT_EQ(windows_parameter_text(quiet.arguments),
            R"(/i C:\t\x.msi /quiet /promptrestart TARGETDIR=C:\x AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
  // arguments[2] is the mode flag that follows "/i" and the package path; basic_ui gives "/qb+".
  EXPECT_EQ(msi_installer_command("x.msi", InstallMode::basic_ui, {}, {}, std::nullopt).arguments[2], "/qb+");
}

// A signature counts only when complete: seven of the package's eight bytes give unknown. PK
// followed by 03 04, 05 06 or 07 08 is a zip, while PK 01 02 is not. The "PK00PK..." row shows a
// zip signature at offset 4 still being found.
TEST(ReleaseFileKind, RecognisesFirstBytes) {
  const struct {
    std::string bytes;
    ReleaseFileKind kind;
  } cases[] = {
      {"MZ\x90", ReleaseFileKind::windows_program},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), ReleaseFileKind::windows_installer_package},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A", 7), ReleaseFileKind::unknown},
      {std::string("PK\x03\x04", 4), ReleaseFileKind::zip_archive},
      {std::string("PK\x05\x06", 4), ReleaseFileKind::zip_archive},
      {std::string("PK\x07\x08", 4), ReleaseFileKind::zip_archive},
      {std::string("PK00PK\x03\x04", 8), ReleaseFileKind::zip_archive},
      {std::string("PK\x01\x02", 4), ReleaseFileKind::unknown},
      {"%PDF-1.7\n", ReleaseFileKind::unknown},
      {"M", ReleaseFileKind::unknown},
      {"", ReleaseFileKind::unknown},
  };
  for (const auto& c : cases) {
    // The explicit size makes the span cover exactly each case's bytes.
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(recognise_release_file({data, c.bytes.size()}), c.kind) << c.bytes;
  }
}

// Known marker codes map to their kind names. Any other code, or an empty marker, gives "unknown",
// and so does this unpackaged test build.
TEST(InstallerKindMarker, NamesTheInstallerKind) {
  EXPECT_EQ(installer_kind_from_marker("TALLOWMERE_PACKAGE_KIND_NSS"), "nsis");
  EXPECT_EQ(installer_kind_from_marker("TALLOWMERE_PACKAGE_KIND_MSI"), "msi");
  EXPECT_EQ(installer_kind_from_marker("TALLOWMERE_PACKAGE_KIND_DEB"), "deb");
  EXPECT_EQ(installer_kind_from_marker("TALLOWMERE_PACKAGE_KIND_RPM"), "rpm");
  EXPECT_EQ(installer_kind_from_marker("TALLOWMERE_PACKAGE_KIND_APP"), "appimage");
  EXPECT_EQ(installer_kind_from_marker("TALLOWMERE_PACKAGE_KIND_XYZ"), "unknown");
  EXPECT_EQ(installer_kind_from_marker(""), "unknown");
  // This build is not packaged.
  EXPECT_EQ(build_installer_kind(), "unknown");
}

}  // namespace
}  // namespace tallowmere
