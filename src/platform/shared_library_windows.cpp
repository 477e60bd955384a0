#include <windows.h>

#include <string>

#include "platform/os_error.h"
#include "platform/shared_library.h"

namespace tallowmere {

// Windows has one name space per module, whatever the scope; a library's imports are resolved when it
// is loaded.
Result<SharedLibrary> SharedLibrary::open(const std::filesystem::path& file, LibraryScope) {
  // A bare name is looked for where the system looks for the program's libraries, never in the working
  // folder first.
  const DWORD search = file.has_parent_path()
                           ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
                           : LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  HMODULE module = LoadLibraryExW(file.c_str(), nullptr, search);
  if (module == nullptr) return Error{last_os_error_text()};
  return SharedLibrary(module);
}

Result<SharedLibrary::AnyFunction> SharedLibrary::find(const std::string& name) const {
  const FARPROC symbol = GetProcAddress(static_cast<HMODULE>(m_handle), name.c_str());
  if (symbol == nullptr) return Error{last_os_error_text()};
  return reinterpret_cast<AnyFunction>(symbol);
}

Result<std::filesystem::path> program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return Error{last_os_error_text()};
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace tallowmere
