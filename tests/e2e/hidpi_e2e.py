#!/usr/bin/env python3
"""On a scaled desktop (QT_SCALE_FACTOR, or Xft.dpi as a 200 % desktop sets
it) the grid is drawn at the screen's own pixels and fills the client, the
mouse and the caret land in the cells shown, and a dialog that closes over
the terminal leaves nothing behind; through shared memory and without it."""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import COLS, ROWS  # noqa: E402

BLOCK = b"\xdb"
ESC = b"\x1b"

SCALES = ("1", "1.5", "2")


def at(row, col):
    return ESC + b"[%d;%dH" % (row, col)


def checkerboard():
    """Blocks where column + row is even. The bottom right cell stays
    unwritten (it is blank), so nothing scrolls."""
    data = b""
    for row in range(ROWS):
        cells = [BLOCK if (col + row) % 2 == 0 else b" " for col in range(COLS)]
        if row == ROWS - 1:
            cells = cells[:-1]
        data += at(row, 0) + b"".join(cells)
    return data


EXPECTED = ["".join("#" if (col + row) % 2 == 0 else "." for col in range(COLS))
            for row in range(ROWS)]


class HiDpiTest(harness.E2ETestCase):

    # A doubled desktop's screen: the window opens at the size it asks for.
    SCREEN_SIZE = "1920x1200"

    def start_scaled(self, env, scale):
        """The program with `env`, its window found and its cells located.
        Logical pixels cannot size a window to every device pixel: beyond
        the cells' picture it may have black ones, fewer than the scale."""
        program = harness.Morvex(self.display, ["-p" + self.line.port_name],
                                 env=dict(self.display.env(), **env))
        self.programs.append(program)
        program.find_window()
        slack = math.ceil(float(scale)) - 1
        found = {}

        def attempt():
            client = harness.Screen.locate(program.capture())
            if client is None:
                return None
            width, height = COLS * client.cx + 2, ROWS * client.cy + 2
            if not (0 <= client.width - width <= slack and 0 <= client.height - height <= slack):
                return None
            found["client"] = client
            return harness.Screen(client.image, client.left, client.top, width, height)
        program.screen = harness.poll(attempt, 10, 0.1, "the client area on whole cells")
        # The client, black margin and all, reaches the window's edges: it is
        # the frame's width, and its bottom the frame's bottom.
        client = found["client"]
        _, _, width, height = self.display.geometry(program.window)
        self.assertEqual((client.left, client.left + client.width, client.top + client.height),
                         (0, width, height),
                         "client %dx%d at %d,%d in a window of %dx%d"
                         % (client.width, client.height, client.left, client.top, width, height))
        return program

    def next_line(self):
        """Ends the programs so far and gives the next case a line of its own."""
        for program in self.programs:
            program.kill()
        self.line.close()
        self.line = harness.Line()

    def wait_pattern(self, program, what):
        last = {}

        def check():
            last["grid"] = program.grab().grid()
            return last["grid"] == EXPECTED
        try:
            harness.poll(check, 5, 0.05, what)
        except TimeoutError:
            wrong = [(c, r) for r in range(ROWS) for c in range(COLS)
                     if last["grid"][r][c] != EXPECTED[r][c]]
            raise AssertionError("%s: %d cells differ, first %s"
                                 % (what, len(wrong), wrong[:8]))

    def select(self, program, row, first, last):
        """Drags the mouse from the middle of one cell to another's."""
        s = program.screen

        def point(col):
            return (str(s.left + col * s.cx + s.cx // 2),
                    str(s.top + 1 + row * s.cy + s.cy // 2))
        self.display.xdotool("mousemove", "--window", str(program.window), *point(first),
                             "mousedown", "1")
        self.display.xdotool("mousemove", "--window", str(program.window), *point(last))
        self.display.xdotool("mouseup", "1")

    def run_case(self, env, scale):
        program = self.start_scaled(env, scale)
        # The mouse picks the cells under it.
        self.select(program, 12, 10, 30)
        program.wait_cells({(10, 12): "block", (30, 12): "block", (20, 12): "block",
                            (9, 12): "blank", (31, 12): "blank", (20, 11): "blank",
                            (20, 13): "blank"})
        self.line.write(checkerboard())
        self.wait_pattern(program, "the checkerboard")
        # A dialog over the terminal, closed again.
        program.key("alt+b")
        dialog = harness.find_window_titled(self.display, "Select Bitrate")
        self.display.key(dialog, "Escape")
        harness.wait_window_gone(self.display, dialog)
        self.wait_pattern(program, "the checkerboard after the dialog")
        # The caret is a bar of two device pixels on the bottom of the
        # cursor's cell (it flashes: seen once is enough).
        self.line.write(at(12, 41))

        def caret_seen():
            s = program.grab()
            pixels = s.image.load()

            def bar_lit(col):
                x0, _, x1, y1 = s.cell_box(col, 12)
                return all(min(pixels[x, y]) > 200
                           for x in range(x0 + 1, x1 - 1) for y in (y1 - 2, y1 - 1))
            return bar_lit(41) and not bar_lit(43)
        harness.poll(caret_seen, 5, 0.05, "the caret in its cell")
        return program

    def test_grid_fills_the_client_at_every_scale(self):
        cells = {}
        for shm in (True, False):
            for scale in SCALES:
                env = {"QT_SCALE_FACTOR": scale}
                if not shm:
                    env["QT_XCB_NO_MITSHM"] = "1"
                with self.subTest(scale=scale, shared_memory=shm):
                    try:
                        program = self.run_case(env, scale)
                        cells[scale, shm] = (program.screen.cx, program.screen.cy)
                    finally:
                        self.next_line()
        # Cells are chosen in the screen's pixels: as many more of them as
        # the scale says.
        for (scale, shm), (cx, cy) in cells.items():
            if ("1", shm) in cells:
                cx1, cy1 = cells["1", shm]
                self.assertLessEqual(abs(cx - cx1 * float(scale)), 1.5, cells)
                self.assertLessEqual(abs(cy - cy1 * float(scale)), 1.5, cells)

    def test_xft_dpi_of_a_doubled_desktop(self):
        # What a 200 % desktop sets, read by Qt at its start.
        self.display.run("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                         "RESOURCE_MANAGER", "Xft.dpi:\t192\n")
        self.addCleanup(self.display.run, "xprop", "-root", "-remove", "RESOURCE_MANAGER",
                        check=False)
        for shm in (True, False):
            with self.subTest(shared_memory=shm):
                try:
                    self.run_case({} if shm else {"QT_XCB_NO_MITSHM": "1"}, "2")
                finally:
                    self.next_line()


if __name__ == "__main__":
    harness.main()
