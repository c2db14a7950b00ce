#!/usr/bin/env python3
"""Every way of ending the program runs the window's close handling: File >
Exit, Alt+X and the title bar's close button. The close handling closes the
session log; a log that cannot take its last bytes (a FIFO whose reader
never reads) makes that close fail after a bounded wait, and the failure is
told in a box, so the box shows that the close handling ran."""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BLOCK = b"\xdb"


def click_close_button(display, window):
    """The close button of the window manager's title bar (the rightmost
    button of openbox's title), or WM_DELETE_WINDOW on a bare server, which
    is what that button sends."""
    out = display.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS", check=False).stdout
    extents = [int(n) for n in out.decode().split("=")[-1].split(",")] if b"=" in out else []
    if len(extents) != 4 or extents[2] < 8:
        display.send_delete_window(window)
        return
    _, right, top, _ = extents
    x, y, width, _ = display.geometry(window)
    display.xdotool("mousemove", "--sync", str(x + width + right - top // 2),
                    str(y - top // 2), "click", "1")


class CloseTest(harness.E2ETestCase):

    def test_every_way_to_end_closes_the_log(self):
        folder = tempfile.mkdtemp(prefix="morvex-e2e-close-")
        self.addCleanup(shutil.rmtree, folder, True)
        stuck = os.path.join(folder, "stuck.log")
        os.mkfifo(stuck)
        # Held open and never read: once its pipe is full, nothing more goes.
        reader = os.open(stuck, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        ways = [
            ("File > Exit", lambda program: self.display.strike("Alt_L", "f", "x")),
            ("Alt+X", lambda program: program.key("alt+x")),
            ("close button", lambda program: click_close_button(self.display, program.window)),
        ]
        for name, end in ways:
            with self.subTest(name):
                self.line.close()
                self.line = harness.Line()
                program = self.start_on_line()
                harness.open_log_by_keyboard(program, stuck)
                # More than the pipe holds: the rest waits for the log's
                # close, which cannot write it.
                self.line.write((b"x" * 78 + b"\r\n") * 4000 + b"\x0c" + BLOCK)
                program.wait_cells({(0, 0): "block", (1, 0): "blank"}, timeout=20)
                self.assertEqual(harness.other_windows(program), [])
                self.display.wait_focus(program.window)
                end(program)
                box = harness.find_window_titled(self.display, "Session log")
                self.assertTrue(program.running(), "the box comes before the end")
                self.display.key(box, "Return")
                self.assertEqual(program.wait_exit(10), 0)


if __name__ == "__main__":
    harness.main()
