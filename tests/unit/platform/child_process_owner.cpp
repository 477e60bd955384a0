// A program for the child-process tests: starts two children, one that ends with this program and one
// independent of it, each from a thread that has ended before this program goes on. It then writes
// the two children's ids on one line and waits until its standard input ends; the test kills it
// meanwhile and watches what becomes of the two.
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "platform/child_process.h"
#include "support/child_process.h"

namespace {

using tallowmere::ChildLifetime;
using tallowmere::ChildProcess;

std::optional<ChildProcess> start_from_short_lived_thread(ChildLifetime lifetime) {
  std::optional<ChildProcess> child;
  const bool thread_gone = tallowmere::test_support::run_on_short_lived_thread([&] {
    auto started = ChildProcess::start({"sleep", {"600"}, std::nullopt, lifetime});
    if (started) child.emplace(std::move(started).value());
  });
  if (!thread_gone) return std::nullopt;
  return child;
}

}  // namespace

int main() {
  auto tied = start_from_short_lived_thread(ChildLifetime::ends_with_program);
  auto independent = start_from_short_lived_thread(ChildLifetime::independent);
  if (!tied || !independent) return 1;
  std::printf("%lld %lld\n", static_cast<long long>(tied->id()), static_cast<long long>(independent->id()));
  std::fflush(stdout);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
