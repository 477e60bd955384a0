/*
 * Checks the launch hand-over payload. encode_hand_over writes the working folder, then a zero
 * byte before each argument. decode_hand_over splits by kind: HAND_OVER_KIND splits at each zero
 * byte, and PIPED_HAND_OVER_KIND splits at '|' and stops at the first zero byte. Both replace
 * ill-formed UTF-8 with U+FFFD. current_launch_hand_over builds a payload from this process: its
 * working folder, its cleaned arguments and the startup notification variables.
 */
#include "platform/launch_hand_over.h"

#include "support/scoped_variable.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace tallowmere {
namespace {

using namespace std::string_literals;

TEST(EncodeHandOver, PutsTheWorkingFolderFirstAndAZeroByteBeforeEachArgument) {
  // The folder "/home/u" has no zero byte before it, and each of the four arguments has one before
  // it.
  EXPECT_EQ(encode_hand_over({"/home/u", {"/usr/bin/tallowmere", "--open", "P", "R"}}),
            "/home/u\0/usr/bin/tallowmere\0--open\0P\0R"s);
  // An empty folder with no arguments encodes to nothing at all.
  EXPECT_EQ(encode_hand_over({"", {}}), "");
  // One empty argument encodes to a single zero byte, so it stays distinct from no arguments.
  EXPECT_EQ(encode_hand_over({"", {""}}), "\0"s);
}

// One row of the decode table: the frame kind, the raw data, and the payload expected, or nullopt
// where the kind is not a hand-over.
struct DecodeCase {
  const char* name;
  std::uint64_t kind;
  std::string data;
  std::optional<LaunchHandOver> expected;
};

// Lets gtest show a failing row by its name instead of its raw bytes.
void PrintTo(const DecodeCase& decode_case, std::ostream* out) {
  *out << decode_case.name;
}

class DecodeHandOver : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeHandOver, SplitsTheDataIntoFolderAndArguments) {
  EXPECT_EQ(decode_hand_over(GetParam().kind, GetParam().data), GetParam().expected);
  // is_hand_over_kind must agree with decoding: true exactly when a payload comes back.
  EXPECT_EQ(is_hand_over_kind(GetParam().kind), GetParam().expected.has_value());
}

// "EmptyPiecesKept" shows that each zero byte starts a new argument, so "\0\0x\0\0" gives an empty
// folder and the arguments "", "x", "", "". "PipedEmpty" stops at its leading zero byte, which
// leaves an empty folder and no arguments. "KindsDifferAboveLowBits" shows that the kind is
// compared on all 64 bits.
const DecodeCase DECODE_CASES[] = {
    {"Launch", HAND_OVER_KIND, "F\0/bin/t\0--open\0P\0R"s,
     LaunchHandOver{"F", {"/bin/t", "--open", "P", "R"}}},
    {"PipeInsideAnArgument", HAND_OVER_KIND, "F\0/bin/t\0a|b"s, LaunchHandOver{"F", {"/bin/t", "a|b"}}},
    {"EmptyPiecesKept", HAND_OVER_KIND, "\0\0x\0\0"s, LaunchHandOver{"", {"", "x", "", ""}}},
    {"EmptyData", HAND_OVER_KIND, "", LaunchHandOver{"", {}}},
    {"FolderOnly", HAND_OVER_KIND, "/home/u", LaunchHandOver{"/home/u", {}}},
    {"IllFormedReplaced", HAND_OVER_KIND, "F\xff\0a\xe2\x82\0\xed\xa0\x80"s,
     LaunchHandOver{"F\uFFFD", {"a\uFFFD", "\uFFFD\uFFFD\uFFFD"}}},
    {"OverlongAndTooHighReplaced", HAND_OVER_KIND, "\xc0\xaf\0\xf4\x90\x80\x80\0\xe0\x80"s,
     LaunchHandOver{"\uFFFD\uFFFD", {"\uFFFD\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD"}}},
    {"WellFormedKept", HAND_OVER_KIND, "Ré\0日本\0\U0001F600"s, LaunchHandOver{"Ré", {"日本", "\U0001F600"}}},
    {"Piped", PIPED_HAND_OVER_KIND, "F|a|b", LaunchHandOver{"F", {"a", "b"}}},
    {"PipedStopsAtZero", PIPED_HAND_OVER_KIND, "F|a\0|b"s, LaunchHandOver{"F", {"a"}}},
    {"PipedEmptyPieces", PIPED_HAND_OVER_KIND, "|a||", LaunchHandOver{"", {"a", "", ""}}},
    {"PipedEmpty", PIPED_HAND_OVER_KIND, "\0F|a"s, LaunchHandOver{"", {}}},
    {"PipedIllFormed", PIPED_HAND_OVER_KIND, "F\xe2|a", LaunchHandOver{"F\uFFFD", {"a"}}},
    {"UnknownKind", 7, "F\0a"s, std::nullopt},
    {"KindsDifferAboveLowBits", HAND_OVER_KIND + (std::uint64_t{1} << 32), "F", std::nullopt},
};

