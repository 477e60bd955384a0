#pragma once

#include <span>
#include <string>
#include <string_view>

// How a Windows command line carries its arguments. Windows passes a program one text, and the program
// splits it by a fixed rule; these build that text so the rule gives back the intended arguments. They
// are plain text rules, shared by every build.
namespace tallowmere {

// The characters that end an argument when they stand outside double quotes.
inline constexpr std::string_view WINDOWS_ARGUMENT_BLANKS = " \t\n\v";

// Writes one argument for a Windows command line: enclosed in double quotes when it is empty or holds
// one of the characters of enclose_on; every double quote escaped with a backslash, and the backslashes
// before a double quote (or before the closing quote) doubled. Other characters are copied unchanged.
std::string quote_windows_argument(std::string_view argument,
                                   std::string_view enclose_on = WINDOWS_ARGUMENT_BLANKS);

// The parameter text of a program started through the Windows shell: the arguments, each already
// written for the command line, joined with single spaces.
std::string windows_parameter_text(std::span<const std::string> arguments);

}  // namespace tallowmere
