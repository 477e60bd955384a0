/*
 * Runs a body on a new POSIX thread with a chosen stack size and name, then joins it; a stack size
 * the system rejects, or a failed create or join, ends the process.
 */
#include <pthread.h>

#include "base/fail_fast.h"
#include "platform/os_error.h"
#include "platform/thread.h"

namespace tallowmere {

void run_on_thread_and_wait(std::size_t stack_size, const std::string& name, std::function<void()> body) {
  // The thread reads this through a pointer into the caller's frame, which lives until the join
  // below returns.
  struct Work {
    std::string name;
    std::function<void()> body;
  } work{name, std::move(body)};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // An error here skips the create and goes straight to fail_fast.
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread;
  if (error == 0) {
    error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
          auto& work = *static_cast<Work*>(data);
          // The kernel keeps 15 bytes of a thread's name.
          pthread_setname_np(pthread_self(), work.name.substr(0, 15).c_str());
          work.body();
          return nullptr;
        },
        &work);
  }
  pthread_attr_destroy(&attributes);
  if (error == 0) error = pthread_join(thread, nullptr);
  if (error != 0) fail_fast("the thread " + name + " could not be run: " + os_error_text(error));
}

}  // namespace tallowmere
