/*
 * Tests the Windows command-line helpers: joining arguments into one parameter string, quoting a
 * single argument so the Windows splitting rule returns it intact, and turning ShellExecuteW
 * result codes into failure texts. Each test walks a table of inputs and expected outputs and
 * reports the failing input beside the mismatch.
 */
#include <gtest/gtest.h>

#include "platform/shell_execute_error.h"
#include "platform/windows_command_line.h"

namespace tallowmere {
namespace {

// Joining puts exactly one space between arguments and quotes nothing itself, so an empty first
// argument leaves a leading space (" a") and text that is already quoted passes through unchanged.
TEST(WindowsCommandLine, ParameterTextJoinsWithSingleSpaces) {
  const struct {
    std::vector<std::string> arguments;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{"/P"}, "/P"},
      {{"/P", "/UPDATE", "/R", "/ARGS"}, "/P /UPDATE /R /ARGS"},
      {{"", "a"}, " a"},
      {{R"("a b")", "c"}, R"("a b" c)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(windows_parameter_text(c.arguments), c.text);
}

TEST(WindowsCommandLine, QuotesForTheWindowsSplittingRule) {
  const struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"line\nfeed", "\"line\nfeed\""},
      {"tab\there", "\"tab\there\""},
      {R"(no"space)", R"(no\"space)"},
      {R"(C:\my dir\)", R"("C:\my dir\\")"},
      {R"(a\"b)", R"(a\\\"b)"},
      {"a/b", "a/b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
  // The second argument widens the set of characters that force quotes; with "/" in it, "a/b"
  // gains quotes that the default set does not require.
  EXPECT_EQ(quote_windows_argument("a/b", " /"), R"("a/b")");
}

// A nullptr text means the launch counts as started and no text comes back. Codes 2, 3, 5, 8 and
// 11 defer to the OS error text, which a stub builds here so the expected string is fixed. Codes
// the table does not know, such as 1 or -5, get the generic message.
TEST(ShellExecuteError, MapsResultCodesToTexts) {
  const auto os_error_text = [](int code) { return "message (os error " + std::to_string(code) + ")"; };
  const struct {
    std::intptr_t code;
    const char* text;  // nullptr: started
  } cases[] = {
      {33, nullptr},
      {42, nullptr},
      {0, "the system is out of memory or resources"},
      {2, "message (os error 2)"},
      {3, "message (os error 3)"},
      {5, "message (os error 5)"},
      {8, "message (os error 8)"},
      {11, "message (os error 11)"},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {1, "ShellExecuteW failed with code 1"},
      {-5, "ShellExecuteW failed with code -5"},
  };
  for (const auto& c : cases) {
    const auto text = shell_execute_failure_text(c.code, os_error_text);
    if (c.text == nullptr) {
      EXPECT_FALSE(text.has_value()) << c.code;
    } else {
      // value_or gives a visible placeholder, so a code that is wrongly treated as started fails
      // with a readable value.
      EXPECT_EQ(text.value_or("<started>"), c.text) << c.code;
    }
  }
}

}  // namespace
}  // namespace tallowmere
