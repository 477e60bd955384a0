#include "update/target_words.h"

namespace tallowmere {

std::string build_os_word() {
  return TALLOWMERE_UPDATE_OS_WORD;
}

std::string build_arch_word() {
  // Compiler-defined processor macros, not a platform switch: every build of this file has exactly one.
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__arm__) || defined(_M_ARM)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__)
  return "powerpc64";
#elif defined(__s390x__)
  return "s390x";
#else
  return "unknown";
#endif
}

}  // namespace tallowmere
