#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/fail_fast.h"

namespace tallowmere {

// Runs `body` on a thread of its own that nothing joins. A thread that cannot be started cannot
// happen in correct operation: the process ends at once.
template <class Body>
void start_detached_thread(Body&& body) {
  try {
    std::thread(std::forward<Body>(body)).detach();
  } catch (const std::system_error& error) {
    fail_fast(std::string("a thread could not be started: ") + error.what());
  }
}

// Runs `body` on a new thread with this stack size and this name, and waits for it to end. A thread
// that cannot be started ends the process at once.
void run_on_thread_and_wait(std::size_t stack_size, const std::string& name, std::function<void()> body);

}  // namespace tallowmere
