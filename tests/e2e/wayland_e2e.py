#!/usr/bin/env python3
"""Morvex on Wayland: the real program with Qt's wayland platform under a
headless weston (no X display in its environment), on a real pty. Keys go
in through the compositor's own seat and the picture comes back from its
screenshots (how, and why so: weston.py)."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import weston  # noqa: E402

FRAME = "Morvex"


def close_button(program):
    screen = harness.Screen.locate(program.capture())
    return weston.close_button(screen) if screen else None


def first_cell_lit(image):
    """Whether the top left corner of the first cell (inside any cell size)
    shows text colour."""
    screen = harness.Screen.locate(image)
    if screen is None:
        return False
    pixels = image.load()
    return all(min(pixels[screen.left + dx, screen.top + dy]) > 200
               for dx in range(2, 6) for dy in range(2, 6))


class WaylandTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        weston.require()
        if not os.access(harness.MORVEX, os.X_OK):
            harness.cannot_run("no program at %s" % harness.MORVEX)
        cls.display = weston.Weston().start()

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def setUp(self):
        self.line = harness.Line()
        self.programs = []
        self.addCleanup(self._cleanup)

    def _cleanup(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        failed = result is not None and any(
            test is self or getattr(test, "test_case", None) is self
            for test, _ in list(result.errors) + list(result.failures))
        if failed:
            path = self.display.screenshot(self.id())
            if path:
                sys.stderr.write("screenshot: %s\n" % path)
            sys.stderr.write("weston's log:\n%s\n" % self.display.log())
        for program in self.programs:
            if failed:
                sys.stderr.write("output of morvex:\n%s\n" % program.output())
            program.kill()
        # The next case starts with no window of this one left.
        self.wait_frame_gone()
        self.line.close()

    def wait_frame_gone(self):
        harness.poll(lambda: self.display.focused() != FRAME, 10, 0.02,
                     "the frame gone from the compositor")

    def start(self, binary=None, locate=True):
        """The program on the test's line, its frame holding the keyboard
        and (with `locate`) its cells located."""
        program = harness.Morvex(self.display, ["-p" + self.line.port_name], binary=binary)
        self.programs.append(program)
        self.display.wait_focus(FRAME)
        program.window = FRAME
        if locate:
            program.locate_screen(timeout=15)
        return program

    def test_keys_go_out_and_the_line_comes_on_screen(self):
        program = self.start()
        self.display.type(None, "hello, Wayland 42")
        self.assertEqual(self.line.read_until(b"42"), b"hello, Wayland 42")
        self.display.strike("Return", "ctrl+c", "Escape")
        self.assertEqual(self.line.read_until(b"\x1b"), b"\r\x03\x1b")

        # A full block and a blank on each side of the grid.
        self.line.write(b"\xdb \xdb\r\n\n\xdb")
        program.wait_cells({(0, 0): "block", (1, 0): "blank", (2, 0): "block",
                            (3, 0): "blank", (0, 2): "block", (1, 2): "blank"}, timeout=10)

    def test_keys_typed_at_once_after_a_dialog_closes_arrive(self):
        """The frame gets the keyboard back as soon as a dialog is gone:
        typing on at once after Escape or Enter loses nothing."""
        self.start()
        cases = [
            ("Bitrate, Escape", ["alt+b"], "Select Bitrate", "Escape"),
            ("Bitrate, Enter", ["alt+b"], "Select Bitrate", "Return"),
            ("Line Control, Escape", ["alt+c"], "Select Line Control", "Escape"),
            # Through the menu bar from the keyboard: a popup menu first.
            ("Product information, Enter", ["Alt_L", "h", "i"], "About Morvex", "Return"),
            # The standard dialogs are windows of their own making.
            ("Open Logfile, Escape", ["Alt_L", "f", "o"], "Logfile name", "Escape"),
            ("Select Font, Escape", ["Alt_L", "o", "f"], "Select Font for Morvex", "Escape"),
        ]
        for label, opening, title, closing in cases:
            with self.subTest(label):
                self.display.strike(*opening)
                self.display.wait_focus(title)
                self.display.strike(closing)
                # The program has taken the dialog down: from here every
                # key is typed "at once" after it.
                self.display.wait_focus_leaves(title)
                self.display.type(None, "abc")
                self.assertEqual(self.line.read_until(b"abc", timeout=5), b"abc")
                self.assertEqual(self.display.focused(), FRAME)

    def test_maximized_frame_is_the_compositors_size(self):
        """A maximized frame keeps the size the compositor gave it (weston
        ends a client that answers a maximized state with another size):
        maximized from a saved profile, and with the title bar's button,
        which also restores it."""
        for label in ("saved maximized", "maximize button"):
            with self.subTest(label):
                directory = tempfile.mkdtemp(prefix="morvex-e2e-wayland-bin-")
                self.addCleanup(shutil.rmtree, directory, True)
                binary = harness.copy_program(directory)
                if label == "saved maximized":
                    with open(os.path.join(directory, "MORVEX.INI"), "w") as profile:
                        profile.write("[Morvex]\nOrigin=100 100\nSize=728 504\nMaximized=1\n")
                program = self.start(binary, locate=label != "saved maximized")
                if label == "maximize button":
                    x, y = harness.poll(lambda: close_button(program), 10, 0.1,
                                        "the close button of the frame")
                    self.display.click(x - weston.BUTTON_STEP, y)
                # Maximized: the close button is at the right end of the screen.
                harness.poll(lambda: (close_button(program) or (0, 0))[0]
                             > weston.WIDTH - weston.BUTTON_STEP, 10, 0.1,
                             "the frame maximized")
                self.assertTrue(program.running(), program.output())
                self.display.type(None, "ok")
                self.assertEqual(self.line.read_until(b"ok"), b"ok")
                # The frame around the cells is black too: the first cell
                # is at the top left of the black, whatever its size.
                self.line.write(b"\xdb")
                harness.poll(lambda: first_cell_lit(program.capture()), 10, 0.05,
                             "a full block in the first cell")
                self.assertTrue(program.running(), program.output())
                # Restored with the same button: a window of its own size again.
                x, y = close_button(program)
                self.display.click(x - weston.BUTTON_STEP, y)
                harness.poll(lambda: (close_button(program) or (weston.WIDTH, 0))[0]
                             < weston.WIDTH - 2 * weston.BUTTON_STEP, 10, 0.1,
                             "the frame restored")
                self.display.type(None, "on")
                self.assertEqual(self.line.read_until(b"on"), b"on")
                self.assertTrue(program.running(), program.output())
                program.kill()
                self.wait_frame_gone()

    def test_saved_placement_keeps_the_origin_the_compositor_hides(self):
        """Qt cannot learn where the compositor put the frame; Save
        Preferences keeps the origin the profile gave (its top edge, should
        the frame have been snapped to whole cells), not one made up, which
        a later start on X would use."""
        directory = tempfile.mkdtemp(prefix="morvex-e2e-wayland-bin-")
        self.addCleanup(shutil.rmtree, directory, True)
        binary = harness.copy_program(directory)
        path = os.path.join(directory, "MORVEX.INI")
        with open(path, "w") as profile:
            profile.write("[Morvex]\nOrigin=200 100\nSize=728 504\nMaximized=0\n")
        before = os.stat(path).st_mtime_ns
        self.start(binary)
        self.display.strike("Alt_L", "o", "p")
        self.display.wait_focus("Save preferences")
        self.display.strike("Return")
        self.display.wait_focus_leaves("Save preferences")
        harness.poll(lambda: os.stat(path).st_mtime_ns != before, 10, 0.05, "the profile saved")
        with open(path, encoding="latin-1") as profile:
            saved = dict(line.strip().split("=", 1) for line in profile if "=" in line)
        x, y = (int(v) for v in saved["Origin"].split())
        cy = int(saved["Size"].split()[1])
        self.assertEqual((x, y + cy), (200, 100 + 504), saved)

    def test_the_context_menu_opens_from_the_keyboard_and_gives_the_keys_back(self):
        program = self.start()
        s = program.screen
        # Below the cursor at the top left: where the menu opens.
        spot = (s.left + 6 * s.cx, s.top + 4 * s.cy)

        def light():
            return sum(self.display.capture().getpixel(spot)) > 3 * 150
        # Held as a person holds it: Qt asks for the popup with the newest
        # input serial, which a release coming at once would already be,
        # and weston grants popups only to presses.
        self.display.press("Shift_L", "F10")
        harness.poll(light, 15, 0.05, "the context menu shown below the cursor")
        self.display.release("F10", "Shift_L")
        self.display.strike("Escape")
        harness.poll(lambda: not light(), 15, 0.05, "the context menu gone")
        # Neither the menu's key nor Escape went out; the next keys do.
        self.display.type(None, "abc")
        self.assertEqual(self.line.read_until(b"abc", timeout=5), b"abc")
        self.assertEqual(self.display.focused(), FRAME)

    def test_close_button_ends_the_program(self):
        program = self.start()
        button = harness.poll(lambda: close_button(program), 10, 0.1,
                              "the close button of the frame")
        self.display.click(*button)
        self.assertEqual(program.wait_exit(15), 0)
        # Through the client's close, as Exit: nothing went out of the line.
        self.assertEqual(self.line.read_for(0.1), b"")


if __name__ == "__main__":
    harness.main()
