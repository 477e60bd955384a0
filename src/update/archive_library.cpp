/*
 * Loads libarchive on first use and fills an ArchiveLibrary table with its functions, resolved by
 * name; archive_library() keeps the result for the rest of the process.
 */
#include "update/archive_library.h"

#include <optional>

#include "platform/shared_library.h"

namespace tallowmere {
namespace {

std::optional<ArchiveLibrary> load_archive() {
  const auto library = SharedLibrary::open(TALLOWMERE_ARCHIVE_LIBRARY, LibraryScope::own);
  if (!library) return std::nullopt;
  ArchiveLibrary archive{};
  // The chain stops at the first symbol that fails to bind. Then no table is returned at all,
  // rather than a half-filled one.
  const bool complete = library->bind(archive.read_new, "archive_read_new") &&
                        library->bind(archive.read_free, "archive_read_free") &&
                        library->bind(archive.read_support_format_zip, "archive_read_support_format_zip") &&
                        library->bind(archive.read_open_memory, "archive_read_open_memory") &&
                        library->bind(archive.read_next_header, "archive_read_next_header") &&
                        library->bind(archive.read_data_block, "archive_read_data_block") &&
                        library->bind(archive.error_string, "archive_error_string") &&
                        library->bind(archive.entry_pathname, "archive_entry_pathname") &&
                        library->bind(archive.entry_filetype, "archive_entry_filetype") &&
                        library->bind(archive.entry_hardlink, "archive_entry_hardlink") &&
                        library->bind(archive.entry_symlink, "archive_entry_symlink");
  if (!complete) return std::nullopt;
  return archive;
}

}  // namespace

const ArchiveLibrary* archive_library() {
  // A function-local static is initialised once, even when several threads call at once. A failed
  // load is kept as well, so later calls return null without retrying.
  static const std::optional<ArchiveLibrary> archive = load_archive();
  return archive ? &*archive : nullptr;
}

}  // namespace tallowmere
