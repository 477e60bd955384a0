"""What the start-up benchmarks share: finding the built programs, a virtual X server, starting the program
or the bare window on a throw-away machine, timing what the window shows, reading memory, and figures."""

import argparse
import contextlib
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402  (the end-to-end tests' machine, program and probe helpers)

# No reset when the last client leaves: a program connecting while the server resets, just after a
# probe has left, would find no display.
X_SERVER_OPTIONS = "-screen 0 1920x1080x24 -nolisten tcp -noreset"
# Set for both sides alike, from the command line.
EXTRA_ENVIRONMENT = {}


def arguments(description, default_runs=15, add_arguments=None):
    """The options every script shares; `add_arguments(parser)` adds a script's own."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build", default=os.environ.get("TALLOWMERE_BUILD_DIR", os.path.join(ROOT, "build")),
                        help="the build folder (default: $TALLOWMERE_BUILD_DIR, else build/)")
    parser.add_argument("--runs", type=int, default=default_runs, help="timed runs of each side")
    parser.add_argument("--verbose", action="store_true", help="print every run")
    parser.add_argument("--no-compositing", action="store_true",
                        help="run both sides with WEBKIT_DISABLE_COMPOSITING_MODE=1 (under a virtual X server "
                             "the GL compositor's set-up delays the first paint by a long, varying time)")
    if add_arguments:
        add_arguments(parser)
    options = parser.parse_args()
    if options.no_compositing:
        EXTRA_ENVIRONMENT["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    options.build = os.path.abspath(options.build)
    options.program = os.path.join(options.build, "tallowmere")
    options.bare = os.path.join(options.build, "bench", "startup", "bare_webview")
    options.probe = os.path.join(options.build, "tests", "e2e", "x_window_probe")
    for path in (options.program, options.bare, options.probe):
        if not os.access(path, os.X_OK):
            sys.exit("%s is missing: build first (scripts/build)" % path)
    harness.PROGRAM = options.program
    harness.PROBE = options.probe
    return options


def ensure_display():
    """Runs this script again under a virtual X server of its own when there is no display."""
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", X_SERVER_OPTIONS, sys.executable, *sys.argv])


class Machine(harness.Machine):
    def __init__(self):
        super().__init__()
        self.environment.update(EXTRA_ENVIRONMENT)

    def spawn(self, command):
        """Starts a command in a session of its own; returns it and the monotonic time just before."""
        self.error_output = os.path.join(self.root, "stderr-%d.txt" % len(os.listdir(self.root)))
        with open(self.error_output, "wb") as error_output:
            started = time.monotonic()
            process = subprocess.Popen(command, env=self.environment, stdout=subprocess.PIPE,
                                       stderr=error_output, start_new_session=True)
        return harness.Program(process), started

    def failure(self, program, error):
        """What went wrong in a run, with the exit code and the last lines of error output."""
        try:
            with open(self.error_output, errors="replace") as file:
                tail = file.read().strip().splitlines()[-5:]
        except OSError:
            tail = []
        code = program.process.poll()
        return "%s (%s)%s" % (error, "still running" if code is None else "exit code %d" % code,
                              "".join("\n    " + line for line in tail))


@contextlib.contextmanager
def welcome_page():
    """A file:// address of a copy of the welcome page and its logo, for the bare window."""
    folder = tempfile.mkdtemp(prefix="tallowmere-bench-page-")
    try:
        for name in ("welcome.html", "logo.svg"):
            shutil.copy(os.path.join(ROOT, "ui", name), folder)
        yield "file://" + os.path.join(folder, "welcome.html")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def find_window(program, timeout=20.0):
    """Polls without pause until the program maps its window; the window and when it was found."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        window = harness.probe("find", program.pid)
        if window:
            return window, time.monotonic()
        if program.process.poll() is not None:
            break
        time.sleep(0.001)
    raise RuntimeError("no window titled tallowmere")


def first_shown(program, window, shown, timeout=20.0):
    """Polls the window's pixels back to back until `shown` holds. Returns the time the successful look
    began (the pixels are grabbed a few ms into it) and the mean time one look takes: the resolution."""
    deadline = time.monotonic() + timeout
    looks = 0
    first = time.monotonic()
    while time.monotonic() < deadline:
        begun = time.monotonic()
        colours = program.colours(window)
        looks += 1
        if colours and shown(colours):
            return begun, (time.monotonic() - first) / looks
        time.sleep(0.001)
    raise RuntimeError("the page never showed")


def settled(program, window, timeout=20.0):
    """The window's colour counts once its page shows its logo and has stopped changing; None when it
    never does. The welcome page's status dot pulses: a few dozen pixels may change between two reads."""
    previous = [None]

    def steady():
        now = program.colours(window)
        before, previous[0] = previous[0], now
        painted = now and now["page"] > 10000 and now["brand"] > 500
        if painted and before and all(abs(now[key] - before[key]) <= 100 for key in now):
            return now
        return None

    return harness.wait_for(steady, timeout, step=0.3)


def session_processes(session):
    """Every process of a session: the program and the web processes it started."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as file:
                stat = file.read()
            if int(stat.rsplit(")", 1)[1].split()[3]) == session:
                found.append(int(name))
        except (OSError, IndexError, ValueError):
            continue
    return found


def cpu_seconds(pid, thread=None):
    """The CPU time (user and system) a process has used so far, its ended threads included; or one of
    its threads alone."""
    path = "/proc/%d/stat" % pid if thread is None else "/proc/%d/task/%d/stat" % (pid, thread)
    with open(path) as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


MEMORY_FIELDS = ("VmHWM", "VmRSS", "RssAnon", "RssFile", "RssShmem")


def memory(session):
    """{command name: {field: bytes}} of the session's processes (names made unique), for the fields
    above: the peak and current resident size, and the current one split into anonymous memory,
    mapped files (shared libraries, mostly) and shared memory."""
    result = {}
    for pid in session_processes(session):
        fields = {}
        try:
            with open("/proc/%d/status" % pid) as file:
                for line in file:
                    key, _, value = line.partition(":")
                    fields[key] = value.strip()
        except OSError:
            continue
        if "VmHWM" not in fields:
            continue  # a zombie
        name = fields["Name"]
        while name in result:
            name += "+"
        result[name] = {key: int(fields[key].split()[0]) * 1024 for key in MEMORY_FIELDS}
        result[name]["Pss"] = proportional_size(pid)
    return result


def proportional_size(pid):
    """The process's share of its resident memory: a page shared by n processes counts 1/n, so the
    shared libraries that the program and its web processes all map are counted once in a sum."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as file:
            for line in file:
                if line.startswith("Pss:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
PRESENT = 1 << 63
FRAME_MASK = (1 << 55) - 1


def resident_frames(pid):
    """{page frame: what it holds} for the process's resident pages, from /proc/PID/pagemap: a mapped
    file's name, or "[own: NAME]" for the process's own memory (heap, stacks, anonymous mappings). Empty
    without the right to read frame numbers (root here)."""
    try:
        with open("/proc/%d/comm" % pid) as file:
            own = "[own: %s]" % file.read().strip()
        ranges = []
        with open("/proc/%d/smaps" % pid) as file:
            for line in file:
                parts = line.split()
                if not parts[0].endswith(":"):
                    start, end = (int(value, 16) for value in parts[0].split("-"))
                    name = os.path.basename(parts[5]) if len(parts) > 5 and parts[5].startswith("/") else own
                elif parts[0] == "Rss:" and int(parts[1]) > 0:
                    ranges.append((start, end, name))
        frames = {}
        with open("/proc/%d/pagemap" % pid, "rb") as pagemap:
            for start, end, name in ranges:
                pagemap.seek(start // PAGE_SIZE * 8)
                data = pagemap.read((end - start) // PAGE_SIZE * 8)
                chunk = 8 * 4096
                for offset in range(0, len(data), chunk):
                    if not data[offset:offset + chunk].strip(b"\0"):
                        continue  # nothing resident here; large reserved ranges are mostly this
                    for entry in memoryview(data[offset:offset + chunk]).cast("Q"):
                        if entry & PRESENT and entry & FRAME_MASK:
                            frames[entry & FRAME_MASK] = name
        return frames
    except OSError:
        return {}


def session_resident(session):
    """Bytes resident in the session's processes, each page counted once however many of them map it
    (a shared library's pages once, not once per process), in all and by what the pages hold; unlike a
    sum of Pss, other processes on the machine that map the same libraries do not change it. None
    without frame numbers."""
    frames = {}
    for pid in session_processes(session):
        frames.update(resident_frames(pid))
    if not frames:
        return None, {}
    by_name = {}
    for name in frames.values():
        by_name[name] = by_name.get(name, 0) + PAGE_SIZE
    return len(frames) * PAGE_SIZE, by_name


def resident_by_mapping(pid):
    """{file name (or "[anonymous]", "[heap]", ...): resident bytes} of one process's mappings."""
    result = {}
    name = None
    try:
        with open("/proc/%d/smaps" % pid) as file:
            for line in file:
                parts = line.split()
                if not parts[0].endswith(":"):
                    name = os.path.basename(parts[5]) if len(parts) > 5 else "[anonymous]"
                elif parts[0] == "Rss:":
                    result[name] = result.get(name, 0) + int(parts[1]) * 1024
    except OSError:
        pass
    return result


def end(program, window=None):
    """Closes the window as a user would, then makes sure nothing of the session is left."""
    if window:
        program.close(window)
        program.wait(timeout=5)
    session = program.pid
    program.kill()
    for pid in session_processes(session):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def end_process(pid):
    """Ends one process the program started, if it is still running."""
    if harness.process_exists(pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def read_line(process):
    """The next line a started command prints (it waits: call it when the line is known to come)."""
    return process.stdout.readline().decode()


# --- figures ---------------------------------------------------------------------------------------


def summary(values, scale=1000.0, unit="ms", digits=0):
    """ "median (IQR low-high, range min-max) unit" of a list of values in seconds (or bytes)."""
    values = sorted(v * scale for v in values)
    if len(values) >= 4:
        q1, _, q3 = statistics.quantiles(values, n=4, method="inclusive")
    else:
        q1, q3 = values[0], values[-1]
    f = "%%.%df" % digits
    return ("%s %s (IQR %s-%s, range %s-%s, n=%d)"
            % (f % statistics.median(values), unit, f % q1, f % q3, f % values[0], f % values[-1], len(values)))


def median(values):
    return statistics.median(values)
