/*
 * Checks find_engine_python, which picks the Python interpreter of the viewer's engine. The table
 * shows the order. A given variable that is non-empty, valid UTF-8 is returned unchanged, even
 * without a home folder. Otherwise .tallowmere/engine/Scripts/python.exe and then
 * .tallowmere/engine/bin/python under the home folder are tried, and any existing entry is taken,
 * a folder included, but not a dangling link. With neither, the result is nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_folder.h"
#include "viewer/engine_python.h"

namespace tallowmere {
namespace {

using test_support::TempFolder;
using test_support::write_file;

TEST(EnginePython, VariableFirstThenTheEngineCandidatesInOrder) {
  enum Tree { none, scripts, bin, both, scripts_folder, dangling_link, link_to_file };
  struct Case {
    std::string name;
    std::optional<std::string> variable;
    bool has_home;
    Tree tree;
    std::optional<std::string> expected;  // relative to the home folder when it starts with ".tallowmere"
  };
  const std::string scripts_python = ".tallowmere/engine/Scripts/python.exe";
  const std::string bin_python = ".tallowmere/engine/bin/python";
  const Case cases[] = {
      {"variable wins without a home", "/opt/py/python3", false, none, "/opt/py/python3"},
      {"variable used unchanged", "   ", true, both, "   "},
      {"empty variable", "", true, bin, bin_python},
      {"variable not UTF-8", "\xFFpython", true, bin, bin_python},
      {"no home", std::nullopt, false, none, std::nullopt},
      {"nothing installed", std::nullopt, true, none, std::nullopt},
      {"Scripts first", std::nullopt, true, both, scripts_python},
      {"bin alone", std::nullopt, true, bin, bin_python},
      {"a folder counts", std::nullopt, true, scripts_folder, scripts_python},
      {"dangling link", std::nullopt, true, dangling_link, std::nullopt},
      {"link to a file", std::nullopt, true, link_to_file, bin_python},
  };
  // Each case gets its own home folder, so no tree carries over into the next.
  for (const Case& c : cases) {
    TempFolder home;
    const std::filesystem::path engine = home.path() / ".tallowmere" / "engine";
    if (c.tree == scripts || c.tree == both) write_file(engine / "Scripts" / "python.exe", "");
    if (c.tree == bin || c.tree == both) write_file(engine / "bin" / "python", "");
    if (c.tree == scripts_folder) std::filesystem::create_directories(engine / "Scripts" / "python.exe");
    if (c.tree == dangling_link || c.tree == link_to_file) {
      std::filesystem::create_directories(engine / "bin");
      if (c.tree == link_to_file) write_file(home.path() / "real-python", "");
      // The link always points at real-python, which only the link_to_file case creates; otherwise
      // it dangles.
      std::filesystem::create_symlink(home.path() / "real-python", engine / "bin" / "python");
    }
    const std::optional<std::string_view> variable =
        c.variable ? std::optional<std::string_view>(*c.variable) : std::nullopt;
    const std::optional<std::string> found =
        find_engine_python(variable, c.has_home ? std::optional(home.path()) : std::nullopt);
    std::optional<std::string> expected = c.expected;
    // Expected paths beginning .tallowmere are made absolute against this case's home.
    if (expected && expected->starts_with(".tallowmere")) expected = (home.path() / *expected).string();
    EXPECT_EQ(found, expected) << c.name;
  }
}

// The one-argument form reads TALLOWMERE_VIEW_PYTHON itself; unsetting it afterwards leaves no
// value behind for later tests.
TEST(EnginePython, ReadsTheVariableFromTheEnvironment) {
  ASSERT_EQ(setenv("TALLOWMERE_VIEW_PYTHON", "/from/the/environment", 1), 0);
  EXPECT_EQ(find_engine_python(std::nullopt), "/from/the/environment");
  ASSERT_EQ(unsetenv("TALLOWMERE_VIEW_PYTHON"), 0);
  EXPECT_EQ(find_engine_python(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tallowmere
