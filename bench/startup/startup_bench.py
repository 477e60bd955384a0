#!/usr/bin/env python3
"""Launch to first page, and memory: the program opening its welcome page side by side with a bare WebKitGTK
window (bare_webview) loading the same page from a file:// address.

Both are timed the same black-box way: from spawn until the window's pixels show the page with its logo
(the X probe's colour counts, polled back to back). The bare window also prints its own load-finished
time, as a check on the black-box figure. Memory is read once the page has settled, over the program and
its web processes: the resident pages with each page counted once (from the page frames; a sum of Pss
also moves with whatever else on the machine maps the same libraries), and the sum of VmHWM (each
process's own peak), an upper bound on the peak of the sum that no sampling interval can miss.

With --trace, both sides run with the start-up trace preloaded (start_trace.c): the script then also
prints when each step before the first paint begins, its time summed over its calls, and how often it
ran, side by side.

    bench/startup/startup_bench.py [--runs N] [--build DIR] [--no-compositing] [--trace]
"""

import os
import time

import runs

SETTLE = 1.0  # seconds after the page shows before memory is read
TIME_GOAL = 1.05  # the program within 5% of the bare window
MEMORY_GOAL = 5e6  # and within 5 MB, each shared page counted once


def calibrate(options, page_address):
    """The welcome page's colour counts once settled in the bare window: the logo shows last (it is a
    separate file), so 'shown' means nearly all of the settled brand pixels are there."""
    machine = runs.Machine()
    try:
        program, _ = machine.spawn([options.bare, page_address])
        window, _ = runs.find_window(program)
        runs.first_shown(program, window, lambda c: c["page"] > 10000)
        time.sleep(1.5)
        looks = [program.colours(window) for _ in range(5)]
        runs.end(program, window)
        return {key: max(look[key] for look in looks) for key in ("brand", "surface")}
    finally:
        machine.remove()


def read_trace(path, pid, spawned, until):
    """{step: (first begin, summed duration, calls)} of the trace's lines of `pid` before `until`, in
    seconds from spawn; a step without an end counts no duration."""
    steps = {}
    begun = {}
    try:
        with open(path) as file:
            lines = [line.split(" ", 2) for line in file]
    except FileNotFoundError:
        return steps
    for time_text, pid_text, step in lines:
        at = float(time_text) - spawned
        if int(pid_text) != pid or at > until:
            continue
        step = step.strip()
        for suffix, edge in ((" begins", "begin"), (" ends", "end")):
            if step.endswith(suffix):
                step = step[:-len(suffix)]
                break
        else:
            edge = "point"
        first, total, calls = steps.get(step, (at, 0.0, 0))
        if edge == "end":
            total += at - begun.pop(step, at)
        else:
            begun[step] = at
            calls += 1
        steps[step] = (first, total, calls)
    return steps


def one_run(command, shown, bare, trace=None):
    machine = runs.Machine()
    trace_path = None
    if trace:
        trace_path = os.path.join(machine.root, "trace.txt")
        machine.environment.update(LD_PRELOAD=trace, START_TRACE_FILE=trace_path)
    program, spawned = machine.spawn(command)
    window = None
    try:
        window, mapped = runs.find_window(program)
        shown_at, resolution = runs.first_shown(program, window, shown)
        busy = runs.cpu_seconds(program.pid)
        result = dict(mapped=mapped - spawned, shown=shown_at - spawned, resolution=resolution, busy=busy)
        if bare:
            lines = dict(runs.read_line(program.process).split() for _ in range(2))
            result["main"] = float(lines["started"]) - spawned
            result["finished"] = float(lines["finished"]) - spawned
        time.sleep(SETTLE)
        settled = program.colours(window)
        per_process = runs.memory(program.pid)
        result["mappings"] = runs.resident_by_mapping(program.pid)
        result["unique"], result["unique_by_name"] = runs.session_resident(program.pid)
        result.update(per_process=per_process, colours=settled,
                      **{key: sum(process[key] for process in per_process.values())
                         for key in (*runs.MEMORY_FIELDS, "Pss")})
        if trace_path:
            result["trace"] = read_trace(trace_path, program.pid, spawned, result["shown"])
        return result
    except RuntimeError as error:
        print("failed run of %s: %s" % (os.path.basename(command[0]), machine.failure(program, error)), flush=True)
        return None
    finally:
        runs.end(program, window)
        machine.remove()


