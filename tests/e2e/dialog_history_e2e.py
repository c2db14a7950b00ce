#!/usr/bin/env python3
"""The log file dialog leaves nothing in the user's configuration: Qt's file
dialog would keep the folders it visited in QtProject.conf, which every Qt
program of the user shares. Checked with the configuration directory taken
from $HOME and from $XDG_CONFIG_HOME, after the dialog was accepted and the
program ended."""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def found(directory, name):
    return [os.path.join(root, n) for root, dirs, files in os.walk(directory)
            for n in dirs + files if name in n]


class DialogHistoryTest(harness.E2ETestCase):

    def test_the_log_dialog_keeps_no_history_in_the_users_configuration(self):
        for xdg in (False, True):
            with self.subTest(config="$XDG_CONFIG_HOME" if xdg else "$HOME/.config"):
                tmp = tempfile.mkdtemp(prefix="morvex-e2e-history-")
                self.addCleanup(shutil.rmtree, tmp, True)
                home = os.path.join(tmp, "home")
                config = os.path.join(tmp, "xdg") if xdg else os.path.join(home, ".config")
                logs = os.path.join(tmp, "logs")
                for path in (home, config, logs):
                    os.makedirs(path, exist_ok=True)
                env = self.display.env()
                env["HOME"] = home
                env.pop("XDG_CONFIG_HOME", None)
                if xdg:
                    env["XDG_CONFIG_HOME"] = config

                program = harness.Morvex(self.display, ["-p" + self.line.port_name], env=env,
                                         cwd=home)
                self.programs.append(program)
                program.find_window()
                program.locate_screen()
                # A folder of its own, so that there is a visit to remember.
                log = os.path.join(logs, "visited.log")
                harness.open_log_by_mouse(program, log)
                self.line.write(b"kept")
                program.wait_cells({(3, 0): "text"})
                program.key("alt+x")
                self.assertEqual(program.wait_exit(10), 0)

                with open(log, "rb") as f:
                    self.assertEqual(f.read(), b"kept")
                self.assertFalse(os.path.exists(os.path.join(config, "QtProject.conf")))
                self.assertEqual(found(tmp, "QtProject"), [])
                self.assertNotIn("QSettings", program.output(), "and nothing said about it")


if __name__ == "__main__":
    harness.main()
