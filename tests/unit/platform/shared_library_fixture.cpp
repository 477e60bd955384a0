// A library for shared_library_test, built beside the test's own file.
extern "C" int shared_library_fixture_answer() {
  return 42;
}
