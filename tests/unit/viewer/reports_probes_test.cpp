/*
 * Tests the probes that tell whether there are saved reports and whether the extension folder is
 * present. any_report_exists looks in each project folder under the root's projects folder. It
 * counts a report.html file one level below reports, or a file directly in temp whose name holds
 * _report_s_ and ends in .html. It gives REPORT_FOUND, NO_REPORT_FOUND, or REPORTS_FOLDER_ABSENT
 * when there is no root. FolderTree builds the trees, and the helpers list_folder, path_is_file,
 * path_is_folder, entry_name_text and lower_case are checked on their own.
 */
#include "viewer/reports_probes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/unicode_text.h"
#include "unit/viewer/folder_tree.h"

namespace tallowmere {
namespace {

using test_support::FolderTree;

struct TreeCase {
  const char* name;
  std::vector<std::string> entries;
  unsigned expected;
};

// Printing only the name keeps the parameter descriptions readable.
void PrintTo(const TreeCase& tree_case, std::ostream* out) {
  *out << tree_case.name;
}

class AnyReportExists : public testing::TestWithParam<TreeCase> {};

TEST_P(AnyReportExists, FindsOnlySavedReports) {
  const FolderTree tree(GetParam().entries);
  EXPECT_EQ(any_report_exists(tree.root()), GetParam().expected);
}

// Links are followed, and an entry of the wrong kind, such as a folder where a file is needed, is
// passed over. A reports entry that is a file does not hide a temp report. The temp name test is
// case-sensitive and needs the .html ending; names that are not UTF-8 still match by their bytes.
const TreeCase REPORT_CASES[] = {
    {"EmptyReportsFolder", {}, NO_REPORT_FOUND},
    {"ProjectsIsAFile", {"projects"}, NO_REPORT_FOUND},
    {"ProjectsIsADanglingLink", {"projects -> missing"}, NO_REPORT_FOUND},
    {"ReportHtmlFile", {"projects/app/reports/r1/report.html"}, REPORT_FOUND},
    {"ReportHtmlIsAFolder", {"projects/app/reports/r1/report.html/"}, NO_REPORT_FOUND},
    {"ReportHtmlDirectlyInReports", {"projects/app/reports/report.html"}, NO_REPORT_FOUND},
    {"ReportHtmlDeeper", {"projects/app/reports/r1/sub/report.html"}, NO_REPORT_FOUND},
    {"ReportHtmlLinkToAFile",
     {"projects/app/reports/r1/real", "projects/app/reports/r1/report.html -> real"},
     REPORT_FOUND},
    {"ReportHtmlDanglingLink", {"projects/app/reports/r1/report.html -> gone"}, NO_REPORT_FOUND},
    {"ReportsIsALinkToAFolder",
     {"saved/r1/report.html", "projects/app/reports -> ../../saved"},
     REPORT_FOUND},
    {"ReportEntryIsAFile", {"projects/app/reports/r1"}, NO_REPORT_FOUND},
    {"ReportsIsAFile", {"projects/app/reports", "projects/app/temp/x_report_s_1.html"}, REPORT_FOUND},
    {"TempReportFile", {"projects/app/temp/x_report_s_1.html"}, REPORT_FOUND},
    {"TempReportBareMark", {"projects/app/temp/_report_s_.html"}, REPORT_FOUND},
    {"TempReportInCapitals", {"projects/app/temp/X_REPORT_S_1.HTML"}, NO_REPORT_FOUND},
    {"TempReportWrongSuffix", {"projects/app/temp/x_report_s_1.htm"}, NO_REPORT_FOUND},
    {"TempReportWithoutMark", {"projects/app/temp/x_report_1.html"}, NO_REPORT_FOUND},
    {"TempReportIsAFolder", {"projects/app/temp/x_report_s_1.html/"}, NO_REPORT_FOUND},
    {"TempReportDeeper", {"projects/app/temp/sub/x_report_s_1.html"}, NO_REPORT_FOUND},
    {"TempReportNameNotUtf8", {"projects/app/temp/\xff_report_s_\xc3.html"}, REPORT_FOUND},
    {"FileInProjectsSkipped", {"projects/notes.txt", "projects/app/reports/r1/report.html"}, REPORT_FOUND},
    {"OnlyOneOfManyProjectsHasAReport",
     {"projects/a/reports/r1/", "projects/b/temp/", "projects/c/other/report.html",
      "projects/d/reports/r9/report.html"},
     REPORT_FOUND},
    {"ReportFolderWithoutReportHtml",
     {"projects/app/reports/r1/index.html", "projects/app/temp/"},
     NO_REPORT_FOUND},
    {"ProjectNameNotUtf8", {"projects/\xfe\xff/reports/r1/report.html"}, REPORT_FOUND},
};

INSTANTIATE_TEST_SUITE_P(Table, AnyReportExists, testing::ValuesIn(REPORT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnyReportExistsWithoutFolder, AnswersTwoWithoutAReportsFolder) {
  // No root at all is the one case answered REPORTS_FOLDER_ABSENT; a missing folder or an empty
  // path is only NO_REPORT_FOUND.
  EXPECT_EQ(any_report_exists(std::nullopt), REPORTS_FOLDER_ABSENT);
}

TEST(AnyReportExistsWithoutFolder, AnswersZeroForAFolderThatDoesNotExist) {
  const FolderTree tree;
  EXPECT_EQ(any_report_exists(tree / "missing"), NO_REPORT_FOUND);
  EXPECT_EQ(any_report_exists(std::filesystem::path()), NO_REPORT_FOUND);
}

// Permissions do not stop the superuser, so these rows need an ordinary user.
bool permissions_apply() {
  return ::geteuid() != 0;
}

// A projects folder with no permissions cannot be listed and is taken as empty, not as an error.
TEST(AnyReportExistsUnreadable, UnreadableProjectsCountsAsEmpty) {
  if (!permissions_apply()) GTEST_SKIP() << "running as root: folder permissions are not enforced";
  FolderTree tree({"projects/app/reports/r1/report.html"});
  tree.restrict("projects");
  EXPECT_EQ(any_report_exists(tree.root()), NO_REPORT_FOUND);
}

// Each unreadable folder of a project is skipped on its own: with reports closed the temp report
// is still found, and with both closed nothing is.
TEST(AnyReportExistsUnreadable, UnreadableFoldersOfAProjectAreSkipped) {
  if (!permissions_apply()) GTEST_SKIP() << "running as root: folder permissions are not enforced";
  FolderTree tree({"projects/app/reports/r1/report.html", "projects/app/temp/x_report_s_1.html"});
  tree.restrict("projects/app/reports");
  EXPECT_EQ(any_report_exists(tree.root()), REPORT_FOUND);
  tree.restrict("projects/app/temp");
  EXPECT_EQ(any_report_exists(tree.root()), NO_REPORT_FOUND);
}

TEST(AnyReportExistsUnreadable, AReportBehindAClosedFolderIsNotAFile) {
  if (!permissions_apply()) GTEST_SKIP() << "running as root: folder permissions are not enforced";
  FolderTree tree({"projects/app/reports/r1/report.html"});
  // Listable but not searchable: the names show, the metadata query fails.
  tree.restrict("projects/app/reports/r1", std::filesystem::perms::owner_read);
  // report.html is named in the listing, but a failed metadata query counts as not a file.
  EXPECT_EQ(any_report_exists(tree.root()), NO_REPORT_FOUND);
}

struct ExtensionCase {
  const char* name;
  std::vector<std::string> entries;
  bool expected;
};

void PrintTo(const ExtensionCase& extension_case, std::ostream* out) {
  *out << extension_case.name;
}

class ExtensionInstalledIn : public testing::TestWithParam<ExtensionCase> {};

// extension_installed_in takes a listing made by list_folder and looks for a folder, links
// followed, whose lower-cased name starts with tallowmere.tallowmere-.
TEST_P(ExtensionInstalledIn, FindsTheExtensionFolder) {
  const FolderTree tree(GetParam().entries);
  auto listing = list_folder(tree.root());
  ASSERT_TRUE(listing);
  EXPECT_EQ(extension_installed_in(std::move(*listing)), GetParam().expected);
}

// The prefix alone is enough, case does not matter, and bytes after the prefix need not be UTF-8.
// A bad byte inside the prefix stops the match, and a file with the right name does not count.
const ExtensionCase EXTENSION_CASES[] = {
    {"Empty", {}, false},
    {"Installed", {"tallowmere.tallowmere-1.4.0/"}, true},
    {"MixedCase", {"Tallowmere.Tallowmere-1.4.0/"}, true},
    {"Capitals", {"TALLOWMERE.TALLOWMERE-1.4.0/"}, true},
    {"PrefixAlone", {"tallowmere.tallowmere-/"}, true},
    {"AFileOfThatName", {"tallowmere.tallowmere-1.4.0"}, false},
    {"WithoutTheDash", {"tallowmere.tallowmere/"}, false},
    {"OtherExtensionsBeside",
     {"ms-python.python-2024.1/", "notes.txt", "tallowmere.tallowmere-2.0.0/"},
     true},
    {"OtherExtensionsOnly", {"ms-python.python-2024.1/", "tallowmere.other-1.0/"}, false},
    {"LinkToAFolder", {"store/", "tallowmere.tallowmere-1.4.0 -> store"}, true},
    {"DanglingLink", {"tallowmere.tallowmere-1.4.0 -> gone"}, false},
    {"NotUtf8AfterThePrefix", {"tallowmere.tallowmere-\xff\xfe/"}, true},
    {"NotUtf8InsideThePrefix", {"tallowmere\xff.tallowmere-1.4.0/"}, false},
};

INSTANTIATE_TEST_SUITE_P(Table, ExtensionInstalledIn, testing::ValuesIn(EXTENSION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// list_folder gives a listing only for a folder it can open: a file, a missing path or a dangling
// link gives none.
TEST(ListFolder, GivesNoneForWhatCannotBeListed) {
  const FolderTree tree({"file", "folder/", "dangling -> gone"});
  EXPECT_TRUE(list_folder(tree / "folder"));
  EXPECT_FALSE(list_folder(tree / "file"));
  EXPECT_FALSE(list_folder(tree / "missing"));
  EXPECT_FALSE(list_folder(tree / "dangling"));
}

// Both tests follow links and answer false on any failure, such as a dangling link or a path below
// a file.
TEST(PathTests, FollowLinksAndFailClosed) {
  const FolderTree tree({"file", "folder/", "to-file -> file", "to-folder -> folder", "dangling -> gone"});
  EXPECT_TRUE(path_is_file(tree / "file"));
  EXPECT_TRUE(path_is_file(tree / "to-file"));
  EXPECT_FALSE(path_is_file(tree / "folder"));
  EXPECT_FALSE(path_is_file(tree / "dangling"));
  EXPECT_FALSE(path_is_file(tree / "file/below"));
  EXPECT_TRUE(path_is_folder(tree / "folder"));
  EXPECT_TRUE(path_is_folder(tree / "to-folder"));
  EXPECT_FALSE(path_is_folder(tree / "file"));
  EXPECT_FALSE(path_is_folder(tree / "dangling"));
  EXPECT_FALSE(path_is_folder(tree / "missing"));
}

// entry_name_text takes the last path component, and a byte that is not UTF-8 becomes U+FFFD.
TEST(EntryNameText, ReplacesBytesThatAreNotUtf8) {
  EXPECT_EQ(entry_name_text("/a/b/x\xffy.html"), "x\uFFFDy.html");
  EXPECT_EQ(entry_name_text("/a/b/Ré"), "Ré");
}

// The extension test lower-cases with the full mapping: U+0130 becomes two characters, not one.
TEST(LowerCase, UsesTheFullLocaleIndependentMapping) {
  EXPECT_EQ(lower_case("TALLOWMERE.Tallowmere-"), "tallowmere.tallowmere-");
  EXPECT_EQ(lower_case("\u0130"), "i\u0307");
  EXPECT_EQ(lower_case("ÀÉΩ"), "àéω");
  // A byte that is not UTF-8 becomes U+FFFD rather than being lowered.
  EXPECT_EQ(lower_case("\xff"), "\uFFFD");
}

}  // namespace
}  // namespace tallowmere
