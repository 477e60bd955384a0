#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "base/fail_fast.h"

namespace tallowmere {

// Runs program code called from the toolkit's C callbacks. Nothing may unwind into the toolkit, and
// a failure that escapes is one that cannot happen in correct operation: it ends the process at once.
template <class Work>
decltype(auto) run_guarded(std::string_view where, Work&& work) noexcept {
  try {
    return std::forward<Work>(work)();
  } catch (const std::exception& failure) {
    fail_fast(std::string(where) + ": " + failure.what());
  } catch (...) {
    fail_fast(std::string(where) + ": unknown failure");
  }
}

}  // namespace tallowmere
