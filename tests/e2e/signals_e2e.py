#!/usr/bin/env python3
"""Ending by signal and the log on disk, end to end.

SIGTERM, SIGINT and SIGHUP end Morvex as Alt+X does: the log keeps every
byte, an adopted line gets exactly its settings back, a port opened by name
is released. A crash signal still gives an adopted line back. The log is on
disk while the program runs, and a FIFO nobody reads does not freeze the
window when chosen as the log.
"""

import fcntl
import os
import resource
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import COLS, ROWS  # noqa: E402

ESC = b"\x1b"
BLOCK = b"\xdb"
TIOCGEXCL = 0x80045440  # _IOR('T', 0x40, int): is the tty in exclusive mode
TIOCEXCL = getattr(termios, "TIOCEXCL", 0x540C)


def at(row, col):
    return ESC + b"[%d;%dH" % (row, col)


# Cleared, then one block in the middle: once it shows, every byte before it
# has been read and handed to the log.
END_MARK = ESC + b"[2J" + at(12, 40) + BLOCK


def shows_end_mark(screen):
    expected = ["." * COLS] * ROWS
    expected[12] = "." * 40 + "#" + "." * (COLS - 41)
    return screen.grid() == expected


def session_bytes(size):
    """Text, line ends, escapes and bytes of the upper half: what a line
    brings. No full block: the end mark is the only one."""
    pattern = (b"login: \r\nPassword\t\x08\x08" + at(3, 7) + b"CONNECT 9600" + ESC + b"[K"
               + bytes(range(0x80, 0xDB)) + b"\r\n")
    return (pattern * (size // len(pattern) + 1))[:size]


def termios2(fd):
    """The line's whole termios2 record, any bit rate included."""
    import array
    buf = array.array("B", bytes(44))
    fcntl.ioctl(fd, harness.TCGETS2, buf, True)
    return bytes(buf)


def stty(path):
    return subprocess.run(["stty", "-a", "-F", path], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT).stdout.decode(errors="replace").strip()


def make_cooked(fd):
    """Settings far from raw: canonical, echo, signals, output processing,
    CR to NL, 19200 bit/s."""
    attrs = termios.tcgetattr(fd)
    attrs[3] |= termios.ECHO | termios.ICANON | termios.ISIG
    attrs[1] |= termios.OPOST | termios.ONLCR
    attrs[0] |= termios.ICRNL | termios.IXON
    attrs[2] &= ~termios.CLOCAL
    attrs[4] = attrs[5] = termios.B19200
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


def exclusive_flag(fd):
    import array
    buf = array.array("i", [0])
    fcntl.ioctl(fd, TIOCGEXCL, buf, True)
    return buf[0]


def open_exclusively(path):
    """Opens the port the way a program that wants it alone does; raises
    when another holds it."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        fcntl.ioctl(fd, TIOCEXCL)
    except OSError:
        os.close(fd)
        raise
    return fd


def read(path):
    with open(path, "rb") as f:
        return f.read()


class SignalEndTest(harness.E2ETestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="morvex-e2e-signals-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        super().setUp()

    def start_form(self, form, cooked=True):
        """The program on the test's line: adopted as descriptor (the line
        made cooked first, unless `cooked` is false) or opened by name.
        Returns it with the line's settings from before the start."""
        if form == "adopted" and cooked:
            make_cooked(self.line.slave)
        before = termios2(self.line.slave), stty(self.line.path)
        if form == "adopted":
            program = self.start(args=[str(self.line.slave)], pass_fds=[self.line.slave])
        else:
            program = self.start()
        program.find_window()
        program.locate_screen()
        return program, before

    def check_line_given_back(self, form, before):
        if form == "adopted":
            self.assertEqual(termios2(self.line.slave), before,
                             "the adopted line has its settings back:\n%s" %
                             stty(self.line.path))
        else:
            self.assertEqual(exclusive_flag(self.line.slave), 0, "the port is no longer exclusive")
            fd = open_exclusively(self.line.path)  # raises if still held
            os.close(fd)

    def test_signals_end_like_alt_x(self):
        for form in ("adopted", "named"):
            for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                name = signal.Signals(number).name
                with self.subTest(form=form, signal=name):
                    path = os.path.join(self.tmp, "%s-%s.log" % (form, name))
                    program, (before, stty_before) = self.start_form(form)
                    harness.open_log_by_mouse(program, path)
                    data = session_bytes(1002) + END_MARK
                    self.line.write(data)
                    program.wait_grid(shows_end_mark, 20, "the end mark")
                    os.kill(program.pid, number)
                    self.assertEqual(program.wait_exit(10), 0, "an orderly end")
                    logged = read(path)
                    sys.stderr.write("%s, %s: %d of %d bytes in the log\n"
                                     % (form, name, len(logged), len(data)))
                    self.assertEqual(logged, data)
                    self.check_line_given_back(form, before)
                    if form == "adopted":
                        after = stty(self.line.path)
                        sys.stderr.write("stty -a before:\n%s\nafter %s:\n%s\n"
                                         % (stty_before, name, after))
                        self.assertEqual(after, stty_before)
                    self.line.drain()

    def test_signal_in_the_middle_of_a_stream(self):
        path = os.path.join(self.tmp, "stream.log")
        program, (before, _) = self.start_form("adopted")
        harness.open_log_by_mouse(program, path)
        sent = bytearray()
        stop = threading.Event()
        line = (b"0123456789" * 7 + b"\r\n")

        def stream():
            # Non-blocking writes into the master until told to stop; what
            # the pty took is what was sent.
            while not stop.is_set():
                try:
                    n = os.write(self.line.master, line * 50)
                    sent.extend((line * 50)[:n])
                except BlockingIOError:
                    time.sleep(0.001)
                except OSError:
                    return

        writer = threading.Thread(target=stream)
        writer.start()
        try:
            harness.poll(lambda: os.path.getsize(path) > 100000, 20, 0.02,
                         "the log to grow while the stream runs")
            os.kill(program.pid, signal.SIGTERM)
            self.assertEqual(program.wait_exit(10), 0)
        finally:
            stop.set()
            writer.join()
        logged = read(path)
        self.assertGreater(len(logged), 100000)
        self.assertEqual(logged, bytes(sent[:len(logged)]), "the log is what came, in order")
        self.check_line_given_back("adopted", before)

    def test_every_byte_read_from_the_line_is_in_the_log(self):
        # A stream at full speed, or pieces at a pace (where the read under
        # way at the end brings the last piece), ended every way: what the
        # program took from the line is in the log, and what it did not take
        # is still in the line (for an adopted one, the next reader's).
        # Nothing goes in between.
        ends = [
            ("Alt+X", lambda program: program.key("alt+x")),
            ("SIGTERM", lambda program: os.kill(program.pid, signal.SIGTERM)),
            ("SIGINT", lambda program: os.kill(program.pid, signal.SIGINT)),
            ("SIGHUP", lambda program: os.kill(program.pid, signal.SIGHUP)),
        ]
        paces = [  # name, bytes a write at the most, pause after one, log size to wait for
            ("full speed", 3456, 0, 200000),
            ("115 bytes per 10 ms", 115, 0.01, 3000),
        ]
        for form in ("adopted", "named"):
            for pace in paces:
                for name, end in ends:
                    with self.subTest(form=form, pace=pace[0], end=name):
                        self.check_end_of_stream(form, pace, name, end)

    def check_end_of_stream(self, form, pace, name, end):
        self.line.close()
        self.line = harness.Line()
        label = "%s-%s-%s" % (form, pace[0], name)
        path = os.path.join(self.tmp, "stream-%s.log" % label.replace(" ", "-"))
        # Raw, so that what is left in the line reads back as it came.
        program, _ = self.start_form(form, cooked=False)
        harness.open_log_by_mouse(program, path)
        sent = self.stream_until_ended(program, path, pace, end)
        logged = read(path)
        self.assertTrue(logged == bytes(sent[:len(logged)]), "the log is what came, in order")
        left = self.unread(len(sent) - len(logged))
        sys.stderr.write("%s, %s, %s: %d bytes logged, %d left in the line, %d lost\n"
                         % (form, pace[0], name, len(logged), len(left),
                            len(sent) - len(logged) - len(left)))
        # Compared whole, told in counts: the bytes are megabytes.
        self.assertTrue(logged + left == bytes(sent),
                        "%d bytes taken from the line are missing from the log"
                        % (len(sent) - len(logged) - len(left)))

    def stream_until_ended(self, program, path, pace, end):
        """Writes numbered lines into the line at `pace` (as fast as it takes
        them, or pieces with pauses) until the program, ended by `end` once
        its log has grown, is gone. Returns what the line took."""
        _, piece, pause, grown = pace
        sent = bytearray()
        stop = threading.Event()

        def stream():
            n = 0
            pending = b""
            while not stop.is_set():
                if len(pending) < piece:
                    pending += b"".join(
                        b"%08d the quick brown fox jumps over the lazy dog\r\n" % i
                        for i in range(n, n + 64))
                    n += 64
                try:
                    taken = os.write(self.line.master, pending[:piece])
                    sent.extend(pending[:taken])
                    pending = pending[taken:]
                except BlockingIOError:
                    select.select([], [self.line.master], [], 0.01)
                    continue
                if pause:
                    time.sleep(pause)  # the pace of the stream, not a wait for the program

        writer = threading.Thread(target=stream)
        writer.start()
        try:
            harness.poll(lambda: os.path.getsize(path) > grown, 20, 0.02,
                         "the log to grow while the stream runs")
            end(program)
            self.assertEqual(program.wait_exit(10), 0, "an orderly end")
        finally:
            stop.set()
            writer.join()
        return sent

    def unread(self, at_most):
        """What is still waiting in the line for a reader, up to `at_most`
        bytes: read from the test's own end of it until that much came or
        nothing more comes (the pty hands its bytes on a moment later)."""
        os.set_blocking(self.line.slave, False)
        left = bytearray()
        deadline = time.monotonic() + 5
        while len(left) < at_most and time.monotonic() < deadline:
            ready, _, _ = select.select([self.line.slave], [], [], 0.1)
            if ready:
                try:
                    left += os.read(self.line.slave, 65536)
                except BlockingIOError:
                    pass
            elif not left and at_most == 0:
                break
        return bytes(left)

    def test_a_signal_ends_also_while_a_dialog_is_open(self):
        # The dialog's own loop takes the close, and the program ends in order.
        cases = [
            ("Select Bitrate", lambda program: program.key("alt+b"), True),
            ("Logfile name", lambda program: harness.choose_menu(program, "File",
                                                                 "Open Logfile..."), False),
        ]
        for title, open_dialog, with_log in cases:
            with self.subTest(dialog=title):
                path = os.path.join(self.tmp, "dialog.log")
                program, (before, _) = self.start_form("adopted")
                data = session_bytes(500)
                if with_log:
                    harness.open_log_by_mouse(program, path)
                open_dialog(program)
                harness.find_window_titled(self.display, title)
                if with_log:
                    # The dialog hides the screen; the file shows what came.
                    self.line.write(data)
                    harness.poll(lambda: read(path) == data, 10, 0.02, "the bytes in the log")
                os.kill(program.pid, signal.SIGTERM)
                self.assertEqual(program.wait_exit(10), 0)
                if with_log:
                    self.assertEqual(read(path), data)
                self.check_line_given_back("adopted", before)
                self.line.drain()

    def test_crash_signals_give_the_adopted_line_back(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (0, hard))  # no core files in the tree
        self.addCleanup(resource.setrlimit, resource.RLIMIT_CORE, (soft, hard))
        for number in (signal.SIGABRT, signal.SIGSEGV, signal.SIGBUS):
            name = signal.Signals(number).name
            with self.subTest(signal=name):
                program, (before, _) = self.start_form("adopted")
                # Raw while it runs.
                harness.poll(lambda: not termios.tcgetattr(self.line.slave)[3] & termios.ECHO,
                             5, 0.02, "the line made raw")
                os.kill(program.pid, number)
                # The signal takes its course: the process dies of it.
                self.assertEqual(program.wait_exit(10), -number)
                self.assertEqual(termios2(self.line.slave), before,
                                 "settings back after %s:\n%s" % (name, stty(self.line.path)))


class LogOnDiskTest(harness.E2ETestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="morvex-e2e-logdisk-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        super().setUp()

    def test_received_bytes_reach_the_file_while_the_log_is_open(self):
        path = os.path.join(self.tmp, "watch.log")
        program = self.start_on_line()
        harness.open_log_by_mouse(program, path)
        # A few bytes, then a quiet line: another reader sees them without
        # the log being closed.
        self.line.write(b"hello")
        harness.poll(lambda: read(path) == b"hello", 5, 0.01, "the bytes in the file")
        # A trickle: what the reader sees is always what was sent so far, and
        # it catches up with every byte while the program still runs.
        sent = bytearray(b"hello")
        for i in range(60):
            chunk = b"%04d trickling\r\n" % i
            self.line.write(chunk)
            sent += chunk
            seen = read(path)
            self.assertEqual(seen, bytes(sent[:len(seen)]))
            time.sleep(0.02)  # the pace of the trickle, not a wait for the program
        harness.poll(lambda: read(path) == bytes(sent), 5, 0.01, "every trickled byte")
        self.assertTrue(program.running())
        program.key("alt+x")
        self.assertEqual(program.wait_exit(10), 0)
        self.assertEqual(read(path), bytes(sent))

    def test_a_fifo_nobody_reads_is_refused_and_the_window_goes_on(self):
        fifo = os.path.join(self.tmp, "pipe.log")
        os.mkfifo(fifo)
        program = self.start_on_line()
        harness.open_log_by_mouse(program, fifo, wait=False)
        # The window still works: bytes from the line are shown, and the log
        # did not open (the title stays, Open Logfile is offered again).
        self.line.write(ESC + b"[2J" + at(5, 5) + BLOCK)
        program.wait_cells({(5, 5): "block", (6, 5): "blank"}, timeout=10)
        self.assertFalse(harness.holds_open(program.pid, fifo))
        self.assertEqual(self.display.window_name(program.window), "Morvex")
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
        # With a reader the same FIFO opens and carries the bytes.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        harness.open_log_by_mouse(program, fifo)
        self.line.write(b"through the pipe")
        got = bytearray()

        def take():
            try:
                got.extend(os.read(reader, 4096))
            except BlockingIOError:
                pass
            return bytes(got) == b"through the pipe"
        harness.poll(take, 5, 0.01, "the bytes through the FIFO")
        program.key("alt+x")
        self.assertEqual(program.wait_exit(10), 0)


if __name__ == "__main__":
    harness.main()
