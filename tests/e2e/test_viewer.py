"""The program with a fixture engine: the window moves on to the viewer, the viewer's page learns the
status and version, open requests reach it, outside links stay out, and closing ends the viewer."""

import os
import time
import unittest
import urllib.parse

from harness import AddressRecorder, FixtureEngine, ProgramTest, process_exists, wait_for

CHECK_WORDS = {"checking", "offline", "current", "update"}
WAITING = "Waiting for your first report. This page closes on its own when it arrives."
FIRST_REPORT = "Your first report is here. Opening it\u2026"
FAILURE_TITLE = "Couldn't open your reports"


def query(event):
    return urllib.parse.urlsplit(event["path"]).query


class Viewer(ProgramTest):
    def setUp(self):
        super().setUp()
        self.engine = FixtureEngine(self.machine)

    def test_the_window_moves_on_to_the_viewer_which_learns_status_and_version(self):
        self.machine.save_report()
        self.start()
        requests = self.engine.wait_for("request")
        self.assertTrue(requests, "the viewer page was never asked for")
        self.assertEqual(requests[0]["path"], "/?app=1")
        calls = self.engine.wait_for("tallowApp")
        self.assertTrue(calls, "the page was never told the status")
        self.assertEqual(calls[0]["data"]["version"], "0.1.6")
        self.assertIn(calls[0]["data"]["check"], CHECK_WORDS)
        self.assertEqual(list(calls[0]["data"]), ["check", "version"])
        started = self.engine.events("started")[0]
        self.assertEqual(started["argv"], ["-m", "tallowmere.view"])
        self.assertEqual(started["view_app"], "1")

    def test_a_report_saved_later_is_announced_and_then_opened(self):
        # The viewer holds back its address until the test has read the announcement.
        program = self.start(FIXTURE_MODE="gated")
        window = program.window()
        self.assertTrue(window, "no window titled tallowmere")
        text = program.wait_for_text(window, lambda text: text.endswith(WAITING))
        self.assertTrue(text.endswith(WAITING), text)
        # Several scans of the folder find nothing: the window stays.
        time.sleep(5)
        self.assertEqual(self.engine.events("started"), [])
        still = program.text(window)
        self.assertTrue(still and still.endswith(WAITING), still)

        saved = time.monotonic()
        self.machine.save_report()
        text = program.wait_for_text(window, lambda text: text.endswith(FIRST_REPORT))
        self.assertTrue(text.endswith(FIRST_REPORT), text)
        started = self.engine.wait_for("started")
        self.assertTrue(started, "no viewer was started")
        # The fixture logs CLOCK_MONOTONIC, the clock read above: the viewer came after the report.
        self.assertGreater(started[0]["time"], saved)
        self.engine.open_gate()
        requests = self.engine.wait_for("request")
        self.assertTrue(requests, "the window never moved on to the viewer")
        self.assertEqual(requests[0]["path"], "/?app=1")

    def test_an_open_request_at_start_and_from_a_second_launch(self):
        self.machine.save_report()
        first = self.start("--open", "P", "R")
        self.assertTrue(self.engine.wait_for("request"))
        self.assertEqual(self.engine.events("request")[0]["path"], "/?app=1&project=P&report=R")

        second = self.start("--open", "my app", "r/1")
        self.assertEqual(second.wait(), 0)
        opened = self.engine.wait_for("request", where=lambda event: "my+app" in event["path"])
        self.assertTrue(opened, "the second launch's request never reached the viewer")
        self.assertEqual(query(opened[0]), "app=1&project=my+app&report=r%2F1")
        self.assertIsNone(first.process.poll())

    def test_a_second_launch_hands_over_before_any_toolkit_starts(self):
        self.machine.save_report()
        first = self.start()
        self.assertTrue(self.engine.wait_for("request"))
        # Without a display no toolkit could start: the hand-over must come before one would.
        second = self.start("--open", "P", "R", DISPLAY="", WAYLAND_DISPLAY="")
        self.assertEqual(second.wait(timeout=5), 0)
        opened = self.engine.wait_for("request", where=lambda event: "project=P" in event["path"])
        self.assertTrue(opened, "the second launch's request never reached the viewer")
        self.assertEqual(query(opened[0]), "app=1&project=P&report=R")
        self.assertIsNone(first.process.poll())

    def test_a_program_started_without_standard_streams_still_takes_second_launches(self):
        self.machine.save_report()
        # The toolkit then lists its debug words on standard error a word at a time, several in 8-byte
        # writes: any file of the program's own in that stream's place would receive them.
        first = self.start(closed_streams=True, GTK_DEBUG="help")
        self.assertTrue(self.engine.wait_for("request"))
        streams = [os.readlink("/proc/%d/fd/%d" % (first.pid, stream)) for stream in range(3)]
        self.assertEqual(streams, ["/dev/null"] * 3)

        second = self.start("--open", "P", "R")
        self.assertEqual(second.wait(), 0)
        opened = self.engine.wait_for("request", where=lambda event: "project=P" in event["path"])
        self.assertTrue(opened, "the second launch's request never reached the viewer")
        self.assertEqual(query(opened[0]), "app=1&project=P&report=R")
        self.assertIsNone(first.process.poll())

    def test_launches_that_come_while_a_page_is_on_its_way_fold_into_the_latest(self):
        pages = os.path.join(self.machine.root, "pages")
        os.makedirs(pages)
        for name, content in (("slow.html", "<p>slow</p>"), ("slow.json", '{"delay": 10}')):
            with open(os.path.join(pages, name), "w") as file:
                file.write(content)
        self.machine.save_report()
        first = self.start("--open", "slow", "r", FIXTURE_PAGES=pages)
        # The viewer holds its answer back: the window's page is on its way.
        self.assertTrue(self.engine.wait_for("request", where=lambda event: "project=slow" in event["path"]))
        # Five launches, one after another, each without waiting for the one before.
        launches = []
        for index in range(5):
            launches.append(self.start("--open", "launch-%d" % index, "r"))
            time.sleep(0.05)
        self.assertEqual([launch.wait() for launch in launches], [0] * 5)
        # The latest alone was taken, once the page had been on its way for a while.
        self.assertTrue(self.engine.wait_for("request", where=lambda event: "launch-" in event["path"]))
        time.sleep(2)
        asked = [query(event) for event in self.engine.events("request") if "launch-" in event["path"]]
        self.assertEqual(asked, ["app=1&project=launch-4&report=r"])
        self.assertIsNone(first.process.poll())

    def test_an_outside_link_opens_nothing_in_the_window(self):
        recorder = AddressRecorder(self.machine)
        self.machine.save_report()
        self.start("--open", "leave")
        stayed = self.engine.wait_for("still-here")
        self.assertTrue(stayed, "the page did not stay")
        self.assertIn("project=leave", stayed[0]["data"])
        self.assertEqual(len(self.engine.events("request")), 1)
        self.assertEqual(wait_for(recorder.addresses), ["https://example.invalid/elsewhere"])

    def test_closing_the_window_ends_the_viewer_and_the_program(self):
        self.machine.save_report()
        program = self.start()
        self.assertTrue(self.engine.wait_for("tallowApp"))
        viewer = self.engine.events("started")[0]["pid"]
        self.assertTrue(process_exists(viewer))
        program.close(program.window())
        self.assertEqual(program.wait(), 0)
        self.assertTrue(wait_for(lambda: not process_exists(viewer)), "the viewer was left running")

    def shows_failure(self, mode, detail):
        """With a report saved, a viewer in this mode leaves the opening page showing the failure."""
        self.machine.save_report()
        program = self.start(FIXTURE_MODE=mode)
        window = program.window()
        self.assertTrue(window, "no window titled tallowmere")
        text = program.wait_for_text(window, lambda text: text.startswith(FAILURE_TITLE))
        self.assertEqual(text, FAILURE_TITLE + "\n" + detail)
        viewer = self.engine.events("started")[0]["pid"]
        self.assertTrue(wait_for(lambda: not process_exists(viewer)), "the viewer was left running")
        self.assertEqual(self.engine.events("request"), [])

    def test_a_viewer_that_fails_is_shown_in_the_built_in_page(self):
        self.shows_failure("fail", "the viewer stopped before it was ready.\n"
                                   "loading reports\nTraceback: the engine is broken")

    def test_a_bad_first_line_is_shown_in_the_built_in_page(self):
        self.shows_failure("hello", "unexpected output: hello")


if __name__ == "__main__":
    unittest.main()
