"""Runs the built program as a user would, each run with a home and runtime folder of its own."""

import base64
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


def wait_for(condition, timeout=20.0, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def probe(*arguments):
    result = subprocess.run([PROBE, *map(str, arguments)], capture_output=True, text=True, timeout=20)
    return result.stdout.strip() if result.returncode == 0 else None


class Machine:
    """A throw-away user: HOME, runtime and data folders under one temporary folder."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tallowmere-e2e-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.environment = {k: v for k, v in os.environ.items() if not k.startswith("TALLOWMERE_")}
        self.environment.update(
            HOME=self.home,
            XDG_RUNTIME_DIR=self.runtime,
            XDG_DATA_HOME=os.path.join(self.root, "data"),
            XDG_CACHE_HOME=os.path.join(self.root, "cache"),
            XDG_CONFIG_HOME=os.path.join(self.root, "config"),
            # The update check asks a closed port here, never a real host.
            TALLOWMERE_UPDATE_URL="https://127.0.0.1:9/desktop/latest.json",
        )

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

    def start(self, *arguments, **extra_environment):
        environment = dict(self.environment, **extra_environment)
        return Program(subprocess.Popen([PROGRAM, *arguments], env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True))

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Program:
    def __init__(self, process):
        self.process = process

    @property
    def pid(self):
        return self.process.pid

    def window(self, timeout=20.0):
        return wait_for(lambda: probe("find", self.pid), timeout)

    def colours(self, window):
        text = probe("colours", window)
        return dict((k, int(v)) for k, v in (part.split("=") for part in text.split())) if text else None

    def settled_colours(self, window, timeout=20.0):
        """The window's colour counts once its page has painted and stopped changing."""
        previous = [None]

        def settled():
            now = self.colours(window)
            before, previous[0] = previous[0], now
            # The window shows the page colour before the page paints, so a painted page is one that
            # shows its logo. The welcome page's status dot pulses: a few dozen pixels may change
            # between two reads.
            painted = now and now["page"] > 10000 and now["brand"] > 500
            if painted and before and all(abs(now[k] - before[k]) <= 100 for k in now):
                return now
            return None

        return wait_for(settled, timeout, step=0.3)

    def close(self, window):
        probe("close", window)

    def wait(self, timeout=20.0):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


class ProgramTest(unittest.TestCase):
    """Gives each test a machine of its own and ends every program it started."""

    def setUp(self):
        self.machine = Machine()
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.kill()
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
        machine.make_folder(".tallowmere", "engine", "bin")
        os.symlink(os.path.join(FIXTURES, "engine", "python"), machine.path(".tallowmere", "engine", "bin", "python"))
        machine.environment["FIXTURE_LOG"] = self.log_path

    def events(self, kind=None):
        try:
            with open(self.log_path) as file:
                events = [json.loads(line) for line in file if line.strip()]
        except FileNotFoundError:
            return []
        return [event for event in events if kind is None or event["kind"] == kind]

    def wait_for(self, kind, timeout=20.0, where=lambda event: True):
        return wait_for(lambda: [event for event in self.events(kind) if where(event)], timeout)


class AddressRecorder:
    """Makes a recording script the machine's default handler for web addresses, so what the program
    hands to the system can be read back."""

    def __init__(self, machine):
        self.path = os.path.join(machine.root, "opened.txt")
        applications = os.path.join(machine.root, "data", "applications")
        os.makedirs(applications, exist_ok=True)
        script = os.path.join(machine.root, "record-address")
        with open(script, "w") as file:
            file.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self.path)
        os.chmod(script, 0o755)
        with open(os.path.join(applications, "record-address.desktop"), "w") as file:
            file.write("[Desktop Entry]\nType=Application\nName=record\nExec=%s %%u\n"
                       "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % script)
        os.makedirs(os.path.join(machine.root, "config"), exist_ok=True)
        with open(os.path.join(machine.root, "config", "mimeapps.list"), "w") as file:
            file.write("[Default Applications]\nx-scheme-handler/http=record-address.desktop\n"
                       "x-scheme-handler/https=record-address.desktop\n")

    def addresses(self):
        try:
            with open(self.path) as file:
                return file.read().split()
        except FileNotFoundError:
            return []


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
    by the minisign tool under a throw-away key."""

    def __init__(self, machine):
        self.folder = os.path.join(machine.root, "updates")
        os.makedirs(os.path.join(self.folder, "files"))
        self.process = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "update", "update_server.py"),
                                         self.folder], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())
        machine.environment["SSL_CERT_FILE"] = os.path.join(self.folder, "ca.pem")
        machine.environment["TALLOWMERE_UPDATE_URL"] = self.url("latest.json")
        key = os.path.join(self.folder, "key")
        subprocess.run(["minisign", "-G", "-W", "-p", key + ".pub", "-s", key], check=True,
                       capture_output=True)
        self.secret_key = key

    def url(self, name):
        return "https://127.0.0.1:%d/files/%s" % (self.port, name)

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
