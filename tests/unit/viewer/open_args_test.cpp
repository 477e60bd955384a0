/*
 * Checks parse_open_args, which reads an --open request from a full argument vector, program path
 * included, into a project and a report that may be empty, and leaves the vector unchanged.
 */
#include "viewer/open_args.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tallowmere {
namespace {

struct OpenArgsCase {
  const char* name;
  std::vector<std::string> after_program_path;
  std::optional<OpenArgs> expected;
};

// Printing only the row name keeps failure messages readable.
void PrintTo(const OpenArgsCase& open_case, std::ostream* out) {
  *out << open_case.name;
}

class ParseOpenArgs : public testing::TestWithParam<OpenArgsCase> {};

TEST_P(ParseOpenArgs, GivesTheRequestOfTheCommandLine) {
  std::vector<std::string> arguments{"/usr/bin/tallowmere"};
  arguments.insert(arguments.end(), GetParam().after_program_path.begin(),
                   GetParam().after_program_path.end());
  // The copy shows that parse_open_args leaves its argument as it was.
  const std::vector<std::string> before = arguments;

  EXPECT_EQ(parse_open_args(arguments), GetParam().expected);
  EXPECT_EQ(arguments, before);
}

// Only the first exact --open counts. The next argument is the project: it must be non-empty and
// not start with --, and if it fails the search ends. The argument after that is the report unless
// it starts with --, which gives an empty report; texts are kept as written.
const OpenArgsCase OPEN_ARGS_CASES[] = {
    {"NoArguments", {}, std::nullopt},
    {"OptionAlone", {"--open"}, std::nullopt},
    {"ProjectOnly", {"--open", "app"}, OpenArgs{"app", ""}},
    {"ProjectAndReport", {"--open", "app", "r1"}, OpenArgs{"app", "r1"}},
    {"LaterArgumentIgnored", {"--open", "app", "r1", "x"}, OpenArgs{"app", "r1"}},
    {"ArgumentsBeforeOption", {"x", "y", "--open", "app", "r1"}, OpenArgs{"app", "r1"}},
    {"EmptyProject", {"--open", "", "r1"}, std::nullopt},
    {"FirstOptionDecides", {"--open", "--open", "app"}, std::nullopt},
    {"BadProjectEndsTheSearch", {"--open", "--x", "--open", "app"}, std::nullopt},
    {"SingleHyphenProject", {"--open", "-", "r1"}, OpenArgs{"-", "r1"}},
    {"TwoHyphensAfterProject", {"--open", "app", "--"}, OpenArgs{"app", ""}},
    {"OptionAfterProject", {"--open", "app", "--verbose"}, OpenArgs{"app", ""}},
    {"EmptyReport", {"--open", "app", ""}, OpenArgs{"app", ""}},
    {"ReportWithOneHyphen", {"--open", "app", "-r1"}, OpenArgs{"app", "-r1"}},
    {"CapitalOption", {"--OPEN", "app"}, std::nullopt},
    {"OptionWithEqualsSign", {"--open=app"}, std::nullopt},
    {"SingleHyphenOption", {"-open", "app"}, std::nullopt},
    {"TextsCopiedAsTheyAre", {"--open", " My App ", "Ré port"}, OpenArgs{" My App ", "Ré port"}},
};

INSTANTIATE_TEST_SUITE_P(Table, ParseOpenArgs, testing::ValuesIn(OPEN_ARGS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Argument 0 is not skipped, so an --open there is read, and an empty vector gives nothing.
TEST(ParseOpenArgsProgramPath, IsScannedLikeAnyArgument) {
  EXPECT_EQ(parse_open_args({"--open", "app"}), (OpenArgs{"app", ""}));
  EXPECT_EQ(parse_open_args({}), std::nullopt);
}

}  // namespace
}  // namespace tallowmere
