"""Runs the built program as a user would, each run with a home and runtime folder of its own."""

import base64
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = os.environ.get("TALLOWMERE_PROGRAM", "")
PROBE = os.environ.get("X_WINDOW_PROBE", "")

# How long a wait may take before the test gives up: long enough that only something broken reaches it,
# also on a machine loaded with parallel tests. Tests assert what happened, never how fast.
PATIENCE = 60.0


def wait_for(condition, timeout=PATIENCE, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def probe(*arguments, display=None):
    """What x_window_probe answers, or None when it fails; on the given X display, else on $DISPLAY."""
    environment = dict(os.environ, DISPLAY=display) if display else None
    result = subprocess.run([PROBE, *map(str, arguments)], capture_output=True, encoding="utf-8", env=environment,
                            timeout=PATIENCE)
    return result.stdout.strip() if result.returncode == 0 else None


PR_SET_PDEATHSIG = 1


def end_with_parent():
    """Asks for SIGTERM when the parent ends, however it ends: a test stopped by a time-out leaves no X
    server behind, nor its lock file, which a server ended by SIGKILL would leave for two new servers to
    claim at once."""
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class XServer:
    """A virtual X server of one test's own: the keyboard focus, the clipboard and what is on screen are
    then that test's alone, however many tests run at once."""

    def __init__(self):
        read, write = os.pipe()
        # No reset when the last client leaves: a program connecting while the server resets, just after
        # a probe has left, would find no display.
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24",
                                         "-nolisten", "tcp", "-noreset"], pass_fds=[write],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=end_with_parent)
        os.close(write)
        # The server writes its display number once it accepts clients, and closes the pipe if it fails.
        with os.fdopen(read) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError("the virtual X server did not start")
        self.display = ":" + number

    def stop(self):
        # Ended in the ordinary way, the server removes its lock file and socket.
        self.process.terminate()
        self.process.wait()


class Machine:
    """A throw-away user: HOME and data folders under one temporary folder, a runtime folder of its own,
    and the X display its programs use (the inherited one when none is given)."""

    def __init__(self, display=None):
        self.display = display
        self.root = tempfile.mkdtemp(prefix="tallowmere-e2e-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        # Private (mkdtemp makes it 0700) and in /tmp itself: under a long TMPDIR the guard's socket
        # path would pass what a socket address holds, and the programs would fall back to a folder that
        # every machine of this user shares.
        self.runtime = tempfile.mkdtemp(prefix="tallowmere-e2e-run-", dir="/tmp")
        # The system's texts that tests expect the program to show, such as an error's, are the English
        # ones: the machine's locale is C.UTF-8 (on every Debian system), whatever the developer's is.
        self.environment = {k: v for k, v in os.environ.items()
                            if not k.startswith(("TALLOWMERE_", "LC_")) and k not in ("LANG", "LANGUAGE", "LOCPATH")}
        self.environment.update(
            LANG="C.UTF-8",
            HOME=self.home,
            XDG_RUNTIME_DIR=self.runtime,
            XDG_DATA_HOME=os.path.join(self.root, "data"),
            XDG_CACHE_HOME=os.path.join(self.root, "cache"),
            XDG_CONFIG_HOME=os.path.join(self.root, "config"),
            # The update check asks a closed port here, never a real host.
            TALLOWMERE_UPDATE_URL="https://127.0.0.1:9/desktop/latest.json",
        )
        if display:
            self.environment["DISPLAY"] = display

    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def make_folder(self, *parts):
        os.makedirs(self.path(*parts), exist_ok=True)

    def make_file(self, *parts, content=""):
        os.makedirs(os.path.dirname(self.path(*parts)), exist_ok=True)
        with open(self.path(*parts), "w") as file:
            file.write(content)

    def save_report(self, project="app", report="r1"):
        self.make_file(".tallowmere", "projects", project, "reports", report, "report.html", content="<html>")

    def start(self, *arguments, closed_streams=False, program=PROGRAM, **extra_environment):
        """Starts the program (the built one, or the launcher given); with closed_streams, as some
        launchers do, without standard input, output and error."""
        environment = dict(self.environment, **extra_environment)
        # Its output goes to a file, not a pipe that nobody reads and that could fill and stop it.
        output = tempfile.NamedTemporaryFile(dir=self.root, prefix="output-", suffix=".log", delete=False)
        with output:
            process = subprocess.Popen([program, *arguments], env=environment, stdout=output, stderr=output,
                                       start_new_session=True,
                                       preexec_fn=(lambda: os.closerange(0, 3)) if closed_streams else None)
        return Program(process, self.display, output.name)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.runtime, ignore_errors=True)


