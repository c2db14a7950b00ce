#!/usr/bin/env python3
"""Faults of real use: the far end goes away, the log's disk is full, the
profile beside the program is unreadable, cut short or garbage."""

import os
import random
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import COLS, ROWS  # noqa: E402

BLOCK = b"\xdb"
ESC = b"\x1b"
CPU_WINDOW = 5.0      # seconds over which the idle program is measured
CPU_LIMIT = 0.05      # share of one core it may use with the line gone


def at(row, col):
    return ESC + b"[%d;%dH" % (row, col)


def all_blank(screen):
    return all(line == "." * COLS for line in screen.grid())


def write_file(path, data):
    with open(path, "wb") as out:
        out.write(data)


def cpu_seconds(pid):
    """User plus system time of a process, from /proc."""
    with open("/proc/%d/stat" % pid, "rb") as stat:
        fields = stat.read().rsplit(b")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


class FarEndGoneTest(harness.E2ETestCase):

    def test_line_closed_under_the_program(self):
        program = self.start_on_line()
        self.line.write(at(4, 10) + BLOCK * 8)
        program.wait_cells({(10, 4): "block", (17, 4): "block"})

        # The adapter is unplugged: nobody holds the master any more.
        os.close(self.line.master)
        self.line.master = None
        os.close(self.line.slave)
        self.line.slave = None

        start_cpu, start = cpu_seconds(program.pid), time.monotonic()
        deadline = start + CPU_WINDOW
        while time.monotonic() < deadline:  # a measurement window, checked as it runs
            self.assertTrue(program.running(), "the program ended when the line went")
            time.sleep(0.25)
        share = (cpu_seconds(program.pid) - start_cpu) / (time.monotonic() - start)
        sys.stderr.write("CPU with the line gone: %.2f %% of one core\n" % (share * 100))
        self.assertLess(share, CPU_LIMIT, "the program spins on the dead line")

        # Still a working window: the title reads back, Alt+E clears.
        self.assertEqual(self.display.window_name(program.window), "Morvex")
        program.key("alt+e")
        program.wait_grid(all_blank, 5, "a blank screen after Alt+E")
        self.display.screenshot("faults-line-gone")
        program.key("alt+x")
        self.assertEqual(program.wait_exit(10), 0)


class LogDiskFullTest(harness.E2ETestCase):

    def test_log_on_a_full_disk(self):
        display = self.display
        # A log name needs an extension: the full device under such a name.
        home = tempfile.mkdtemp(prefix="morvex-full-")
        self.addCleanup(shutil.rmtree, home, True)
        full = os.path.join(home, "full.log")
        os.symlink("/dev/full", full)
        program = self.start_on_line()
        harness.choose_menu(program, "File", "Open Logfile...")
        dialog = harness.find_window_titled(display, "Logfile name")
        display.key(dialog, "ctrl+a")
        display.type(dialog, full)
        display.key(dialog, "Return")
        harness.wait_window_gone(display, dialog)

        # Enough to overflow any stream buffer, so writes reach the device.
        self.line.write((BLOCK * 79 + b"\r\n") * 1000)
        box = harness.find_window_titled(display, "Session log", timeout=15)
        harness.poll(lambda: (display.window_name(program.window) or "").endswith(
            " (log write failed)"), 5, 0.05, "the title telling the failure")
        self.assertTrue(display.window_name(program.window).startswith("Morvex"))
        display.screenshot("faults-log-disk-full")
        harness.dismiss_box(display, box)
        harness.wait_window_gone(display, box)

        # The terminal goes on, and the box is not shown again for every block.
        self.line.write(ESC + b"[2J" + at(7, 3) + BLOCK + (b"x" * 200 + b"\r\n") * 100)
        self.line.write(ESC + b"[2J" + at(7, 3) + BLOCK)
        program.wait_cells({(3, 7): "block", (4, 7): "blank", (2, 7): "blank"}, timeout=10)
        program.type("ok")
        self.assertEqual(self.line.read_until(b"ok"), b"ok")
        self.assertEqual(display.windows(name="^Session log$"), [], "told once")
        program.key("alt+x")
        self.assertEqual(program.wait_exit(10), 0)


class BadProfileTest(harness.E2ETestCase):
    """A profile that cannot be used leaves the built-in values: the window
    comes up where a start without a profile puts it, and works."""

    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="morvex-profile-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.binary = harness.copy_program(self.home)
        self.profile = os.path.join(self.home, "MORVEX.INI")

    def start_copy(self):
        program = harness.Morvex(self.display, ["-p" + self.line.port_name],
                                 binary=self.binary)
        self.programs.append(program)
        return program

    def placement_and_work(self):
        """Starts the copy, checks it works, ends it; returns its frame's
        geometry."""
        program = self.start_copy()
        program.find_window()
        program.locate_screen()
        geometry = self.display.geometry(program.window)
        self.line.drain()
        self.line.write(at(ROWS - 1, COLS - 2) + BLOCK * 2 + at(0, 0) + BLOCK)
        # The wrap after the last cell scrolled the bottom row up.
        program.wait_cells({(COLS - 2, ROWS - 2): "block", (COLS - 1, ROWS - 2): "block",
                            (COLS - 2, ROWS - 1): "blank", (0, 0): "block", (1, 0): "blank"})
        program.type("q")
        self.assertEqual(self.line.read_until(b"q"), b"q")
        program.key("alt+x")
        self.assertEqual(program.wait_exit(10), 0)
        return geometry

    def test_unusable_profiles_fall_back_to_the_defaults(self):
        default = self.placement_and_work()
        garbage = random.Random(7)
        cases = {
            "a directory": lambda path: os.mkdir(path),
            "a FIFO nobody writes": lambda path: os.mkfifo(path),
            "cut in the middle of a value": lambda path: write_file(
                path, b"[Morvex]\r\nOrigin=4"),
            "cut in the header": lambda path: write_file(path, b"[Mor"),
            "binary": lambda path: write_file(
                path, b"[Morvex]\nOrigin=\xff\x00\x01" + bytes(range(256)) * 3 + b"\nSize="
                + bytes(garbage.randrange(256) for _ in range(4096))),
        }
        for name, make in cases.items():
            with self.subTest(profile=name):
                make(self.profile)
                try:
                    self.assertEqual(self.placement_and_work(), default)
                finally:
                    if os.path.isdir(self.profile):
                        os.rmdir(self.profile)
                    elif os.path.lexists(self.profile):
                        os.unlink(self.profile)


if __name__ == "__main__":
    harness.main()
