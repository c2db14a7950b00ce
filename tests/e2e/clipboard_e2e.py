#!/usr/bin/env python3
"""Selecting with the mouse copies to the clipboard and the primary
selection; Shift+Insert and the middle button paste to the line."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import COLS  # noqa: E402

BLOCK = b"\xdb"
ESC = b"\x1b"
OWNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "selection_owner.py")


def at(row, col):
    return ESC + b"[%d;%dH" % (row, col)


class ClipboardTest(harness.E2ETestCase):

    @classmethod
    def setUpClass(cls):
        if shutil.which("xclip") is None:
            harness.cannot_run("xclip is missing (run tools/setup.sh)")
        super().setUpClass()

    # ---- helpers

    def point(self, program, col, row):
        """The window-relative pixel in the middle of a cell."""
        s = program.screen
        return s.left + col * s.cx + s.cx // 2, s.top + 1 + row * s.cy + s.cy // 2

    def move(self, program, col, row):
        x, y = self.point(program, col, row)
        self.display.xdotool("mousemove", "--window", str(program.window), str(x), str(y))

    def clip(self, selection):
        return self.display.run("xclip", "-o", "-selection", selection, check=False).stdout

    def wait_clip(self, selection, expected, timeout=5):
        return harness.poll(lambda: self.clip(selection) == expected, timeout,
                            what="%r in the %s selection (holds %r)"
                                 % (expected, selection, self.clip(selection)))

    def set_clip(self, selection, data):
        # xclip stays behind to serve the text until someone else owns it.
        proc = subprocess.Popen(["xclip", "-i", "-selection", selection],
                                stdin=subprocess.PIPE, env=self.display.env())
        proc.communicate(data, timeout=10)
        harness.poll(lambda: self.clip(selection) == data, 5, what="xclip to own " + selection)

    def own_changing(self, selection, *answers):
        """A selection owner that answers each request for text with the next
        of `answers`; returns it with a count of the texts it handed out."""
        proc = subprocess.Popen([sys.executable, OWNER, self.display.name, selection.upper()]
                                + [a.hex() for a in answers],
                                stdout=subprocess.PIPE, text=True, env=self.display.env())
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.wait, 10)
        self.addCleanup(proc.kill)
        self.assertEqual(proc.stdout.readline().strip(), "owned")
        return proc

    def vm(self, program):
        """VmRSS and VmHWM of the program, in kB."""
        values = {}
        with open("/proc/%d/status" % program.pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                values[key] = value.split()
        return int(values["VmRSS"][0]), int(values["VmHWM"][0])

    # ---- copy

    def test_drag_selects_inverted_and_copies_on_release(self):
        program = self.start_on_line()
        self.line.write(at(3, 5) + b"hello w\x82rld " + BLOCK + at(4, 0) + b"second line")
        program.wait_cells({(5, 3): "text", (10, 4): "text"})
        self.move(program, 5, 3)
        self.display.xdotool("mousedown", "1")
        self.move(program, 40, 3)
        self.move(program, 9, 4)
        # Blank cells inside the selection are drawn lit, those outside stay dark.
        program.wait_cells({(30, 3): "block", (79, 3): "block", (0, 4): "text",
                            (4, 3): "blank", (12, 4): "blank", (30, 5): "blank"})
        self.display.xdotool("mouseup", "1")
        expected = "hello wérld █\nsecond lin".encode()
        self.wait_clip("clipboard", expected)
        self.wait_clip("primary", expected)
        # The selection stays until the cells under it change.
        program.wait_cells({(30, 3): "block"})
        self.line.write(at(3, 60) + b"x")
        program.wait_cells({(30, 3): "blank", (79, 3): "blank", (60, 3): "text"})

    def test_double_click_takes_a_word_and_triple_click_a_row(self):
        program = self.start_on_line()
        self.line.write(at(7, 2) + b"cat /dev/ttyUSB0 (fast)   ")
        program.wait_cells({(2, 7): "text"})
        # A row is copied whole, its leading blanks too.
        cases = [(2, b"/dev/ttyUSB0"), (3, b"  cat /dev/ttyUSB0 (fast)")]
        for clicks, expected in cases:
            with self.subTest(clicks=clicks):
                self.move(program, 9, 7)
                self.display.xdotool("click", "--repeat", str(clicks), "--delay", "80", "1")
                self.wait_clip("clipboard", expected)
                self.wait_clip("primary", expected)
                # Start afresh: a plain click clears the selection.
                self.move(program, 0, 20)
                self.display.xdotool("click", "1")
                program.wait_cells({(9, 7): "text", (30, 7): "blank"})

    def drag(self, program, from_cell, to_cell):
        self.move(program, *from_cell)
        self.display.xdotool("mousedown", "1")
        self.move(program, *to_cell)
        self.display.xdotool("mouseup", "1")

    def test_a_copy_holds_the_glyphs_shown_not_the_control_bytes(self):
        program = self.start_on_line()
        # Ctrl-A, Ctrl-C, Ctrl-D, BEL, VT, Ctrl-Z, DEL and NUL among letters.
        self.line.write(at(6, 0) + b"ab\x01\x03\x04\x07\x0b\x1a\x7fcd\x00ef")
        program.wait_cells({(0, 6): "text", (13, 6): "text"})
        self.drag(program, (0, 6), (30, 6))
        expected = "ab☺♥♦•♂→⌂cd ef".encode()
        self.wait_clip("clipboard", expected)
        self.wait_clip("primary", expected)

    def test_a_selection_of_nothing_leaves_clipboard_and_primary_alone(self):
        program = self.start_on_line()
        self.line.write(at(5, 0) + b"some words here")
        program.wait_cells({(0, 5): "text"})
        self.set_clip("clipboard", b"kept on the clipboard")
        self.set_clip("primary", b"kept in primary")
        cases = [("double click on a blank cell", 2, (40, 5),
                  {(40, 5): "block", (41, 5): "blank"}),
                 ("triple click on an empty row", 3, (10, 12),
                  {(10, 12): "block", (70, 12): "block"})]
        for what, clicks, cell, shown in cases:
            with self.subTest(what):
                self.move(program, *cell)
                self.display.xdotool("click", "--repeat", str(clicks), "--delay", "80", "1")
                # A selection of a blank cell or row shows, inverted, and
                # copies nothing.
                program.wait_cells(shown)
                self.assertEqual(self.clip("clipboard"), b"kept on the clipboard")
                self.assertEqual(self.clip("primary"), b"kept in primary")
                self.move(program, 0, 20)
                self.display.xdotool("click", "1")
                program.wait_cells({c: "blank" for c in shown})
        # The same clicks on a word do copy it.
        self.move(program, 6, 5)
        self.display.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        self.wait_clip("primary", b"words")

    def test_both_ways_of_clearing_take_the_selection_away(self):
        program = self.start_on_line()
        ways = [("Alt+E", lambda: program.key("alt+e")),
                ("Clear Screen", lambda: harness.choose_menu(program, "File", "Clear Screen"))]
        for way, clear in ways:
            with self.subTest(way):
                self.line.write(at(8, 0) + b"selected text")
                program.wait_cells({(0, 8): "text"})
                self.drag(program, (2, 8), (40, 8))
                program.wait_cells({(30, 8): "block", (2, 8): "text"})
                clear()
                program.wait_cells({(30, 8): "blank", (40, 8): "blank", (2, 8): "blank"})

    # ---- paste

    def test_shift_insert_and_middle_click_paste_to_the_line(self):
        program = self.start_on_line()
        self.set_clip("clipboard", "ls -l\r\necho é☃\n".encode())
        program.key("shift+Insert")
        self.assertEqual(self.line.read_until(b"\x82?\r"), b"ls -l\recho \x82?\r")
        self.set_clip("primary", b"from the selection")
        self.move(program, 10, 10)
        self.display.xdotool("click", "2")
        self.line.read_until(b"from the selection")
        self.assertEqual(self.line.read_for(0.3), b"")

    def test_the_context_menu_copies_and_pastes_from_mouse_and_keyboard(self):
        program = self.start_on_line()
        self.line.write(at(9, 0) + b"copied by the menu")
        program.wait_cells({(0, 9): "text"})
        self.drag(program, (0, 9), (17, 9))
        self.wait_clip("clipboard", b"copied by the menu")
        # Something else takes the clipboard; Copy puts the selection back.
        self.set_clip("clipboard", b"other text")
        harness.open_context_menu(program, click_at=self.point(program, 30, 15))
        self.display.strike("c")
        self.wait_clip("clipboard", b"copied by the menu")
        # Paste by its mnemonic, by arrows and Enter, and from the Menu key;
        # each sends the clipboard once, and the menu's key sends nothing.
        self.set_clip("clipboard", b"pasted\n")
        ways = [("Shift+F10 p", "shift+F10", ["p"]),
                ("Shift+F10 Down Down Return", "shift+F10", ["Down", "Down", "Return"]),
                ("Menu p", "Menu", ["p"])]
        for way, open_key, choose_keys in ways:
            with self.subTest(way):
                harness.open_context_menu(program, open_key)
                self.display.strike(*choose_keys)
                self.assertEqual(self.line.read_until(b"pasted\r"), b"pasted\r")
                self.assertEqual(self.line.read_for(0.2), b"")
        # Escape closes the menu and nothing is sent.
        harness.open_context_menu(program, "shift+F10")
        self.display.strike("Escape")
        self.assertEqual(self.line.read_for(0.3), b"")
        program.type("k")
        self.assertEqual(self.line.read_until(b"k"), b"k")

    def test_a_long_paste_goes_out_in_pieces_while_the_screen_updates(self):
        program = self.start_on_line()
        text = b"".join(b"line %06d of a long paste\n" % i for i in range(8000))  # ~210 kB
        self.set_clip("clipboard", text)
        program.key("shift+Insert")
        # The master reads nothing yet: the line fills up and the paste waits
        # for it, while what arrives on the line is still shown.
        self.line.write(at(12, 40) + BLOCK)
        program.wait_cells({(40, 12): "block"})
        got = self.line.read_until(b"line 007999 of a long paste\r", timeout=60)
        self.assertEqual(got, text.replace(b"\n", b"\r"))

    def test_a_paste_sends_one_text_whole_though_the_owner_changes_it(self):
        program = self.start_on_line()
        short, long = b"abc", b"x" * 40
        for first, then in [(short, long), (long, short)]:
            with self.subTest(first=first):
                owner = self.own_changing("clipboard", first, then)
                program.key("shift+Insert")
                sent = bytearray()
                harness.poll(lambda: sent.extend(self.line.drain()) or sent, 5,
                             what="the paste at the master")
                sent += self.line.read_for(0.5)
                # One of the two texts exactly: never one cut to the other's
                # length, nor padded with NULs.
                self.assertIn(bytes(sent), [first, then])
                owner.kill()

    def test_big_pastes_give_their_memory_back(self):
        program = self.start_on_line()
        text = b"".join(b"%07d a big paste\n" % i for i in range(10 * 2 ** 20 // 18))
        expected = text.replace(b"\n", b"\r")
        self.set_clip("clipboard", text)
        before, _ = self.vm(program)
        after = []
        for paste in range(6):
            program.key("shift+Insert")
            # Counted as it comes, the tail compared: the whole text would
            # be searched again at every read.
            count, tail = 0, b""
            deadline = time.monotonic() + 120
            while count < len(expected):
                self.assertLess(time.monotonic(), deadline, "paste %d: %d bytes of %d came"
                                % (paste, count, len(expected)))
                chunk = self.line.drain()
                count += len(chunk)
                tail = (tail + chunk)[-64:]
            self.assertEqual((count, tail), (len(expected), expected[-64:]))
            after.append(self.vm(program)[0])
        # Once a paste has gone, its 10 MB and the copies made on the way are
        # given back: far less stays than one paste's text, and nothing adds up.
        limit = 8 * 1024
        self.assertLess(max(after), before + limit, "kB before %d, after each paste %s"
                        % (before, after))
        self.assertLess(after[-1], after[0] + limit // 2, "kB after each paste %s" % after)

    def test_test_mode_pastes_into_the_screen(self):
        program = self.start_on_line()
        harness.choose_menu(program, "Options", "Test")
        self.set_clip("clipboard", "█".encode() * 3)
        program.key("shift+Insert")
        program.wait_cells({(0, 0): "block", (2, 0): "block", (3, 0): "blank"})
        self.assertEqual(self.line.read_for(0.3), b"")


if __name__ == "__main__":
    harness.main()
