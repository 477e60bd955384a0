#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/program_part.h"

namespace tallowmere {

Result<ProgramPartFunction> load_program_part(const std::string& file, const std::string& entry) {
  // The program's own file with every link resolved, so a link to it elsewhere finds the part too.
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error{"/proc/self/exe: " + error.message()};
  const auto path = program.parent_path() / file;
  // Never closed: the part's code runs until the process ends. Loaded as the system loads a program's
  // libraries: lazily, so those that bind their functions on first call keep doing so (binding them
  // all now costs time), and into the global scope, where the toolkit looks up symbols by name
  // (outside it those look-ups touch more of its pages).
  void* library = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (library == nullptr) return Error{::dlerror()};
  void* symbol = ::dlsym(library, entry.c_str());
  if (symbol == nullptr) return Error{::dlerror()};
  // POSIX lets dlsym's address be used as a function's; ISO C++ allows it only conditionally.
  ProgramPartFunction function = nullptr;
  static_assert(sizeof function == sizeof symbol);
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

}  // namespace tallowmere
