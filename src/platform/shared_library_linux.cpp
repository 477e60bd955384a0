#include <dlfcn.h>

#include <cstring>
#include <system_error>

#include "platform/shared_library.h"

namespace tallowmere {

Result<SharedLibrary> SharedLibrary::open(const std::filesystem::path& file, LibraryScope scope) {
  // Lazy, as the system loads a program's libraries: those that bind their functions on first call
  // keep doing so, rather than binding them all now.
  void* handle =
      ::dlopen(file.c_str(), RTLD_LAZY | (scope == LibraryScope::global ? RTLD_GLOBAL : RTLD_LOCAL));
  if (handle == nullptr) return Error{::dlerror()};
  return SharedLibrary(handle);
}

Result<SharedLibrary::AnyFunction> SharedLibrary::find(const std::string& name) const {
  void* symbol = ::dlsym(m_handle, name.c_str());
  if (symbol == nullptr) return Error{::dlerror()};
  // POSIX lets dlsym's address be used as a function's; ISO C++ allows it only conditionally.
  AnyFunction function = nullptr;
  static_assert(sizeof function == sizeof symbol);
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

Result<std::filesystem::path> program_folder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error{"/proc/self/exe: " + error.message()};
  return program.parent_path();
}

}  // namespace tallowmere
