#!/usr/bin/env python3
"""Keys typed in the window reach the line; the ways to end the program."""

import os
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class KeysTest(harness.E2ETestCase):

    def test_keys_arrive_as_bytes(self):
        program = self.start_on_line()
        # Each key with the bytes it must put on the line; keys that carry no
        # byte (cursor keys, Shift alone) must put nothing there.
        cases = [
            ("a", b"a"), ("shift+b", b"B"), ("1", b"1"), ("space", b" "),
            ("Return", b"\r"), ("BackSpace", b"\x08"), ("Tab", b"\t"),
            ("ctrl+c", b"\x03"), ("ctrl+a", b"\x01"), ("Escape", b"\x1b"),
            ("Left", b""), ("Up", b""), ("Shift_L", b""), ("z", b"z"),
        ]
        for key, expected in cases:
            with self.subTest(key=key):
                program.key(key)
                if expected:
                    got = self.line.read_until(expected, timeout=5)
                    self.assertEqual(got, expected)
        self.assertEqual(self.line.read_for(0.3), b"", "no byte beyond the keys' own")

    def test_typed_text_goes_out_in_order(self):
        program = self.start_on_line()
        program.type("AT&F Hello, 42!")
        self.assertEqual(self.line.read_until(b"42!", timeout=10), b"AT&F Hello, 42!")

    def test_alt_x_ends_the_program(self):
        program = self.start_on_line()
        program.key("alt+x")
        self.assertEqual(program.wait_exit(10), 0)
        self.assertEqual(self.line.read_for(0.1), b"", "Alt+X sends nothing")

    def test_close_restores_an_adopted_line(self):
        # A line with settings far from raw: cooked, echo, 19200 bit/s.
        attrs = termios.tcgetattr(self.line.slave)
        attrs[3] |= termios.ECHO | termios.ICANON | termios.ISIG
        attrs[1] |= termios.OPOST | termios.ONLCR
        attrs[0] |= termios.ICRNL
        attrs[4] = attrs[5] = termios.B19200
        termios.tcsetattr(self.line.slave, termios.TCSANOW, attrs)
        before = termios.tcgetattr(self.line.slave)

        fd = self.line.slave
        program = self.start(args=[str(fd)], pass_fds=[fd])
        program.find_window()
        program.locate_screen()
        # While Morvex has it, the line is raw: a typed CR goes out as CR.
        program.key("Return")
        self.assertEqual(self.line.read_until(b"\r"), b"\r")
        running = termios.tcgetattr(self.line.master)
        self.assertFalse(running[3] & termios.ECHO, "echo is off while Morvex runs")

        self.display.send_delete_window(program.window)
        self.assertEqual(program.wait_exit(10), 0)
        self.assertEqual(termios.tcgetattr(self.line.slave), before)

    def test_close_on_a_named_port(self):
        program = self.start_on_line()
        self.display.send_delete_window(program.window)
        self.assertEqual(program.wait_exit(10), 0)


if __name__ == "__main__":
    harness.main()
