#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "support/child_output.h"
#include "support/temp_folder.h"

namespace tallowmere::test_support {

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

// True once the thread of this process with this id has ended and the system is done with it (its
// entry has left /proc), checked for up to ten seconds. A joined thread may not be done yet.
inline bool thread_gone(std::int64_t thread_id) {
  const std::filesystem::path entry = "/proc/self/task/" + std::to_string(thread_id);
  for (int i = 0; i < 1000 && std::filesystem::exists(entry); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !std::filesystem::exists(entry);
}

}  // namespace tallowmere::test_support
