"""The first start: which built-in page the window opens on, a second launch, and closing."""

import unittest

from harness import FixtureEngine, ProgramTest

WAITING = "Waiting for your first report. This page closes on its own when it arrives."
OPENING = ["Opening your reports\u2026", "Reading what tallowmere has saved on this machine."]
NOT_SET_UP = "tallowmere isn't set up on this machine yet"
SET_UP_HINT = ("Install tallowmere in VS Code and run lumenrun, tidalrun, corvexrun or maplerun once: that sets "
               "up the engine (~/.tallowmere/engine), and this app shows what it saves.")

# Each built-in page, told apart by a line of text that only it shows.
PAGES = {
    OPENING[0]: "opening",
    "Install the tallowmere extension for VS Code": "welcome, install rows",
    "tallowmere is installed in VS Code": "welcome, editor rows",
}


def page_shown(text):
    lines = text.splitlines()
    return next((page for line, page in PAGES.items() if line in lines), None)


class FirstStart(ProgramTest):
    def shows(self, program):
        """The window and which page it shows, with that page's text."""
        window = program.window()
        self.assertTrue(window, "no window titled tallowmere")
        text = program.wait_for_text(window, page_shown)
        self.assertTrue(text and page_shown(text), "no built-in page in the window: %r" % text)
        return window, page_shown(text), text

    def test_empty_reports_folder_opens_the_welcome_page_at_its_size(self):
        program = self.start()
        window, page, text = self.shows(program)
        self.assertEqual(page, "welcome, install rows")
        self.assertEqual(text.splitlines()[-1], WAITING)
        self.assertEqual(program.probe("geometry", window), "1320x860")
        self.assertEqual(program.probe("icon", window), "32x32")

    def test_a_saved_report_opens_the_opening_page(self):
        self.machine.save_report()
        # An engine whose viewer never answers keeps the window on the opening page.
        FixtureEngine(self.machine)
        _, page, text = self.shows(self.start(FIXTURE_MODE="silent"))
        self.assertEqual(page, "opening")
        self.assertEqual(text.splitlines(), OPENING)

    def test_a_saved_report_without_an_engine_shows_the_set_up_hint(self):
        self.machine.save_report()
        program = self.start()
        window = program.window()
        self.assertTrue(window, "no window titled tallowmere")
        text = program.wait_for_text(window, lambda text: OPENING[0] not in text)
        self.assertEqual(text, NOT_SET_UP + "\n" + SET_UP_HINT)

    def test_engine_or_extension_turns_on_the_editor_rows(self):
        for setup in (lambda m: m.make_folder(".tallowmere", "engine"),
                      lambda m: m.make_folder(".cursor", "extensions", "tallowmere.tallowmere-1.4.0")):
            with self.subTest():
                self.tearDown()
                self.setUp()
                setup(self.machine)
                _, page, _ = self.shows(self.start())
                self.assertEqual(page, "welcome, editor rows")

    def test_a_second_launch_hands_over_and_ends(self):
        first = self.start()
        window, _, _ = self.shows(first)
        # Started by the desktop, with a startup notification of its own, which holds the time of the user's
        # action (X11's; Wayland's token is not this display's).
        clicked = int(first.probe("time", 0)) + 1
        startup_id = "launcher-2_TIME%d" % clicked
        second = self.start("--open", "P", "R", DESKTOP_STARTUP_ID=startup_id, XDG_ACTIVATION_TOKEN="wayland-token")
        self.assertEqual(second.wait(), 0)
        self.assertEqual(second.probe("count", second.pid), "0")
        self.assertIsNone(first.process.poll())
        self.assertEqual(first.probe("find", first.pid), window)
        # The window came forward on that launch's behalf, with the time of the user's action.
        self.assertEqual(first.probe("startup", window), "%s %d" % (startup_id, clicked))

    def test_closing_the_window_ends_the_program_with_code_0(self):
        program = self.start()
        window, _, _ = self.shows(program)
        program.close(window)
        self.assertEqual(program.wait(), 0)


if __name__ == "__main__":
    unittest.main()
