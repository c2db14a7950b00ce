#!/usr/bin/env python3
"""The ANSI terminal with real shells on the far end of the line, as a
board's console would be: bash and busybox sh on a terminal of their own
(their controlling tty), its other side joined to Morvex's line like a
serial cable. A person types, edits with Backspace, recalls with Up,
completes with Tab, runs top, less and vi; the screen is read back as
cells by selecting all rows, the colours as pixels."""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time
import fcntl
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import COLS, ROWS  # noqa: E402


class Cable:
    """A terminal for the shell and a relay of its other side to the test
    line's master, both ways, keeping what went each way."""

    def __init__(self, line_master):
        # The shell's side keeps a fresh terminal's settings (output CR LF,
        # echo), as a console's getty leaves them; the shell sets its own.
        self.master, self.slave = os.openpty()
        os.set_blocking(self.master, False)
        self.line_master = line_master
        self.to_shell = bytearray()
        self.from_shell = bytearray()
        self.lock = threading.Lock()
        self.stop = False
        self.thread = threading.Thread(target=self._relay, daemon=True)
        self.thread.start()

    def _copy(self, src, dst, keep):
        try:
            data = os.read(src, 4096)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            time.sleep(0.01)  # nobody holds the other side (yet)
            return
        with self.lock:
            keep += data
        view = memoryview(data)
        deadline = time.monotonic() + 10
        while view and time.monotonic() < deadline:
            try:
                view = view[os.write(dst, view):]
            except BlockingIOError:
                select.select([], [dst], [], 0.05)

    def _relay(self):
        while not self.stop:
            ready, _, _ = select.select([self.master, self.line_master], [], [], 0.05)
            if self.line_master in ready:
                self._copy(self.line_master, self.master, self.to_shell)
            if self.master in ready:
                self._copy(self.master, self.line_master, self.from_shell)

    def close(self):
        self.stop = True
        self.thread.join(5)
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


def controlling_tty(fd):
    """In the child: a session of its own with fd as its terminal."""
    def setup():
        os.setsid()
        fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
    return setup


