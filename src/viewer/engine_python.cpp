/*
 * Finds the engine interpreter: a usable variable value wins, otherwise two fixed paths under the
 * home folder are probed. The one-argument form only reads the variable and hands its value to the
 * two-argument form.
 */
#include "viewer/engine_python.h"

#include <system_error>

#include "base/path_utf8.h"
#include "base/utf8.h"
#include "platform/environment.h"
#include "viewer/viewer_constants.h"

namespace tallowmere {
namespace {

// A metadata query that follows links; a file and a folder both count.
bool answers_metadata(const std::filesystem::path& path) {
  // The error_code overload turns a missing path, a dangling link or a refused query into false
  // instead of an exception.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status);
}

}  // namespace

std::optional<std::string> find_engine_python(const std::optional<std::filesystem::path>& home) {
  const auto value = environment_text(VIEW_PYTHON_VARIABLE);
  return find_engine_python(value ? std::optional<std::string_view>(*value) : std::nullopt, home);
}

std::optional<std::string> find_engine_python(const std::optional<std::string_view>& view_python,
                                              const std::optional<std::filesystem::path>& home) {
  // The variable's path is not checked for existence; an empty or non-UTF-8 value falls through to
  // the home search instead of failing.
  if (view_python && !view_python->empty() && is_valid_utf8(*view_python)) return std::string(*view_python);
  if (!home) return std::nullopt;
  const std::filesystem::path engine = *home / ".tallowmere" / "engine";
  // The Windows layout is tried before the Unix one, and the first that answers wins.
  for (const std::filesystem::path& candidate :
       {engine / "Scripts" / "python.exe", engine / "bin" / "python"}) {
    if (answers_metadata(candidate)) return path_to_utf8(candidate);
  }
  return std::nullopt;
}

}  // namespace tallowmere
