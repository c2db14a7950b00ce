#!/usr/bin/env python3
"""The menu bar from the keyboard (Alt alone, mnemonics, arrows, Escape), and
the keyboard back at the terminal after every menu, dialog and box, however
it was closed. Keys after a close are struck without moving the focus
first: they go where a person's typing would go."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

FILE, CONFIGURE, OPTIONS, HELP = range(4)
ABOUT = (273, 77)
ABOUT_OK = (116, 24, 40, 14)


class MenusTest(harness.E2ETestCase):

    def setUp(self):
        super().setUp()
        self.program = self.start_on_line()
        self.titles = harness.poll(
            lambda: (lambda t: t if len(t) == 4 else None)(harness.menu_bar_titles(self.program)),
            10, 0.1, "the four menu bar titles")
        self.display.wait_focus(self.program.window)

    def assert_typing_reaches_the_line(self, char="q"):
        """The next key, struck wherever the focus is, goes out of the line."""
        self.display.strike(char)
        self.assertEqual(self.line.read_until(char.encode()), char.encode())

    def assert_test_mode(self, on):
        """In test mode a typed key shows on the screen and not on the line."""
        self.program.wait_cells({(0, 0): "blank"})
        if on:
            self.display.strike("H")
            self.program.wait_cells({(0, 0): "text"})
            self.assertEqual(self.line.read_for(0.2), b"", "nothing on the line in test mode")
            self.display.strike("Return")  # back to column 0 for the next look
            self.program.key("alt+e")
        else:
            self.assert_typing_reaches_the_line("x")

    def test_alt_alone_highlights_the_first_title_and_arrows_move(self):
        known = set(harness.program_windows(self.program))
        self.display.strike("Alt_L")
        harness.wait_highlighted(self.program, self.titles, [FILE])
        # Highlighted, not opened: no menu came up.
        self.assertEqual(set(harness.program_windows(self.program)) - known, set())
        for key, title in (("Right", CONFIGURE), ("Right", OPTIONS), ("Right", HELP),
                           ("Left", OPTIONS)):
            self.display.strike(key)
            harness.wait_highlighted(self.program, self.titles, [title])
        self.assertEqual(set(harness.program_windows(self.program)) - known, set())
        # Nothing typed meanwhile went out; Escape leaves the bar.
        self.assertEqual(self.line.read_for(0.1), b"")
        self.display.strike("Escape")
        harness.wait_highlighted(self.program, self.titles, [])
        self.assertEqual(self.line.read_for(0.1), b"", "the Escape that left the bar is not sent")
        self.assert_typing_reaches_the_line()

    def test_mnemonics_open_a_menu_and_choose_its_item(self):
        self.display.strike("Alt_L", "o", "t")
        harness.wait_only_frame(self.program)
        self.assert_test_mode(True)
        self.display.strike("Alt_L", "o", "t")
        harness.wait_only_frame(self.program)
        self.assert_test_mode(False)

        self.display.strike("Alt_L", "f", "o")
        window = harness.find_window_titled(self.display, "Logfile name")
        self.display.wait_focus(window)
        self.display.strike("Escape")
        harness.wait_window_gone(self.display, window)
        harness.wait_only_frame(self.program)
        self.assert_typing_reaches_the_line()

    def test_arrows_choose_inside_a_menu_and_escape_steps_back(self):
        known = set(harness.program_windows(self.program))
        # Down opens the highlighted title's menu, Escape closes it and
        # leaves the title highlighted, a second Escape leaves the bar.
        self.display.strike("Alt_L", "Down")
        harness.poll(lambda: set(harness.program_windows(self.program)) - known, 10, 0.05,
                     "the File menu open")
        self.display.strike("Escape")
        harness.wait_only_frame(self.program)
        harness.wait_highlighted(self.program, self.titles, [FILE])
        self.display.strike("Escape")
        harness.wait_highlighted(self.program, self.titles, [])
        self.assert_typing_reaches_the_line()

        # Options is two titles to the right; Test is its third item.
        self.display.strike("Alt_L", "Right", "Right", "Down", "Down", "Down", "Return")
        harness.wait_only_frame(self.program)
        harness.wait_highlighted(self.program, self.titles, [])
        self.assert_test_mode(True)
        self.display.strike("Alt_L", "o", "t")
        harness.wait_only_frame(self.program)
        self.assert_test_mode(False)

    def test_alt_letter_stays_the_terminals(self):
        # Alt+O and Alt+F open no menu (they are the client's keys), and
        # Alt+L still toggles the Logging flag.
        known = set(harness.program_windows(self.program))
        self.display.strike("alt+o", "alt+f")
        self.display.strike("alt+l")
        harness.poll(lambda: self.display.window_name(self.program.window)
                     == "Morvex logging to nothing", 10, 0.05, "the Logging flag in the title")
        self.assertEqual(set(harness.program_windows(self.program)) - known, set())
        self.assertEqual(harness.highlighted_titles(self.program, self.titles), [])
        self.assert_typing_reaches_the_line()

    def test_the_keyboard_comes_back_however_a_window_closes(self):
        folder = tempfile.mkdtemp(prefix="morvex-e2e-menus-")
        self.addCleanup(lambda: __import__("shutil").rmtree(folder, True))
        existing = os.path.join(folder, "existing.log")
        with open(existing, "wb") as out:
            out.write(b"old\n")
        full = os.path.join(folder, "full.log")
        os.symlink("/dev/full", full)
        display, program = self.display, self.program

        def dialog(title, open_keys, close_keys):
            def run():
                display.strike(*open_keys)
                window = harness.find_window_titled(display, title)
                display.wait_focus(window)
                display.strike(*close_keys)
                harness.wait_window_gone(display, window)
            return run

        def about_clicked():
            program.key("Alt_L", "h", "i")
            window = harness.find_window_titled(display, "About Morvex")
            harness.TemplateDialog(display, window, *ABOUT).click(*ABOUT_OK)
            harness.wait_window_gone(display, window)

        def menu_item_clicked():
            harness.choose_menu(program, "File", "Clear Screen")

        def existing_name_with_its_completions_up():
            display.strike("Alt_L", "f", "o")
            window = harness.find_window_titled(display, "Logfile name")
            display.wait_focus(window)
            display.strike("ctrl+a")
            display.xdotool("type", "--delay", "20", existing)
            # The name's completion list is up when Enter comes.
            harness.poll(lambda: len(harness.other_windows(program)) >= 2, 10, 0.05,
                         "the completion list of the file name")
            display.strike("Return")
            harness.wait_window_gone(display, window)
            harness.poll(lambda: harness.holds_open(program.pid, existing), 10, 0.05,
                         "the chosen log open")
            display.strike("Alt_L", "f", "s")  # Close Logfile, for the next cases
            harness.poll(lambda: not harness.holds_open(program.pid, existing), 10, 0.05,
                         "the log closed")

        def message_box():
            # A log on a full disk: the failed write is told in a box.
            harness.open_log_by_keyboard(program, full)
            self.line.write(b"\r\n".join(b"x" * 70 for _ in range(300)))
            box = harness.find_window_titled(display, "Session log")
            display.wait_focus(box)
            display.strike("Return")
            harness.wait_window_gone(display, box)
            display.strike("Alt_L", "f", "s")

        cases = [
            ("menu, Escape twice", lambda: display.strike("Alt_L", "Down", "Escape", "Escape")),
            ("menu item clicked", menu_item_clicked),
            ("bit rate, Enter", dialog("Select Bitrate", ["alt+b"], ["Return"])),
            ("line control, Escape", dialog("Select Line Control", ["alt+c"], ["Escape"])),
            ("About, OK clicked", about_clicked),
            ("macro, Escape", dialog("define function key ...", ["Alt_L", "o", "m", "2"],
                                     ["Escape"])),
            ("save preferences, Escape", dialog("Save preferences", ["Alt_L", "o", "p"],
                                                ["Escape"])),
            ("font, Escape", dialog("Select Font for Morvex", ["Alt_L", "o", "f"], ["Escape"])),
            ("file dialog, Escape", dialog("Logfile name", ["Alt_L", "f", "o"], ["Escape"])),
            ("file dialog, existing name with completions, Enter",
             existing_name_with_its_completions_up),
            ("message box, Enter", message_box),
        ]
        for name, run in cases:
            with self.subTest(name):
                run()
                harness.wait_only_frame(program)
                self.line.drain()
                self.assert_typing_reaches_the_line()
                display.wait_focus(program.window, timeout=1)


if __name__ == "__main__":
    harness.main()
