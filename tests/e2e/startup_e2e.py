#!/usr/bin/env python3
"""Start-up failures: each shows its box titled "morvex.exe" and ends with
exit code 1 once the box is dismissed."""

import fcntl
import os
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

TIOCEXCL = getattr(termios, "TIOCEXCL", 0x540C)


class StartupTest(harness.E2ETestCase):

    def expect_box_then_exit_1(self, program):
        box = harness.find_box(self.display, timeout=15)
        # The box waits for the user: the program is still there, and it has
        # no main window.
        time.sleep(0.2)
        self.assertTrue(program.running(), "the program must wait for the box")
        self.assertEqual(self.display.windows(name=r"^Morvex", pid=program.pid), [])
        harness.dismiss_box(self.display, box)
        self.assertEqual(program.wait_exit(10), 1)

    def test_usage_box(self):
        cases = [[], ["-p"], ["x-PCOM1"], ["-p" + self.line.port_name, "7"]]
        for args in cases:
            with self.subTest(args=args):
                self.expect_box_then_exit_1(self.start(args=args))

    def test_missing_device(self):
        self.expect_box_then_exit_1(self.start(args=["-pnosuchport7"]))

    def test_busy_port(self):
        # Another program holds the port exclusively.
        holder = os.open(self.line.path, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, holder)
        fcntl.ioctl(holder, TIOCEXCL)
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.expect_box_then_exit_1(self.start())

    def test_adopted_handle_that_is_no_serial_port(self):
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        self.addCleanup(os.close, write_end)
        self.expect_box_then_exit_1(self.start(args=[str(read_end)], pass_fds=[read_end]))

    def test_second_instance_finds_the_port_busy(self):
        first = self.start()
        first.find_window()
        second = self.start()
        self.expect_box_then_exit_1(second)
        self.assertTrue(first.running())


if __name__ == "__main__":
    harness.main()
