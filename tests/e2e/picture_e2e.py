#!/usr/bin/env python3
"""What the window shows after lines arrive with pauses between them must be
exactly what a full repaint of the same screen shows, pixel for pixel: the
rows that scroll in keep every pixel line (underscores, full blocks and box
lines that join rows), whatever the timing. Random streams cut into random
writes with random pauses; the full repaint is the one a person gets by
looking back a page and returning (Shift+PgUp, Shift+PgDn). In the default
size and in a larger one, whose cells take a larger font."""

import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

COLS, ROWS = harness.COLS, harness.ROWS
ESC = b"\x1b"
# Code page 437: the box lines and blocks that must join from row to row.
SEAMS = b"\xb3\xba\xdb\xdb \xc4\xc4\xcd\xcd " + b"_" * 12


def random_stream(rng, lines):
    """`lines` lines a board's console might print: seams, underscores and
    text, some with cursor moves and erases, each ended by CR LF."""
    out = bytearray()
    for n in range(lines):
        kind = rng.random()
        if kind < 0.4:
            out += SEAMS + b" %d" % n
        elif kind < 0.8:
            out += bytes(rng.choice(b"_gjpqy|Aa \xdb\xb3\xba\xc4\xcd\xdc\xdf")
                         for _ in range(rng.randrange(1, COLS)))
        elif kind < 0.9:
            out += ESC + b"[%d;%dH" % (rng.randrange(1, ROWS + 1), rng.randrange(1, COLS + 1))
            out += b"max_idle_ns " + ESC + b"[K"
        else:
            out += ESC + b"[%dA" % rng.randrange(0, 4) + b"____" + ESC + b"[B"
        out += b"\r\n"
    return bytes(out)


class PictureTest(harness.E2ETestCase):

    def settled(self, program, skip):
        """The client's pixels once two captures in a row agree, without the
        cell `skip` (the caret flashes there)."""
        last = {"pixels": None}

        def still():
            screen = program.grab()
            x0, y0, x1, y1 = screen.cell_box(*skip)
            image = screen.image.crop((screen.left, screen.top, screen.left + screen.width,
                                       screen.top + screen.height))
            image.paste((0, 0, 0), (x0 - screen.left, y0 - screen.top,
                                    x1 - screen.left, y1 - screen.top))
            pixels = image.tobytes()
            done = pixels == last["pixels"]
            last["pixels"] = pixels
            return (image, pixels) if done else None
        return harness.poll(still, 10, 0.05, "the picture to hold still")

    def check_streams(self, program, seeds):
        for seed in seeds:
            rng = random.Random(seed)
            stream = random_stream(rng, rng.randrange(30, 60))
            # The cursor ends in the bottom right cell, left out of the
            # comparison for the caret.
            stream = ESC + b"[2J" + stream + ESC + b"[25;80H"
            at = 0
            while at < len(stream):
                cut = rng.randrange(1, rng.choice((1, 8, 40, 81, 200)) + 1)
                self.line.write(stream[at:at + cut])
                at += cut
                time.sleep(rng.choice((0, 0, 0.005, 0.02, 0.05, 0.1)) * rng.random())
            incremental, pixels = self.settled(program, (COLS - 1, ROWS - 1))

            # A page back and home again: the whole screen is drawn anew.
            program.key("shift+Prior")
            harness.poll(lambda: self.settled(program, (COLS - 1, ROWS - 1))[1] != pixels,
                         10, 0.05, "the view a page back")
            program.key("shift+Next")
            full, _ = self.settled(program, (COLS - 1, ROWS - 1))
            if full.tobytes() != pixels:
                differ = [(x, y) for y in range(full.height) for x in range(full.width)
                          if full.getpixel((x, y)) != incremental.getpixel((x, y))]
                x, y = differ[0]
                screen = program.screen
                self.display.screenshot("picture-%d" % seed)
                self.fail("seed %d, cells %d x %d: %d pixels differ after a full repaint, "
                          "the first at (%d, %d) of the client: row %d, pixel line %d of it"
                          % (seed, screen.cx, screen.cy, len(differ), x, y,
                             (y - 1) // screen.cy, (y - 1) % screen.cy))

    def test_default_size(self):
        program = self.start_on_line()
        program.locate_screen()
        self.check_streams(program, range(1, 7))

    def test_without_shared_memory(self):
        # Pictures then reach the server through Qt's own repaints.
        env = dict(self.display.env(), QT_XCB_NO_MITSHM="1")
        program = harness.Morvex(self.display, ["-p" + self.line.port_name], env=env)
        self.programs.append(program)
        program.find_window()
        program.locate_screen()
        self.check_streams(program, range(51, 55))

    def test_larger_cells(self):
        program = self.start_on_line()
        screen = program.locate_screen()
        frame = self.display.geometry(program.window)
        self.display.xdotool("windowsize", str(program.window),
                             str(frame[2] - screen.width + COLS * 12 + 2),
                             str(frame[3] - screen.height + ROWS * 24 + 2), check=False)

        def cells():
            found = harness.Screen.locate(program.capture())
            return found is not None and (found.cx, found.cy) == (12, 24)
        harness.poll(cells, 10, 0.1, "cells of 12 x 24")
        program.locate_screen()
        self.check_streams(program, range(101, 107))


if __name__ == "__main__":
    harness.main()
