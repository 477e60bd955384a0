#pragma once

// Ends of child processes and threads, as the system sees them.

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "support/temp_folder.h"

namespace tallowmere::test_support {

// True once the process with this id has ended and been reaped (no zombie left), checked for up to
// ten seconds.
inline bool process_gone(std::int64_t id) {
  return path_gone("/proc/" + std::to_string(id));
}

// Runs `body` on a thread of its own, then waits until that thread has ended and the system is done
// with it (its entry has left /proc; a joined thread may not be done yet); false when that takes more
// than ten seconds.
inline bool run_on_short_lived_thread(const std::function<void()>& body) {
  pid_t thread_id = 0;
  std::thread([&] {
    thread_id = gettid();
    body();
  }).join();
  return path_gone("/proc/self/task/" + std::to_string(thread_id));
}

}  // namespace tallowmere::test_support
