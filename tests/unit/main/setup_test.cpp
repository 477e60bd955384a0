/*
 * Checks three setup helpers: where reports live, whether the editor features are on, and the
 * script that tells the page about them. The reports table sets TALLOWMERE_HOME for each row
 * through ScopedVariable, with null meaning unset. EditorProbe builds folders under a temporary
 * home and probes editor_present.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "main/setup.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"

namespace tallowmere {
namespace {

namespace fs = std::filesystem;

using test_support::ScopedVariable;

TEST(Setup, ReportsRoot) {
  const struct {
    const char* tallowmere_home;
    std::optional<fs::path> home;
    std::optional<fs::path> expected;
  } cases[] = {
      {nullptr, fs::path("/home/u"), fs::path("/home/u/.tallowmere")},
      {"", fs::path("/home/u"), fs::path("/home/u/.tallowmere")},
      {"/data/reports", fs::path("/home/u"), fs::path("/data/reports")},
      {"relative", std::nullopt, fs::path("relative")},
      {nullptr, fs::path(""), fs::path(".tallowmere")},
      {nullptr, std::nullopt, std::nullopt},
  };
  // A non-empty TALLOWMERE_HOME is used as given, even when relative or when there is no home.
  // Otherwise the root is home/.tallowmere, which an empty home leaves relative, and there is none
  // when neither exists.
  for (const auto& row : cases) {
    ScopedVariable variable("TALLOWMERE_HOME", row.tallowmere_home);
    EXPECT_EQ(choose_reports_root(row.home), row.expected)
        << (row.tallowmere_home ? row.tallowmere_home : "unset");
  }
}

class EditorProbe : public ::testing::Test {
 protected:
  fs::path home() const { return m_folder.path() / "home"; }
  fs::path reports() const { return home() / ".tallowmere"; }
  void folder(const fs::path& path) const { fs::create_directories(path); }
  void file(const fs::path& path) const { test_support::write_file(path, "x"); }

 private:
  test_support::TempFolder m_folder;
};

TEST_F(EditorProbe, EngineFolderOrExtensionTurnsItOn) {
  EXPECT_FALSE(editor_present(false, reports(), home()));
  EXPECT_FALSE(editor_present(false, std::nullopt, std::nullopt));

  file(reports() / "engine");  // a file of that name does not count
  EXPECT_FALSE(editor_present(false, reports(), home()));

  folder(home() / ".vscode");  // no extensions folder in it
  folder(home() / ".cursor" / "extensions" / "Tallowmere.Tallowmere-1.4.0");
  EXPECT_TRUE(editor_present(false, reports(), home()));
  // A true first argument turns the editor off whatever exists, and without a home the extension
  // folder under it is not looked at.
  EXPECT_FALSE(editor_present(true, reports(), home()));
  EXPECT_FALSE(editor_present(false, reports(), std::nullopt));

  fs::remove(reports() / "engine");
  folder(reports() / "engine");
  // An engine folder under the reports root is enough on its own.
  EXPECT_TRUE(editor_present(false, reports(), std::nullopt));
}

TEST(Setup, InitializationScript) {
  EXPECT_EQ(initialization_script(true), "window.TALLOWMERE_EDITOR = true;");
  EXPECT_EQ(initialization_script(false), "window.TALLOWMERE_EDITOR = false;");
}

}  // namespace
}  // namespace tallowmere
