/*
 * Splits the command line the system keeps for this process with CommandLineToArgvW and converts
 * each argument from UTF-16 to UTF-8. The array is freed with LocalFree when the function returns.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <memory>

#include "platform/command_line.h"
#include "platform/wide_text_windows.h"

namespace tallowmere {
namespace {

struct LocalFreer {
  void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

}  // namespace

std::vector<std::string> command_line_arguments() {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreer> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> texts;
  // A failed split gives no arguments.
  if (!arguments) return texts;
  texts.reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index)
    texts.push_back(wide_to_utf8(arguments.get()[index]));
  return texts;
}

}  // namespace tallowmere
