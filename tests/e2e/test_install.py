"""The install end to end, run with the test build's second program, which trusts the update key made
for the tests: a started installer ends the program and its viewer and outlives them; an installer the
system cannot start is shown in the page while the window stays; one whose start fails only after the
clean-up still ends the program. The shipped program refuses a release signed with that key."""

import glob
import io
import json
import os
import unittest
import zipfile

from harness import FixtureEngine, ProgramTest, UpdateServer, process_exists, wait_for

DOWNLOADING = {"state": "downloading"}
INSTALLING = {"state": "installing"}


def failed(error):
    return {"error": error, "state": "failed"}


def zip_holding(name, content):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr(name, content)
    return buffer.getvalue()


class ReleaseTest(ProgramTest):
    """A machine with the fixture engine, a saved report and an update server whose releases are signed
    with the test update key."""

    def setUp(self):
        super().setUp()
        key = os.environ.get("TALLOWMERE_TEST_UPDATE_KEY", "")
        self.assertTrue(os.path.isfile(key), "the test update key is missing: %r" % key)
        self.engine = FixtureEngine(self.machine)
        self.server = UpdateServer(self.machine, secret_key=key)
        self.machine.save_report()
        # The update folders go where the machine is removed.
        self.temporary = os.path.join(self.machine.root, "tmp")
        os.makedirs(self.temporary)
        self.machine.environment["TMPDIR"] = self.temporary
        self.record = os.path.join(self.machine.root, "installer-arguments")

    def tearDown(self):
        self.server.stop()
        super().tearDown()

    def publish_release(self, installer):
        """A release whose archive holds the installer as setup.exe, announced as version 0.2.0."""
        release = zip_holding("setup.exe", installer)
        self.server.publish("release.zip", release)
        self.server.publish("latest.json", json.dumps({
            "version": "0.2.0", "url": self.server.url("release.zip"),
            "signature": self.server.signature("release.zip", release)}).encode())

    def recording_installer(self):
        """An installer that waits until the program that started it has ended, then records its
        arguments, one a line."""
        return ('#!/bin/sh\nwhile kill -0 "$PPID" 2>/dev/null; do sleep 0.05; done\n'
                'for argument in "$@"; do printf "%%s\\n" "$argument"; done > "%s.part"\n'
                'mv "%s.part" "%s"\n' % (self.record, self.record, self.record)).encode()

    def viewer(self):
        started = self.engine.wait_for("started")
        self.assertTrue(started, "the viewer never started")
        return started[0]["pid"]


class Install(ReleaseTest):
    def test_a_started_installer_ends_the_program_and_its_viewer(self):
        self.publish_release(self.recording_installer())
        program = self.start("--open", "install", "C:/reports/a b")
        viewer = self.viewer()
        self.assertEqual(program.wait(), 0)
        self.assertFalse(process_exists(viewer), "the viewer outlived the install")
        self.assertEqual(self.server.requests(), ["/files/latest.json", "/files/release.zip"])

        # The installer outlives the program, and gets the switches and the program's own arguments.
        self.assertTrue(wait_for(lambda: os.path.exists(self.record)), "the installer never ran")
        with open(self.record) as file:
            self.assertEqual(file.read().splitlines(),
                             ["/P", "/UPDATE", "/R", "/ARGS", "--open", "install", '"C:/reports/a b"'])
        self.assertEqual(len(glob.glob(os.path.join(self.temporary, "tallowmere-0.2.0-updater-*", "setup.exe"))), 1)
        # The page heard of the install's progress, never of a failure. Its last messages may be lost
        # with the viewer that serves it, which the program ends right after the start.
        told = self.engine.install_progress()
        self.assertEqual(told, [DOWNLOADING, INSTALLING][:len(told)])

    def test_an_installer_the_system_cannot_start_is_shown_in_the_page(self):
        self.publish_release(b"not a program\n")
        program = self.start("--open", "install")
        viewer = self.viewer()
        self.assertTrue(self.engine.wait_for_install_progress(3), self.engine.events())
        self.assertEqual(self.engine.install_progress(),
                         [DOWNLOADING, INSTALLING, failed("Exec format error (os error 8)")])

        # The program goes on with its window; closed, it ends as always.
        window = program.window()
        self.assertTrue(window, "the window is gone")
        self.assertTrue(process_exists(viewer))
        program.close(window)
        self.assertEqual(program.wait(), 0)
        self.assertFalse(process_exists(viewer), "the viewer outlived the program")

    def test_an_installer_that_fails_after_the_clean_up_ends_the_program(self):
        # It passes the check; its interpreter is found missing only when the system runs it.
        self.publish_release(b"#!/nonexistent-tallowmere/sh\n")
        program = self.start("--open", "install")
        viewer = self.viewer()
        self.assertEqual(program.wait(), 0)
        self.assertFalse(process_exists(viewer), "the viewer outlived the program")
        # Nothing of it is left to swallow a later launch: that one opens a window of its own.
        again = self.start()
        self.assertTrue(again.window(), "a later launch opened no window")


class ShippedProgram(ReleaseTest):
    def test_a_release_signed_with_the_test_key_is_refused(self):
        self.publish_release(self.recording_installer())
        program = self.start("--open", "install")
        self.assertTrue(self.engine.wait_for_install_progress(3), self.engine.events())
        self.assertEqual(self.engine.install_progress(), [
            DOWNLOADING, INSTALLING, failed("The signature was created with a different key than the one provided")])
        self.assertIsNone(program.process.poll())
        self.assertFalse(os.path.exists(self.record))


if __name__ == "__main__":
    unittest.main()
