#!/usr/bin/env python3
"""morvex-open, the port chooser the desktop entry starts: the ports it
lists from a device directory of links to pseudo-terminals, what it marks,
and the Morvex it starts on the port chosen."""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

OPEN = os.environ.get("MORVEX_OPEN", os.path.join(harness.REPO, "build", "morvex-open"))
TIOCEXCL = getattr(termios, "TIOCEXCL", 0x540C)
TITLE = r"^Morvex: open a port$"


class DeviceDir:
    """A directory laid out like /dev: links to real lines and to things
    that are no serial line."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="morvex-open-dev-")
        os.chmod(self.path, 0o755)  # another user lists it too
        self.lines = []

    def link(self, name, target):
        path = os.path.join(self.path, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.symlink(target, path)

    def line(self, name):
        """A pty pair whose slave appears under `name`."""
        line = harness.Line()
        self.lines.append(line)
        self.link(name, line.path)
        return line

    def adapter(self, adapter_id, name):
        """An entry of serial/by-id naming `name`, as udev makes them."""
        self.link(os.path.join("serial", "by-id", adapter_id), os.path.join("..", "..", name))

    def close(self):
        for line in self.lines:
            line.close()
        shutil.rmtree(self.path, ignore_errors=True)


def listed(dev, *run_as):
    result = subprocess.run(list(run_as) + [OPEN, "--dev", dev.path, "--list"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    assert result.stderr == b"", result.stderr.decode(errors="replace")
    return [tuple(row.split("\t")) for row in result.stdout.decode().splitlines()]


def require_open():
    if not os.access(OPEN, os.X_OK):
        harness.cannot_run("no morvex-open at %s" % OPEN)


class ListTest(unittest.TestCase):

    def setUp(self):
        require_open()
        self.dev = DeviceDir()
        self.addCleanup(self.dev.close)

    def test_ports_in_order_with_their_names_and_state(self):
        d = self.dev
        d.line("ttyUSB0")
        d.adapter("usb-Acme_Serial_Cable_A1B2C3-if00-port0", "ttyUSB0")
        d.line("ttyUSB10")
        d.line("ttyUSB2")
        busy = d.line("ttyACM0")
        d.line("ttyS4")
        d.link("ttyS0", "/dev/null")           # a device, but no terminal
        d.link("ttyS1", "nosuchdevice")        # a dangling link
        with open(os.path.join(d.path, "ttyACM1"), "w"):
            pass                               # a plain file
        d.line("ttyX0")                        # no serial port name
        d.adapter("usb-Gone_Adapter-if00-port0", "ttyUSB9")  # unplugged
        # Another program holds ttyACM0 as Morvex holds a port.
        holder = os.open(busy.path, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, holder)
        fcntl.ioctl(holder, TIOCEXCL)
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)

        self.assertEqual(listed(d), [
            ("ttyUSB0", "Acme Serial Cable A1B2C3", "ok"),
            ("ttyUSB2", "USB serial adapter", "ok"),
            ("ttyUSB10", "USB serial adapter", "ok"),
            ("ttyACM0", "USB modem (CDC ACM)", "in use"),
            ("ttyS4", "serial port", "ok"),
        ])

    def test_names_with_tabs_or_line_breaks_forge_no_rows(self):
        d = self.dev
        d.line("ttyUSB0")
        d.adapter("usb-Evil\tttyUSB7\tok\nttyUSB8_Cable-if00-port0", "ttyUSB0")
        d.line("ttyUSB1")
        d.adapter("usb-Plain_Cable-if00", "ttyUSB1\nttyUSB9\tforged\tok")
        d.line("ttyUSB1\nttyUSB9\tforged\tok")
        d.line("ttyACM0\x7f")
        # The ports themselves stay, under their own names.
        self.assertEqual(listed(d), [
            ("ttyUSB0", "USB serial adapter", "ok"),
            ("ttyUSB1", "USB serial adapter", "ok"),
        ])

    def test_a_port_the_user_may_not_open_is_marked(self):
        mine = self.dev.line("ttyUSB0")
        theirs = self.dev.line("ttyUSB1")
        if os.geteuid() == 0:
            # root may open anything: list as an ordinary user.
            if shutil.which("setpriv") is None:
                self.skipTest("setpriv is missing")
            run_as = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            os.chmod(mine.path, 0o666)
            os.chmod(theirs.path, 0o600)
        else:
            run_as = []
            os.chmod(theirs.path, 0)
        rows = {row[0]: row[2] for row in listed(self.dev, *run_as)}
        self.assertEqual(rows, {"ttyUSB0": "ok", "ttyUSB1": "no permission"})

    def test_nothing_to_list(self):
        self.assertEqual(listed(self.dev), [])


class ChooseTest(harness.E2ETestCase):
    """The window: the first port is chosen, arrows move the choice, Enter
    starts Morvex on it and the chooser is gone."""

    def setUp(self):
        require_open()
        super().setUp()
        self.dev = DeviceDir()
        self.addCleanup(self.dev.close)

    def start_open(self, *args):
        program = harness.Morvex(self.display, ["--dev", self.dev.path] + list(args),
                                 binary=OPEN)
        self.programs.append(program)
        return program

    def choose(self, program, downs):
        window = harness.poll(
            lambda: (self.display.windows(name=TITLE, pid=program.pid) or [None])[0],
            15, 0.05, "the chooser window")
        self.display.key(window, *(["Down"] * downs + ["Return"]))
        return window

    def test_starts_the_program_given_on_the_chosen_port(self):
        self.dev.line("ttyUSB0")
        self.dev.adapter("usb-Acme_Cable-if00-port0", "ttyUSB0")
        self.dev.line("ttyUSB1")
        self.dev.line("ttyS0")
        recorder = os.path.join(self.dev.path, "record-arguments")
        with open(recorder, "w") as script:
            script.write('#!/bin/sh\nprintf "%s\\n" "$@" > "$0.out"\n')
        os.chmod(recorder, 0o755)
        for downs, argument in [(0, "-pttyUSB0"), (2, "-pttyS0")]:
            with self.subTest(downs=downs):
                out = recorder + ".out"
                if os.path.exists(out):
                    os.unlink(out)
                program = self.start_open("--morvex", recorder)
                self.choose(program, downs)
                self.assertEqual(program.wait_exit(15), 0)
                with open(out) as recorded:
                    self.assertEqual(recorded.read().splitlines(), [argument])

    def test_a_refused_port_tells_why_and_starts_nothing(self):
        refused = self.dev.line("ttyUSB0")
        recorder = os.path.join(self.dev.path, "record-arguments")
        with open(recorder, "w") as script:
            script.write('#!/bin/sh\ntouch "$0.out"\n')
        os.chmod(recorder, 0o755)
        run_as = []
        env = self.display.env()
        if os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("setpriv is missing")
            run_as = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            os.chmod(env["XDG_RUNTIME_DIR"], 0o711)
            runtime = tempfile.mkdtemp(dir=env["XDG_RUNTIME_DIR"])
            os.chown(runtime, 65534, 65534)
            env["XDG_RUNTIME_DIR"] = runtime
            os.chmod(refused.path, 0o600)
        else:
            os.chmod(refused.path, 0)
        proc = subprocess.Popen(run_as + [OPEN, "--dev", self.dev.path, "--morvex", recorder],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        window = harness.poll(lambda: (self.display.windows(name=TITLE) or [None])[0],
                              15, 0.05, "the chooser window")
        self.display.key(window, "Return")
        box = harness.find_box(self.display, title="Morvex")
        harness.dismiss_box(self.display, box)
        harness.poll(lambda: not self.display.windows(name="^Morvex$"), 10, 0.05,
                     "the box to close")
        self.assertIsNone(proc.poll(), "the chooser stays for another choice")
        self.assertEqual(self.display.windows(name=TITLE), [window])
        self.assertFalse(os.path.exists(recorder + ".out"))

    def test_the_morvex_beside_it_runs_on_the_port(self):
        # pts/N stands for a short name Morvex opens itself; a name too long
        # for Morvex's -p goes over as descriptor 3.
        self.dev.link("pts", "/dev/pts")
        by_name = harness.Line()
        self.addCleanup(by_name.close)
        self.dev.adapter("usb-A_Pseudo_Terminal-if00", by_name.port_name)
        by_descriptor = self.dev.line("ttyUSB12345")
        for downs, line in [(0, by_name), (1, by_descriptor)]:
            with self.subTest(downs=downs):
                program = self.start_open()
                self.choose(program, downs)
                program.find_window()  # Morvex has replaced the chooser
                self.assertEqual(self.display.windows(name=TITLE, pid=program.pid), [])
                line.drain()
                program.type("hi")
                self.assertEqual(line.read_until(b"hi"), b"hi")
                program.key("alt+x")
                self.assertEqual(program.wait_exit(10), 0)


if __name__ == "__main__":
    harness.main()
