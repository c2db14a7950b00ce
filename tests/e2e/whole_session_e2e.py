#!/usr/bin/env python3
"""One whole session as a person has it: a log opened through the file
dialog, typing, test mode on and off, a macro defined through the menu and
sent by its key, bit rate and line control changed through their dialogs
(seen on the line from the far end), a DTR drop on a line without modem
lines, another font, the preferences saved, Alt+X, and a second start that
finds the placement, the font and the macro again."""

import os
import shutil
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import COLS  # noqa: E402

BLOCK = b"\xdb"
ESC = b"\x1b"
SAMPLE = b"Hello, Morvex! 0123456789 @#$%&"  # glyphs whose look depends on the font
SAMPLE_ROW = 12


def at(row, col):
    return ESC + b"[%d;%dH" % (row, col)


def type_into_file_dialog(display, path):
    """Types a full path into the file dialog's name field (it opens with
    the start name selected) and confirms it."""
    dialog = harness.find_window_titled(display, "Logfile name")
    display.key(dialog, "ctrl+a")
    display.type(dialog, path)
    display.key(dialog, "Return")
    harness.wait_window_gone(display, dialog)


def profile_files(directory):
    return sorted(name for name in os.listdir(directory) if name.lower().endswith(".ini"))


class WholeSessionTest(harness.E2ETestCase):

    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="morvex-session-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.binary = harness.copy_program(self.home)
        self.log_path = os.path.join(self.home, "session.log")
        self.sent = bytearray()  # every byte the program must have received

    def start_copy(self):
        program = harness.Morvex(self.display, ["-p" + self.line.port_name],
                                 binary=self.binary)
        self.programs.append(program)
        program.find_window()
        program.locate_screen()
        return program

    def send(self, data):
        self.line.write(data)
        self.sent += data

    def sample_pixels(self, program):
        """The picture of the sample text's cells."""
        screen = program.grab()
        left, top, _, _ = screen.cell_box(0, SAMPLE_ROW)
        _, _, right, bottom = screen.cell_box(len(SAMPLE) - 1, SAMPLE_ROW)
        return screen.image.crop((left, top, right, bottom)).tobytes()

    def wait_sample_drawn(self, program):
        def drawn():
            screen = program.grab()
            return all(screen.cell(c, SAMPLE_ROW) == "text"
                       for c, b in enumerate(SAMPLE) if b not in b" ")
        harness.poll(drawn, 5, 0.05, "the sample text")

    def settle(self, program):
        """The frame's geometry once it has stopped changing."""
        last = {}

        def steady():
            now = self.display.geometry(program.window)
            same = last.get("g") == now
            last["g"] = now
            return now if same else None
        return harness.poll(steady, 5, 0.2, "a steady frame")

    def pick_other_font(self, program, before):
        """Options > Select Font..., a face picked in the list with the
        keyboard, OK; the faces from the top of the list are tried until one
        looks different from `before` (some faces are aliases of others)."""
        display = self.display
        for index in range(8):
            harness.choose_menu(program, "Options", "Select Font...")
            fonts = harness.find_window_titled(display, "Select Font for Morvex")
            display.key(fonts, "Home", *["Down"] * index)
            if index == 0:
                display.screenshot("whole_session-5-font-dialog")
            display.key(fonts, "Return")
            harness.wait_window_gone(display, fonts)
            try:
                harness.poll(lambda: self.sample_pixels(program) != before, 1.5, 0.1,
                             "the sample in another font")
                return
            except TimeoutError:
                continue
        self.fail("no face in the font dialog changed the picture")

    def test_whole_session(self):
        display, line = self.display, self.line
        program = self.start_copy()
        display.screenshot("whole_session-1-started")

        # The log, chosen through File > Open Logfile....
        harness.choose_menu(program, "File", "Open Logfile...")
        type_into_file_dialog(display, self.log_path)
        harness.poll(lambda: os.path.exists(self.log_path), 5, 0.05, "the log file")

        # Bytes from the far end and typed keys.
        self.send(BLOCK * 5 + b"\r\n")
        program.wait_cells({(c, 0): "block" for c in range(5)})
        program.type("at")
        self.assertEqual(line.read_until(b"at"), b"at")

        # Test mode: a typed key comes back to the screen, not to the line.
        harness.choose_menu(program, "Options", "Test")
        program.type("x")
        program.wait_cells({(0, 1): "text"})
        self.sent += b"x"  # the loopback is received data, logged as such
        self.assertEqual(line.read_for(0.3), b"", "test mode sends nothing to the line")
        display.screenshot("whole_session-2-test-mode")
        harness.choose_menu(program, "Options", "Test")
        program.type("y")
        self.assertEqual(line.read_until(b"y"), b"y")
        program.wait_cells({(1, 1): "blank"})  # and it did not come back

        # A macro for F3 through Options > Function Macro > F3.
        harness.choose_menu(program, "Options", "Function Macro", "F3")
        macro = harness.TemplateDialog(
            display, harness.find_window_titled(display, "define function key ..."), 185, 67)
        macro.click(9, 31, 167, 12)  # the entry field
        display.key(macro.window, "ctrl+a")
        display.type(macro.window, "ATZ^M")
        display.screenshot("whole_session-3-macro")
        macro.click(6, 4, 51, 14)  # OK
        harness.wait_window_gone(display, macro.window)
        program.key("F3")
        self.assertEqual(line.read_until(b"\r"), b"ATZ\r")

        # Bit rate 9600 and 2 stop bits through the Configure dialogs; the far
        # end sees the line change.
        self.assertNotEqual(harness.line_speed(line.master), 9600)
        harness.choose_menu(program, "Configure", "Bitrate...")
        rates = harness.TemplateDialog(
            display, harness.find_window_titled(display, "Select Bitrate"), 186, 103)
        rates.click(105, 74, 63, 10, at_left=True)  # "  9600 bps"
        display.screenshot("whole_session-4-bitrate")
        rates.click(33, 7, 51, 14)  # OK
        harness.wait_window_gone(display, rates.window)
        harness.poll(lambda: harness.line_speed(line.master) == 9600, 5, 0.05, "9600 bit/s")

        self.assertFalse(termios.tcgetattr(line.master)[2] & termios.CSTOPB)
        harness.choose_menu(program, "Configure", "Line Control...")
        control = harness.TemplateDialog(
            display, harness.find_window_titled(display, "Select Line Control"), 281, 95)
        control.click(147, 39, 45, 10, at_left=True)  # "2 bits"
        control.click(33, 7, 51, 14)  # OK
        harness.wait_window_gone(display, control.window)
        harness.poll(lambda: termios.tcgetattr(line.master)[2] & termios.CSTOPB, 5, 0.05,
                     "2 stop bits")
        self.assertEqual(harness.line_speed(line.master), 9600, "the rate stays")

        # DTR drop: a pty has no modem lines. The program carries on: no box,
        # bytes still arrive and keys still go out.
        program.key("alt+d")
        self.send(at(3, 0) + BLOCK * 3)
        program.wait_cells({(0, 3): "block", (2, 3): "block", (3, 3): "blank"}, timeout=5)
        program.type("z")
        self.assertEqual(line.read_until(b"z"), b"z")
        self.assertEqual(display.windows(pid=program.pid), [program.window],
                         "no box after the DTR drop")

        # Another font through Options > Select Font...: the sample looks
        # different afterwards.
        self.send(at(SAMPLE_ROW, 0) + SAMPLE)
        self.wait_sample_drawn(program)
        before = self.sample_pixels(program)
        self.pick_other_font(program, before)

        # A placement of our own: moved and made larger (it snaps to cells).
        display.xdotool("windowmove", "--sync", str(program.window), "230", "170", check=False)
        display.xdotool("windowsize", str(program.window), "900", "560", check=False)
        placement = self.settle(program)
        self.assertEqual(placement[:2], (230, 170))
        program.locate_screen()
        self.send(at(SAMPLE_ROW, 0) + SAMPLE)
        self.wait_sample_drawn(program)
        styled = self.sample_pixels(program)
        display.screenshot("whole_session-6-placed")

        # Options > Save Preferences..., OK; the profile lands beside the copy.
        harness.choose_menu(program, "Options", "Save Preferences...")
        save = harness.TemplateDialog(
            display, harness.find_window_titled(display, "Save preferences"), 285, 40)
        save.click(90, 4, 51, 14)  # OK
        harness.wait_window_gone(display, save.window)
        harness.poll(lambda: profile_files(self.home), 5, 0.05, "the profile beside the copy")
        with open(os.path.join(self.home, profile_files(self.home)[0]), "rb") as ini:
            keys = {entry.split(b"=", 1)[0] for entry in ini.read().splitlines()}
        self.assertTrue({b"Origin", b"Size", b"Font", b"F3"} <= keys, keys)
        self.assertNotIn(b"F5", keys, "only defined macros are saved")

        program.key("alt+x")
        self.assertEqual(program.wait_exit(10), 0)
        logged = bytes(self.sent)
        with open(self.log_path, "rb") as log:
            self.assertEqual(log.read(), logged, "the log holds what was received")

        # The second start: same place and size, same font, same macro.
        again = self.start_copy()
        self.assertEqual(self.settle(again), placement)
        self.send(at(SAMPLE_ROW, 0) + SAMPLE)
        self.wait_sample_drawn(again)
        self.assertEqual(self.sample_pixels(again), styled, "the font is back")
        display.screenshot("whole_session-7-restarted")
        again.key("F3")
        self.assertEqual(line.read_until(b"\r"), b"ATZ\r")
        # Line settings are the device's, not the profile's; the log is not
        # reopened by itself: nothing more went into it.
        again.key("alt+x")
        self.assertEqual(again.wait_exit(10), 0)
        with open(self.log_path, "rb") as log:
            self.assertEqual(log.read(), logged)


if __name__ == "__main__":
    harness.main()