class Program:
    def __init__(self, process, display=None, output=None):
        self.process = process
        self.display = display
        self.output = output

    @property
    def pid(self):
        return self.process.pid

    def probe(self, *arguments):
        return probe(*arguments, display=self.display)

    def window(self, timeout=PATIENCE):
        return wait_for(lambda: self.probe("find", self.pid), timeout)

    def colours(self, window):
        text = self.probe("colours", window)
        return dict((k, int(v)) for k, v in (part.split("=") for part in text.split())) if text else None

    def text(self, window):
        """The page's text as a user copies it (select all, copy), one line per block; None before the
        page can be copied."""
        return self.probe("text", window)

    def wait_for_text(self, window, shown):
        """Waits until the page's text passes the test `shown`; returns the text read last (empty when
        none could be read), so that a failed assertion shows what the page said instead."""
        last = [None]

        def read():
            last[0] = self.text(window)
            return last[0] is not None and shown(last[0])

        wait_for(read, step=0.2)
        return last[0] or ""

    def close(self, window):
        self.probe("close", window)

    def click(self, window, x, y):
        """A click of the primary button at x, y in the window, through the X server as a user's."""
        return self.probe("click", window, x, y) is not None

    def key(self, window, name):
        """A press of the key named `name` ("Return", "Tab") in the window, through the X server."""
        return self.probe("key", window, name) is not None

    def wait(self, timeout=PATIENCE):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def output_text(self):
        with open(self.output, encoding="utf-8", errors="replace") as file:
            return file.read()

    def report(self):
        """Writes how the program ended and the end of its output to the test's error output, which CTest
        shows when the test fails."""
        sys.stderr.write("program %d ended with %s; its output ends:\n%s\n"
                         % (self.pid, self.process.returncode, self.output_text()[-4000:]))

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


class ProgramTest(unittest.TestCase):
    """Gives each test a machine of its own and ends every program it started."""

    def setUp(self):
        self.x_server = XServer()
        self.machine = Machine(self.x_server.display)
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.kill()
            program.report()
        self.x_server.stop()
        self.machine.remove()

    def start(self, *arguments, **environment):
        program = self.machine.start(*arguments, **environment)
        self.programs.append(program)
        return program


FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")


class FixtureEngine:
    """The fixture engine in a machine's home: its interpreter runs the fixture viewer, which logs every
    request and every call the program makes into its page."""

    def __init__(self, machine):
        self.log_path = os.path.join(machine.root, "viewer.log")
        self.gate = os.path.join(machine.root, "viewer-gate")
        machine.make_folder(".tallowmere", "engine", "bin")
        os.symlink(os.path.join(FIXTURES, "engine", "python"), machine.path(".tallowmere", "engine", "bin", "python"))
        machine.environment.update(FIXTURE_LOG=self.log_path, FIXTURE_GATE=self.gate)

    def open_gate(self, name=None):
        """Lets a viewer in FIXTURE_MODE=gated announce its address; given a name, answers its held
        request /held/NAME."""
        open(self.gate if name is None else self.gate + "-" + name, "w").close()

    def events(self, kind=None):
        try:
            with open(self.log_path) as file:
                events = [json.loads(line) for line in file if line.strip()]
        except FileNotFoundError:
            return []
        return [event for event in events if kind is None or event["kind"] == kind]

    def wait_for(self, kind, timeout=PATIENCE, where=lambda event: True):
        return wait_for(lambda: [event for event in self.events(kind) if where(event)], timeout)

    def install_progress(self):
        """The install's messages to the page so far, in the order the page received them (announcements
        have no "state")."""
        told = sorted(self.events("tallowUpdate"), key=lambda event: event["order"])
        return [event["data"] for event in told if "state" in event["data"]]

    def wait_for_install_progress(self, count):
        return wait_for(lambda: len(self.install_progress()) >= count)

    def install_requests(self, project):
        """How many install requests reached the program while the page of `project` was shown: each
        answers first "downloading", or "failed" with "No update is waiting."."""
        return sum(1 for event in self.events("tallowUpdate") if event.get("project") == project and
                   (event["data"].get("state") == "downloading" or
                    event["data"].get("error") == "No update is waiting."))


