#!/usr/bin/env python3
"""Bytes written at the master show up in the window as cells."""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import COLS, ROWS  # noqa: E402

BLOCK = b"\xdb"
ESC = b"\x1b"


def at(row, col):
    """Cursor addressing is 0-based: row r, column c."""
    return ESC + b"[%d;%dH" % (row, col)


def all_blank(screen):
    return all(line == "." * COLS for line in screen.grid())


class TerminalTest(harness.E2ETestCase):

    def test_bytes_land_in_their_cells(self):
        program = self.start_on_line()
        # Text at the home position, an addressed cell, a full row that wraps
        # so the next byte lands at column 0 of the row below, a tab, and the
        # cursor moves.
        self.line.write(BLOCK * 3)
        self.line.write(at(5, 10) + BLOCK)
        self.line.write(at(8, 0) + BLOCK * COLS + BLOCK)
        self.line.write(at(12, 0) + b"\t" + BLOCK)
        self.line.write(at(14, 40) + ESC + b"[3C" + BLOCK + ESC + b"[2D" + ESC + b"[2A" + BLOCK)
        expected = {(0, 0): "block", (1, 0): "block", (2, 0): "block", (3, 0): "blank",
                    (10, 5): "block", (9, 5): "blank", (11, 5): "blank",
                    (0, 9): "block", (1, 9): "blank",
                    (0, 12): "blank", (8, 12): "block",
                    (43, 14): "block", (42, 12): "block", (44, 12): "blank"}
        expected.update({(c, 8): "block" for c in range(COLS)})
        screen = program.wait_cells(expected)
        # Nothing else was drawn.
        marked = {pos for pos, kind in expected.items() if kind == "block"}
        stray = [(c, r) for r in range(ROWS) for c in range(COLS)
                 if (c, r) not in marked and screen.cell(c, r) != "blank"]
        self.assertEqual(stray, [])

    def test_bytes_that_come_before_the_window_are_shown(self):
        # The receive thread starts before the window exists: a block that
        # is waiting on the line at start must still reach the screen, and
        # so must everything after it.
        self.line.write(at(2, 4) + BLOCK * 2 + b"\r\n" + BLOCK)
        program = self.start()
        program.find_window()
        program.wait_cells({(4, 2): "block", (5, 2): "block", (0, 3): "block",
                            (6, 2): "blank"}, timeout=10)
        self.line.write(at(20, 70) + BLOCK)
        program.wait_cells({(70, 20): "block"})

    def test_line_feed_on_the_bottom_row_scrolls(self):
        program = self.start_on_line()
        self.line.write(at(0, 3) + BLOCK + at(23, 5) + BLOCK + at(24, 0) + BLOCK)
        program.wait_cells({(3, 0): "block", (5, 23): "block", (0, 24): "block"})
        self.line.write(b"\n")
        program.wait_cells({(5, 22): "block", (0, 23): "block", (5, 23): "blank",
                            (0, 24): "blank", (3, 0): "blank"})
        # The cursor stayed on the bottom row, in the column after the block.
        self.line.write(BLOCK)
        program.wait_cells({(1, 24): "block", (0, 24): "blank"})

    def test_no_stale_line_above_the_rows_after_a_scroll(self):
        # Text rows are drawn one pixel below the client's top edge; the
        # band above them belongs to no row. A scroll must not leave the
        # last pixel line of the row that went away in it, nor may it stay
        # there after a clear.
        program = self.start_on_line()
        self.line.write(at(0, 0) + BLOCK * COLS)
        program.wait_cells({(c, 0): "block" for c in range(COLS)})

        def band_lit(screen):
            pixels = screen.image.load()
            return [x - screen.left for x in range(screen.left, screen.left + screen.width)
                    if sum(pixels[x, screen.top]) > 3 * 100]

        self.line.write(at(24, 0) + b"\n")
        screen = program.wait_cells({(c, 0): "blank" for c in range(COLS)})
        self.assertEqual(band_lit(screen), [], "lit pixels above row 0 after the scroll")
        self.line.write(ESC + b"[2J" + at(12, 40) + BLOCK)
        screen = program.wait_cells({(40, 12): "block"})
        self.assertEqual(band_lit(screen), [], "lit pixels above row 0 after the clear")

    def test_erase_sequences(self):
        for clear in (ESC + b"[2J", ESC + b"[J", b"\x0c"):
            with self.subTest(clear=clear):
                program = self.start_on_line()
                self.line.write(at(3, 0) + BLOCK * 20 + at(20, 70) + BLOCK * 5)
                program.wait_cells({(0, 3): "block", (19, 3): "block", (74, 20): "block"})
                self.line.write(clear + BLOCK)
                # Cleared, with the cursor at home.
                screen = program.wait_grid(
                    lambda s: s.cell(0, 0) == "block" and s.cell(0, 3) == "blank" and s, 5,
                    "the cleared screen")
                grid = screen.grid()
                self.assertEqual(grid[0], "#" + "." * (COLS - 1))
                self.assertTrue(all(line == "." * COLS for line in grid[1:]), grid)
                program.kill()

    def test_erase_to_end_of_line_and_saved_position(self):
        program = self.start_on_line()
        self.line.write(at(6, 0) + BLOCK * COLS)        # row 6 full; cursor to row 7
        self.line.write(at(2, 30) + ESC + b"[s")        # save (30, 2)
        self.line.write(at(6, 40) + ESC + b"[K")        # erase row 6 from column 40
        self.line.write(ESC + b"[u" + BLOCK)            # back to (30, 2)
        expected = {(c, 6): ("block" if c < 40 else "blank") for c in range(COLS)}
        expected.update({(30, 2): "block", (31, 2): "blank", (40, 7): "blank"})
        program.wait_cells(expected)

    def test_alt_e_clears_the_screen(self):
        program = self.start_on_line()
        self.line.write(at(10, 10) + BLOCK * 10 + at(24, 78) + BLOCK)
        program.wait_cells({(10, 10): "block", (19, 10): "block"})
        program.key("alt+e")
        program.wait_grid(all_blank, 5, "a blank screen after Alt+E")
        # The cursor went home with the clear. The CR starts a new run on the
        # receiving side: the clear on the window's side does not reset it.
        self.line.write(b"\r" + BLOCK)
        program.wait_cells({(0, 0): "block", (10, 10): "blank"})

    def test_resizing_while_the_line_streams(self):
        # Every resize replaces the picture the window is shown from; bytes
        # keep coming meanwhile, and once they stop the screen must show
        # exactly what the line said last.
        program = self.start_on_line()
        rnd = random.Random(7)
        sizes = [(1100, 900), (700, 420), (950, 620), (640, 400), (1200, 1000), (820, 520)]
        for width, height in sizes * 2:
            chunk = bytearray()
            while len(chunk) < 200_000:
                chunk += at(rnd.randrange(ROWS), rnd.randrange(COLS))
                chunk += bytes(rnd.choice(b"#.:xX\xdb ") for _ in range(rnd.randrange(1, 90)))
                chunk += b"\r\n" if rnd.random() < 0.5 else ESC + b"[K"
            self.line.write(chunk)
            self.display.xdotool("windowsize", str(program.window), str(width), str(height),
                                 check=False)
        # Then lines that scroll the screen 16 times: line j has five blocks
        # from column 3j mod 70.
        self.line.write(ESC + b"[2J" + b"".join(
            b" " * (3 * j % 70) + BLOCK * 5 + b"\r\n" for j in range(40)))
        # The frame snaps itself to whole cells after each resize: wait until
        # it holds still before reading the cells.
        settled = {"last": None}

        def still():
            geometry = self.display.geometry(program.window)
            done = geometry == settled["last"]
            settled["last"] = geometry
            return done
        harness.poll(still, 10, 0.5, "the frame to settle")
        program.locate_screen()
        expected = {(3 * j % 70 + k, j - 16): "block" for j in range(16, 40) for k in range(5)}
        screen = program.wait_cells(expected, timeout=10)
        stray = [(c, r) for r in range(ROWS) for c in range(COLS)
                 if (c, r) not in expected and screen.cell(c, r) != "blank"]
        self.assertEqual(stray, [])


if __name__ == "__main__":
    harness.main()
