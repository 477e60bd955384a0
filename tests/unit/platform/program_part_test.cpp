/*
 * Checks load_program_part, which loads a part by its file name from beside the program and gives
 * the address of a named entry. When it fails, the error names whichever is missing, the file or
 * the entry.
 */
#include "platform/program_part.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

TEST(LoadProgramPart, FindsThePartBesideTheProgramAndItsEntry) {
  const auto entry = load_program_part("program_part_fixture.so", "program_part_fixture_answer");
  ASSERT_TRUE(entry) << entry.error();
  // The entry comes back untyped, so it is cast to the fixture's signature before the call, which
  // returns 42.
  EXPECT_EQ(reinterpret_cast<int (*)()>(entry.value())(), 42);
}

TEST(LoadProgramPart, AMissingFileOrEntryIsAnErrorNamingIt) {
  const auto file = load_program_part("no_such_part.so", "program_part_fixture_answer");
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("no_such_part.so"), std::string::npos) << file.error();

  const auto entry = load_program_part("program_part_fixture.so", "no_such_entry");
  ASSERT_FALSE(entry);
  EXPECT_NE(entry.error().find("no_such_entry"), std::string::npos) << entry.error();
}

}  // namespace
}  // namespace tallowmere