def report(name, results):
    print("%s:" % name)
    print("  window mapped       %s" % runs.summary([r["mapped"] for r in results]))
    print("  page shown          %s" % runs.summary([r["shown"] for r in results]))
    print("  own CPU time by then %s" % runs.summary([r["busy"] for r in results]))
    if "finished" in results[0]:
        print("  own main() begins   %s" % runs.summary([r["main"] for r in results]))
        print("  own load finished   %s" % runs.summary([r["finished"] for r in results]))
    for key, label in (("VmHWM", "peak memory (VmHWM)"), ("VmRSS", "resident at settle"),
                       ("RssAnon", "  of it anonymous"), ("RssFile", "  of it files"),
                       ("RssShmem", "  of it shared mem"), ("Pss", "proportional (Pss)"),
                       ("unique", "each page once")):
        if all(r[key] is not None for r in results):
            print("  %-19s %s" % (label, runs.summary([r[key] for r in results], 1e-6, "MB", 1)))
    names = sorted({name for r in results for name in r["per_process"]})
    for process in names:
        ours = [r["per_process"][process] for r in results if process in r["per_process"]]
        print("    %-18s median VmHWM %.1f MB, anonymous %.1f MB, files %.1f MB"
              % (process, *(runs.median([p[key] for p in ours]) / 1e6 for key in ("VmHWM", "RssAnon", "RssFile"))))


def report_trace(results):
    """The trace's steps side by side: median first begin (ms from spawn), median time summed over the
    calls before the page shows, and median calls."""
    steps = {}
    for name, side in results.items():
        for result in side:
            for step, (first, _, _) in result["trace"].items():
                steps.setdefault(step, []).append(first)
    print("Start-up trace, steps before the page shows: first begin (ms from spawn) / time summed over the "
          "calls (ms) / calls; medians over the runs that reached the step.")
    print("  %-30s %-26s %-26s" % ("step", *results))
    for step in sorted(steps, key=lambda step: runs.median(steps[step])):
        cells = []
        for side in results.values():
            found = [result["trace"][step] for result in side if step in result["trace"]]
            if not found:
                cells.append("-")
                continue
            cells.append("%5.0f / %5.1f / %3g (n=%d)" % tuple(
                [runs.median([f[0] for f in found]) * 1000, runs.median([f[1] for f in found]) * 1000,
                 runs.median([f[2] for f in found]), len(found)]))
        print("  %-30s %-26s %-26s" % (step[:30], *cells))
    shown = {name: runs.median([result["shown"] for result in side]) * 1000 for name, side in results.items()}
    print("  %-30s %-26s %-26s" % ("page shown (black box)", *("%5.0f" % value for value in shown.values())))


