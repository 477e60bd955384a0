#include "base/exit_now.h"

#include <cstdio>
#include <cstdlib>

namespace tallowmere {

void exit_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace tallowmere