class AnsiShellTest(harness.E2ETestCase):

    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="morvex-ansi-")
        self.addCleanup(shutil.rmtree, self.home, True)
        with open(os.path.join(self.home, "uniquefile_abc.txt"), "w") as f:
            f.write("completed\n")
        with open(os.path.join(self.home, "lines.txt"), "w") as f:
            f.write("".join("line %02d of the file\n" % i for i in range(1, 61)))

    # ---- the far end

    def start_shell(self, argv):
        cable = Cable(self.line.master)
        self.addCleanup(cable.close)
        self.cable = cable
        env = {"TERM": "xterm", "HOME": self.home, "PS1": "$ ", "PATH": os.environ["PATH"],
               "LANG": "C.UTF-8", "HISTFILE": "/dev/null", "LESS": "", "LESSHISTFILE": "-"}
        shell = subprocess.Popen(argv, stdin=cable.slave, stdout=cable.slave,
                                 stderr=cable.slave, env=env, cwd=self.home,
                                 preexec_fn=controlling_tty(cable.slave), close_fds=True)

        def end():
            if shell.poll() is None:
                shell.kill()
            shell.wait(10)
        self.addCleanup(end)
        return cable

    # ---- the screen as cells

    def rows(self, program):
        """The 25 rows as the cells show them: all of them selected, copied
        and read from the clipboard. The selection goes when cells under it
        change."""
        harness.move_to_cell(program, 0, 0)
        self.display.xdotool("mousedown", "1")
        harness.move_to_cell(program, COLS - 1, ROWS - 1)
        self.display.xdotool("mouseup", "1")
        text = b""
        deadline = time.monotonic() + 2
        while not text and time.monotonic() < deadline:
            text = self.display.run("xclip", "-o", "-selection", "clipboard",
                                    check=False).stdout
        rows = text.decode("utf-8", "replace").split("\n")
        return rows + [""] * (ROWS - len(rows))

    def wait_rows(self, program, predicate, what, timeout=10):
        last = {}

        def check():
            last["rows"] = self.rows(program)
            return predicate(last["rows"])
        try:
            harness.poll(check, timeout, 0.1, what)
        except TimeoutError:
            cable = getattr(self, "cable", None)
            seen = "" if cable is None else "\nfrom the shell (end): %r\nto it (end): %r" % (
                bytes(cable.from_shell)[-300:], bytes(cable.to_shell)[-200:])
            raise AssertionError("%s; the screen:\n%s%s" % (what, "\n".join(last.get("rows", [])),
                                                            seen))
        return last["rows"]

    def prompt_last(self, rows):
        """The rows up to the last non-empty one, which is the bare prompt."""
        used = [r for r in rows if r.strip()]
        return used and used[-1] == "$"

    def ansi_on(self, program):
        """The mode chosen from the context menu, and seen to be on: an
        erase below the cursor keeps what is above it (the classic screen
        would clear it all)."""
        harness.open_context_menu(program, "shift+F10")
        self.display.strike("a")
        self.line.write(b"ab\x1b[1;2H\x1b[J")
        self.wait_rows(program, lambda r: r[0] == "a", "the ANSI terminal on")
        # A blank screen copies nothing: a mark shows it cleared, then goes.
        self.line.write(b"\x1b[H\x1b[2Jx")
        self.wait_rows(program, lambda r: r[0] == "x" and not any(r[1:]), "a clear screen")
        self.line.write(b"\x1b[H\x1b[2J")

    # ---- one whole session

    def session(self, shell_argv):
        if shutil.which("xclip") is None:
            harness.cannot_run("xclip is missing (run tools/setup.sh)")
        program = self.start_on_line()
        self.ansi_on(program)
        cable = self.start_shell(shell_argv)
        self.wait_rows(program, self.prompt_last, "the first prompt")

        # A typo mended with Backspace: the line is redrawn, nothing else goes.
        program.type("echo first")
        program.type(" hellp")
        program.key("BackSpace")
        program.type("o")
        program.key("Return")
        rows = self.wait_rows(program, lambda r: "first hello" in r and self.prompt_last(r),
                              "the mended command's output")
        self.assertEqual(rows.count("$ echo first hello"), 1)

        # History: Up brings the command back.
        program.key("Up")
        program.key("Return")
        rows = self.wait_rows(program, lambda r: r.count("first hello") == 2 and self.prompt_last(r),
                              "the recalled command's output")
        self.assertEqual(rows.count("$ echo first hello"), 2)

        # Tab completes a file name.
        program.type("cat uniq")
        program.key("Tab")
        program.key("Return")
        rows = self.wait_rows(program, lambda r: "completed" in r and self.prompt_last(r),
                              "the completed name's file")
        self.assertIn("$ cat uniquefile_abc.txt", rows)

        # A long command line wraps onto the next row, none left empty.
        long_word = "w" * 90
        program.type("echo " + long_word)
        program.key("Return")
        rows = self.wait_rows(program, lambda r: long_word[:80 - 0] in r and self.prompt_last(r),
                              "the wrapped line's output", timeout=20)
        i = rows.index("$ echo " + long_word[:73])
        self.assertEqual(rows[i + 1], long_word[73:])
        self.assertEqual(rows[i + 2], long_word[:80])
        self.assertEqual(rows[i + 3], long_word[80:])

        # top in batch mode draws its table.
        program.type("clear; top -b -n 1 | head -12")
        program.key("Return")
        rows = self.wait_rows(program, lambda r: any("PID" in x for x in r) and self.prompt_last(r),
                              "top's table", timeout=20)
        self.assertTrue(any("Mem" in x for x in rows), rows)

        # A full-screen pager over the shell; leaving it brings the shell back.
        program.type("clear; echo before the pager")
        program.key("Return")
        self.wait_rows(program, lambda r: "before the pager" in r and self.prompt_last(r),
                       "the screen before the pager")
        program.type("less lines.txt")
        program.key("Return")
        rows = self.wait_rows(program, lambda r: "line 01 of the file" in r,
                              "the pager's first page")
        self.assertNotIn("before the pager", rows)
        program.key("q")
        rows = self.wait_rows(program, lambda r: "before the pager" in r and self.prompt_last(r),
                              "the shell's screen back")
        self.assertNotIn("line 01 of the file", rows)

        # Colours: a red background where the program asked for one.
        program.type("clear; printf '\\033[41m      \\033[0m\\n'")
        program.key("Return")
        self.wait_rows(program, lambda r: r[1] == "$", "the coloured row")
        time.sleep(0.6)  # past a double click's time: the next click is a click of its own
        harness.move_to_cell(program, 40, 20)
        self.display.xdotool("click", "1")  # drops the selection, which shows inverted
        screen = program.wait_grid(lambda s: s.cell(40, 20) == "blank" and s, what="no selection")
        x0, y0, x1, y1 = screen.cell_box(2, 0)
        red = screen.image.getpixel(((x0 + x1) // 2, (y0 + y1) // 2))
        self.assertTrue(red[0] > 150 and red[1] < 80 and red[2] < 80, red)
        x0, y0, x1, y1 = screen.cell_box(10, 0)
        self.assertEqual(screen.image.getpixel(((x0 + x1) // 2, (y0 + y1) // 2))[:3], (0, 0, 0))

        # Characters beyond code page 437 copy as themselves (a wide one once).
        program.type("clear; printf 'caf\\303\\251 \\342\\202\\254 \\344\\270\\255x\\n'")
        program.key("Return")
        rows = self.wait_rows(program, lambda r: r[0].startswith("caf") and self.prompt_last(r),
                              "the Unicode row")
        self.assertEqual(rows[0], "caf\u00e9 \u20ac \u4e2dx")

        # A title the program sets follows Morvex's, sanitised and cut.
        program.type("printf '\\033]2;board: %s\\001\\007' " + "t" * 70)
        program.key("Return")
        expected = "Morvex - board: " + "t" * 53  # 60 characters, the control left out
        harness.poll(lambda: self.display.window_name(program.window) == expected, 10,
                     what="the title %r (is %r)" % (expected,
                                                   self.display.window_name(program.window)))

        # Answers only when asked: no more reports than requests.
        with cable.lock:
            asked = bytes(cable.from_shell).count(b"\x1b[6n")
            answered = len(re.findall(rb"\x1b\[\d+;\d+R", bytes(cable.to_shell)))
        self.assertLessEqual(answered, asked)
        return program, cable

    def test_backspace_choice(self):
        """Backspace sends DEL, or BS once the context menu's item is
        unchecked; the choice is kept for the next start."""
        if shutil.which("xclip") is None:
            harness.cannot_run("xclip is missing (run tools/setup.sh)")
        profile = os.path.join(os.path.dirname(harness.program()), "MORVEX.INI")
        if os.path.exists(profile):
            os.remove(profile)
        program = self.start_on_line()
        self.ansi_on(program)
        self.line.drain()
        program.key("BackSpace")
        self.assertEqual(self.line.read_until(b"\x7f"), b"\x7f")
        harness.choose_context(program, "Backspace sends DEL")
        program.key("BackSpace")
        self.assertEqual(self.line.read_until(b"\x08"), b"\x08")
        program.kill()

        # (A pseudo-terminal's number is no line of its own to remember the
        # mode for: it is chosen again.)
        again = self.start_on_line()
        self.ansi_on(again)
        self.line.drain()
        again.key("BackSpace")
        self.assertEqual(self.line.read_until(b"\x08"), b"\x08")

    def test_bash(self):
        if shutil.which("bash") is None or shutil.which("less") is None:
            harness.cannot_run("bash or less is missing (run tools/setup.sh)")
        self.session(["bash", "--norc", "--noprofile", "-i"])

    def test_busybox_sh(self):
        if shutil.which("busybox") is None:
            harness.cannot_run("busybox is missing (run tools/setup.sh)")
        program, cable = self.session(["busybox", "sh", "-i"])
        # busybox's own vi: a file written and read back.
        program.type("busybox vi notes.txt")
        program.key("Return")
        self.wait_rows(program, lambda r: sum(1 for x in r if x == "~") > 10, "vi's empty rows")
        program.type("iwritten in vi")
        program.key("Escape")
        # A person waits for the mode to change: ESC and ':' at once would
        # read as one key's sequence.
        self.wait_rows(program, lambda r: r[0] == "written in vi" and not r[24].startswith("I "),
                       "vi back in command mode")
        program.type(":wq")
        program.key("Return")
        program.type("clear; cat notes.txt")
        program.key("Return")
        rows = self.wait_rows(program, lambda r: "written in vi" in r and self.prompt_last(r),
                              "the file vi wrote")
        # busybox asks for the cursor's place after each prompt, to learn the width.
        with cable.lock:
            self.assertIn(b"\x1b[6n", bytes(cable.from_shell))
            self.assertRegex(bytes(cable.to_shell), rb"\x1b\[\d+;\d+R")


if __name__ == "__main__":
    harness.main()
