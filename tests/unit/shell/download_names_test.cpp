#include "shell/download_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tallowmere {
namespace {

// As on most file systems, and with the engine's partial files.
constexpr DownloadNameRules RULES{.longest_name = 255, .partial_suffix = ".wkdownload"};

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i)
    all += text;
  return all;
}

TEST(DownloadNames, AreTheSuggestionsPlainNameAndNeverOneThatIsTaken) {
  const struct {
    std::string suggested;
    std::vector<std::string> taken;  // entries already in the folder
    std::string saved_as;
  } cases[] = {
      {"report.csv", {}, "report.csv"},
      {"report.csv", {"report.csv"}, "report (1).csv"},
      {"report.csv", {"report.csv", "report (1).csv"}, "report (2).csv"},
      {"report.tar.gz", {"report.tar.gz"}, "report (1).tar.gz"},
      {".profile", {".profile"}, ".profile (1)"},
      {"notes", {"notes"}, "notes (1)"},
      // The engine would write through the partial file that is there.
      {"report.csv", {"report.csv.wkdownload"}, "report (1).csv"},
      // Nothing outside the folder, and no name that is no file's.
      {"../../.bashrc", {}, ".bashrc"},
      {"/etc/passwd", {}, "passwd"},
      {"..\\..\\evil.bat", {}, "evil.bat"},
      {"reports/", {}, "download"},
      {"..", {}, "download"},
      {"", {"download"}, "download (1)"},
      // Names too long for the file system, partial file included, are cut at a character's start,
      // keeping the extension; a numbered copy shortens the stem by its number.
      {repeated("a", 300) + ".csv", {}, repeated("a", 240) + ".csv"},
      {repeated("a", 300) + ".csv", {repeated("a", 240) + ".csv"}, repeated("a", 236) + " (1).csv"},
      {repeated("é", 150) + ".md", {}, repeated("é", 120) + ".md"},
      {"a." + repeated("b", 300) + ".pdf", {}, "a." + repeated("b", 238) + ".pdf"},
      {"report." + repeated("x", 300), {}, "report." + repeated("x", 237)},
  };
  for (const auto& row : cases) {
    test_support::TempFolder folder;
    for (const auto& name : row.taken)
      std::ofstream(folder.path() / name) << "kept";
    const auto saved = unused_download_path(folder.path(), row.suggested, RULES);
    ASSERT_TRUE(saved) << row.suggested << ": " << saved.error();
    EXPECT_EQ(*saved, folder.path() / row.saved_as) << row.suggested;
  }
}

TEST(DownloadNames, ALinkTakesItsNameEvenWhenItLeadsNowhere) {
  test_support::TempFolder folder;
  for (const char* link : {"evil.sh", "evil (1).sh.wkdownload"})
    std::filesystem::create_symlink(folder.path() / "missing", folder.path() / link);
  const auto saved = unused_download_path(folder.path(), "evil.sh", RULES);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, folder.path() / "evil (2).sh");
}

// The search ends, also where the file system refuses to look.
TEST(DownloadNames, AFolderThatCannotBeSearchedIsAnError) {
  test_support::TempFolder folder;
  std::filesystem::create_symlink("loop", folder.path() / "loop");
  const struct {
    std::filesystem::path folder;
    std::size_t longest_name;
  } cases[] = {
      {folder.path(), 1000},          // longer names than the file system takes
      {folder.path() / "loop", 255},  // a folder that is a loop of links
  };
  for (const auto& row : cases) {
    const auto saved =
        unused_download_path(row.folder, repeated("a", 300) + ".csv",
                             {.longest_name = row.longest_name, .partial_suffix = ".wkdownload"});
    EXPECT_FALSE(saved) << row.folder;
  }
}

}  // namespace
}  // namespace tallowmere
