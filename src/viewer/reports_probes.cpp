/*
 * Answers yes-or-no questions about the saved-reports tree and an editor's extensions folder by
 * walking directory listings. Every probe uses non-throwing filesystem calls, and any_entry gives
 * them a single short-circuiting loop in which failures count as no hit. any_report_exists
 * descends from "projects" to each project's "reports" and "temp" folders.
 */
#include "viewer/reports_probes.h"

#include <string_view>
#include <system_error>
#include <utility>

#include "base/path_utf8.h"
#include "base/unicode_text.h"
#include "base/utf8.h"

namespace tallowmere {
namespace {

constexpr std::string_view EXTENSION_FOLDER_PREFIX = "tallowmere.tallowmere-";
constexpr std::string_view TEMP_REPORT_MARK = "_report_s_";
constexpr std::string_view TEMP_REPORT_SUFFIX = ".html";

// Whether `is_hit` holds for any entry of the listing, in listing order, stopping at the first hit.
template <class IsHit>
bool any_entry(FolderListing listing, IsHit is_hit) {
  // A default-constructed listing is the end marker that every listing compares equal to once it
  // is exhausted.
  const FolderListing end;
  std::error_code error;
  while (listing != end) {
    if (is_hit(listing->path())) return true;
    // A failed read ends the listing here; what was not read counts as no hit.
    listing.increment(error);
    if (error) return false;
  }
  return false;
}

// A folder that cannot be listed counts as no hit; the listing is moved into the probe, which
// consumes it.
bool listing_has(const std::filesystem::path& folder, bool (*probe)(FolderListing)) {
  auto listing = list_folder(folder);
  return listing && probe(std::move(*listing));
}

}  // namespace

std::optional<FolderListing> list_folder(const std::filesystem::path& folder) {
  std::error_code error;
  // An empty folder gives a listing already equal to the end, not nullopt; only a failed open
  // gives none.
  FolderListing listing(folder, error);
  if (error) return std::nullopt;
  return listing;
}

bool path_is_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool path_is_folder(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::is_directory(status);
}

std::string entry_name_text(const std::filesystem::path& path) {
  // Names with ill-formed bytes still yield text, so they can be compared with the ASCII patterns
  // below.
  return replace_invalid_utf8(path_to_utf8(path.filename()));
}

unsigned any_report_exists(const std::optional<std::filesystem::path>& reports_root) {
  // The value 2 has its lowest bit clear, so report_found reads a missing root as no report.
  if (!reports_root) return REPORTS_FOLDER_ABSENT;
  auto projects = list_folder(*reports_root / "projects");
  if (!projects) return NO_REPORT_FOUND;
  return any_project_has_report(std::move(*projects)) ? REPORT_FOUND : NO_REPORT_FOUND;
}

bool any_project_has_report(FolderListing projects) {
  // A project is not tested for being a folder: listing its subfolders simply fails for a file.
  return any_entry(std::move(projects), [](const std::filesystem::path& project) {
    // The "reports" folder is searched first; "||" skips "temp" once a report has been found
    // there.
    return listing_has(project / "reports", any_report_html) ||
           listing_has(project / "temp", any_temp_report_file);
  });
}

bool any_report_html(FolderListing reports) {
  return any_entry(std::move(reports),
                   [](const std::filesystem::path& entry) { return path_is_file(entry / "report.html"); });
}

bool any_temp_report_file(FolderListing temp) {
  return any_entry(std::move(temp), [](const std::filesystem::path& entry) {
    // The name test runs before path_is_file, so most entries cost no filesystem query. For
    // example, "a_report_s_1.html" passes, while "report.html" lacks the mark and fails.
    const std::string name = entry_name_text(entry);
    return name.find(TEMP_REPORT_MARK) != std::string::npos && name.ends_with(TEMP_REPORT_SUFFIX) &&
           path_is_file(entry);
  });
}

bool extension_installed_in(FolderListing extensions) {
  return any_entry(std::move(extensions), [](const std::filesystem::path& entry) {
    // Only the entry name is lower-cased; the prefix constant is already lower case.
    return lower_case(entry_name_text(entry)).starts_with(EXTENSION_FOLDER_PREFIX) && path_is_folder(entry);
  });
}

}  // namespace tallowmere
