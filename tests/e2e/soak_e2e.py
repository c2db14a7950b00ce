#!/usr/bin/env python3
"""Soak: hundreds of megabytes of mixed terminal traffic through the line at
full speed with a log open. The log must hold exactly the bytes sent and the
final screen must be the one the reference teletype computes from them.

MORVEX_SOAK_MB sets the size (default 200), MORVEX_SOAK_SEED the stream."""

import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import COLS, ROWS  # noqa: E402

REFTERM = os.environ.get("MORVEX_REFTERM",
                         os.path.join(harness.REPO, "build", "tests", "refterm"))
SOAK_MB = int(os.environ.get("MORVEX_SOAK_MB", "200"))
SEED = int(os.environ.get("MORVEX_SOAK_SEED", "20261222"))
BLOCK = b"\xdb"
PROBE = BLOCK       # one more byte after the stream: it shows where the cursor is
CHUNK = 1 << 20


def reference_screen(*paths):
    """The grid ('#', '.', '?') and cursor that the reference teletype gives
    for the concatenated files."""
    reader = subprocess.Popen([REFTERM, "screen"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE)
    for path in paths:
        with open(path, "rb") as source:
            shutil.copyfileobj(source, reader.stdin, CHUNK)
    reader.stdin.close()
    lines = reader.stdout.read().decode().splitlines()
    reader.stdout.close()
    if reader.wait() != 0 or len(lines) != ROWS + 1:
        raise RuntimeError("refterm screen failed: %r" % lines[-3:])
    _, x, y = lines[ROWS].split()
    return lines[:ROWS], (int(x), int(y))


def waiting_input(fd):
    """Bytes in a tty's input queue that nobody has read yet."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def first_difference(path, parts):
    """Offset of the first byte where the file differs from the
    concatenated parts, or None when they are equal."""
    offset = 0
    with open(path, "rb") as log:
        for part in parts:
            with open(part, "rb") as expected:
                while True:
                    want = expected.read(CHUNK)
                    if not want:
                        break
                    got = log.read(len(want))
                    if got != want:
                        return offset + next((i for i, (a, b) in enumerate(zip(got, want))
                                              if a != b), min(len(got), len(want)))
                    offset += len(want)
        if log.read(1):
            return offset
    return None


def grid_diff(seen, expected):
    rows = [r for r in range(ROWS) if seen[r] != expected[r]]
    return "\n".join("row %2d seen %s\n       want %s" % (r, seen[r], expected[r])
                     for r in rows[:5])


class SoakTest(harness.E2ETestCase):

    def setUp(self):
        if not os.access(REFTERM, os.X_OK):
            harness.cannot_run("no reference teletype at %s" % REFTERM)
        super().setUp()
        self.work = tempfile.mkdtemp(prefix="morvex-soak-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def screen_mismatch(self, program, expected, timeout):
        """None once the window shows `expected`; else what differs."""
        last = {}

        def same():
            last["grid"] = program.grab().grid()
            return last["grid"] == expected
        try:
            harness.poll(same, timeout, 0.2, "the reference screen")
            return None
        except TimeoutError:
            return "the screen differs from the reference:\n" + grid_diff(last["grid"], expected)

    def wait_screen(self, program, expected, timeout):
        mismatch = self.screen_mismatch(program, expected, timeout)
        if mismatch:
            self.fail(mismatch)

    def test_lines_scrolled_off_the_bottom_row_stay_on_the_screen(self):
        # A device printing lines: text, CR and LF in one read, on the bottom
        # row. Every line must still be on the screen after it scrolled up.
        lines = [BLOCK * n + b"\r\n" for n in range(1, 31)]
        expected = ["#" * (r + 7) + "." * (COLS - r - 7) for r in range(ROWS - 1)]
        expected.append("." * COLS)
        for how in ("a line per read", "all in one burst"):
            with self.subTest(how=how):
                program = self.start_on_line()
                try:
                    if how == "a line per read":
                        for data in lines:
                            self.line.write(data)
                            harness.poll(lambda: waiting_input(self.line.slave) == 0, 5, 0.005,
                                         "the program to read the line")
                    else:
                        self.line.write(b"".join(lines))
                    self.wait_screen(program, expected, 5)
                finally:
                    program.kill()  # the port is free for the next case

    def test_soak_through_the_line_with_a_log(self):
        total = SOAK_MB * 1000 * 1000
        stream = os.path.join(self.work, "stream")
        probe = os.path.join(self.work, "probe")
        log_path = os.path.join(self.work, "soak.log")
        with open(stream, "wb") as out:
            subprocess.run([REFTERM, "generate", str(SEED), str(total)], stdout=out, check=True)
        with open(probe, "wb") as out:
            out.write(PROBE)
        self.assertEqual(os.path.getsize(stream), total)
        expected, _ = reference_screen(stream)
        expected_after_probe, _ = reference_screen(stream, probe)

        program = self.start_on_line()
        harness.open_log_by_mouse(program, log_path)

        # Full speed: the writes block only while the program has not read.
        started = time.monotonic()
        with open(stream, "rb") as source:
            while True:
                chunk = source.read(CHUNK)
                if not chunk:
                    break
                self.line.write(chunk)
        harness.poll(lambda: waiting_input(self.line.slave) == 0, 60, 0.01,
                     "the program to read the whole stream")
        elapsed = time.monotonic() - started
        sys.stderr.write("soaked %d bytes in %.1f s (%.2f MB/s)\n" %
                         (total, elapsed, total / 1e6 / elapsed))
        # The screen is read before the log is closed, and judged after the
        # log, so that a wrong screen does not hide a wrong log.
        mismatch = self.screen_mismatch(program, expected, 60)
        self.display.screenshot("soak-final")
        if mismatch is None:
            # One byte more lands where the reference's cursor is.
            self.line.write(PROBE)
            mismatch = self.screen_mismatch(program, expected_after_probe, 10)
        else:
            self.line.write(PROBE)  # for the log all the same

        harness.poll(lambda: waiting_input(self.line.slave) == 0, 10, 0.01, "the probe read")
        self.display.send_delete_window(program.window)
        self.assertEqual(program.wait_exit(30), 0)
        self.assertEqual(os.path.getsize(log_path), total + len(PROBE))
        self.assertIsNone(first_difference(log_path, [stream, probe]),
                          "the log differs from the bytes sent")
        if mismatch:
            self.fail(mismatch)


if __name__ == "__main__":
    harness.main()
