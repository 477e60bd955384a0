// The launcher. A second launch hands its command line to the running instance and ends here, before
// any toolkit, web engine or application context starts; the first instance loads the window part
// and runs the program in it.
#include <cstdio>
#include <cstdlib>

#include "base/fail_fast.h"
#include "config/build_config.h"
#include "main/window_part.h"
#include "platform/command_line.h"
#include "platform/launch_hand_over.h"
#include "platform/program_part.h"

int main() {
  using namespace tallowmere;
  auto guard = SingleInstance::acquire(TALLOWMERE_IDENTIFIER);
  if (guard && guard->role() == InstanceRole::secondary) {
    // Whatever the hand-over's outcome, a second launch ends with code 0.
    (void)guard->hand_over(current_launch_hand_over(command_line_arguments()));
    std::fflush(stdout);
    std::_Exit(0);
  }
  auto entry = load_program_part(WINDOW_PART_FILE, WINDOW_PART_ENTRY);
  if (!entry) fail_fast("the program's window part cannot be loaded: " + entry.error());
  const auto run = reinterpret_cast<WindowPartEntry>(entry.value());
  // A guard that could not be taken is reported by the build, where the program goes on without one.
  run(&guard);
}
