/*
 * Checks SharedLibrary. It opens a library beside the program with either scope, and it also opens
 * a system library by file name alone. function<T> looks up an exported name and gives it as type
 * T. A missing library or function is an error that names it.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

namespace tallowmere {
namespace {

using Answer = int (*)();

TEST(SharedLibrary, OpensALibraryBesideTheProgramAndFindsItsFunction) {
  const auto folder = program_folder();
  ASSERT_TRUE(folder) << folder.error();
  // Opening must work in both scopes, and the fixture's function must be found in each.
  for (const auto scope : {LibraryScope::own, LibraryScope::global}) {
    const auto library = SharedLibrary::open(*folder / "shared_library_fixture.so", scope);
    ASSERT_TRUE(library) << library.error();
    const auto answer = library->function<Answer>("shared_library_fixture_answer");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer.value()(), 42);
  }
}

TEST(SharedLibrary, FindsASystemLibraryByItsFileName) {
  // A file name with no folder is still found, here the C library.
  const auto library = SharedLibrary::open("libc.so.6", LibraryScope::own);
  ASSERT_TRUE(library) << library.error();
  const auto process_id = library->function<int (*)()>("getpid");
  ASSERT_TRUE(process_id) << process_id.error();
  // getpid, called through the looked-up pointer, must give a real process id.
  EXPECT_GT(process_id.value()(), 0);
}

TEST(SharedLibrary, AMissingFileOrFunctionIsAnErrorNamingIt) {
  const auto file = SharedLibrary::open("no_such_library.so", LibraryScope::own);
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("no_such_library.so"), std::string::npos) << file.error();

  const auto folder = program_folder();
  ASSERT_TRUE(folder) << folder.error();
  // The library opens, so the error below comes only from the function lookup.
  const auto library = SharedLibrary::open(*folder / "shared_library_fixture.so", LibraryScope::own);
  ASSERT_TRUE(library) << library.error();
  const auto function = library->function<Answer>("no_such_function");
  ASSERT_FALSE(function);
  EXPECT_NE(function.error().find("no_such_function"), std::string::npos) << function.error();
}

}  // namespace
}  // namespace tallowmere
