#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace tallowmere {
namespace {

TEST(RunOnThreadAndWait, GivesTheBodyTheStackAndNameAskedFor) {
  constexpr std::size_t STACK = 8 * 1024 * 1024;
  std::size_t stack = 0;
  char name[16] = {};
  bool other_thread = false;
  const auto caller = pthread_self();
  run_on_thread_and_wait(STACK, "app-context", [&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof name);
    other_thread = !pthread_equal(caller, pthread_self());
  });
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, STACK);
  EXPECT_STREQ(name, "app-context");
}

// Address space for a few megabytes more than the process uses now: too little for a thread's stack.
void leave_no_room_for_a_thread() {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t used = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
  const rlimit limit{used + 4 * 1024 * 1024, used + 4 * 1024 * 1024};
  ::setrlimit(RLIMIT_AS, &limit);
}

TEST(StartDetachedThreadDeathTest, AThreadThatCannotBeStartedEndsTheProcess) {
  // A forked child would inherit the stacks that glibc keeps from threads that have ended, and would
  // start the thread on one of those without asking for address space: the child must start afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        leave_no_room_for_a_thread();
        start_detached_thread([] {});
      },
      "a thread could not be started");
}

}  // namespace
}  // namespace tallowmere
