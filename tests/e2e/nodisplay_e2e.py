#!/usr/bin/env python3
"""Without a graphical display (no X server, no Wayland compositor) Morvex and
morvex-open end at once with one line on standard error that says what is
missing, and exit code 1 (not Qt's abort with exit 134)."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from open_e2e import OPEN  # noqa: E402


def dead_display():
    """A display number that no server has."""
    for number in range(400, 500):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists(
                "/tmp/.X%d-lock" % number):
            return ":%d" % number
    raise unittest.SkipTest("no unused display number")


class NoDisplayTest(unittest.TestCase):

    def test_one_line_and_exit_code_1(self):
        line = harness.Line()
        self.addCleanup(line.close)
        runtime = tempfile.mkdtemp(prefix="morvex-nodisplay-")
        self.addCleanup(os.rmdir, runtime)
        bare = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        bare["XDG_RUNTIME_DIR"] = runtime
        no_compositor = "morvex-nodisplay-none"  # no such socket in the empty runtime dir
        cases = [
            ("nothing set", {}, "(neither DISPLAY nor WAYLAND_DISPLAY is set)"),
            ("xcb asked for", {"QT_QPA_PLATFORM": "xcb"}, "(DISPLAY is not set)"),
            ("no server there", {"DISPLAY": dead_display()}, "cannot connect to display"),
            ("no compositor there", {"WAYLAND_DISPLAY": no_compositor},
             "(cannot connect to the Wayland display %s)" % no_compositor),
            ("wayland asked for", {"QT_QPA_PLATFORM": "wayland"}, "(WAYLAND_DISPLAY is not set)"),
            # A Wayland session's variable says nothing when X is asked for.
            ("xcb asked for under Wayland",
             {"QT_QPA_PLATFORM": "xcb", "WAYLAND_DISPLAY": no_compositor},
             "(DISPLAY is not set)"),
        ]
        programs = [("morvex", harness.MORVEX, ["-p" + line.port_name]),
                    ("morvex-open", OPEN, ["--dev", runtime])]
        for name, binary, args in programs:
            if not os.access(binary, os.X_OK):
                self.skipTest("no program at %s" % binary)
            for label, extra, reason in cases:
                with self.subTest(program=name, environment=label):
                    result = subprocess.run([binary] + args, env=dict(bare, **extra),
                                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, timeout=30)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stdout, b"")
                    lines = result.stderr.decode(errors="replace").splitlines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith(name + " needs a graphical display ("),
                                    lines[0])
                    self.assertIn(reason, lines[0])
        # The line was never touched: nothing went out of it.
        self.assertEqual(line.drain(), b"")


if __name__ == "__main__":
    harness.main()
