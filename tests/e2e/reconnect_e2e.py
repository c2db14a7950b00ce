#!/usr/bin/env python3
"""A port opened by name that goes away is told in the title and opened
again, with its settings, when a device of that name is back; bytes typed
meanwhile are dropped. A descriptor handed over by number is not reopened."""

import errno
import fcntl
import os
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BLOCK = b"\xdb"
ESC = b"\x1b"


def at(row, col):
    return ESC + b"[%d;%dH" % (row, col)


class ReconnectTest(harness.E2ETestCase):

    def setUp(self):
        super().setUp()
        # A name below /dev, as -p takes it (at most 9 characters): the
        # test's stand-in for /dev/ttyUSB0.
        self.name = "mvt%d" % (os.getpid() % 100000)
        self.path = "/dev/" + self.name
        if not os.access("/dev", os.W_OK):
            self.skipTest("/dev is not writable here")
        self.addCleanup(self.unlink)

    def unlink(self):
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass

    def plug(self, line):
        self.unlink()
        os.symlink(line.path, self.path)

    def wait_title(self, program, title, timeout=10):
        harness.poll(lambda: self.display.window_name(program.window) == title, timeout,
                     what="the title %r" % title)

    def test_unplugged_line_comes_back_with_its_settings(self):
        # The first line runs at 19200 with two stop bits; a new pty starts
        # at the default rate with one.
        attrs = termios.tcgetattr(self.line.slave)
        attrs[4] = attrs[5] = termios.B19200
        attrs[2] |= termios.CSTOPB
        termios.tcsetattr(self.line.slave, termios.TCSANOW, attrs)
        self.plug(self.line)
        program = self.start(args=["-p" + self.name])
        program.find_window()
        program.locate_screen()
        program.key("a")
        self.assertEqual(self.line.read_until(b"a"), b"a")

        # Pulled: the far end goes and the name with it.
        self.line.close()
        self.unlink()
        self.wait_title(program, "Morvex (line lost)")
        program.key("q")  # typed while the line is gone: dropped

        fresh = harness.Line()
        self.addCleanup(fresh.close)
        self.assertNotEqual(termios.tcgetattr(fresh.slave)[4], termios.B19200)
        self.plug(fresh)
        self.wait_title(program, "Morvex")
        attrs = termios.tcgetattr(fresh.slave)
        self.assertEqual(attrs[4], termios.B19200)
        self.assertTrue(attrs[2] & termios.CSTOPB)
        # Opened for itself alone, as at the start.
        fd = os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            with self.assertRaises(OSError) as raised:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            self.assertIn(raised.exception.errno, (errno.EWOULDBLOCK, errno.EAGAIN))
        finally:
            os.close(fd)

        # Bytes flow both ways again, and nothing typed meanwhile came along.
        program.key("z")
        self.assertEqual(fresh.read_until(b"z"), b"z")
        fresh.write(at(9, 30) + BLOCK)
        program.wait_cells({(30, 9): "block"})

    def test_it_is_lost_again_and_back_again(self):
        self.plug(self.line)
        program = self.start(args=["-p" + self.name])
        program.find_window()
        program.locate_screen()
        line = self.line
        for round_ in range(3):
            with self.subTest(round=round_):
                line.close()
                self.unlink()
                self.wait_title(program, "Morvex (line lost)")
                line = harness.Line()
                self.addCleanup(line.close)
                self.plug(line)
                self.wait_title(program, "Morvex")
                line.write(at(round_, 0) + BLOCK)
                program.wait_cells({(0, round_): "block"})

    def test_a_handed_over_descriptor_is_not_reopened(self):
        fd = self.line.slave
        program = self.start(args=[str(fd)], pass_fds=[fd])
        program.find_window()
        os.close(self.line.master)
        self.line.master = None
        # Nothing to reopen it by: the title stays (for a second, four times
        # the reopening period), the program runs on.
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            self.assertEqual(self.display.window_name(program.window), "Morvex")
        self.assertTrue(program.running())


if __name__ == "__main__":
    harness.main()
