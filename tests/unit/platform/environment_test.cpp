/*
 * Checks how the environment readers treat their variables. Text must be well-formed UTF-8, while
 * a path takes whatever bytes the variable holds. A variable set to empty differs from one that is
 * unset. The user profile folder is read from HOME, and the temporary folder is the one TMPDIR
 * names, whether or not that folder exists.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace tallowmere {
namespace {

TEST(Environment, TextIsUnicodeOnlyAndPathsAreAnyBytes) {
  ::setenv("TALLOWMERE_TEST_VALUE", "caf\xC3\xA9", 1);
  EXPECT_EQ(environment_text("TALLOWMERE_TEST_VALUE"), "caf\xC3\xA9");
  ::setenv("TALLOWMERE_TEST_VALUE", "caf\xE9", 1);
  // The lone byte here is not well-formed UTF-8, so the value is refused as text.
  EXPECT_EQ(environment_text("TALLOWMERE_TEST_VALUE"), std::nullopt);
  // As a path, the same value is taken byte for byte.
  EXPECT_EQ(environment_path("TALLOWMERE_TEST_VALUE"), std::filesystem::path("caf\xE9"));
  ::setenv("TALLOWMERE_TEST_VALUE", "", 1);
  // A variable set to empty gives empty text, not nullopt as an unset one does.
  EXPECT_EQ(environment_text("TALLOWMERE_TEST_VALUE"), "");
  ::unsetenv("TALLOWMERE_TEST_VALUE");
  EXPECT_EQ(environment_text("TALLOWMERE_TEST_VALUE"), std::nullopt);
  EXPECT_EQ(environment_path("TALLOWMERE_TEST_VALUE"), std::nullopt);
}

TEST(Environment, TheUserProfileFolderIsHomeHere) {
  ::setenv("HOME", "/home/someone", 1);
  // The profile folder comes from HOME as it stands.
  EXPECT_EQ(user_profile_folder(), std::filesystem::path("/home/someone"));
  ::unsetenv("HOME");
  // With HOME unset, no folder is given.
  EXPECT_EQ(user_profile_folder(), std::nullopt);
}

TEST(Environment, TheTemporaryFolderIsTheOneTheEnvironmentNames) {
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(temporary_folder().value(), std::filesystem::path("/var/tmp"));
  // A missing folder is named all the same; what is made in it then fails with its path.
  ::setenv("TMPDIR", "/nonexistent/tallowmere", 1);
  EXPECT_EQ(temporary_folder().value(), std::filesystem::path("/nonexistent/tallowmere"));
}

}  // namespace
}  // namespace tallowmere
