#!/usr/bin/env python3
"""Where the window opens: a placement saved with Save Preferences comes back
exactly, maximizing and restoring give back the size and place from before,
and whatever a profile holds the window opens on the screen with a client
that shows text. Run on the bare server and under openbox (decorations,
placement and maximizing the window manager's)."""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import COLS, ROWS  # noqa: E402

BLOCK = b"\xdb"
ESC = b"\x1b"


def at(row, col):
    return ESC + b"[%d;%dH" % (row, col)


class PlacementTest(harness.E2ETestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="morvex-e2e-place-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        super().setUp()
        # A program of its own: its profile lies beside it.
        self.binary = harness.copy_program(os.path.join(self.tmp, "bin"))

    # ---- helpers

    def profile(self):
        """The saved profile's entries, {} when there is none."""
        folder = os.path.dirname(self.binary)
        for name in os.listdir(folder):
            if name.lower() == "morvex.ini":
                with open(os.path.join(folder, name), "rb") as ini:
                    lines = ini.read().decode("latin-1").splitlines()
                return dict(line.split("=", 1) for line in lines if "=" in line)
        return {}

    def write_profile(self, text):
        with open(os.path.join(os.path.dirname(self.binary), "MORVEX.INI"), "w") as ini:
            ini.write("[Morvex]\n" + text)

    def launch(self):
        program = harness.Morvex(self.display, ["-p" + self.line.port_name], binary=self.binary)
        self.programs.append(program)
        program.find_window()
        return program

    def settled(self, program, timeout=10):
        """The frame's geometry once it has held still for a while (the
        window snaps itself to whole cells, the window manager places)."""
        seen = {"last": None, "same": 0}

        def still():
            now = self.display.geometry(program.window)
            seen["same"] = seen["same"] + 1 if now == seen["last"] else 0
            seen["last"] = now
            return seen["same"] >= 2
        harness.poll(still, timeout, 0.15, "the frame to hold still")
        return seen["last"]

    def extents(self, program):
        return self.display.frame_extents(program.window)

    def below_menu(self, program):
        """Where the menu bar ends, for choosing from it, in a window whose
        client the screen's black surrounds (a maximized one)."""
        image = program.capture()
        pixels = image.load()
        width, height = image.size
        top = next(y for y in range(height)
                   if sum(1 for x in range(0, width, 4) if sum(pixels[x, y]) < 120) > 0.9 * width / 4)
        program.screen = harness.Screen(image, 0, top, width, height - top)

    def save_preferences(self, program):
        harness.choose_menu(program, "Options", "Save Preferences...")
        window = harness.find_window_titled(self.display, "Save preferences")
        self.display.key(window, "Return")
        harness.wait_window_gone(self.display, window)

    def close(self, program):
        self.display.send_delete_window(program.window)
        self.assertEqual(program.wait_exit(10), 0)

    def title_bar(self, program):
        x, y, width, _ = self.display.geometry(program.window)
        top = self.extents(program)[2]
        return x + width // 2, y - max(2, top // 2)

    def double_click_title(self, program):
        x, y = self.title_bar(program)
        self.display.xdotool("mousemove", "--sync", str(x), str(y), "click", "--repeat", "2",
                             "--delay", "60", "1")

    def drag_title(self, program, dx, dy):
        x, y = self.title_bar(program)
        steps = ["mousemove", "--sync", str(x), str(y), "mousedown", "1"]
        for i in range(1, 9):
            steps += ["mousemove", "--sync", str(x + dx * i // 8), str(y + dy * i // 8)]
        self.display.xdotool(*(steps + ["mouseup", "1"]))

    def screen_size(self):
        out = self.display.xdotool("getdisplaygeometry").stdout.split()
        return int(out[0]), int(out[1])

    def assert_usable(self, program, what):
        """The whole window on the screen, and a client of whole cells at
        least 4 x 8 pixels that shows what the line sends: a block at the
        top left cell and one in the last row, read back in pixels."""
        left, right, top, bottom = self.extents(program)
        x, y, width, height = self.settled(program)
        cx_screen, cy_screen = self.screen_size()
        # Snapping may put the 2 pixels outside the cells past an edge.
        self.assertGreaterEqual(x - left, -2, what)
        self.assertGreaterEqual(y - top, -2, what)
        self.assertLessEqual(x + width + right, cx_screen + 2, what)
        self.assertLessEqual(y + height + bottom, cy_screen + 2, what)
        self.line.write(ESC + b"[2J" + BLOCK + at(ROWS - 1, COLS - 2) + BLOCK)

        def cells():
            image = self.display.capture("root").crop(
                (max(0, x), max(0, y), min(cx_screen, x + width), min(cy_screen, y + height)))
            pixels = image.load()
            w, h = image.size
            white = [[min(pixels[i, j]) >= 250 for i in range(w)] for j in range(h)]
            first = next((j for j in range(h) if any(white[j])), None)
            if first is None:
                return None
            x0 = white[first].index(True)
            cx = next((i for i in range(x0, w) if not white[first][i]), w) - x0
            cy = next((j for j in range(first, h) if not white[j][x0]), h) - first
            bx, by = x0 + (COLS - 2) * cx, first + (ROWS - 1) * cy
            if cx < 4 or cy < 8 or bx + cx > w or by + cy > h:
                return None
            lit = sum(white[j][i] for j in range(by, by + cy) for i in range(bx, bx + cx))
            return (cx, cy) if lit >= 0.9 * cx * cy else None
        harness.poll(cells, 5, 0.1, "blocks in the first and the last row, in cells of at "
                     "least 4 x 8 pixels (%s)" % what.strip().replace("\n", " "))

    # ---- cases

    def test_save_and_restart_put_the_frame_where_it_was(self):
        program = self.launch()
        before = self.settled(program)
        # Where a person puts it: dragged by its title bar, or (without a
        # window manager to drag with) moved as one would.
        def frame_moved():
            return (lambda g: g if g[:2] != before[:2] else None)(self.settled(program))
        placed = None
        # A loaded window manager may miss a quick drag's press; a person
        # whose window stayed put drags it again.
        for _ in range(3):
            if self.display.window_manager:
                self.drag_title(program, 93, 57)
            else:
                self.display.xdotool("windowmove", str(program.window), str(before[0] + 93),
                                     str(before[1] + 57))
            try:
                placed = harness.poll(frame_moved, 5, 0.1, "the moved frame")
                break
            except TimeoutError:
                continue
        self.assertIsNotNone(placed, "the frame did not move after three drags")
        moved = []
        for cycle in range(3):
            program.locate_screen()
            self.save_preferences(program)
            self.close(program)
            program = self.launch()
            now = self.settled(program)
            moved.append((now[0] - placed[0], now[1] - placed[1], now[2] - placed[2],
                          now[3] - placed[3]))
        sys.stderr.write("%s: frame moved by %s (x, y, width, height) over three save and "
                         "restart cycles\n" % ("openbox" if self.display.window_manager
                                               else "bare server", moved))
        self.assertEqual(moved, [(0, 0, 0, 0)] * 3)

    def test_maximize_then_restore_gives_back_size_and_place(self):
        if not self.display.window_manager:
            self.skipTest("maximizing is the window manager's")
        program = self.launch()
        before = self.settled(program)
        self.double_click_title(program)
        maximized = harness.poll(lambda: (lambda g: g if g[2] > before[2] else None)(
            self.settled(program)), 5, 0.1, "the maximized frame")
        cx_screen, _ = self.screen_size()
        self.assertGreaterEqual(maximized[2], cx_screen - 2)
        # The terminal fills the maximized window with larger cells.
        self.line.write(at(0, 0) + BLOCK * 3 + at(ROWS - 1, COLS - 2) + BLOCK)
        harness.poll(lambda: self._blocks_at_the_corners(program, before), 5, 0.1,
                     "blocks in the first and the last row of the maximized window")
        self.double_click_title(program)
        restored = harness.poll(lambda: (lambda g: g if g[2] < maximized[2] else None)(
            self.settled(program)), 5, 0.1, "the restored frame")
        sys.stderr.write("openbox: %s -> maximized %s -> restored %s\n"
                         % (before, maximized, restored))
        self.assertEqual(restored, before)
        program.screen = None
        program.locate_screen()
        program.key("q")
        self.assertEqual(self.line.read_until(b"q"), b"q")

    def _blocks_at_the_corners(self, program, normal):
        """Whether the maximized client shows the first row's blocks at its
        top left and one in the last row near its right edge, in cells
        larger than the normal window's."""
        image = self.display.capture(program.window)
        pixels = image.load()
        width, height = image.size
        lit = [[pixels[x, y][0] > 200 and pixels[x, y][1] > 200 and pixels[x, y][2] > 200
                for x in range(width)] for y in range(height)]
        rows = [y for y in range(height) if any(lit[y])]
        if not rows:
            return False
        first = [x for x in range(width) if lit[rows[0] + 2][x]] if rows[0] + 2 < height else []
        last = [x for x in range(width) if lit[rows[-1] - 3][x]]
        # Three blocks side by side from the left edge; the last row's block
        # one cell from the right edge.
        return (bool(first) and first[0] <= 1 and len(first) >= 3 * (normal[2] // COLS)
                and bool(last) and last[-1] >= width * (COLS - 2) // COLS)

    def saved_origin_is(self, program, geometry, what):
        """The profile's Origin is the lower left corner of the frame at
        `geometry`, decoration included, counted up from the screen's
        bottom; its Size the frame's outer size."""
        left, right, top, bottom = self.extents(program)
        x, y, width, height = geometry
        _, cy_screen = self.screen_size()
        saved = self.profile()
        self.assertEqual((saved.get("Origin"), saved.get("Size")),
                         ("%d %d" % (x - left, cy_screen - (y + height + bottom)),
                          "%d %d" % (width + left + right, height + top + bottom)), what)

    def restart_puts_it_back(self, program, geometry, what):
        self.close(program)
        program = self.launch()
        self.assertEqual(self.settled(program), geometry, what)
        return program

    def test_maximize_restore_and_save_keep_the_normal_placement(self):
        if not self.display.window_manager:
            self.skipTest("maximizing is the window manager's")
        program = self.launch()
        normal = self.settled(program)
        for cycle in range(2):
            self.double_click_title(program)
            maximized = harness.poll(lambda: (lambda g: g if g[2] > normal[2] else None)(
                self.settled(program)), 5, 0.1, "the maximized frame")
            self.double_click_title(program)
            harness.poll(lambda: (lambda g: g if g[2] < maximized[2] else None)(
                self.settled(program)), 5, 0.1, "the restored frame")
            self.assertEqual(self.settled(program), normal)
            program.screen = None
            program.locate_screen()
            self.save_preferences(program)
            self.assertEqual(self.profile().get("Maximized"), "0")
            self.saved_origin_is(program, normal, "saved after restoring, cycle %d" % cycle)
        self.restart_puts_it_back(program, normal, "the next start")

    def test_a_taller_or_shorter_frame_saves_its_new_origin(self):
        # The top edge stays where it is while the bottom one moves: the
        # program's own snapping to whole cells, and a person dragging the
        # bottom edge (or, without a window manager, resizing as one would).
        # Either way the lower left corner moves, and the next start must
        # find the window where it was left. 75 and 50 pixels are whole
        # pixels per row of the 25: the cells grow or shrink and no snap
        # follows that could tell the program the new origin.
        for case, profile, grow in (("snapped", "Origin=100 200\nSize=700 517\n", 0),
                                    ("taller", "", 75), ("shorter", "", -50)):
            with self.subTest(case=case):
                self.write_profile(profile + "Maximized=0\n")
                program = self.launch()
                try:
                    self._resize_save_and_restart(program, case, grow)
                finally:
                    self.programs[-1].kill()

    def _resize_save_and_restart(self, program, case, grow):
        before = self.settled(program)
        # A loaded window manager may miss a drag's press; a person whose
        # window kept its size drags again.
        for _ in range(3 if grow else 0):
            self.drag_bottom_edge(program, grow)
            try:
                harness.poll(lambda: self.settled(program)[3] != before[3], 5, 0.1,
                             "the resized frame")
                break
            except TimeoutError:
                continue
        resized = self.settled(program)
        self.assertEqual(resized[:2], before[:2], "the top left corner stays")
        if grow:
            self.assertNotEqual(resized[3], before[3], "the frame did not resize after three drags")
        program.locate_screen()
        self.save_preferences(program)
        self.saved_origin_is(program, resized, case)
        self.restart_puts_it_back(program, resized, case)

    def drag_bottom_edge(self, program, dy):
        x, y, width, height = self.display.geometry(program.window)
        if not self.display.window_manager:
            self.display.xdotool("windowsize", str(program.window), str(width), str(height + dy))
            return
        # Pressed on the middle of the decoration's bottom edge, and pulled
        # in steps past the window manager's drag threshold.
        grip_x, grip_y = x + width // 2, y + height + max(1, self.extents(program)[3] // 2)
        steps = ["mousemove", str(grip_x), str(grip_y), "mousedown", "1"]
        for part in (dy // 4, dy // 2, dy):
            steps += ["mousemove", "--sync", str(grip_x), str(grip_y + part)]
        self.display.xdotool(*(steps + ["mouseup", "1"]))

    def test_saved_while_maximized_opens_maximized_over_the_normal_placement(self):
        if not self.display.window_manager:
            self.skipTest("maximizing is the window manager's")
        program = self.launch()
        normal = self.settled(program)
        program.locate_screen()
        self.save_preferences(program)
        saved = self.profile()
        self.assertEqual(saved.get("Maximized"), "0")

        self.double_click_title(program)
        harness.poll(lambda: self.settled(program)[2] > normal[2], 5, 0.1, "the maximized frame")
        self.below_menu(program)
        self.save_preferences(program)
        maximized = self.profile()
        self.assertEqual(maximized.get("Maximized"), "1")
        self.assertEqual((maximized["Origin"], maximized["Size"]), (saved["Origin"], saved["Size"]),
                         "the normal placement is what a maximized window saves")
        self.close(program)

        program = self.launch()
        opened = self.settled(program)
        cx_screen, _ = self.screen_size()
        self.assertGreaterEqual(opened[2], cx_screen - 2, "opens maximized")
        self.double_click_title(program)
        restored = harness.poll(lambda: (lambda g: g if g[2] < opened[2] else None)(
            self.settled(program)), 5, 0.1, "the restored frame")
        self.assertEqual(restored, normal)

    def test_a_maximized_profile_opens_maximized_and_keeps_its_placement(self):
        # The placement a normal window takes from the profile (snapped to
        # whole cells), as it saves it.
        placement = "Origin=100 200\nSize=700 500\n"
        self.write_profile(placement + "Maximized=0\n")
        program = self.launch()
        self.settled(program)
        program.locate_screen()
        self.save_preferences(program)
        normal = self.profile()
        self.close(program)

        self.write_profile(placement + "Maximized=1\n")
        for run in range(2):
            program = self.launch()
            opened = self.settled(program)
            cx_screen, _ = self.screen_size()
            self.assertGreaterEqual(opened[2], cx_screen - 2, "opens maximized")
            # Saved while maximized: the normal placement, every time.
            self.below_menu(program)
            self.save_preferences(program)
            saved = self.profile()
            self.assertEqual((saved["Origin"], saved["Size"], saved["Maximized"]),
                             (normal["Origin"], normal["Size"], "1"), "run %d" % run)
            self.close(program)

    def test_absurd_profile_values_open_a_usable_window_on_the_screen(self):
        cases = [
            "Origin=2147483647 2147483647\nSize=500 400\n",
            "Origin=-2147483648 -2147483648\nSize=2147483647 2147483647\n",
            "Origin=100 100\nSize=1 1\n",
            "Origin=0 0\nSize=1 1\n",
            "Origin=-5000 -70\nSize=-10 -10\n",
            "Origin=1279 1023\nSize=3 2\n",
        ]
        for text in cases:
            with self.subTest(profile=text):
                self.write_profile(text + "Maximized=0\n")
                program = self.launch()
                try:
                    self.assert_usable(program, text)
                finally:
                    program.kill()


if __name__ == "__main__":
    harness.main()
