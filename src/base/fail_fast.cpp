#include "base/fail_fast.h"

#include <cstdio>
#include <cstdlib>

namespace tallowmere {

void fail_fast(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace tallowmere
