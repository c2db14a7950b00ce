#!/usr/bin/env python3
"""Shortcuts and menu commands act every time while the line floods: the
receive thread keeps the window's queue full, and what the window posts to
itself must still arrive."""

import os
import select
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

STRIKES = 30


class Flood:
    """Writes to the line as fast as the program takes it, until stopped;
    what the program sends back is read and dropped."""

    def __init__(self, line):
        self.line = line
        self.written = 0
        self._stop = threading.Event()
        text = b"".join(b"%05d the quick brown fox jumps over the lazy dog 0123456789\r\n" % i
                        for i in range(400))
        self._data = text
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        fd = self.line.master
        while not self._stop.is_set():
            _, writable, _ = select.select([], [fd], [], 0.05)
            if writable:
                try:
                    self.written += os.write(fd, self._data)
                except (BlockingIOError, InterruptedError):
                    pass
                except OSError:
                    return  # the program ended and the line hung up
            try:
                os.read(fd, 65536)
            except OSError:
                pass

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(10)


class FloodTest(harness.E2ETestCase):

    def title(self, program):
        return self.display.window_name(program.window)

    def test_shortcuts_and_commands_act_every_time_during_a_flood(self):
        program = self.start_on_line()
        with Flood(self.line) as flood:
            harness.poll(lambda: flood.written > 1 << 20, 30, 0.05, "a megabyte on the line")
            acted = 0
            for _ in range(STRIKES):
                before = self.title(program)
                program.key("alt+l")
                try:
                    harness.poll(lambda: self.title(program) != before, 10, 0.05,
                                 "the title to change from %r" % before)
                    acted += 1
                except TimeoutError:
                    pass  # lost: the next strike is counted on its own
            sys.stderr.write("Alt+L acted on %d of %d strikes during the flood (%.1f MB written)\n"
                             % (acted, STRIKES, flood.written / 1e6))
            self.assertEqual(acted, STRIKES, "Alt+L lost during the flood")

            # A dialog by its shortcut and one by the menu, each a few times.
            for keys, title in ((["alt+b"], "Select Bitrate"),
                                (["Alt_L", "h", "i"], "About Morvex")) * 3:
                program.key(*keys)
                window = harness.find_window_titled(self.display, title)
                self.display.key(window, "Escape")
                harness.wait_window_gone(self.display, window)

            written = flood.written
            program.key("alt+x")
            self.assertEqual(program.wait_exit(15), 0)
        self.assertGreater(flood.written, written, "the flood went on until the end")


if __name__ == "__main__":
    harness.main()
