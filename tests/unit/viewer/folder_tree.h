#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/temp_folder.h"

namespace tallowmere::test_support {

// A temporary folder filled from a table of paths: "a/b/" is a folder, "a/c.txt" a file,
// "a/link -> target" a symbolic link to target (relative to the link's folder). Parents are made
// as needed. Removed with everything in it at the end.
class FolderTree {
 public:
  FolderTree() : m_root(m_folder.path()) {}
  explicit FolderTree(const std::vector<std::string>& entries) : FolderTree() { add(entries); }
  FolderTree(const FolderTree&) = delete;
  FolderTree& operator=(const FolderTree&) = delete;
  ~FolderTree() {
    std::error_code error;
    // Folders made unreadable by a test must be opened again before they can be removed.
    for (const auto& folder : m_locked) {
      std::filesystem::permissions(m_root / folder, std::filesystem::perms::owner_all, error);
    }
    // The folder itself goes with m_folder.
  }

  const std::filesystem::path& root() const { return m_root; }
  std::filesystem::path operator/(const std::string& relative) const { return m_root / relative; }

  void add(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
      const auto arrow = entry.find(" -> ");
      if (arrow != std::string::npos) {
        const auto link = m_root / entry.substr(0, arrow);
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(entry.substr(arrow + 4), link);
      } else if (entry.ends_with('/')) {
        std::filesystem::create_directories(m_root / entry);
      } else {
        const auto file = m_root / entry;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "x";
      }
    }
  }

  // Replaces a folder's permissions (perms::none by default); they are given back before removal.
  void restrict(const std::string& folder, std::filesystem::perms allowed = std::filesystem::perms::none) {
    std::filesystem::permissions(m_root / folder, allowed);
    m_locked.push_back(folder);
  }

 private:
  test_support::TempFolder m_folder;  // removed last, after the destructor has reopened locked folders
  std::filesystem::path m_root;
  std::vector<std::string> m_locked;
};

}  // namespace tallowmere::test_support
