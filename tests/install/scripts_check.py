#!/usr/bin/env python3
"""The scripts a developer meets first, run as they are: tools/setup.sh
while another apt holds its locks, tools/demo.sh followed by
`cmake --install`, and tools/test.sh with a filter that leaves stages
without a test. The demo and test.sh build a fresh tree of their own."""

import fcntl
import os
import shutil
import subprocess
import tempfile
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
JOBS = os.environ.get("MORVEX_JOBS", "4")


def run(args, env=None, timeout=120):
    return subprocess.run(args, cwd=REPO, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=timeout)


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() >= deadline:
            raise AssertionError("timed out after %d s waiting for %s" % (timeout, what))
        time.sleep(0.05)


class SetupTest(unittest.TestCase):
    """apt and dpkg-query see a system of their own, with nothing installed
    and no package sources, so setup.sh goes to apt, apt's locks are the
    test's to hold, and nothing of the real system is touched."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("setup.sh runs apt-get itself only as root")
        if shutil.which("apt-get") is None:
            self.skipTest("no apt-get")
        self.box = tempfile.mkdtemp(prefix="morvex-apt-")
        self.addCleanup(shutil.rmtree, self.box, True)
        for d in ("dpkg", "lists/partial", "cache/archives/partial", "sources.list.d", "log"):
            os.makedirs(os.path.join(self.box, d))
        for f in ("dpkg/status", "sources.list"):
            open(os.path.join(self.box, f), "w").close()
        config = os.path.join(self.box, "apt.conf")
        with open(config, "w") as f:
            f.write('Dir::State::status "%(b)s/dpkg/status";\n'
                    'Dir::State::Lists "%(b)s/lists";\n'
                    'Dir::Cache "%(b)s/cache";\n'
                    'Dir::Log "%(b)s/log";\n'
                    'Dir::Etc::sourcelist "%(b)s/sources.list";\n'
                    'Dir::Etc::sourceparts "%(b)s/sources.list.d";\n' % {"b": self.box})
        self.env = dict(os.environ, APT_CONFIG=config, DPKG_ADMINDIR=self.box + "/dpkg")

    def test_setup_waits_while_another_apt_holds_a_lock(self):
        # The lists' lock stops `apt-get update`, dpkg's front-end lock
        # `apt-get install`.
        for lock in ("lists/lock", "dpkg/lock-frontend"):
            with self.subTest(lock=lock):
                holder = open(os.path.join(self.box, lock), "a")
                fcntl.lockf(holder, fcntl.LOCK_EX)  # as apt locks: fcntl, not flock
                out = tempfile.TemporaryFile()
                setup = subprocess.Popen(["tools/setup.sh"], cwd=REPO, env=self.env,
                                         stdout=out, stderr=subprocess.STDOUT,
                                         start_new_session=True)
                self.addCleanup(lambda p=setup: p.poll() is None and os.killpg(p.pid, 9))

                def said():
                    out.seek(0)
                    return out.read().decode()

                wait_for(lambda: "setup: waiting for another apt" in said()
                         or setup.poll() is not None, 60, "setup.sh to wait")
                self.assertIsNone(setup.poll(), "setup.sh gave up:\n" + said())
                self.assertIn(os.path.join(self.box, lock), said())
                holder.close()
                # With the lock free it goes on, to apt's verdict on packages
                # that no source offers.
                self.assertNotEqual(setup.wait(60), 0)
                self.assertIn("Unable to locate package", said())


class BuildScriptsTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.build = tempfile.mkdtemp(prefix="morvex-scripts-")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(MORVEX_BUILD_DIR=cls.build, MORVEX_JOBS=JOBS)
        if shutil.which("ccache"):
            env.update(CMAKE_CXX_COMPILER_LAUNCHER="ccache", CMAKE_C_COMPILER_LAUNCHER="ccache")
        cls.env = env
        # Without a display the demo stops after its build; the install
        # comes straight after it, before test.sh builds the rest.
        cls.demo = run(["tools/demo.sh"], env=env, timeout=1200)
        cls.prefix = tempfile.mkdtemp(prefix="morvex-scripts-install-")
        cls.install = run([CMAKE, "--install", cls.build, "--prefix", cls.prefix])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.build, ignore_errors=True)
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_install_right_after_the_demo_installs_everything(self):
        self.assertEqual(self.demo.returncode, 1, self.demo.stdout.decode()[-3000:])
        self.assertIn(b"demo: no display", self.demo.stdout)
        self.assertEqual(self.install.returncode, 0, self.install.stdout.decode()[-3000:])
        for program in ("bin/morvex", "bin/morvex-open"):
            self.assertTrue(os.access(os.path.join(self.prefix, program), os.X_OK), program)

    def test_a_stage_that_ran_no_test_says_so(self):
        cases = [
            ("^no such test$", ["no test", "no test", "no test"], "test.sh: no test ran"),
            ("^include_rule$", ["passed", "no test", "no test"],
             "test.sh: every test that ran passed (no test in: end-to-end, install and package)"),
        ]
        stages = ["unit and integration", "end-to-end", "install and package"]
        for pattern, verdicts, verdict in cases:
            with self.subTest(pattern=pattern):
                result = run(["tools/test.sh", "-R", pattern],
                             env=dict(self.env, MORVEX_QUICK="1"), timeout=1200)
                lines = result.stdout.decode().splitlines()
                self.assertEqual(result.returncode, 0, "\n".join(lines[-40:]))
                self.assertEqual([l for l in lines if l.startswith("test.sh: ") and
                                  l.split(": ")[1] in stages],
                                 ["test.sh: %s: %s" % sv for sv in zip(stages, verdicts)])
                self.assertEqual(lines[-1], verdict)


if __name__ == "__main__":
    unittest.main(verbosity=2)