class AddressRecorder:
    """Makes a recording script the machine's default handler for web addresses and for the other
    schemes a page may ask for, so what the program hands to the system can be read back."""

    SCHEMES = ("http", "https", "mailto", "tel", "ftp", "view-source", "tallowmere")

    def __init__(self, machine):
        self.path = os.path.join(machine.root, "opened.txt")
        applications = os.path.join(machine.root, "data", "applications")
        os.makedirs(applications, exist_ok=True)
        script = os.path.join(machine.root, "record-address")
        with open(script, "w") as file:
            file.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self.path)
        os.chmod(script, 0o755)
        kinds = ["x-scheme-handler/" + scheme for scheme in self.SCHEMES]
        with open(os.path.join(applications, "record-address.desktop"), "w") as file:
            file.write("[Desktop Entry]\nType=Application\nName=record\nExec=%s %%u\nMimeType=%s;\n"
                       % (script, ";".join(kinds)))
        os.makedirs(os.path.join(machine.root, "config"), exist_ok=True)
        with open(os.path.join(machine.root, "config", "mimeapps.list"), "w") as file:
            file.write("[Default Applications]\n" + "".join(kind + "=record-address.desktop\n" for kind in kinds))

    def addresses(self):
        try:
            with open(self.path) as file:
                return file.read().split()
        except FileNotFoundError:
            return []


class OutsideServer:
    """The fixture server for everything outside the viewer (tests/fixtures/outside): another local
    server at `origin`, and the proxy through which the machine's programs reach every public host."""

    def __init__(self, machine):
        self.folder = os.path.join(machine.root, "outside")
        os.makedirs(os.path.join(self.folder, "pages"))
        self.process = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "outside", "outside_server.py"),
                                         self.folder], stdout=subprocess.PIPE, text=True)
        port = int(self.process.stdout.readline())
        self.origin = "http://127.0.0.1:%d" % port
        machine.environment.update(http_proxy=self.origin, no_proxy="127.0.0.1")

    def add_page(self, row, name, html, headers=None):
        """Serves `html` (after the page's own script) at /ROW/own/NAME, with the response headers given."""
        base = os.path.join(self.folder, "pages", "%s-%s" % (row, name))
        with open(base + ".html", "w") as file:
            file.write(html)
        if headers:
            with open(base + ".headers", "w") as file:
                file.write("".join("%s: %s\n" % item for item in headers.items()))

    def log(self, kind):
        try:
            with open(os.path.join(self.folder, "requests.log")) as file:
                return [entry for entry in map(json.loads, file) if entry["kind"] == kind]
        except FileNotFoundError:
            return []

    def requests(self):
        return self.log("request")

    def pages_shown_in_a_window(self):
        """The addresses of its pages that were loaded as a window's page, not in a frame."""
        return [entry["address"] for entry in self.log("top")]

    def stop(self):
        self.process.kill()
        self.process.wait()


def process_exists(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended; only its parent has not collected it yet.
    try:
        with open("/proc/%d/stat" % pid) as file:
            return file.read().split(")")[-1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class UpdateServer:
    """The fixture update server (HTTPS on 127.0.0.1 under a CA made for the run), with releases signed
    by the minisign tool under the given secret key, else under a throw-away key made here."""

    def __init__(self, machine, secret_key=None):
        self.folder = os.path.join(machine.root, "updates")
        os.makedirs(os.path.join(self.folder, "files"))
        self.process = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "update", "update_server.py"),
                                         self.folder], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[0])
        machine.environment["SSL_CERT_FILE"] = os.path.join(self.folder, "ca.pem")
        machine.environment["TALLOWMERE_UPDATE_URL"] = self.url("latest.json")
        if secret_key is None:
            secret_key = os.path.join(self.folder, "key")
            subprocess.run(["minisign", "-G", "-W", "-p", secret_key + ".pub", "-s", secret_key], check=True,
                           capture_output=True)
        self.secret_key = secret_key

    def url(self, name, held=False):
        """The address of a published file; a held one is answered only after open_gate()."""
        return "https://127.0.0.1:%d/%s/%s" % (self.port, "held" if held else "files", name)

    def open_gate(self):
        open(os.path.join(self.folder, "gate"), "w").close()

    def publish(self, name, content):
        with open(os.path.join(self.folder, "files", name), "wb") as file:
            file.write(content)

    def signature(self, name, content):
        """The base64 text of a minisign signature of content, as a manifest carries it."""
        path = os.path.join(self.folder, "signed-" + name)
        with open(path, "wb") as file:
            file.write(content)
        subprocess.run(["minisign", "-S", "-s", self.secret_key, "-m", path], check=True, capture_output=True)
        with open(path + ".minisig", "rb") as file:
            return base64.b64encode(file.read()).decode()

    def requests(self):
        try:
            with open(os.path.join(self.folder, "requests.log")) as file:
                return [line.split("\t")[0] for line in file]
        except FileNotFoundError:
            return []

    def stop(self):
        self.process.kill()
        self.process.wait()
