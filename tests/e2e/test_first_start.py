"""The first start: which built-in page the window opens on, a second launch, and closing."""

import time
import unittest

from harness import FixtureEngine, ProgramTest, probe


# What the pages paint, in pixels of the 1320 x 860 window: the welcome page's step list is drawn on the
# surface colour, which the opening page does not use; its install row adds the gradient button.
def page_shown(colours):
    if colours["surface"] < 20000:
        return "opening"
    return "welcome, install rows" if colours["brand"] > 9000 else "welcome, editor rows"


class FirstStart(ProgramTest):
    def shows(self, program):
        window = program.window()
        self.assertTrue(window, "no window titled tallowmere")
        colours = program.settled_colours(window)
        self.assertTrue(colours, "the page never settled")
        return window, page_shown(colours)

    def test_empty_reports_folder_opens_the_welcome_page_at_its_size(self):
        program = self.start()
        window, page = self.shows(program)
        self.assertEqual(page, "welcome, install rows")
        self.assertEqual(probe("geometry", window), "1320x860")
        self.assertEqual(probe("icon", window), "32x32")

    def test_a_saved_report_opens_the_opening_page(self):
        self.machine.save_report()
        # An engine whose viewer never answers keeps the window on the opening page.
        FixtureEngine(self.machine)
        _, page = self.shows(self.start(FIXTURE_MODE="silent"))
        self.assertEqual(page, "opening")

    def test_engine_or_extension_turns_on_the_editor_rows(self):
        for setup in (lambda m: m.make_folder(".tallowmere", "engine"),
                      lambda m: m.make_folder(".cursor", "extensions", "tallowmere.tallowmere-1.4.0")):
            with self.subTest():
                self.tearDown()
                self.setUp()
                setup(self.machine)
                _, page = self.shows(self.start())
                self.assertEqual(page, "welcome, editor rows")

    def test_a_second_launch_hands_over_and_ends(self):
        first = self.start()
        window, _ = self.shows(first)
        started = time.monotonic()
        second = self.start("--open", "P", "R")
        self.assertEqual(second.wait(timeout=5), 0)
        self.assertLess(time.monotonic() - started, 1.0)
        self.assertEqual(probe("count", second.pid), "0")
        self.assertIsNone(first.process.poll())
        self.assertEqual(probe("find", first.pid), window)

    def test_closing_the_window_ends_the_program_with_code_0(self):
        program = self.start()
        window, _ = self.shows(program)
        program.close(window)
        self.assertEqual(program.wait(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()
