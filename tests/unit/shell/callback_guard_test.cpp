/*
 * Checks that run_guarded returns a callback's value unchanged, and that an exception escaping the
 * callback ends the process with a message naming the guard's label and the exception text.
 */
#include "shell/callback_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tallowmere {
namespace {

TEST(RunGuardedDeathTest, AFailureEscapingACallbackEndsTheProcess) {
  EXPECT_DEATH(run_guarded("navigation", []() -> int { throw std::runtime_error("boom"); }),
               "navigation: boom");
  EXPECT_EQ(run_guarded("navigation", [] { return 7; }), 7);
}

}  // namespace
}  // namespace tallowmere
