#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tallowmere {

// The answers of any_report_exists. Callers test only the lowest bit: set means a report exists.
inline constexpr unsigned REPORTS_FOLDER_ABSENT = 2;
inline constexpr unsigned REPORT_FOUND = 1;
inline constexpr unsigned NO_REPORT_FOUND = 0;

// Whether an answer of any_report_exists says a report exists.
inline bool report_found(unsigned answer) {
  return (answer & REPORT_FOUND) != 0;
}

// A folder's entries in the order the system gives them, read once from the start.
using FolderListing = std::filesystem::directory_iterator;

// The listing of `folder`, or none when it cannot be listed (missing, not a folder, no access).
std::optional<FolderListing> list_folder(const std::filesystem::path& folder);

// Whether the path, links followed, exists and is not a folder / is a folder. A failed query
// (missing, dangling link, no access) makes it neither.
bool path_is_file(const std::filesystem::path& path);
bool path_is_folder(const std::filesystem::path& path);

// The last component of `path` as UTF-8 text, ill-formed bytes replaced by U+FFFD.
std::string entry_name_text(const std::filesystem::path& path);

// REPORTS_FOLDER_ABSENT without a reports folder, REPORT_FOUND when any project holds a saved report,
// else NO_REPORT_FOUND (also when "projects" cannot be listed).
unsigned any_report_exists(const std::optional<std::filesystem::path>& reports_root);

// Each of these reads its listing from the start and stops at the first hit. Entries that cannot be
// read, and folders below them that cannot be listed, count as no hit; nothing is reported.

// Whether any project of the "projects" listing holds a report in its "reports" or "temp" folder.
bool any_project_has_report(FolderListing projects);
// Whether any entry of a project's "reports" listing holds a file "report.html".
bool any_report_html(FolderListing reports);
// Whether any entry of a project's "temp" listing is a file whose name contains "_report_s_" and
// ends with ".html".
bool any_temp_report_file(FolderListing temp);
// Whether an editor's extensions listing holds a folder whose lower-cased name begins with
// "tallowmere.tallowmere-".
bool extension_installed_in(FolderListing extensions);

}  // namespace tallowmere
