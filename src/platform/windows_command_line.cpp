#include "platform/windows_command_line.h"

namespace tallowmere {

std::string quote_windows_argument(std::string_view argument, std::string_view enclose_on) {
  const bool enclose = argument.empty() || argument.find_first_of(enclose_on) != std::string_view::npos;
  std::string quoted;
  if (enclose) quoted += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a double quote are doubled, then the quote itself is escaped.
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // Backslashes at the end would escape the closing quote: double them when there is one.
  quoted.append(enclose ? backslashes * 2 : backslashes, '\\');
  if (enclose) quoted += '"';
  return quoted;
}

std::string windows_parameter_text(std::span<const std::string> arguments) {
  std::string text;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    if (index > 0) text += ' ';
    text += arguments[index];
  }
  return text;
}

}  // namespace tallowmere
