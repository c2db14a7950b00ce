#!/usr/bin/env python3
"""The installed Morvex and its Debian package: `cmake --install` into a
temporary prefix and the tree checked as a user meets it (the program and
the chooser run from there on a pty under Xvfb, the desktop entry
validates, the manual pages render, the icons are the program's own), and
`cpack -G DEB` with the package inspected by dpkg-deb."""

import gzip
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import harness  # noqa: E402
from dialogs_e2e import define_macro  # noqa: E402
from profile_e2e import SAVEPREFS, SAVEPREFS_OK  # noqa: E402

BUILD = os.environ.get("MORVEX_BUILD_DIR", os.path.join(harness.REPO, "build"))
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
CPACK = os.environ.get("CPACK_COMMAND", "cpack")
VERSION = os.environ.get("MORVEX_VERSION", "")

ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
PROGRAMS = ["bin/morvex", "bin/morvex-open"]
TREE = set(PROGRAMS + [
    "share/applications/morvex.desktop",
    "share/doc/morvex/README.md",
    "share/doc/morvex/changelog.gz",
    "share/doc/morvex/copyright",
    "share/man/man1/morvex.1.gz",
    "share/man/man1/morvex-open.1.gz",
] + ["share/icons/hicolor/%dx%d/apps/morvex.png" % (n, n) for n in ICON_SIZES])
# What a user looks for in the manual.
MAN_CONTENT = {
    "morvex.1.gz": ["NAME", "SYNOPSIS", "PORTS", "PERMISSIONS", "KEYS", "MENUS", "FILES",
                    "EXIT STATUS", "-pttyUSB0", "-pCOM1", "3<>/dev/serial/by-id/", "dialout",
                    "ls -l /dev/ttyUSB0", "usermod -aG dialout", "Alt+X", "F1 .. F10",
                    "Save Preferences", "morvex.ini", "graphical display",
                    "F1 and F10 are disabled"],
    "morvex-open.1.gz": ["NAME", "SYNOPSIS", "OPTIONS", "--list", "/dev/serial/by-id",
                         "no permission"],
}


def run(*args, **kwargs):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=kwargs.pop("timeout", 120), **kwargs)


def sections(program):
    out = run("readelf", "-S", "-W", program).stdout.decode()
    return set(re.findall(r"\]\s+(\.\S+)", out))


def tree_of(root):
    found = set()
    for directory, _, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def window_icons(display, window):
    """The window's _NET_WM_ICON pictures: {(width, height): [ARGB, ...]}."""
    out = display.run("xprop", "-id", str(window), "-notype", "-f", "_NET_WM_ICON", "32c",
                      "_NET_WM_ICON").stdout.decode()
    values = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []
    icons = {}
    while len(values) >= 2:
        w, h = values[0], values[1]
        icons[(w, h)] = values[2:2 + w * h]
        values = values[2 + w * h:]
    return icons