def main():
    options = runs.arguments(__doc__.split("\n\n")[0], add_arguments=lambda parser: parser.add_argument(
        "--trace", action="store_true", help="preload the start-up trace and print its steps"))
    runs.ensure_display()
    trace = os.path.join(options.build, "bench", "startup", "libstart_trace.so") if options.trace else None

    with runs.welcome_page() as page_address:
        reference = calibrate(options, page_address)

        def shown(colours):
            return (colours["brand"] >= 0.97 * reference["brand"]
                    and colours["surface"] >= 0.97 * reference["surface"])

        sides = {"program": ([options.program], False), "bare window": ([options.bare, page_address], True)}
        results = {name: [] for name in sides}
        # One untimed run each first, so both start with the libraries in the page cache.
        for name, (command, bare) in sides.items():
            one_run(command, shown, bare, trace)
        for index in range(options.runs):
            order = list(sides) if index % 2 == 0 else list(reversed(sides))
            for name in order:
                command, bare = sides[name]
                result = one_run(command, shown, bare, trace)
                if result is None:
                    continue
                results[name].append(result)
                if options.verbose:
                    print("%-12s run %2d: shown %.0f ms, peak memory %.1f MB"
                          % (name, index + 1, result["shown"] * 1000, result["VmHWM"] / 1e6), flush=True)

    program, bare = results["program"], results["bare window"]
    resolution = runs.median([r["resolution"] for r in program + bare])
    print("Launch to the welcome page with its logo, %d runs each, alternating, %s; one look at the window "
          "takes %.0f ms (the black-box resolution)."
          % (options.runs, "compositing off" if options.no_compositing else "default compositing",
             resolution * 1000))
    print("Reference colours (bare window, settled): brand=%d surface=%d; program settled: brand=%d surface=%d"
          % (reference["brand"], reference["surface"], program[-1]["colours"]["brand"],
             program[-1]["colours"]["surface"]))
    report("program", program)
    report("bare window", bare)
    if trace:
        report_trace(results)

    time_ratio = runs.median([r["shown"] for r in program]) / runs.median([r["shown"] for r in bare])
    mapped_later = runs.median([r["mapped"] for r in program]) - runs.median([r["mapped"] for r in bare])
    print("Goal, launch to the welcome page shown <= 1.05 x the bare window: %.3f x (%.0f vs %.0f ms; window "
          "mapped %+.0f ms): %s"
          % (time_ratio, runs.median([r["shown"] for r in program]) * 1000,
             runs.median([r["shown"] for r in bare]) * 1000, mapped_later * 1000,
             "met" if time_ratio <= TIME_GOAL else "NOT met"))
    busy = [runs.median([r["busy"] for r in side]) * 1000 for side in (program, bare)]
    print("  (CPU time of the program's or bare window's own process until the page shows, less moved by the "
          "machine's load: %.0f vs %.0f ms, %+.0f ms)" % (busy[0], busy[1], busy[0] - busy[1]))
    proportional_added = runs.median([r["Pss"] for r in program]) - runs.median([r["Pss"] for r in bare])
    peak_added = runs.median([r["VmHWM"] for r in program]) - runs.median([r["VmHWM"] for r in bare])
    if all(r["unique"] is not None for r in program + bare):
        added = runs.median([r["unique"] for r in program]) - runs.median([r["unique"] for r in bare])
        measure = "each resident page once"
    else:
        added, measure = proportional_added, "sum of Pss"
    print("Goal, memory at settle, program - bare window, shared pages counted once (%s) <= +5 MB: %+.1f MB "
          "(sum of Pss %+.1f MB, sum of VmHWM %+.1f MB): %s"
          % (measure, added / 1e6, proportional_added / 1e6, peak_added / 1e6,
             "met" if added <= MEMORY_GOAL else "NOT met"))
    anonymous_added = runs.median([r["RssAnon"] for r in program]) - runs.median([r["RssAnon"] for r in bare])
    print("  (anonymous memory at settle: program - bare = %+.1f MB; the rest is mapped files, mostly shared "
          "libraries)" % (anonymous_added / 1e6))
    for key, label in (("mappings", "the main process's resident memory"),
                       ("unique_by_name", "all processes' memory, each page once")):
        names = {name for r in program + bare for name in r[key]}
        if not names:
            continue
        print("  largest differences, %s at settle (median MB, program - bare):" % label)
        differences = sorted(((runs.median([r[key].get(name, 0) for r in program])
                               - runs.median([r[key].get(name, 0) for r in bare]), name) for name in names),
                             key=lambda item: -abs(item[0]))
        print("    " + ", ".join("%s %+.1f" % (name, added / 1e6) for added, name in differences[:12]))


if __name__ == "__main__":
    main()
