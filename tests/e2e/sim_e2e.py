#!/usr/bin/env python3
"""The device simulator, alone on its pty and with Morvex on the other end."""

import os
import select
import subprocess
import sys
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def read_until(fd, expected, timeout=5):
    data = b""
    deadline = time.monotonic() + timeout
    while expected not in data:
        if time.monotonic() >= deadline:
            raise AssertionError("expected %r, got %r" % (expected, data))
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            data += os.read(fd, 4096)
    return data


class SimulatorAloneTest(unittest.TestCase):

    def setUp(self):
        if not os.access(harness.SIM, os.X_OK):
            self.skipTest("no simulator at %s" % harness.SIM)
        self.sim = subprocess.Popen([harness.SIM, "--pty"], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
        self.addCleanup(self._stop)
        self.path = self.sim.stdout.readline().decode().strip()

    def _stop(self):
        self.sim.terminate()
        self.sim.wait(5)
        self.sim.stdout.close()
        self.sim.stderr.close()

    def attach(self):
        fd = os.open(self.path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)  # a user makes the line raw; then the banner comes
        return fd

    def reattach(self):
        """The simulator notices a hang-up only while nobody holds the line,
        puts the line back to its cooked settings and says so; a user who
        came back before that would keep the old session. So wait for its
        word, then make the line raw."""
        read_until(self.sim.stderr.fileno(), b"the line is free again", 20)
        return self.attach()

    def test_banner_echo_and_modem_replies(self):
        self.assertTrue(self.path.startswith("/dev/pts/"), self.path)
        fd = self.attach()
        try:
            banner = read_until(fd, b"> ")
            self.assertIn(b"Morvex device simulator", banner)
            self.assertIn(b"\xc9\xcd", banner)  # a drawn box
            cases = [
                (b"AT\r", b"AT\r\nOK\r\n> "),
                (b"atz\r", b"atz\r\nOK\r\n> "),
                (b"ATI\r", b"ATI\r\nMorvex device simulator 1.0 (virtual line, 8N1)\r\nOK\r\n> "),
                (b"ATX9\r", b"ATX9\r\nERROR\r\n> "),
                (b"AX\x08T\r", b"AX\x08 \x08T\r\nOK\r\n> "),
            ]
            for typed, reply in cases:
                with self.subTest(typed=typed):
                    os.write(fd, typed)
                    self.assertEqual(read_until(fd, b"> "), reply)
            os.write(fd, b"demo\r")
            panel = read_until(fd, b"\x1b[u> ")
            self.assertIn(b"\x1b[s", panel)
            self.assertIn(b"\x1b[5;54H", panel)
            self.assertIn(b"\xdb" * 10, panel)
            self.assertIn(b"\x1b[K", panel)
        finally:
            os.close(fd)
        # The next user gets a fresh banner.
        fd = self.reattach()
        try:
            self.assertIn(b"Morvex device simulator", read_until(fd, b"> "))
        finally:
            os.close(fd)


class SimulatorWithMorvexTest(harness.E2ETestCase):

    def test_run_plays_the_device_for_morvex(self):
        if not os.access(harness.SIM, os.X_OK):
            self.skipTest("no simulator at %s" % harness.SIM)
        for options in ([], ["--adopt"]):
            with self.subTest(options=options):
                program = harness.Morvex(self.display, options + ["--run", harness.program()],
                                         binary=harness.SIM, own_window=False)
                self.programs.append(program)
                program.find_window()
                program.locate_screen()
                # The banner's box: its top edge runs along row 0.
                program.wait_grid(
                    lambda s: all(s.cell(c, 0) == "text" for c in range(0, 42, 5)), 10,
                    "the banner")
                program.type("demo")
                program.key("Return")
                bar = {(c, 5): "block" for c in range(61, 71)}
                bar[(60, 5)] = "blank"
                program.wait_cells(bar, 10)
                program.key("alt+x")
                self.assertEqual(program.wait_exit(10), 0)
                program.kill()


if __name__ == "__main__":
    harness.main()
