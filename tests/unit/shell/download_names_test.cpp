#include "shell/download_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/temp_folder.h"

namespace tallowmere {
namespace {

TEST(DownloadNames, AreTheSuggestionsPlainNameAndNeverOneThatIsTaken) {
  const struct {
    const char* suggested;
    std::vector<const char*> taken;  // entries already in the folder
    const char* saved_as;
  } cases[] = {
      {"report.csv", {}, "report.csv"},
      {"report.csv", {"report.csv"}, "report (1).csv"},
      {"report.csv", {"report.csv", "report (1).csv"}, "report (2).csv"},
      {"report.tar.gz", {"report.tar.gz"}, "report (1).tar.gz"},
      {".profile", {".profile"}, ".profile (1)"},
      {"notes", {"notes"}, "notes (1)"},
      // Nothing outside the folder, and no name that is no file's.
      {"../../.bashrc", {}, ".bashrc"},
      {"/etc/passwd", {}, "passwd"},
      {"..\\..\\evil.bat", {}, "evil.bat"},
      {"reports/", {}, "download"},
      {"..", {}, "download"},
      {"", {"download"}, "download (1)"},
  };
  for (const auto& row : cases) {
    test_support::TempFolder folder;
    for (const char* name : row.taken)
      std::ofstream(folder.path() / name) << "kept";
    EXPECT_EQ(unused_download_path(folder.path(), row.suggested), folder.path() / row.saved_as)
        << row.suggested;
  }
}

TEST(DownloadNames, ALinkTakesItsNameEvenWhenItLeadsNowhere) {
  test_support::TempFolder folder;
  std::filesystem::create_symlink(folder.path() / "missing", folder.path() / "evil.sh");
  EXPECT_EQ(unused_download_path(folder.path(), "evil.sh"), folder.path() / "evil (1).sh");
}

}  // namespace
}  // namespace tallowmere
