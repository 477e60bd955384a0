#pragma once

// Files for tests: a throw-away folder, whole-file reads and writes, and waits for paths that another
// process or thread makes or removes in its own time.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

namespace tallowmere::test_support {

// A fresh folder under the system's temporary folder (or under `parent`), removed with everything in it
// when dropped. A folder that cannot be made fails the test: a test without its fixture never passes.
class TempFolder {
 public:
  TempFolder() : TempFolder(std::filesystem::temp_directory_path()) {}
  explicit TempFolder(const std::filesystem::path& parent) {
    std::string pattern = (parent / "tallowmere-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      m_path = pattern;
    } else {
      ADD_FAILURE() << "no temporary folder: " << pattern;
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when the folder could not be made (the test has failed then).
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Writes the whole file, making its parent folders first.
inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// True once `condition` holds, checked every 10 ms for up to ten seconds.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

inline bool path_appears(const std::filesystem::path& path) {
  return eventually([&] { return std::filesystem::exists(path); });
}

inline bool path_gone(const std::filesystem::path& path) {
  return eventually([&] { return !std::filesystem::exists(path); });
}

}  // namespace tallowmere::test_support
