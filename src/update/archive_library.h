#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace tallowmere {

// The libarchive functions the release extraction calls.
struct ArchiveLibrary {
  decltype(&::archive_read_new) read_new;
  decltype(&::archive_read_free) read_free;
  decltype(&::archive_read_support_format_zip) read_support_format_zip;
  decltype(&::archive_read_open_memory) read_open_memory;
  decltype(&::archive_read_next_header) read_next_header;
  decltype(&::archive_read_data_block) read_data_block;
  decltype(&::archive_error_string) error_string;
  decltype(&::archive_entry_pathname) entry_pathname;
  decltype(&::archive_entry_filetype) entry_filetype;
  decltype(&::archive_entry_hardlink) entry_hardlink;
  decltype(&::archive_entry_symlink) entry_symlink;
};

// libarchive, loaded by the first extraction rather than with the program, whose start it would slow
// down with the libraries it brings. Null when it cannot be loaded. Any thread.
const ArchiveLibrary* archive_library();

}  // namespace tallowmere
