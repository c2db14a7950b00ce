#!/usr/bin/env python3
"""The session log and the profile, end to end: a log chosen in the file
dialog holds every received byte and is appended to; the title follows the
Logging flag; saved preferences bring back placement, macros and font."""

import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import COLS, ROWS  # noqa: E402
from dialogs_e2e import define_macro, choose_face, other_face, row_pixels  # noqa: E402

BLOCK = b"\xdb"
ESC = b"\x1b"
SAVEPREFS = (285, 40)
SAVEPREFS_OK = (90, 4, 51, 14)


def at(row, col):
    return ESC + b"[%d;%dH" % (row, col)


def session_bytes(seed, size):
    """About `size` bytes of what a line brings: text, line ends, tabs,
    backspaces, cursor moves, erases, saved positions, control and upper
    half bytes. No full block (0xDB): the end mark below is the only one."""
    rng = random.Random(seed)
    words = [b"login:", b"Password", b"ATZ", b"OK", b"RING", b"CONNECT 9600", b"hello",
             b"~!@#$%^&*()_+", b"0123456789", b"The quick brown fox"]
    upper = bytes(b for b in range(0x80, 0x100) if b != 0xDB)
    controls = bytes(b for b in range(0x00, 0x20) if b != 0x1B)
    makers = [
        lambda: rng.choice(words) + b" ",
        lambda: b"\r\n",
        lambda: b"\t",
        lambda: b"\x08" * rng.randint(1, 3),
        lambda: at(rng.randint(0, 30), rng.randint(0, 90)),
        lambda: ESC + b"[%d%s" % (rng.randint(0, 99), rng.choice([b"A", b"B", b"C", b"D"])),
        lambda: ESC + rng.choice([b"[K", b"[J", b"[2J", b"[s", b"[u"]),
        lambda: bytes(rng.choice(upper) for _ in range(rng.randint(1, 8))),
        lambda: bytes([rng.choice(controls)]),
    ]
    weights = [30, 10, 3, 3, 4, 4, 3, 5, 3]
    out = bytearray()
    while len(out) < size:
        out += rng.choices(makers, weights)[0]()
    return bytes(out)


# Cleared, then one block in the middle: once this is on the screen, every
# byte before it has been read (and so handed to the log).
END_MARK = ESC + b"[2J" + at(12, 40) + BLOCK


def shows_end_mark(screen):
    grid = screen.grid()
    expected = ["." * COLS] * ROWS
    expected[12] = "." * 40 + "#" + "." * (COLS - 41)
    return grid == expected