class InstalledTreeTest(harness.E2ETestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.prefix = tempfile.mkdtemp(prefix="morvex-install-")
        result = run(CMAKE, "--install", BUILD, "--prefix", cls.prefix)
        if result.returncode != 0:
            shutil.rmtree(cls.prefix)
            cls.display.stop()
            raise RuntimeError("cmake --install failed: %s" % result.stderr.decode())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)
        super().tearDownClass()

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_the_tree_holds_what_a_user_needs_and_nothing_else(self):
        self.assertEqual(tree_of(self.prefix), TREE)
        for program in PROGRAMS:
            self.assertTrue(os.access(self.path(program), os.X_OK), program)
            # Nothing of the build tree is needed to run it.
            dynamic = run("readelf", "-d", self.path(program)).stdout.decode()
            self.assertNotRegex(dynamic, r"R(UN)?PATH", program)

    def test_one_version_in_the_about_box_the_manual_pages_and_the_changelog(self):
        self.assertTrue(VERSION)
        with open(self.path("bin/morvex"), "rb") as f:
            about = b"\0Version %s\0" % VERSION.encode()  # the About box's text
            self.assertTrue(about in f.read(), "no %r in bin/morvex" % about)
        for page in ("morvex.1.gz", "morvex-open.1.gz"):
            with gzip.open(self.path("share/man/man1/" + page), "rt") as f:
                self.assertIn('"Morvex %s"' % VERSION, f.readline(), page)
        with gzip.open(self.path("share/doc/morvex/changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith("morvex (%s) " % VERSION))

    def test_the_licence_is_in_the_copyright_file(self):
        with open(self.path("share/doc/morvex/copyright")) as f:
            text = f.read()
        with open(os.path.join(harness.REPO, "LICENSE")) as f:
            licence = f.read()
        self.assertIn("Copyright: 2026 The Morvex developers\nLicense: Expat\n", text)
        terms = licence.split("\n\n", 2)[2]  # after the title and the copyright line
        self.assertEqual(
            [line.strip() for line in text.split("License: Expat\n", 1)[1].splitlines()],
            [line.strip() or "." for line in terms.strip().splitlines()])

    def test_a_stripped_install_carries_no_debugging_information(self):
        plain = {p: sections(self.path(p)) for p in PROGRAMS}
        prefix = tempfile.mkdtemp(prefix="morvex-install-strip-")
        self.addCleanup(shutil.rmtree, prefix, True)
        result = run(CMAKE, "--install", BUILD, "--prefix", prefix, "--strip")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        for program in PROGRAMS:
            with self.subTest(program=program):
                self.assertIn(".debug_info", plain[program])
                stripped = sections(os.path.join(prefix, program))
                self.assertFalse({".symtab", ".comment", ".debug_info"} & stripped, stripped)
                self.assertLess(os.path.getsize(os.path.join(prefix, program)),
                                os.path.getsize(self.path(program)))

    def test_the_desktop_entry_validates_and_names_what_is_installed(self):
        entry = self.path("share/applications/morvex.desktop")
        result = run("desktop-file-validate", entry)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, b""))
        with open(entry) as f:
            keys = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(keys["Exec"].split()[0], "morvex-open")
        self.assertTrue(os.path.exists(self.path("bin/" + keys["Exec"].split()[0])))
        self.assertEqual(keys["Icon"], "morvex")
        self.assertEqual(keys["Terminal"], "false")

    def test_the_manual_pages_render_without_warnings(self):
        for page, expected in MAN_CONTENT.items():
            with self.subTest(page=page):
                env = dict(os.environ, MANWIDTH="100", LANG="C.UTF-8", MAN_KEEP_FORMATTING="")
                result = run("man", "--warnings", "-E", "ascii", "-l",
                             self.path("share/man/man1/" + page), env=env)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr.decode(), "")
                text = re.sub(r".\x08", "", result.stdout.decode())  # overstrike bold
                for words in expected:
                    self.assertIn(words, text)

    def test_the_icons_are_the_programs_own_at_every_size(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                image = harness.Image.open(
                    self.path("share/icons/hicolor/%dx%d/apps/morvex.png" % (size, size)))
                self.assertEqual(image.size, (size, size))
                alpha = image.convert("RGBA").getchannel("A")
                opaque = sum(1 for a in alpha.getdata() if a > 0)
                self.assertGreater(opaque, size * size // 3)  # a picture, not an empty square
        # The 32 x 32 one is, pixel for pixel, the icon the window shows.
        line = self.line
        program = harness.Morvex(self.display, ["-p" + line.port_name],
                                 binary=self.path("bin/morvex"))
        self.programs.append(program)
        window = program.find_window()
        shown = harness.poll(lambda: window_icons(self.display, window).get((32, 32)), 10, 0.1,
                             "the window's icon")
        installed = harness.Image.open(self.path("share/icons/hicolor/32x32/apps/morvex.png"))
        pixels = list(installed.convert("RGBA").getdata())
        for i, (argb, (r, g, b, a)) in enumerate(zip(shown, pixels)):
            if a == 0 and argb >> 24 == 0:
                continue
            self.assertEqual(argb, (a << 24) | (r << 16) | (g << 8) | b, "pixel %d" % i)

    def test_the_installed_program_runs_on_a_line(self):
        program = harness.Morvex(self.display, ["-p" + self.line.port_name],
                                 binary=self.path("bin/morvex"))
        self.programs.append(program)
        program.find_window()
        program.locate_screen()
        self.line.write(b"\xdb\xdb")
        program.wait_cells({(0, 0): "block", (1, 0): "block", (2, 0): "blank"})
        program.type("at")
        self.assertEqual(self.line.read_until(b"at"), b"at")
        program.key("alt+x")
        self.assertEqual(program.wait_exit(10), 0)

    def test_the_profile_is_the_users_own_and_never_beside_the_installed_program(self):
        # Root may write <prefix>/bin, and still the profile is root's own,
        # in the configuration directory (here $XDG_CONFIG_HOME, so that the
        # machine's /root stays as it is).
        tmp = tempfile.mkdtemp(prefix="morvex-install-home-")
        self.addCleanup(shutil.rmtree, tmp, True)
        config = os.path.join(tmp, "config")
        env = dict(self.display.env(), XDG_CONFIG_HOME=config)
        bin_dir = self.path("bin")
        self.assertTrue(os.access(bin_dir, os.W_OK))

        def start():
            program = harness.Morvex(self.display, ["-p" + self.line.port_name],
                                     binary=self.path("bin/morvex"), env=env, cwd=tmp)
            self.programs.append(program)
            program.find_window()
            program.locate_screen()
            return program

        def save_and_close(program):
            harness.choose_menu(program, "Options", "Save Preferences...")
            window = harness.find_window_titled(self.display, "Save preferences")
            harness.TemplateDialog(self.display, window, *SAVEPREFS).click(*SAVEPREFS_OK)
            harness.wait_window_gone(self.display, window)
            self.assertEqual(self.display.windows(name="^morvex.exe$"), [], "a save that worked")
            program.key("alt+x")
            self.assertEqual(program.wait_exit(10), 0)

        def macro(program, expected):
            self.line.drain()
            program.key("F5")
            self.assertEqual(self.line.read_until(b"\r"), expected)

        program = start()
        define_macro(program, "F5", "AT^M")
        save_and_close(program)
        profile = os.path.join(config, "morvex", "MORVEX.INI")
        for path, mode in ((config, 0o700), (os.path.dirname(profile), 0o700), (profile, 0o600)):
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode, path)
        with open(profile, "rb") as ini:
            self.assertIn(b"F5=AT\\r\n", ini.read())
        self.assertEqual(sorted(os.listdir(bin_dir)), ["morvex", "morvex-open"])
        program = start()
        macro(program, b"AT\r")
        program.key("alt+x")
        self.assertEqual(program.wait_exit(10), 0)

        # A portable copy: a profile beside the program is the one used.
        beside = self.path("bin/morvex.ini")
        self.addCleanup(lambda: os.path.exists(beside) and os.unlink(beside))
        with open(beside, "wb") as ini:
            ini.write(b"[Morvex]\nF5=beside\\r\n")
        program = start()
        macro(program, b"beside\r")
        define_macro(program, "F6", "ATH")
        save_and_close(program)
        with open(beside, "rb") as ini:
            self.assertIn(b"F6=ATH\n", ini.read())
        with open(profile, "rb") as ini:
            self.assertNotIn(b"F6=", ini.read())

        # The build marks the program it built, which keeps its profile
        # beside itself; the install does not carry the mark.
        self.assertTrue(os.path.exists(os.path.join(BUILD, "morvex.portable")))

    def test_the_installed_chooser_starts_the_installed_program(self):
        dev = tempfile.mkdtemp(prefix="morvex-install-dev-")
        self.addCleanup(shutil.rmtree, dev, True)
        os.symlink("/dev/pts", os.path.join(dev, "pts"))
        os.makedirs(os.path.join(dev, "serial", "by-id"))
        os.symlink("../../" + self.line.port_name,
                   os.path.join(dev, "serial", "by-id", "usb-Test_Line-if00"))
        listing = run(self.path("bin/morvex-open"), "--dev", dev, "--list")
        self.assertEqual(listing.stdout.decode(),
                         "%s\tTest Line\tok\n" % self.line.port_name)
        program = harness.Morvex(self.display, ["--dev", dev],
                                 binary=self.path("bin/morvex-open"))
        self.programs.append(program)
        chooser = harness.poll(
            lambda: (self.display.windows(name="^Morvex: open a port$", pid=program.pid)
                     or [None])[0], 15, 0.05, "the chooser")
        self.display.key(chooser, "Return")
        program.find_window()
        exe = os.readlink("/proc/%d/exe" % program.pid)
        self.assertEqual(exe, self.path("bin/morvex"))
        program.type("z")
        self.assertEqual(self.line.read_until(b"z"), b"z")
        program.key("alt+x")
        self.assertEqual(program.wait_exit(10), 0)


class PackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        for tool in ("dpkg-deb", "dpkg-shlibdeps"):
            if shutil.which(tool) is None:
                harness.cannot_run("%s is missing (run tools/setup.sh)" % tool)
        cls.out = tempfile.mkdtemp(prefix="morvex-deb-")
        result = run(CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                     "-B", cls.out, timeout=240)
        if result.returncode != 0:
            raise RuntimeError("cpack failed:\n%s%s" % (result.stdout.decode(),
                                                         result.stderr.decode()))
        debs = [n for n in os.listdir(cls.out) if n.endswith(".deb")]
        if len(debs) != 1:
            raise RuntimeError("cpack made %s" % debs)
        cls.deb = os.path.join(cls.out, debs[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def fields(self):
        info = run("dpkg-deb", "-I", self.deb).stdout.decode()
        return dict(re.findall(r"^ ([A-Z][A-Za-z-]*): (.*)$", info, re.M))

    def test_name_version_and_architecture(self):
        arch = run("dpkg", "--print-architecture").stdout.decode().strip()
        fields = self.fields()
        self.assertEqual(fields["Package"], "morvex")
        if VERSION:
            self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Architecture"], arch)
        self.assertEqual(os.path.basename(self.deb),
                         "morvex_%s_%s.deb" % (fields["Version"], arch))

    def test_depends_on_the_libraries_it_links_and_what_it_loads(self):
        depends = [d.strip() for d in self.fields()["Depends"].split(",")]
        names = {re.match(r"[a-z0-9.+-]+", d).group(0) for d in depends}
        for needed in ["libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                       "libx11-6", "libxext6", "qt6-qpa-plugins", "fonts-dejavu-core",
                       "libgensio4"]:
            self.assertIn(needed, names)
        # Every one of them is a package of this system (they are all here,
        # since the package was built against them).
        for name in names:
            status = run("dpkg-query", "-W", "-f=${Status}", name).stdout.decode()
            self.assertEqual(status, "install ok installed", name)
        if shutil.which("apt-get"):
            sim = run("apt-get", "install", "--simulate", "--no-install-recommends", self.deb,
                      timeout=120)
            self.assertEqual(sim.returncode, 0, sim.stderr.decode())

    def test_lintian_finds_nothing(self):
        if shutil.which("lintian") is None:
            harness.cannot_run("lintian is missing (run tools/setup.sh)")
        result = run("lintian", "--pedantic", "--info", "--no-tag-display-limit", self.deb,
                     timeout=300)
        # Errors, warnings, notes and pedantic remarks; lintian's own chatter
        # (running as root) goes to stderr.
        tags = [line for line in result.stdout.decode().splitlines()
                if re.match(r"[EWIP]: ", line)]
        self.assertEqual(tags, [])
        self.assertEqual(result.returncode, 0, result.stdout.decode())

    def test_a_purge_takes_the_profile_an_older_version_left_beside_the_program(self):
        # The package's own postrm, run as dpkg runs it, with /usr/bin in a
        # mount namespace of its own: a directory of the test holding the two
        # programs the script uses, the profiles and a file of somebody else's.
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare")
        control = tempfile.mkdtemp(prefix="morvex-deb-control-")
        self.addCleanup(shutil.rmtree, control, True)
        run("dpkg-deb", "-e", self.deb, control)
        postrm = os.path.join(control, "postrm")
        self.assertTrue(os.access(postrm, os.X_OK), "no postrm in the package")
        for action, gone in (("remove", False), ("upgrade", False), ("purge", True)):
            with self.subTest(action):
                bindir = tempfile.mkdtemp(prefix="morvex-usr-bin-")
                self.addCleanup(shutil.rmtree, bindir, True)
                for tool, name in (("dash", "sh"), ("rm", "rm")):
                    shutil.copy(shutil.which(tool), os.path.join(bindir, name))
                for name in ("MORVEX.INI", "morvex.ini", "someone-elses"):
                    open(os.path.join(bindir, name), "w").close()
                result = run("unshare", "--mount", "/bin/sh", "-c",
                             'mount --bind "$1" /usr/bin && /usr/bin/sh "$2" "$3"', "-",
                             bindir, postrm, action)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                left = sorted(os.listdir(bindir))
                profiles = [] if gone else ["MORVEX.INI", "morvex.ini"]
                self.assertEqual(left, sorted(profiles + ["someone-elses", "rm", "sh"]))

    def test_contents_are_the_installed_tree_below_usr(self):
        listing = run("dpkg-deb", "-c", self.deb).stdout.decode().splitlines()
        files = {}
        for row in listing:
            mode, owner, _, _, _, path = row.split(None, 5)
            if not mode.startswith("d"):
                files[path] = (mode, owner)
        self.assertEqual(set(files), {"./usr/" + p for p in TREE})
        for path, (mode, owner) in files.items():
            self.assertEqual(owner, "root/root", path)
            wanted = "-rwxr-xr-x" if "/bin/" in path else "-rw-r--r--"
            self.assertEqual(mode, wanted, path)


if __name__ == "__main__":
    harness.main()
