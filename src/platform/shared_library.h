#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace tallowmere {

// Where the symbols of a library loaded at run time go. `own`: they serve the library alone. `global`:
// they serve every library loaded later too, as the libraries a program is linked with do.
enum class LibraryScope { own, global };

// A library loaded while the program runs, when it is first needed, rather than with the program. It
// stays loaded until the process ends: code of it may run until then.
class SharedLibrary {
 public:
  // `file` is a path, or a file name that is looked for where the system looks for the program's
  // libraries. The error is the system's text.
  static Result<SharedLibrary> open(const std::filesystem::path& file, LibraryScope scope);

  // The library's function of this name, as a pointer of type `Function` (which must be its type).
  template <class Function>
  Result<Function> function(const std::string& name) const {
    auto found = find(name);
    if (!found) return Error{found.error()};
    return reinterpret_cast<Function>(found.value());
  }

  // Sets `function` to the library's function of this name; false, leaving it as it was, when there
  // is none.
  template <class Function>
  bool bind(Function& function, const std::string& name) const {
    auto found = this->function<Function>(name);
    if (found) function = found.value();
    return found.ok();
  }

 private:
  using AnyFunction = void (*)();
  explicit SharedLibrary(void* handle) : m_handle(handle) {}
  Result<AnyFunction> find(const std::string& name) const;

  void* m_handle;  // never closed, see above
};

// The folder of the program's own file, every link resolved. The error is the system's text.
Result<std::filesystem::path> program_folder();

}  // namespace tallowmere
