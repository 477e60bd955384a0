#!/usr/bin/env python3
"""Second launch: `tallowmere --open P R` started while an instance runs, which hands its launch over and
ends. Timed from spawn to the end of the process (the running instance has answered by then), with the
peak memory of that process (its VmHWM, from wait4), both taken by a small C parent (launch_timer). Beside it, in the same run and alternating, the
floor of any launch from this script: /bin/true. Under valgrind (when installed), the instructions a
second launch executes, a figure that the machine's load does not move.

    bench/startup/second_launch_bench.py [--runs N] [--build DIR] [--no-instructions]
"""

import os
import re
import subprocess

import runs

WALL_GOAL = 0.030  # median wall time at most 30 ms
MEMORY_GOAL = 20e6  # peak memory below 20 MB
FLOOR = "/bin/true"


def timed(timer, command, environment):
    """Runs a command through the launch timer: (wall seconds, peak resident bytes, exit code)."""
    result = subprocess.run([timer, *command], env=environment, capture_output=True, text=True, check=True)
    wall, peak, code = result.stdout.split()
    return float(wall), int(peak), int(code)


def instructions(command, environment):
    """The instructions the command executes under valgrind's callgrind, or None without valgrind."""
    try:
        result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *command],
                                env=environment, capture_output=True, text=True, timeout=300)
    except FileNotFoundError:
        return None
    found = re.search(r"Collected\s*:\s*(\d+)", result.stderr)
    return int(found.group(1)) if found else None


def main():
    options = runs.arguments(__doc__.split("\n\n")[0], default_runs=30, add_arguments=lambda parser: parser.add_argument(
        "--no-instructions", action="store_true", help="skip the instruction count under valgrind"))
    runs.ensure_display()
    timer = os.path.join(options.build, "bench", "startup", "launch_timer")

    machine = runs.Machine()
    program, _ = machine.spawn([options.program])
    window = None
    try:
        window, _ = runs.find_window(program)
        runs.settled(program, window)
        second = [options.program, "--open", "P", "R"]
        sides = {"second launch": second, FLOOR: [FLOOR]}
        results = {name: [] for name in sides}
        for command in sides.values():  # untimed, so both start with their files in the page cache
            timed(timer, command, machine.environment)
        for index in range(options.runs):
            order = list(sides) if index % 2 == 0 else list(reversed(sides))
            for name in order:
                wall, peak, code = timed(timer, sides[name], machine.environment)
                if code != 0:
                    print("failed run of %s: exit code %d" % (name, code), flush=True)
                    continue
                results[name].append((wall, peak))
                if options.verbose:
                    print("%-14s run %2d: %.1f ms, peak memory %.1f MB" % (name, index + 1, wall * 1000, peak / 1e6),
                          flush=True)
        counted = {}
        if not options.no_instructions:
            for name, command in sides.items():
                counted[name] = instructions(command, machine.environment)
        still_running = program.process.poll() is None
    finally:
        runs.end(program, window)
        machine.remove()

    print("Second launch (%s handed to a running instance on its welcome page), %d runs, alternating with %s."
          % (" ".join(second[1:]), options.runs, FLOOR))
    for name in sides:
        print("%s:" % name)
        print("  wall time           %s" % runs.summary([wall for wall, _ in results[name]], 1000, "ms", 1))
        print("  peak memory (VmHWM) %s" % runs.summary([peak for _, peak in results[name]], 1e-6, "MB", 1))
        if counted.get(name) is not None:
            print("  instructions        %.1f million (callgrind)" % (counted[name] / 1e6))
    if not still_running:
        print("the running instance ended during the runs: the figures are not valid")
    wall = runs.median([wall for wall, _ in results["second launch"]])
    peak = runs.median([peak for _, peak in results["second launch"]])
    floor = runs.median([wall for wall, _ in results[FLOOR]])
    print("Goal, second launch wall time <= 30 ms median: %.1f ms (%s %.1f ms): %s"
          % (wall * 1000, FLOOR, floor * 1000, "met" if wall <= WALL_GOAL else "NOT met"))
    print("Goal, second launch peak memory < 20 MB: %.1f MB: %s"
          % (peak / 1e6, "met" if peak < MEMORY_GOAL else "NOT met"))


if __name__ == "__main__":
    main()