// Each instance is named after its row's name.
INSTANTIATE_TEST_SUITE_P(Table, DecodeHandOver, testing::ValuesIn(DECODE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HandOverRoundTrip, GivesBackWhatWasEncoded) {
  const LaunchHandOver launch{"/work/a b", {"/usr/bin/tallowmere", "--open", "x|y", "", "Ré", ""}};
  // Spaces, a '|', non-ASCII text and empty arguments, trailing ones included, all come back
  // unchanged.
  EXPECT_EQ(decode_hand_over(HAND_OVER_KIND, encode_hand_over(launch)), launch);
}

TEST(CurrentLaunchHandOver, ReadsTheWorkingFolderAndCleansTheArguments) {
  const auto launch = current_launch_hand_over({"/usr/bin/tallowmere", "--open", "x\xffy"});
  // The working folder is the current one, as text.
  EXPECT_EQ(launch.working_folder, std::filesystem::current_path().string());
  // The ill-formed byte in the last argument becomes U+FFFD, and the bytes around it are kept.
  EXPECT_EQ(launch.arguments, (std::vector<std::string>{"/usr/bin/tallowmere", "--open", "x\uFFFDy"}));
}

// DESKTOP_STARTUP_ID and XDG_ACTIVATION_TOKEN fill the two activation fields, and a variable that
// is unset leaves its field empty.
TEST(CurrentLaunchHandOver, CarriesTheStartupNotificationItsEnvironmentGives) {
  {
    const test_support::ScopedVariable startup_id("DESKTOP_STARTUP_ID", "launcher-7_TIME42");
    const test_support::ScopedVariable token("XDG_ACTIVATION_TOKEN", nullptr);
    EXPECT_EQ(current_launch_hand_over({"/usr/bin/tallowmere"}).activation,
              (LaunchActivation{"launcher-7_TIME42", ""}));
  }
  const test_support::ScopedVariable startup_id("DESKTOP_STARTUP_ID", nullptr);
  const test_support::ScopedVariable token("XDG_ACTIVATION_TOKEN", "token-7");
  EXPECT_EQ(current_launch_hand_over({"/usr/bin/tallowmere"}).activation, (LaunchActivation{"", "token-7"}));
}

TEST(CurrentLaunchHandOver, SendsAnUnreadableWorkingFolderAsEmptyText) {
  const auto before = std::filesystem::current_path();
  std::string pattern = (std::filesystem::path(testing::TempDir()) / "gone-XXXXXX").string();
  // The folder is made, entered and then removed, so the process stands in a folder that no longer
  // exists.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  ASSERT_EQ(::chdir(pattern.c_str()), 0);
  ASSERT_EQ(::rmdir(pattern.c_str()), 0);
  const auto launch = current_launch_hand_over({"/usr/bin/tallowmere"});
  std::filesystem::current_path(before);
  // A working folder that cannot be read is sent as empty text, and the arguments still go with
  // it.
  EXPECT_EQ(launch.working_folder, "");
  EXPECT_EQ(launch.arguments, std::vector<std::string>{"/usr/bin/tallowmere"});
}

}  // namespace
}  // namespace tallowmere
