#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/child_process.h"

namespace tallowmere::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when dropped.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallowmere-viewer-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// True once the process with this id has ended and been reaped (no zombie left), checked for up to
// ten seconds.
inline bool process_gone(std::int64_t id) {
  const std::filesystem::path entry = "/proc/" + std::to_string(id);
  for (int i = 0; i < 1000; ++i) {
    if (!std::filesystem::exists(entry)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Everything the child writes to one stream until it ends.
inline std::string read_to_end(ChildProcess& child, ChildStream stream) {
  std::string text;
  char buffer[4096];
  for (;;) {
    Result<ReadChunk> chunk = child.read(stream, buffer);
    if (!chunk || chunk->status != ReadStatus::data) return text;
    text.append(buffer, chunk->size);
  }
}

}  // namespace tallowmere::testing
