#!/usr/bin/env python3
"""Launch to first page, and memory: the program opening its welcome page side by side with a bare WebKitGTK
window (bare_webview) loading the same page from a file:// address.

Both are timed the same black-box way: from spawn until the window's pixels show the page with its logo
(the X probe's colour counts, polled back to back). The bare window also prints its own load-finished
time, as a check on the black-box figure. Memory is the sum of VmHWM (each process's own peak resident
size) over the program and its web processes, read once the page has settled: an upper bound on the peak
of the sum that no sampling interval can miss.

    bench/startup/startup_bench.py [--runs N] [--build DIR] [--no-compositing]
"""

import os
import shutil
import tempfile
import time

import runs

UI = os.path.join(runs.ROOT, "ui")
SETTLE = 1.0  # seconds after the page shows before memory is read
TIME_GOAL = 1.10  # the program within 10% of the bare window
MEMORY_GOAL = 5e6  # and within 5 MB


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


def one_run(command, shown, bare):
    machine = runs.Machine()
    program, spawned = machine.spawn(command)
    window = None
    try:
        window, mapped = runs.find_window(program)
        shown_at, resolution = runs.first_shown(program, window, shown)
        result = dict(mapped=mapped - spawned, shown=shown_at - spawned, resolution=resolution)
        if bare:
            lines = dict(runs.read_line(program.process).split() for _ in range(2))
            result["main"] = float(lines["started"]) - spawned
            result["finished"] = float(lines["finished"]) - spawned
        time.sleep(SETTLE)
        settled = program.colours(window)
        per_process = runs.memory(program.pid)
        result["mappings"] = runs.resident_by_mapping(program.pid)
        result.update(per_process=per_process, colours=settled,
                      **{key: sum(process[key] for process in per_process.values())
                         for key in (*runs.MEMORY_FIELDS, "Pss")})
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
    if "finished" in results[0]:
        print("  own main() begins   %s" % runs.summary([r["main"] for r in results]))
        print("  own load finished   %s" % runs.summary([r["finished"] for r in results]))
    for key, label in (("VmHWM", "peak memory (VmHWM)"), ("VmRSS", "resident at settle"),
                       ("RssAnon", "  of it anonymous"), ("RssFile", "  of it files"),
                       ("RssShmem", "  of it shared mem"), ("Pss", "proportional (Pss)")):
        print("  %-19s %s" % (label, runs.summary([r[key] for r in results], 1e-6, "MB", 1)))
    names = sorted({name for r in results for name in r["per_process"]})
    for process in names:
        ours = [r["per_process"][process] for r in results if process in r["per_process"]]
        print("    %-18s median VmHWM %.1f MB, anonymous %.1f MB, files %.1f MB"
              % (process, *(runs.median([p[key] for p in ours]) / 1e6 for key in ("VmHWM", "RssAnon", "RssFile"))))


def main():
    options = runs.arguments(__doc__.split("\n\n")[0])
    runs.ensure_display()

    folder = tempfile.mkdtemp(prefix="tallowmere-bench-page-")
    try:
        for name in ("welcome.html", "logo.svg"):
            shutil.copy(os.path.join(UI, name), folder)
        page_address = "file://" + os.path.join(folder, "welcome.html")

        reference = calibrate(options, page_address)

        def shown(colours):
            return (colours["brand"] >= 0.97 * reference["brand"]
                    and colours["surface"] >= 0.97 * reference["surface"])

        sides = {"program": ([options.program], False), "bare window": ([options.bare, page_address], True)}
        results = {name: [] for name in sides}
        # One untimed run each first, so both start with the libraries in the page cache.
        for name, (command, bare) in sides.items():
            one_run(command, shown, bare)
        for index in range(options.runs):
            order = list(sides) if index % 2 == 0 else list(reversed(sides))
            for name in order:
                command, bare = sides[name]
                result = one_run(command, shown, bare)
                if result is None:
                    continue
                results[name].append(result)
                if options.verbose:
                    print("%-12s run %2d: shown %.0f ms, peak memory %.1f MB"
                          % (name, index + 1, result["shown"] * 1000, result["VmHWM"] / 1e6), flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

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

    time_ratio = runs.median([r["shown"] for r in program]) / runs.median([r["shown"] for r in bare])
    memory_added = runs.median([r["VmHWM"] for r in program]) - runs.median([r["VmHWM"] for r in bare])
    anonymous_added = runs.median([r["RssAnon"] for r in program]) - runs.median([r["RssAnon"] for r in bare])
    print("Goal, time within 10%%: program/bare = %.3f (%+.1f%%): %s"
          % (time_ratio, (time_ratio - 1) * 100, "met" if time_ratio <= TIME_GOAL else "NOT met"))
    print("Goal, memory within 5 MB: program - bare = %+.1f MB: %s"
          % (memory_added / 1e6, "met" if memory_added <= MEMORY_GOAL else "NOT met"))
    print("  (anonymous memory at settle: program - bare = %+.1f MB; the rest is mapped files, mostly shared "
          "libraries)" % (anonymous_added / 1e6))
    proportional_added = runs.median([r["Pss"] for r in program]) - runs.median([r["Pss"] for r in bare])
    print("  counting each shared page once (sum of Pss at settle): program - bare = %+.1f MB: %s"
          % (proportional_added / 1e6, "within 5 MB" if proportional_added <= MEMORY_GOAL else "over 5 MB"))
    print("  the main process's largest differences, resident at settle (median MB, program - bare):")
    names = {name for r in program + bare for name in r["mappings"]}
    differences = sorted(((runs.median([r["mappings"].get(name, 0) for r in program])
                           - runs.median([r["mappings"].get(name, 0) for r in bare]), name) for name in names),
                         key=lambda item: -abs(item[0]))
    print("    " + ", ".join("%s %+.1f" % (name, added / 1e6) for added, name in differences[:10]))


if __name__ == "__main__":
    main()
