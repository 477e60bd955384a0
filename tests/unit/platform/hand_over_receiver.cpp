// A running instance for the single-instance tests, in a process of its own so that it can run short of
// descriptors while the test program does not:
//
//   hand_over_receiver IDENTIFIER LIMIT
//
// takes the guard (in the runtime folder its environment names) with at most LIMIT descriptors open,
// writes "receiving", then "hand-over:" and each argument after a space for every hand-over, and ends
// when its standard input ends.
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/single_instance.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tallowmere;
  if (argc != 3) return 2;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::stoul(argv[2]);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;

  auto guard = SingleInstance::acquire(argv[1]);
  if (!guard || guard->role() != InstanceRole::primary) {
    say("failed:" + (guard ? std::string("not the first instance") : guard.error()));
    return 1;
  }
  // The main thread plays the event loop.
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::function<void()>> work;
  const Status receiving = guard->receive(
      [](LaunchHandOver launch) {
        std::string line = "hand-over:";
        for (const auto& argument : launch.arguments)
          line += " " + argument;
        say(line);
      },
      [&](std::function<void()> next) {
        std::lock_guard lock(mutex);
        work.push_back(std::move(next));
        arrived.notify_one();
      });
  if (!receiving) {
    say("failed:" + receiving.error());
    return 1;
  }
  say("receiving");

  std::thread([] {
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::_Exit(0);
  }).detach();
  while (true) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return !work.empty(); });
    auto next = std::move(work.front());
    work.pop_front();
    lock.unlock();
    next();
  }
}
