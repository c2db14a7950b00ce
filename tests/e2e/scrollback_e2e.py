#!/usr/bin/env python3
"""Rows that scrolled away come back with Shift+PgUp and the wheel, while
the grid keeps receiving; a typed key returns to the live screen."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import COLS, ROWS  # noqa: E402

BLOCK = b"\xdb"


def numbered(first, count):
    """Line j holds one block, in column j mod 80."""
    return b"".join(b" " * (j % COLS) + BLOCK + b"\r\n" for j in range(first, first + count))


def shows_lines(top):
    """Cells that say row r shows line top + r (for the rows 0..23)."""
    expected = {}
    for r in range(ROWS - 1):
        col = (top + r) % COLS
        expected[(col, r)] = "block"
        expected[((col + 1) % COLS, r)] = "blank"
    return expected


class ScrollbackTest(harness.E2ETestCase):

    def bar_pixels(self, program):
        """Lit pixels in the margin right of column 79 (the offset bar)."""
        screen = program.grab()
        pixels = screen.image.load()
        x = screen.left + COLS * screen.cx
        return sum(1 for y in range(screen.top, screen.top + screen.height)
                   if sum(pixels[x, y]) > 600)

    def test_page_keys_and_wheel_look_back_and_a_key_returns(self):
        program = self.start_on_line()
        # 60 lines: the grid shows lines 36..59 above a blank bottom row, and
        # lines 0..35 scrolled away.
        self.line.write(numbered(0, 60))
        program.wait_cells(shows_lines(36))
        self.assertEqual(self.bar_pixels(program), 0, "no bar on the live screen")

        program.key("shift+Prior")
        program.wait_cells(shows_lines(12), timeout=5)
        self.assertGreater(self.bar_pixels(program), 0, "the offset bar is shown")
        program.key("shift+Prior")  # as far as the history goes
        program.wait_cells(shows_lines(0))

        # The grid keeps receiving underneath; the view stays where it is.
        # Once the program has taken the line, a page down goes from there
        # (lines 24 on); a view that had moved with the grid would be one
        # line further on.
        self.line.write(numbered(60, 1))
        harness.poll(lambda: self.line.unread() == 0, 5, 0.01, "the program to take the line")
        program.wait_cells(shows_lines(0))
        program.key("shift+Next")
        program.wait_cells(shows_lines(24))
        program.key("shift+Next")
        program.wait_cells(shows_lines(37))

        # One notch of the wheel is three rows.
        self.move_to_middle(program)
        self.display.xdotool("click", "4")
        program.wait_cells(shows_lines(34))

        # A key that sends bytes answers on the live screen.
        program.key("x")
        self.assertEqual(self.line.read_until(b"x"), b"x")
        program.wait_cells(shows_lines(37))
        self.assertEqual(self.bar_pixels(program), 0)

    def test_keys_that_send_nothing_leave_the_view_alone(self):
        program = self.start_on_line()
        self.line.write(numbered(0, 40))
        program.wait_cells(shows_lines(16))
        program.key("shift+Prior")
        program.wait_cells(shows_lines(0))
        # Alt+letter with no shortcut, and Shift alone, send nothing.
        program.key("shift", "alt+q")
        self.assertEqual(self.line.read_for(0.3), b"")
        program.wait_cells(shows_lines(0))

    def move_to_middle(self, program):
        s = program.screen
        self.display.xdotool("mousemove", "--window", str(program.window),
                             str(s.left + s.width // 2), str(s.top + s.height // 2))


if __name__ == "__main__":
    harness.main()
