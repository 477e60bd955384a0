// The launcher. A second launch hands its command line to the running instance and ends here, before
// any toolkit, web engine or application context starts; the first instance loads the window part
// and runs the program in it.

#include <cstdio>
#include <optional>

#include "base/exit_now.h"
#include "base/fail_fast.h"
#include "config/build_config.h"
#include "main/window_part.h"
#include "platform/command_line.h"
#include "platform/launch_hand_over.h"
#include "platform/shared_library.h"
#include "platform/standard_streams.h"

namespace tallowmere {
namespace {

// From beside the launcher's own file. Its symbols go where the toolkit's own look-ups by name find
// them, as when a program is linked with its libraries (elsewhere those look-ups touch more pages).
Result<WindowPartEntry> load_window_part() {
  auto folder = program_folder();
  if (!folder) return Error{folder.error()};
  auto part = SharedLibrary::open(*folder / WINDOW_PART_FILE, LibraryScope::global);
  if (!part) return Error{part.error()};
  return part->function<WindowPartEntry>(WINDOW_PART_ENTRY);
}

}  // namespace
}  // namespace tallowmere

int main() {
  using namespace tallowmere;
  // Before the guard opens its files, which would otherwise take the places of closed streams.
  if (const auto streams = open_missing_standard_streams(); !streams)
    fail_fast("the standard streams cannot be opened: " + streams.error());
  auto acquired = SingleInstance::acquire(TALLOWMERE_IDENTIFIER);
  if (acquired && acquired->role() == InstanceRole::secondary) {
    // Whatever the hand-over's outcome, a second launch ends with code 0, unless the running instance
    // went away meanwhile and left the guard to this launch.
    (void)acquired->hand_over(current_launch_hand_over(command_line_arguments()));
    if (acquired->role() == InstanceRole::secondary) exit_now(0);
  }
  std::optional<SingleInstance> guard;
  if (acquired) {
    guard = std::move(acquired).value();
  } else {
    // Without a private place for the guard the program still runs, only without one.
    std::fprintf(stderr, "running without a single-instance guard: %s\n", acquired.error().c_str());
  }
  const auto run = load_window_part();
  if (!run) fail_fast("the program's window part cannot be loaded: " + run.error());
  run.value()(&guard);
}
