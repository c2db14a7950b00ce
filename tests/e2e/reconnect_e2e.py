#!/usr/bin/env python3
"""A port opened by name that goes away is told in the title and opened
again, with its settings, when a device of that name is back; bytes typed
meanwhile are dropped. A descriptor handed over by number is not reopened."""

import errno
import fcntl
import os
import shutil
import stat
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from faults_e2e import cpu_seconds  # noqa: E402

CPU_WINDOW = 3.0      # seconds over which the waiting program is measured
CPU_LIMIT = 0.05      # share of one core it may use while it waits for the line
NO_LINE_WINDOW = 1.25  # seconds a name points at something else: five reopen periods

BLOCK = b"\xdb"
ESC = b"\x1b"
SHOWN = ESC + b"[2J" + ESC + b"[5;5H" + BLOCK  # one block, if it were read


def at(row, col):
    return ESC + b"[%d;%dH" % (row, col)


def blank(screen):
    return all(set(row) == {"."} for row in screen.grid())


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

    def start_then_pull(self):
        """The program on the test's line by name, a key seen to go out; then
        the line pulled: the far end goes and the name with it."""
        self.plug(self.line)
        program = self.start(args=["-p" + self.name])
        program.find_window()
        program.locate_screen()
        program.key("a")
        self.assertEqual(self.line.read_until(b"a"), b"a")
        self.line.close()
        self.unlink()
        self.wait_title(program, "Morvex (line lost)")
        return program

    def test_unplugged_line_comes_back_with_its_settings(self):
        # The first line runs at 19200 with two stop bits; a new pty starts
        # at the default rate with one.
        attrs = termios.tcgetattr(self.line.slave)
        attrs[4] = attrs[5] = termios.B19200
        attrs[2] |= termios.CSTOPB
        termios.tcsetattr(self.line.slave, termios.TCSANOW, attrs)
        program = self.start_then_pull()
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

    def test_waiting_for_the_line_costs_next_to_nothing(self):
        self.plug(self.line)
        program = self.start(args=["-p" + self.name])
        program.find_window()
        program.locate_screen()
        self.line.close()
        self.unlink()
        self.wait_title(program, "Morvex (line lost)")
        start_cpu, start = cpu_seconds(program.pid), time.monotonic()
        while time.monotonic() < start + CPU_WINDOW:  # a measurement window
            self.assertTrue(program.running())
            time.sleep(0.25)
        share = (cpu_seconds(program.pid) - start_cpu) / (time.monotonic() - start)
        sys.stderr.write("CPU while the line is lost: %.2f %% of one core\n" % (share * 100))
        self.assertLess(share, CPU_LIMIT, "the program spins while it waits for the line")
        self.line = harness.Line()
        self.plug(self.line)
        self.wait_title(program, "Morvex")
        self.line.write(at(2, 2) + BLOCK)
        program.wait_cells({(2, 2): "block"})

    def no_lines(self):
        """What the name may point at while the adapter is out: each of them
        opens, none of them is a serial line. The file and the FIFO hold
        bytes that would show if they were read."""
        tmp = tempfile.mkdtemp(prefix="morvex-e2e-noline-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        regular = os.path.join(tmp, "file")
        with open(regular, "wb") as f:
            f.write(SHOWN)
        fifo = os.path.join(tmp, "fifo")
        os.mkfifo(fifo)
        # Held open both ways: the FIFO opens at once, its bytes wait in it,
        # and what anyone writes into it can be read here.
        fifo_fd = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        self.addCleanup(os.close, fifo_fd)
        os.write(fifo_fd, SHOWN)
        return regular, fifo, fifo_fd

    def test_the_start_refuses_a_name_that_is_no_serial_line(self):
        regular, fifo, _ = self.no_lines()
        for target in (regular, fifo, "/dev/null", "/dev/zero", "/dev/urandom"):
            with self.subTest(target=target):
                self.unlink()
                os.symlink(target, self.path)
                program = self.start(args=["-p" + self.name])
                harness.dismiss_box(self.display, harness.find_box(self.display, timeout=15))
                self.assertEqual(program.wait_exit(10), 1)

    def test_a_name_that_is_no_serial_line_is_not_taken_for_one(self):
        regular, fifo, fifo_fd = self.no_lines()
        program = self.start_then_pull()

        for target in (regular, fifo, "/dev/null", "/dev/zero", "/dev/urandom"):
            with self.subTest(target=target):
                self.unlink()
                os.symlink(target, self.path)
                start_cpu, start = cpu_seconds(program.pid), time.monotonic()
                program.key("q")  # typed while the name points there: dropped
                while time.monotonic() < start + NO_LINE_WINDOW:  # a measurement window
                    self.assertEqual(self.display.window_name(program.window),
                                     "Morvex (line lost)", "%s taken for the line" % target)
                    time.sleep(0.05)
                share = (cpu_seconds(program.pid) - start_cpu) / (time.monotonic() - start)
                self.assertLess(share, CPU_LIMIT, "%s is read as the line" % target)
                self.assertTrue(blank(program.grab()), "bytes of %s shown" % target)
        self.unlink()
        self.assertTrue(program.running())
        with open(regular, "rb") as f:
            self.assertEqual(f.read(), SHOWN, "keys written into the file")
        self.assertEqual(os.read(fifo_fd, 4096), SHOWN, "keys written into the FIFO")
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

        # A real device under the name again: taken, and nothing typed
        # meanwhile reaches it.
        fresh = harness.Line()
        self.addCleanup(fresh.close)
        self.plug(fresh)
        self.wait_title(program, "Morvex")
        program.key("z")
        self.assertEqual(fresh.read_until(b"z"), b"z")
        fresh.write(at(9, 30) + BLOCK)
        program.wait_cells({(30, 9): "block"})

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
