#!/usr/bin/env python3
"""The byte monitor, line-end mapping and local echo, as a person uses them:
from the client's context menu, with bytes from the far end of a real pty
and keys typed into the real window."""

import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ROW = re.compile(r"^(\d\d:\d\d:\d\d\.\d{3}) ( {10}|[ +\d.]{10}) (RX|TX) ((?:[0-9A-F]{2} |   ){16}) (.*)$")


class MonitorTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        if shutil.which("xclip") is None:
            harness.cannot_run("xclip is missing (run tools/setup.sh)")
        # Choices are remembered per line, and pty names come again: each
        # test starts from no profile.
        profile = os.path.join(os.path.dirname(harness.program()), "MORVEX.INI")
        if os.path.exists(profile):
            os.remove(profile)

    def clipboard(self):
        return self.display.run("xclip", "-o", "-selection", "clipboard",
                                check=False).stdout.decode("latin-1")

    def choose(self, program, label):
        """Right click on the terminal, then a click on the item."""
        _, items = harness.open_context_menu(program, click_at=(40, 60))
        x, y = items[harness.CONTEXT_MENU.index(label)]
        self.display.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

    def by_keys(self, program, *keys):
        """Shift+F10 and the items' mnemonics."""
        harness.open_context_menu(program, "shift+F10")
        self.display.strike(*keys)

    def line_ends(self, program, mnemonic):
        """Line ends, its submenu awaited, then one of its five items."""
        menu, _ = harness.open_context_menu(program, "shift+F10")
        known = set(harness.program_windows(program)) | {menu}
        self.display.strike("e")
        harness.poll(lambda: set(harness.program_windows(program)) - known, 10, 0.05,
                     "the Line ends submenu")
        self.display.strike(mnemonic)

    def open_monitor(self, program):
        self.choose(program, "Monitor")
        monitor = harness.poll(lambda: (self.display.windows(name=r"^Morvex monitor - ")
                                        or [None])[0], 10, 0.05, "the monitor window")
        # Moved off the terminal's top rows, which the test reads too.
        _, top, _, _ = self.display.geometry(program.window)
        self.display.xdotool("windowmove", "--sync", str(monitor), "0", str(top + 300),
                             check=False)
        return monitor

    def copied_rows(self, monitor, keys=("ctrl+a", "ctrl+c")):
        """The rows the monitor copies, parsed (callers poll: the clipboard
        may still hold the copy before)."""
        self.display.key(monitor, *keys)
        text = harness.poll(self.clipboard, 5, 0.05, "the monitor's copy")
        rows = []
        for line in text.split("\n"):
            if not line:
                continue
            m = ROW.match(line)
            self.assertIsNotNone(m, "not a monitor row: %r" % line)
            rows.append((m.group(3), m.group(4).split(), m.group(5), m.group(2).strip()))
        return rows

    def test_a_binary_exchange_shows_in_hex_with_directions_and_times_and_is_found(self):
        program = self.start_on_line()
        monitor = self.open_monitor(program)
        self.assertRegex(self.display.window_name(monitor), r"^Morvex monitor - .+")
        self.line.write(b"\x01\x02AT\r\n\xff")
        # Received first; the grid shows them as before (the monitor only watches).
        harness.poll(lambda: len(self.copied_rows(monitor)) >= 1, 5, 0.2, "the received row")
        program.type("ok")
        self.line.read_until(b"ok")
        harness.poll(lambda: any(r[0] == "TX" for r in self.copied_rows(monitor)), 5, 0.2,
                     "the sent row")
        # Twenty bytes in one go: sixteen fill a row, four start the next.
        self.line.write(bytes(range(0x30, 0x44)))
        harness.poll(lambda: len(self.copied_rows(monitor)) >= 4, 5, 0.2, "the long rows")
        rows = self.copied_rows(monitor)
        self.assertEqual(rows[0][:3], ("RX", ["01", "02", "41", "54", "0D", "0A", "FF"], "..AT..."))
        self.assertEqual(rows[1][:3], ("TX", ["6F", "6B"], "ok"))
        self.assertEqual(rows[2][0], "RX")
        self.assertEqual(len(rows[2][1]), 16)
        self.assertEqual(rows[3][1], ["40", "41", "42", "43"])
        self.assertEqual(rows[0][3], "")  # the first row has no gap before it
        for _, _, _, gap in rows[1:]:
            self.assertRegex(gap, r"^\+\d+\.\d{3}$")

        # K names the control bytes; K again gives the dots back.
        self.display.key(monitor, "k")
        named = harness.poll(lambda: (lambda r: r if r and r[0][2] == "<SOH><STX>AT<CR><LF>."
                                      else None)(self.copied_rows(monitor)), 5, 0.2,
                             "the control bytes by name")
        self.assertEqual(named[1][2], "ok")
        self.display.key(monitor, "k")

        # A search across the row boundary chooses both rows; a copy gives them.
        self.display.key(monitor, "slash")
        self.display.type(monitor, "3e 3f 40 41")
        self.display.key(monitor, "Return")
        found = harness.poll(lambda: (lambda r: r if len(r) == 2 else None)(
            self.copied_rows(monitor, ("ctrl+c",))), 5, 0.2, "the found rows")
        self.assertEqual(found[0][1][-2:], ["3E", "3F"])
        self.assertEqual(found[1][1][:2], ["40", "41"])

        # Paused, the view keeps its rows while the line goes on; resumed, it
        # has them all. Cleared, only what comes after.
        self.display.key(monitor, "p")
        self.line.write(b"\x10\x11")
        program.wait_cells({(22, 1): "text"})  # the grid has the bytes by now
        paused = self.copied_rows(monitor)
        self.assertEqual(len(paused), 4)
        self.display.key(monitor, "p")
        harness.poll(lambda: len(self.copied_rows(monitor)) == 5, 5, 0.2, "the row after the pause")
        self.display.key(monitor, "c")
        self.line.write(b"\x7e")
        cleared = harness.poll(lambda: (lambda r: r if len(r) == 1 else None)(
            self.copied_rows(monitor)), 5, 0.2, "only the row after the clear")
        self.assertEqual(cleared[0][1], ["7E"])

        # Closed like any window; the terminal goes on.
        self.display.send_delete_window(monitor)
        harness.wait_window_gone(self.display, monitor)
        self.assertTrue(program.running())

    def open_timed_log(self, program, path):
        self.by_keys(program, "t")  # Timestamped Log...
        window = harness.find_window_titled(self.display, "Timestamped log file name")
        self.display.key(window, "ctrl+a")
        self.display.type(window, path)
        self.display.key(window, "Return")
        harness.wait_window_gone(self.display, window)

    def test_the_timestamped_log_writes_rows_as_lines_and_closes_when_chosen_again(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp, True)
        path = os.path.join(tmp, "timed.log")
        program = self.start_on_line()
        self.open_timed_log(program, path)
        harness.poll(lambda: harness.holds_open(program.pid, path), 10, 0.02, "the timed log open")
        self.line.write(b"\x01\x02hi\r\n")
        program.wait_cells({(2, 0): "text"})
        program.type("k")
        self.line.read_until(b"k")

        def lines():
            with open(path, "rb") as f:
                found = f.read().decode("latin-1").splitlines()
            return found if len(found) >= 2 else None
        got = harness.poll(lines, 10, 0.02, "two rows in the timed log")
        line = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [ +\d.]{10} (RX|TX) "
                          r"((?:[0-9A-F]{2} |   ){16}) (.*)$")
        parsed = [line.match(g) for g in got]
        self.assertTrue(all(parsed), got)
        self.assertEqual([(m.group(1), m.group(2).split(), m.group(3)) for m in parsed],
                         [("RX", ["01", "02", "68", "69", "0D", "0A"], "..hi.."),
                          ("TX", ["6B"], "k")])
        # Chosen again, the log closes; the raw log was never opened.
        self.by_keys(program, "t")
        harness.poll(lambda: not harness.holds_open(program.pid, path), 10, 0.02,
                     "the timed log closed")
        self.assertEqual(os.listdir(tmp), ["timed.log"])

    def test_a_failed_write_of_the_timestamped_log_is_told(self):
        program = self.start_on_line()
        self.open_timed_log(program, "/dev/full")
        self.line.write(b"lost")
        box = harness.find_box(self.display, title="Timestamped log")
        harness.dismiss_box(self.display, box)
        self.assertTrue(program.running())

    def staircase(self, program):
        self.line.write(b"\xdb\n\xdb\n\xdb\n")

    def test_lf_mapping_removes_the_staircase_and_off_keeps_it(self):
        program = self.start_on_line()
        self.staircase(program)
        program.wait_cells({(0, 0): "block", (1, 1): "block", (2, 2): "block", (0, 1): "blank"})
        self.line.write(b"\x1b[2J\x1b[H")
        program.wait_cells({(0, 0): "blank", (1, 1): "blank", (2, 2): "blank"})
        self.line_ends(program, "l")  # Receive LF as CR LF
        # A key typed after the choice comes out after it is made.
        program.type("x")
        self.line.read_until(b"x")
        self.staircase(program)
        program.wait_cells({(0, 0): "block", (0, 1): "block", (0, 2): "block",
                            (1, 1): "blank", (2, 2): "blank"})

    def echo_in(self, args, pass_fds=()):
        program = self.start(args=args, pass_fds=pass_fds)
        program.find_window()
        program.locate_screen()
        self.by_keys(program, "h")  # Local echo
        program.type("\u2588\u2588")  # two full blocks (0xDB)
        self.line.read_until(b"\xdb\xdb")
        program.wait_cells({(0, 0): "block", (1, 0): "block", (2, 0): "blank"})

    def test_enter_sends_the_chosen_line_end(self):
        program = self.start_on_line()
        # The mnemonics of Line ends' items: Enter sends CR (R), CR LF (F), LF only (O).
        for mnemonic, sent in (("f", b"\r\n"), ("o", b"\n"), ("r", b"\r")):
            with self.subTest(sent=sent):
                self.line_ends(program, mnemonic)
                program.key("Return")
                program.type("z")
                self.assertEqual(self.line.read_until(sent + b"z"), sent + b"z")

    def test_local_echo_shows_typed_bytes_on_a_named_line(self):
        self.echo_in(["-p" + self.line.port_name])

    def test_local_echo_shows_typed_bytes_on_a_handed_over_line(self):
        self.echo_in([str(self.line.slave)], pass_fds=[self.line.slave])


if __name__ == "__main__":
    harness.main()