class SessionTest(harness.E2ETestCase):

    def setUp(self):
        # Registered first, so removed last: after the programs are gone.
        self.tmp = tempfile.mkdtemp(prefix="morvex-e2e-session-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        super().setUp()

    def start_program(self, binary=None):
        program = harness.Morvex(self.display, ["-p" + self.line.port_name], binary=binary)
        self.programs.append(program)
        program.find_window()
        program.locate_screen()
        return program

    def send(self, data):
        for i in range(0, len(data), 4096):
            self.line.write(data[i:i + 4096])

    def close_program(self, program):
        self.display.send_delete_window(program.window)
        self.assertEqual(program.wait_exit(10), 0)

    def title(self, program, expected):
        return harness.poll(lambda: self.display.window_name(program.window) == expected,
                            5, 0.05, "the title %r (is %r)" %
                            (expected, self.display.window_name(program.window)))

    def test_log_holds_every_byte_and_is_appended_to(self):
        path = os.path.join(self.tmp, "trace.log")
        sent = bytearray()
        for run, seed in enumerate((1, 2)):
            with self.subTest(run=run):
                program = self.start_program()
                harness.open_log_by_mouse(program, path)
                data = session_bytes(seed, 300 * 1024) + END_MARK
                self.send(data)
                program.wait_grid(shows_end_mark, 60, "the end mark after %d bytes" % len(data))
                self.close_program(program)
                sent += data
                with open(path, "rb") as log:
                    logged = log.read()
                # Compared by length and first difference: a 600 KB diff
                # helps nobody.
                self.assertEqual(len(logged), len(sent))
                if logged != sent:
                    first = next(i for i in range(len(sent)) if logged[i] != sent[i])
                    self.fail("log differs from byte %d on: %r, sent %r" %
                              (first, logged[first:first + 16], bytes(sent[first:first + 16])))

    def test_keys_looped_back_in_test_mode_are_logged(self):
        path = os.path.join(self.tmp, "loop.log")
        program = self.start_program()
        harness.open_log_by_mouse(program, path)
        self.line.write(b"line ")
        program.wait_cells({(3, 0): "text"})
        harness.choose_menu(program, "Options", "Test")
        program.type("keys")
        program.wait_cells({(8, 0): "text"})
        self.close_program(program)
        with open(path, "rb") as log:
            self.assertEqual(log.read(), b"line keys")
        self.assertEqual(self.line.read_for(0.1), b"", "test mode sends nothing")

    def test_next_log_dialog_offers_the_same_file(self):
        # A log closed and opened again with Enter on the name offered goes
        # on in the same file: the start name keeps the case it was given.
        path = os.path.join(self.tmp, "test1.log")
        program = self.start_program()
        harness.open_log_by_mouse(program, path)
        self.line.write(b"one ")
        program.wait_cells({(2, 0): "text"})
        harness.choose_menu(program, "File", "Close Logfile")
        harness.poll(lambda: not harness.holds_open(program.pid, path), 5, 0.02,
                     "the log to close")
        harness.choose_menu(program, "File", "Open Logfile...")
        window = harness.find_window_titled(self.display, "Logfile name")
        self.display.key(window, "Return")
        harness.wait_window_gone(self.display, window)
        harness.poll(lambda: harness.holds_open(program.pid, path), 5, 0.02,
                     "the program to open %s again" % path)
        self.line.write(b"two")
        program.wait_cells({(6, 0): "text"})
        self.close_program(program)
        self.assertEqual(os.listdir(self.tmp), ["test1.log"], "no second file")
        with open(path, "rb") as log:
            self.assertEqual(log.read(), b"one two")

    def test_title_follows_the_logging_flag(self):
        path = os.path.join(self.tmp, "title.log")
        program = self.start_program()
        program.key("alt+l")
        self.title(program, "Morvex logging to nothing")
        program.key("alt+l")
        self.title(program, "Morvex")
        harness.open_log_by_mouse(program, path)
        self.title(program, "Morvex")
        program.key("alt+l")
        self.title(program, "Morvex logging to %s" % path)
        program.key("alt+l")
        self.title(program, "Morvex")

    def test_a_log_name_beyond_ascii_shows_as_typed(self):
        # File names are the system's UTF-8: the title shows the name as it
        # was typed, and the log is the file of that name.
        folder = os.path.join(self.tmp, "Grüße")
        os.makedirs(folder)
        path = os.path.join(folder, "ünïcode €uro.log")  # xdotool types no capital Ü
        program = self.start_program()
        harness.open_log_by_mouse(program, path)
        program.key("alt+l")
        self.title(program, "Morvex logging to %s" % path)
        self.line.write(b"logged")
        program.wait_cells({(5, 0): "text"})
        self.close_program(program)
        with open(path, "rb") as log:
            self.assertEqual(log.read(), b"logged")

    def test_preferences_bring_back_placement_macros_and_font(self):
        face = other_face()
        if face is None:
            self.skipTest("no second fixed-pitch face installed")
        # The profile lies beside the program: a copy of it in a directory
        # whose name has a dot, which must not cut the profile's name.
        bin_dir = os.path.join(self.tmp, "with.dots", "bin")
        binary = harness.copy_program(bin_dir)
        text = b"Profile: AaBbGgQq 0123456789 {}[]@#%&"

        program = self.start_program(binary)
        define_macro(program, "F5", "AT^M")
        harness.choose_menu(program, "Options", "Select Font...")
        choose_face(self.display, face)
        start = self.display.geometry(program.window)
        self.display.xdotool("windowmove", str(program.window), "210", "160")
        self.display.xdotool("windowsize", str(program.window), "650", "430")
        placed = harness.poll(
            lambda: (lambda g: g if g[:2] == (210, 160) and g != start else None)(
                self.display.geometry(program.window)), 5, 0.05, "the moved and sized frame")
        program.locate_screen()  # snapped to whole cells
        placed = self.display.geometry(program.window)
        self.assertLessEqual(abs(placed[2] - 650), program.screen.cx)
        self.assertLessEqual(abs(placed[3] - 430), program.screen.cy)

        harness.choose_menu(program, "Options", "Save Preferences...")
        window = harness.find_window_titled(self.display, "Save preferences")
        harness.TemplateDialog(self.display, window, *SAVEPREFS).click(*SAVEPREFS_OK)
        harness.wait_window_gone(self.display, window)

        profiles = [os.path.join(root, name) for root, _, names in os.walk(self.tmp)
                    for name in names if name.lower().endswith(".ini")]
        self.assertEqual([os.path.relpath(p, bin_dir).lower() for p in profiles],
                         ["morvex.ini"], "one profile, beside the program, under its name")
        with open(profiles[0], "rb") as ini:
            lines = ini.read().decode("latin-1").splitlines()
        self.assertIn("[Morvex]", lines)
        keys = {line.split("=", 1)[0]: line.split("=", 1)[1] for line in lines if "=" in line}
        for key in ("Origin", "Size", "Maximized", "Logfile", "Logging", "F5", "Mystic"):
            self.assertIn(key, keys)
        self.assertEqual(keys["Font"], face)
        self.assertEqual(keys["Version"], "0.11b")
        self.assertEqual(keys["Maximized"], "0")
        # The placement in the profile's coordinates: the frame with the
        # window manager's decoration, y from the screen's bottom to the
        # frame's lower edge.
        cy_screen = int(self.display.xdotool("getdisplaygeometry").stdout.split()[1])
        left, right, top, bottom = self.display.frame_extents(program.window)
        x, y, cx, cy = placed
        self.assertEqual(keys["Size"], "%d %d" % (cx + left + right, cy + top + bottom))
        self.assertEqual(keys["Origin"], "%d %d" % (x - left, cy_screen - y - cy - bottom))

        self.line.write(at(2, 0) + text + at(20, 0))
        screen = program.wait_cells({(0, 2): "text", (len(text) - 1, 2): "text"})
        drawn = row_pixels(screen, 2, 0, len(text) - 1)
        self.close_program(program)

        program = self.start_program(binary)
        harness.poll(lambda: self.display.geometry(program.window) == placed, 5, 0.05,
                     "the frame at %s (is %s)" % (placed, self.display.geometry(program.window)))
        self.line.write(at(2, 0) + text + at(20, 0))
        harness.poll(lambda: row_pixels(program.grab(), 2, 0, len(text) - 1) == drawn,
                     5, 0.05, "row 2 drawn in the saved face and cell size")
        program.key("F5")
        self.assertEqual(self.line.read_until(b"\r"), b"AT\r")


if __name__ == "__main__":
    harness.main()
