#!/usr/bin/env python3
"""Idle CPU: the program on its welcome page, waiting for a first report (the status dot pulses), side by
side with the bare WebKitGTK window showing the same page from a file:// address. Each side is started,
left to settle once its page shows, then its CPU time is read for a while: per process of its session
(the program or bare window, its web process, its network process), the main thread of the program or
bare window on its own, and the X server, which paints what they draw. Sides run one after the other,
alternating, so each has the X server to itself.

    bench/startup/idle_bench.py [--seconds S] [--settle S] [--runs N] [--build DIR] [--no-compositing]
"""

import os
import time

import runs

GOAL = 1.0  # the program's own process at most 1% of a core above the bare window's


def x_server():
    """The pid of the virtual X server this display belongs to, if it is one."""
    display = os.environ.get("DISPLAY", "")
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as file:
                command = file.read().split(b"\0")
        except OSError:
            continue
        if os.path.basename(command[0]) == b"Xvfb" and display.encode() in command:
            return int(name)
    return None


def sample(session, server):
    """{part: CPU seconds} for the session's processes (by name), the session leader's main thread, and
    the X server."""
    result = {}
    for pid in runs.session_processes(session):
        try:
            with open("/proc/%d/comm" % pid) as file:
                name = file.read().strip()
            seconds = runs.cpu_seconds(pid)
            if pid == session:
                name = "own process"
                result["own main thread"] = runs.cpu_seconds(pid, thread=pid)
        except OSError:
            continue  # it has just ended
        while name in result:
            name += "+"
        result[name] = seconds
    if server:
        result["X server"] = runs.cpu_seconds(server)
    return result


def one_run(command, seconds, settle):
    machine = runs.Machine()
    program, _ = machine.spawn(command)
    window = None
    try:
        window, _ = runs.find_window(program)
        if not runs.settled(program, window):
            raise RuntimeError("the page never settled")
        time.sleep(settle)
        server = x_server()
        before, started = sample(program.pid, server), time.monotonic()
        time.sleep(seconds)
        after, ended = sample(program.pid, server), time.monotonic()
        # Per cent of one core.
        return {part: (after[part] - before[part]) / (ended - started) * 100
                for part in after if part in before}
    except (RuntimeError, OSError) as error:
        print("failed run of %s: %s" % (os.path.basename(command[0]), machine.failure(program, error)), flush=True)
        return None
    finally:
        runs.end(program, window)
        machine.remove()


def main():
    options = runs.arguments(__doc__.split("\n\n")[0], default_runs=1, add_arguments=lambda parser: (
        parser.add_argument("--seconds", type=float, default=120, help="how long CPU time is read (default 120)"),
        parser.add_argument("--settle", type=float, default=5, help="pause after the page shows (default 5)")))
    runs.ensure_display()

    with runs.welcome_page() as page_address:
        sides = {"program": [options.program], "bare window": [options.bare, page_address]}
        results = {name: [] for name in sides}
        for index in range(options.runs):
            order = list(sides) if index % 2 == 0 else list(reversed(sides))
            for name in order:
                result = one_run(sides[name], options.seconds, options.settle)
                if result is None:
                    continue
                results[name].append(result)
                if options.verbose:
                    print("%-12s run %d: %s" % (name, index + 1, ", ".join(
                        "%s %.2f%%" % item for item in sorted(result.items()))), flush=True)

    for name, side in results.items():
        if not side:
            raise SystemExit("no run of the %s succeeded" % name)
    print("Idle CPU on the welcome page, %d run(s) of %.0f s per side, %s; per cent of one core (median)."
          % (options.runs, options.seconds,
             "compositing off" if options.no_compositing else "default compositing"))
    parts = sorted({part for side in results.values() for result in side for part in result})
    print("  %-22s %12s %12s" % ("", "program", "bare window"))
    for part in parts:
        figures = []
        for name in sides:
            values = [result[part] for result in results[name] if part in result]
            figures.append("%11.2f%%" % runs.median(values) if values else "%12s" % "-")
        print("  %-22s %s" % (part, " ".join(figures)))
    program = runs.median([result["own process"] for result in results["program"]])
    bare = runs.median([result["own process"] for result in results["bare window"]])
    print("Goal, the program's own process <= the bare window's + 1%% of a core: %.2f%% vs %.2f%% (%+.2f): %s"
          % (program, bare, program - bare, "met" if program <= bare + GOAL else "NOT met"))


if __name__ == "__main__":
    main()
