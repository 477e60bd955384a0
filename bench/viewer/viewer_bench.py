#!/usr/bin/env python3
"""Launch to the viewer page's first tallowApp call: the program with a saved report and the fixture engine
(whose viewer answers at once), side by side with the fixture viewer opened directly in the bare WebKitGTK
window (started first, its address read from its first line, then the bare window pointed at
"<address>?app=1" and timed to the page's own "loaded" beacon, the earliest its script can report).

Every time comes from the fixture viewer's log (CLOCK_MONOTONIC, the clock this script reads when it
spawns a side), so no polling interval enters the figures. The difference is what the program adds: its
own start, the report probe, starting the viewer and reading its address, the navigation, and the call.

    bench/viewer/viewer_bench.py [--runs N] [--build DIR] [--no-compositing]
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "startup"))

import runs  # noqa: E402
from harness import FixtureEngine  # noqa: E402

ADDED_GOAL = 0.050  # at most 50 ms added


def first_events(engine, *kinds):
    return {kind: engine.events(kind)[0] for kind in kinds}


def program_run(options):
    machine = runs.Machine()
    engine = FixtureEngine(machine)
    machine.save_report()
    program, spawned = machine.spawn([options.program])
    window = None
    try:
        if not runs.harness.wait_for(lambda: engine.events("tallowApp"), timeout=20, step=0.01):
            raise RuntimeError("the viewer page was never called")
        events = first_events(engine, "started", "request", "loaded", "tallowApp")
        window = runs.harness.probe("find", program.pid)
        result = {kind: event["time"] - spawned for kind, event in events.items()}
        result["check"] = events["tallowApp"]["data"].get("check")
        return result
    except RuntimeError as error:
        print("failed run of the program: %s" % machine.failure(program, error), flush=True)
        return None
    finally:
        runs.end(program, window)
        for event in engine.events("started"):
            runs.end_process(event["pid"])
        machine.remove()


def bare_run(options):
    machine = runs.Machine()
    engine = FixtureEngine(machine)
    viewer_started = time.monotonic()
    viewer = subprocess.Popen([machine.path(".tallowmere", "engine", "bin", "python"), "-m", "tallowmere.view"],
                              env=dict(machine.environment, TALLOWMERE_VIEW_APP="1"), stdout=subprocess.PIPE,
                              start_new_session=True)
    program, window = None, None
    try:
        address = json.loads(viewer.stdout.readline())["url"]
        viewer_ready = time.monotonic() - viewer_started
        program, spawned = machine.spawn([options.bare, address + "?app=1"])
        if not runs.harness.wait_for(lambda: engine.events("loaded"), timeout=20, step=0.01):
            raise RuntimeError("the viewer page never loaded in the bare window")
        events = first_events(engine, "request", "loaded")
        window = runs.harness.probe("find", program.pid)
        lines = dict(runs.read_line(program.process).split() for _ in range(2))
        result = {kind: event["time"] - spawned for kind, event in events.items()}
        result.update(viewer_ready=viewer_ready, main=float(lines["started"]) - spawned,
                      finished=float(lines["finished"]) - spawned)
        return result
    except RuntimeError as error:
        print("failed run of the bare window: %s" % (machine.failure(program, error) if program else error),
              flush=True)
        return None
    finally:
        if program:
            runs.end(program, window)
        viewer.kill()
        viewer.wait()
        machine.remove()


def main():
    options = runs.arguments(__doc__.split("\n\n")[0])
    runs.ensure_display()

    sides = {"program": program_run, "bare window": bare_run}
    results = {name: [] for name in sides}
    # One untimed run each first, so both start with the libraries in the page cache.
    for run in sides.values():
        run(options)
    for index in range(options.runs):
        order = list(sides) if index % 2 == 0 else list(reversed(sides))
        for name in order:
            result = sides[name](options)
            if result is None:
                continue
            results[name].append(result)
            if options.verbose:
                print("%-12s run %2d: %s" % (name, index + 1, ", ".join(
                    "%s %.0f ms" % (k, v * 1000) for k, v in result.items() if isinstance(v, float))),
                      flush=True)

    program, bare = results["program"], results["bare window"]
    print("Launch to the viewer page, %d runs each, alternating, %s; times from spawn, by the fixture viewer's "
          "log." % (options.runs, "compositing off" if options.no_compositing else "default compositing"))
    print("program (saved report, fixture engine; page told check=%r):" % program[-1]["check"])
    for kind, label in (("started", "viewer's main() runs"), ("request", "viewer page asked for"),
                        ("loaded", "page's loaded beacon"), ("tallowApp", "first tallowApp call")):
        print("  %-22s %s" % (label, runs.summary([r[kind] for r in program])))
    print("  %-22s %s" % ("tallowApp after loaded", runs.summary([r["tallowApp"] - r["loaded"] for r in program])))
    print("bare window (fixture viewer started first, not timed):")
    print("  %-22s %s" % ("own main() begins", runs.summary([r["main"] for r in bare])))
    print("  %-22s %s" % ("viewer page asked for", runs.summary([r["request"] for r in bare])))
    print("  %-22s %s" % ("page's loaded beacon", runs.summary([r["loaded"] for r in bare])))
    print("  %-22s %s" % ("own load finished", runs.summary([r["finished"] for r in bare])))
    print("  (the fixture viewer alone: spawn to first line %s)"
          % runs.summary([r["viewer_ready"] for r in bare]))

    added = runs.median([r["tallowApp"] for r in program]) - runs.median([r["loaded"] for r in bare])
    print("Goal, at most 50 ms added: program's first tallowApp - bare window's loaded beacon = %+.0f ms: %s"
          % (added * 1000, "met" if added <= ADDED_GOAL else "NOT met"))
    print("  of which: to the viewer page request %+.0f ms, request to loaded beacon %+.0f ms, "
          "loaded to tallowApp %+.0f ms"
          % ((runs.median([r["request"] for r in program]) - runs.median([r["request"] for r in bare])) * 1000,
             (runs.median([r["loaded"] - r["request"] for r in program])
              - runs.median([r["loaded"] - r["request"] for r in bare])) * 1000,
             runs.median([r["tallowApp"] - r["loaded"] for r in program]) * 1000))


if __name__ == "__main__":
    main()
