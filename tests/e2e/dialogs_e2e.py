#!/usr/bin/env python3
"""The menu and its dialogs driven with the mouse and the keyboard: bit rate,
line control, a macro, test mode, the About box and the font dialog."""

import os
import shutil
import subprocess
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BLOCK = b"\xdb"
ESC = b"\x1b"

# Template rectangles (dialog units: x, y, cx, cy) of the controls clicked.
BITRATE = (186, 103)
BITRATE_9600 = (105, 74, 63, 10)
BITRATE_OK = (33, 7, 51, 14)
LINECONTROL = (281, 95)
LINECONTROL_2_STOP_BITS = (147, 39, 45, 10)
LINECONTROL_OK = (33, 7, 51, 14)
MACRO = (185, 67)
MACRO_TEXT = (9, 31, 167, 12)
MACRO_OK = (6, 4, 51, 14)
ABOUT = (273, 77)
ABOUT_VERSION = (40, 54, 210, 8)
ABOUT_OK = (116, 24, 40, 14)


def at(row, col):
    return ESC + b"[%d;%dH" % (row, col)


def other_face():
    """An installed fixed-pitch face that is not the one behind the built-in
    face, so that choosing it changes the glyphs; None when there is none."""
    if shutil.which("fc-list") is None:
        return None
    out = subprocess.run(["fc-list", ":spacing=mono", "family"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
    faces = sorted({line.split(",")[0].strip() for line in out.splitlines() if line.strip()})
    faces = [f for f in faces if f != "DejaVu Sans Mono" and 0 < len(f) <= 31]
    for preferred in ("Noto Mono", "Liberation Mono", "Nimbus Mono PS"):
        if preferred in faces:
            return preferred
    return faces[0] if faces else None


def row_pixels(screen, row, first, last):
    """The pixels of cells first..last of a row, as bytes."""
    x0, y0, _, _ = screen.cell_box(first, row)
    _, _, x1, y1 = screen.cell_box(last, row)
    return screen.image.crop((x0, y0, x1, y1)).tobytes()


def choose_face(display, face):
    """In the open font dialog: types the face's name (the list finds it as
    it is typed) and confirms with Enter."""
    window = harness.find_window_titled(display, "Select Font for Morvex")
    display.type(window, face)
    display.key(window, "Return")
    harness.wait_window_gone(display, window)


def define_macro(program, key, text):
    """Options > Function Macro > key, the field's text replaced, OK."""
    display = program.display
    harness.choose_menu(program, "Options", "Function Macro", key)
    window = harness.find_window_titled(display, "define function key ...")
    dialog = harness.TemplateDialog(display, window, *MACRO)
    dialog.click(*MACRO_TEXT)
    display.key(window, "ctrl+a")
    display.type(window, text)
    dialog.click(*MACRO_OK)
    harness.wait_window_gone(display, window)


class DialogsTest(harness.E2ETestCase):

    def test_bitrate_chosen_with_the_mouse(self):
        program = self.start_on_line()
        self.assertNotEqual(harness.line_speed(self.line.master), 9600)
        harness.choose_menu(program, "Configure", "Bitrate...")
        window = harness.find_window_titled(self.display, "Select Bitrate")
        dialog = harness.TemplateDialog(self.display, window, *BITRATE)
        dialog.click(*BITRATE_9600, at_left=True)
        dialog.click(*BITRATE_OK)
        harness.wait_window_gone(self.display, window)
        harness.poll(lambda: harness.line_speed(self.line.master) == 9600, 5, 0.05,
                     "the line at 9600 bit/s")
        # The terminal goes on working at the new rate.
        program.key("k")
        self.assertEqual(self.line.read_until(b"k"), b"k")

    def test_line_control_escape_then_two_stop_bits(self):
        program = self.start_on_line()
        before = termios.tcgetattr(self.line.master)
        self.assertFalse(before[2] & termios.CSTOPB)

        program.key("alt+c")
        window = harness.find_window_titled(self.display, "Select Line Control")
        self.display.key(window, "Escape")
        harness.wait_window_gone(self.display, window)
        self.assertEqual(termios.tcgetattr(self.line.master), before, "Escape changes nothing")
        # The keyboard is back at the terminal without anyone refocusing it
        # (there is no window manager here to do it).
        harness.poll(lambda: self.display.xdotool("getwindowfocus", check=False).stdout.strip()
                     not in (b"", str(window).encode()), 5, 0.05, "the focus leaving the dialog")
        self.display.xdotool("type", "q")
        self.assertEqual(self.line.read_until(b"q"), b"q")

        program.key("alt+c")
        window = harness.find_window_titled(self.display, "Select Line Control")
        dialog = harness.TemplateDialog(self.display, window, *LINECONTROL)
        dialog.click(*LINECONTROL_2_STOP_BITS, at_left=True)
        dialog.click(*LINECONTROL_OK)
        harness.wait_window_gone(self.display, window)
        after = harness.poll(
            lambda: (lambda a: a if a[2] & termios.CSTOPB else None)(
                termios.tcgetattr(self.line.master)), 5, 0.05, "CSTOPB on the line")
        # Only the stop bits changed: the rate and the data bits stay.
        self.assertEqual(after[2] & ~termios.CSTOPB, before[2])
        self.assertEqual(after[4:6], before[4:6])
        self.assertEqual(harness.line_speed(self.line.master),
                         harness.line_speed(self.line.slave))

    def test_line_control_chosen_with_tab_and_arrow_keys(self):
        # Tab goes from OK to Cancel and then from group to group, each
        # entered at its checked button; the arrows move the choice within
        # the stop-bits group: "1 bit" -> "1.5 bits" (which takes 5 data
        # bits along) -> "2 bits". Enter is OK: 5 data bits with 2 stop bits,
        # which a pseudo-terminal refuses, so the line stays as it was.
        program = self.start_on_line()
        before = termios.tcgetattr(self.line.master)
        self.assertFalse(before[2] & termios.CSTOPB)
        self.assertEqual(before[2] & termios.CSIZE, termios.CS8)
        program.key("alt+c")
        window = harness.find_window_titled(self.display, "Select Line Control")
        self.display.key(window, "Tab", "Tab", "Tab", "Tab", "Right", "Right", "Return")
        harness.wait_window_gone(self.display, window)
        # The dialog set the line before it went; a key through the line
        # shows the terminal working on.
        program.key("k")
        self.assertEqual(self.line.read_until(b"k"), b"k")
        self.assertEqual(termios.tcgetattr(self.line.master), before,
                         "a refused frame leaves the line as it was")

        # Shift+Tab goes back to the data bits, entered at "5 bits", and
        # the arrows take them to "8 bits": 8 data bits with 2 stop bits go
        # to the line as chosen.
        program.key("alt+c")
        window = harness.find_window_titled(self.display, "Select Line Control")
        self.display.key(window, "Tab", "Tab", "Tab", "Tab", "Right", "Right",
                         "shift+Tab", "Right", "Right", "Right", "Return")
        harness.wait_window_gone(self.display, window)
        after = harness.poll(
            lambda: (lambda a: a if a[2] & termios.CSTOPB else None)(
                termios.tcgetattr(self.line.master)), 5, 0.05, "CSTOPB on the line")
        self.assertEqual(after[2] & ~termios.CSTOPB, before[2])
        program.key("k")
        self.assertEqual(self.line.read_until(b"k"), b"k")

    def test_bitrate_chosen_with_tab_and_arrow_keys(self):
        rates = [300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200]
        program = self.start_on_line()
        now = harness.line_speed(self.line.master)
        # Down from the checked rate, or from the first when none is.
        wanted = rates[(rates.index(now) + 1) % len(rates)] if now in rates else rates[1]
        program.key("alt+b")
        window = harness.find_window_titled(self.display, "Select Bitrate")
        self.display.key(window, "Tab", "Tab", "Down", "Return")
        harness.wait_window_gone(self.display, window)
        harness.poll(lambda: harness.line_speed(self.line.master) == wanted, 5, 0.05,
                     "the line at %d bit/s (is %s)" % (wanted, harness.line_speed(self.line.master)))

    def test_typing_replaces_the_offered_macro_text(self):
        program = self.start_on_line()
        # The field's text is selected when the dialog opens: typing
        # replaces it.
        harness.choose_menu(program, "Options", "Function Macro", "F3")
        window = harness.find_window_titled(self.display, "define function key ...")
        self.display.type(window, "ok^M")
        self.display.key(window, "Return")
        harness.wait_window_gone(self.display, window)
        program.key("F3")
        self.assertEqual(self.line.read_until(b"\r"), b"ok\r")
        # Not typing keeps it: OK stores the offered text as it stands.
        harness.choose_menu(program, "Options", "Function Macro", "F4")
        window = harness.find_window_titled(self.display, "define function key ...")
        self.display.key(window, "Return")
        harness.wait_window_gone(self.display, window)
        program.key("F4")
        self.assertEqual(self.line.read_until(b"here"), b"enter any text here")
        self.assertEqual(self.line.read_for(0.3), b"")

    def test_macro_defined_in_the_dialog_is_sent_by_its_key(self):
        program = self.start_on_line()
        define_macro(program, "F5", "AT^M")
        program.key("F5")
        self.assertEqual(self.line.read_until(b"\r"), b"AT\r")
        self.assertEqual(self.line.read_for(0.3), b"", "the macro's bytes and no more")

    def test_test_mode_loops_keys_back_to_the_screen(self):
        program = self.start_on_line()
        program.wait_cells({(0, 0): "blank", (1, 0): "blank"})
        harness.choose_menu(program, "Options", "Test")
        program.key("H")
        program.wait_cells({(0, 0): "text"})
        self.assertEqual(self.line.read_for(0.3), b"", "nothing reaches the line in test mode")

        harness.choose_menu(program, "Options", "Test")
        program.key("x")
        self.assertEqual(self.line.read_until(b"x"), b"x")
        # Out of test mode a key is not echoed: the screen shows only the line.
        screen = program.grab()
        self.assertEqual(screen.cell(1, 0), "blank")

    def test_product_information(self):
        program = self.start_on_line()
        harness.choose_menu(program, "Help", "Product information...")
        window = harness.find_window_titled(self.display, "About Morvex")
        dialog = harness.TemplateDialog(self.display, window, *ABOUT)
        # The version line holds text (dark ink on the dialog's background).
        left, top, right, bottom = dialog.rect(*ABOUT_VERSION)
        image = self.display.capture("root").crop((left, top, right, bottom))
        self.assertTrue(any(sum(p) < 300 for p in image.getdata()), "the version line is empty")
        # The box is modal, but the terminal keeps showing what arrives.
        self.line.write(at(3, 7) + BLOCK)
        program.wait_cells({(7, 3): "block"})
        dialog.click(*ABOUT_OK)
        harness.wait_window_gone(self.display, window)
        self.assertTrue(program.running())
        program.key("q")
        self.assertEqual(self.line.read_until(b"q"), b"q")

    def test_select_font_repaints_with_the_chosen_face(self):
        face = other_face()
        if face is None:
            self.skipTest("no second fixed-pitch face installed")
        program = self.start_on_line()
        text = b"Hello, World! AaBbGgQq 0123456789 {}[]@#%&"
        self.line.write(at(2, 0) + text + at(20, 0))
        screen = program.wait_cells({(0, 2): "text", (len(text) - 1, 2): "text"})
        before = row_pixels(screen, 2, 0, len(text) - 1)

        harness.choose_menu(program, "Options", "Select Font...")
        choose_face(self.display, face)
        harness.poll(lambda: row_pixels(program.grab(), 2, 0, len(text) - 1) != before,
                     5, 0.05, "row 2 drawn in %s" % face)
        # The program keeps working: new bytes are shown, keys go out.
        self.line.write(at(10, 40) + BLOCK)
        program.wait_cells({(40, 10): "block", (41, 10): "blank"})
        program.key("z")
        self.assertEqual(self.line.read_until(b"z"), b"z")


if __name__ == "__main__":
    harness.main()
