// A program part for program_part_test, built beside the test's own file.
extern "C" int program_part_fixture_answer() {
  return 42;
}
