"""How the program ends when its window is not closed: asked by the system to end (SIGTERM at log-out,
SIGINT, SIGHUP) it leaves through its exit path with code 0 and ends its viewer; killed or crashed, it
still takes its viewer along."""

import os
import resource
import signal
import unittest

from harness import FixtureEngine, ProgramTest, process_exists, wait_for


class Exit(ProgramTest):
    def setUp(self):
        super().setUp()
        self.engine = FixtureEngine(self.machine)
        self.machine.save_report()

    def start_with_viewer(self):
        """The program once its viewer shows in the window, and the viewer's process id."""
        program = self.start()
        self.assertTrue(self.engine.wait_for("request"), "the viewer never showed")
        return program, self.engine.events("started")[0]["pid"]

    def assert_ends_politely(self, signal_number):
        program, viewer = self.start_with_viewer()
        os.kill(program.pid, signal_number)
        self.assertEqual(program.wait(), 0)
        # The exit path waits for the viewer to end before the program does.
        self.assertFalse(process_exists(viewer), "the viewer outlived the program's exit path")

    def assert_takes_viewer_along(self, signal_number):
        program, viewer = self.start_with_viewer()
        # Should it fail, the viewer is not left behind by the test either.
        self.addCleanup(lambda: process_exists(viewer) and os.kill(viewer, signal.SIGKILL))
        os.kill(program.pid, signal_number)
        self.assertEqual(program.wait(), -signal_number)
        self.assertTrue(wait_for(lambda: not process_exists(viewer)), "the viewer was left running")

    def test_sigterm_ends_the_program_and_its_viewer(self):
        self.assert_ends_politely(signal.SIGTERM)

    def test_sigint_ends_the_program_and_its_viewer(self):
        self.assert_ends_politely(signal.SIGINT)

    def test_sighup_ends_the_program_and_its_viewer(self):
        self.assert_ends_politely(signal.SIGHUP)

    def test_a_killed_program_takes_its_viewer_along(self):
        self.assert_takes_viewer_along(signal.SIGKILL)

    def test_a_crashed_program_takes_its_viewer_along(self):
        # An abort, as the program's own failure checks end it. (A SIGSEGV sent from outside would be
        # caught and dropped by the web engine's fault handler; a real fault is not.) No core file is
        # left in the working folder.
        resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
        self.assert_takes_viewer_along(signal.SIGABRT)


if __name__ == "__main__":
    unittest.main()
