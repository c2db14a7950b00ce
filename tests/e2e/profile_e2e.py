#!/usr/bin/env python3
"""Where the profile lies and what a save that fails tells, end to end, as
a user who is not root: an installed program (in a directory only root may
write) keeps the user's profile in ~/.config/morvex, the home directory
taken from the password database; a save that cannot be done shows a box and
changes nothing; a program path too long for a profile name gives no profile,
not one in the current directory.

The user's own entry in the password database lives in a mount namespace of
the test's: /etc/passwd is replaced there only, for the program's process."""

import os
import pwd
import shutil
import stat
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from dialogs_e2e import define_macro  # noqa: E402

SAVEPREFS = (285, 40)
SAVEPREFS_OK = (90, 4, 51, 14)
NOBODY = 65534


def unknown_uid():
    uid = 64000
    while True:
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
        uid += 1


def listing(directory):
    return sorted(os.path.relpath(os.path.join(root, name), directory)
                  for root, dirs, files in os.walk(directory) for name in dirs + files)


class ProfileTest(harness.E2ETestCase):

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise harness.unittest.SkipTest("needs root to start the program as another user")
        if shutil.which("setpriv") is None or shutil.which("unshare") is None:
            harness.cannot_run("setpriv and unshare (util-linux) are missing")
        super().setUpClass()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="morvex-e2e-profile-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        os.chmod(self.tmp, 0o755)
        super().setUp()
        # Installed: only root may write beside the program.
        self.bin = os.path.join(self.tmp, "usr", "bin")
        self.binary = harness.copy_program(self.bin, portable=False)
        for path in (os.path.join(self.tmp, "usr"), self.bin):
            os.chmod(path, 0o755)

    def user_env(self, uid):
        """The display's environment with a runtime directory of the user's
        own and a $HOME that must play no part."""
        env = self.display.env()
        runtime = tempfile.mkdtemp(prefix="run-", dir=self.tmp)
        decoy = tempfile.mkdtemp(prefix="decoy-home-", dir=self.tmp)
        for path in (runtime, decoy):
            os.chown(path, uid, uid)
        os.chmod(decoy, 0o755)
        env["XDG_RUNTIME_DIR"] = runtime
        env["HOME"] = decoy
        env.pop("XDG_CONFIG_HOME", None)
        return env, decoy

    def start_as(self, uid, env, home=None, binary=None):
        """The program on the test's line (handed over as a descriptor) as
        user `uid`; with `home`, the password database lists the user with
        that home directory."""
        drop = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"]
        if home is None:
            launcher = ["sh", "-c", 'umask 022 && exec "$@"', "sh"] + drop
        else:
            passwd = os.path.join(self.tmp, "passwd")
            with open("/etc/passwd") as system, open(passwd, "w") as mine:
                mine.write(system.read())
                mine.write("morvex-test:x:%d:%d:Morvex test:%s:/bin/sh\n" % (uid, uid, home))
            os.chmod(passwd, 0o644)
            launcher = ["unshare", "-m", "sh", "-c",
                        'mount --make-rprivate / && mount --bind "$0" /etc/passwd && '
                        'umask 022 && exec "$@"', passwd] + drop
        program = harness.Morvex(self.display, [str(self.line.slave)],
                                 pass_fds=[self.line.slave], binary=binary or self.binary,
                                 env=env, launcher=launcher)
        self.programs.append(program)
        program.find_window()
        program.locate_screen()
        return program

    def save_preferences(self, program):
        harness.choose_menu(program, "Options", "Save Preferences...")
        window = harness.find_window_titled(self.display, "Save preferences")
        harness.TemplateDialog(self.display, window, *SAVEPREFS).click(*SAVEPREFS_OK)
        return window

    def expect_failure_box(self, program, dialog):
        """The box of a failed save comes, goes with Enter, and the terminal
        still works."""
        box = harness.find_box(self.display)
        harness.dismiss_box(self.display, box)
        harness.wait_window_gone(self.display, box)
        harness.wait_window_gone(self.display, dialog)
        self.line.drain()
        program.type("q")
        self.assertEqual(self.line.read_until(b"q"), b"q")

    def close(self, program):
        program.key("alt+x")
        self.assertEqual(program.wait_exit(10), 0)

    def test_installed_program_keeps_the_profile_in_the_users_config(self):
        uid = unknown_uid()
        home = os.path.join(self.tmp, "home", "user")
        os.makedirs(home)
        os.chmod(os.path.dirname(home), 0o755)
        os.chown(home, uid, uid)
        env, decoy = self.user_env(uid)

        program = self.start_as(uid, env, home)
        define_macro(program, "F5", "AT^M")
        dialog = self.save_preferences(program)
        # A failure box would have come before the dialog could go.
        harness.wait_window_gone(self.display, dialog)
        self.assertEqual(self.display.windows(name="^morvex.exe$"), [], "a save that worked")
        profile = os.path.join(home, ".config", "morvex", "MORVEX.INI")
        harness.poll(lambda: os.path.exists(profile), 5, 0.05, profile)
        for path, mode in ((os.path.dirname(os.path.dirname(profile)), 0o700),
                           (os.path.dirname(profile), 0o700), (profile, 0o600)):
            info = os.stat(path)
            self.assertEqual((stat.S_IMODE(info.st_mode), info.st_uid), (mode, uid), path)
        with open(profile, "rb") as ini:
            self.assertIn(b"F5=AT\\r\n", ini.read())
        self.assertEqual(listing(self.bin), ["morvex"], "nothing beside the program")
        self.assertEqual([p for p in listing(decoy) if "morvex" in p.lower()], [],
                         "nothing where $HOME points")
        self.close(program)

        # The next start reads it back.
        program = self.start_as(uid, env, home)
        self.line.drain()
        program.key("F5")
        self.assertEqual(self.line.read_until(b"\r"), b"AT\r")
        self.close(program)

    def test_a_save_that_cannot_be_done_is_told_and_changes_nothing(self):
        env, _ = self.user_env(NOBODY)
        with self.subTest("no home to keep a profile in"):
            # nobody's home does not exist: the user's profile cannot be made.
            self.assertFalse(os.path.exists(os.path.join(pwd.getpwuid(NOBODY).pw_dir, ".config",
                                                         "morvex")))
            program = self.start_as(NOBODY, env)
            self.expect_failure_box(program, self.save_preferences(program))
            self.assertEqual(listing(self.bin), ["morvex"])
            self.close(program)

        with self.subTest("a profile beside the program that the user may not write"):
            profile = os.path.join(self.bin, "morvex.ini")
            old = b"[Morvex]\nF5=site\\r\n"
            with open(profile, "wb") as ini:
                ini.write(old)
            os.chmod(profile, 0o644)
            program = self.start_as(NOBODY, env)
            self.line.drain()
            program.key("F5")  # read from there
            self.assertEqual(self.line.read_until(b"\r"), b"site\r")
            self.expect_failure_box(program, self.save_preferences(program))
            with open(profile, "rb") as ini:
                self.assertEqual(ini.read(), old, "not replaced")
            info = os.stat(profile)
            self.assertEqual((stat.S_IMODE(info.st_mode), info.st_uid), (0o644, 0))
            self.assertEqual(listing(self.bin), ["morvex", "morvex.ini"])
            self.close(program)

    def test_program_path_too_long_for_a_profile_gives_none(self):
        deep = os.path.join(self.tmp, "d" * 90, "e" * 90, "f" * 90)
        binary = harness.copy_program(deep, portable=False)
        self.assertGreater(len(binary), 255)
        cwd = os.path.join(self.tmp, "cwd")
        os.makedirs(cwd)
        stray = os.path.join(cwd, "MORVEX.INI")
        with open(stray, "wb") as ini:
            ini.write(b"[Morvex]\nF5=stray\n")
        program = harness.Morvex(self.display, ["-p" + self.line.port_name], binary=binary,
                                 cwd=cwd)
        self.programs.append(program)
        program.find_window()
        program.locate_screen()
        self.line.drain()
        program.key("F5")  # not read from the current directory: an empty macro beeps
        program.type("q")
        self.assertEqual(self.line.read_until(b"q"), b"q")
        self.expect_failure_box(program, self.save_preferences(program))
        self.assertEqual(listing(cwd), ["MORVEX.INI"])
        with open(stray, "rb") as ini:
            self.assertEqual(ini.read(), b"[Morvex]\nF5=stray\n")
        self.assertEqual(listing(deep), ["morvex"])
        self.close(program)


if __name__ == "__main__":
    harness.main()
