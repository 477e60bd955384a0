/*
 * Unpacks a ZIP archive held in memory into a folder through the lazily loaded libarchive table.
 * extract_zip_archive walks the entries in order and checks each one with relative_entry_path and
 * the entry's type and link fields. It creates folders directly and hands each plain file to
 * write_entry, which streams the entry's data blocks to disk. The first bad entry or failed write
 * stops the walk, and entries already written stay in place.
 */
#include "update/archive_extraction.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/file.h"
#include "platform/os_error.h"
#include "update/archive_library.h"
#include "update/path_text.h"

namespace tallowmere {
namespace {

// Frees the reader through the loaded library. A reader only exists after archive_library()
// returned non-null, so this call reaches the same table.
struct ArchiveDeleter {
  void operator()(archive* reader) const { archive_library()->read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveDeleter>;

// libarchive may have no message for the last error, so a fixed phrase is used when the text is
// null.
std::string archive_error(const ArchiveLibrary& library, archive* reader) {
  const char* text = library.error_string(reader);
  return std::string("invalid Zip archive: ") + (text != nullptr ? text : "unreadable entry");
}

// The entry's path as steps below the folder (empty for the folder itself), or nullopt when it would leave
// the folder.
std::optional<std::filesystem::path> relative_entry_path(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return std::nullopt;
  // A drive ("C:") or a stream name has no place in a portable archive.
  if (name.find(':') != std::string::npos) return std::nullopt;
  std::filesystem::path relative;
  std::size_t start = 0;
  // Splits on both separators, so "a\\b/c" gives a/b/c. Empty and "." steps (from "a//b" or a
  // trailing "/") are dropped, so "./" yields an empty path. The <= lets a name ending in a
  // separator finish with one empty step.
  while (start <= name.size()) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::string step = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Any ".." rejects the whole name, even "a/../b", which would stay inside.
    if (step == "..") return std::nullopt;
    if (!step.empty() && step != ".") relative /= step;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return relative;
}

Status write_entry(const ArchiveLibrary& library, archive* reader, const std::filesystem::path& target) {
  std::error_code error;
  // Parent folders are made here because an archive may list a file without an entry for its
  // folder.
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) return Error{os_error_text(error.value()) + " at path " + quoted_path(target.parent_path())};
  auto opened = open_for_writing(target, WriteMode::replace);
  if (!opened) return Error{opened.error() + " at path " + quoted_path(target)};
  UniqueFile file = std::move(opened).value();
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t written = 0;
  // Each block comes with its offset in the file. written tracks the end of the last block, so a
  // jump past it is seen as a hole.
  while (true) {
    const int status = library.read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return Error{archive_error(library, reader)};
    // Sparse entries leave holes; fill them so the file matches the entry.
    if (offset > written) {
      if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) {
        return Error{last_os_error_text() + " at path " + quoted_path(target)};
      }
    }
    if (size > 0 && std::fwrite(block, 1, size, file.get()) != size) {
      return Error{last_os_error_text() + " at path " + quoted_path(target)};
    }
    written = offset + static_cast<la_int64_t>(size);
  }
  // Closing is checked because buffered writes can first fail when the file is flushed.
  if (Status closed = close_file(std::move(file)); !closed)
    return Error{closed.error() + " at path " + quoted_path(target)};
  return success();
}

}  // namespace

Status extract_zip_archive(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder) {
  const ArchiveLibrary* library = archive_library();
  if (library == nullptr) return Error{"the archive library " TALLOWMERE_ARCHIVE_LIBRARY " cannot be loaded"};
  ArchiveReader reader(library->read_new());
  // read_new reports failure only as null, which is taken as out of memory.
  if (!reader) return Error{os_error_text(ENOMEM)};
  // Only the zip reader is enabled, so data in any other format is reported as an invalid archive.
  library->read_support_format_zip(reader.get());
  if (library->read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return Error{archive_error(*library, reader.get())};
  }
  archive_entry* entry = nullptr;
  while (true) {
    const int status = library->read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // A warning still yields a usable header and is let through; any other status ends the
    // extraction.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return Error{archive_error(*library, reader.get())};
    const char* raw_name = library->entry_pathname(entry);
    // A null path name becomes empty, and relative_entry_path rejects an empty name.
    const std::string name = raw_name != nullptr ? raw_name : "";
    const auto relative = relative_entry_path(name);
    const auto type = library->entry_filetype(entry);
    const bool folder_itself = relative && relative->empty();
    // Refused when the path leaves the folder, when the entry is neither a plain file nor a
    // folder, when a "./" entry is not a folder, or when it carries a hard or symbolic link
    // target.
    if (!relative || (type != AE_IFREG && type != AE_IFDIR) || (folder_itself && type != AE_IFDIR) ||
        library->entry_hardlink(entry) != nullptr || library->entry_symlink(entry) != nullptr) {
      return Error{"invalid Zip archive: the entry \"" + name + "\" would be written outside its folder"};
    }
    // Archivers run on a folder write an entry for the folder itself ("./"); the folder is there already.
    if (folder_itself) continue;
    const std::filesystem::path target = folder / *relative;
    if (type == AE_IFDIR) {
      std::error_code error;
      std::filesystem::create_directories(target, error);
      if (error) return Error{os_error_text(error.value()) + " at path " + quoted_path(target)};
      continue;
    }
    // write_entry must run before the next read_next_header, because the data blocks it reads
    // belong to the current entry.
    if (Status written = write_entry(*library, reader.get(), target); !written) return written;
  }
  return success();
}

}  // namespace tallowmere
