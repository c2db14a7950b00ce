"""End-to-end harness: the real Morvex under Xvfb, on a real pseudo-terminal.

A test starts a display (Display), opens a pty pair (Line), starts the
program on the slave (Morvex), reads the window back as pixels (Screen) and
types with xdotool. Every wait is a bounded poll.
"""

import atexit
import ctypes
import ctypes.util
import errno
import fcntl
import io
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

try:
    from PIL import Image
except ImportError:  # tools/setup.sh installs python3-pil for the system's Python
    Image = None
    _SYSTEM_PYTHON = "/usr/bin/python3"
    if (os.path.realpath(sys.executable) != os.path.realpath(_SYSTEM_PYTHON)
            and os.access(_SYSTEM_PYTHON, os.X_OK)
            and subprocess.run([_SYSTEM_PYTHON, "-c", "import PIL"],
                               stderr=subprocess.DEVNULL).returncode == 0
            and os.path.isfile(sys.argv[0])):
        # Another python3 comes first on PATH (pyenv, a venv): the test
        # runs again under the system's, which has the package.
        os.execv(_SYSTEM_PYTHON, [_SYSTEM_PYTHON] + sys.argv)

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import morvextest  # noqa: E402  (the X server and the streams the benchmarks use too)
ARTIFACTS = os.path.join(REPO, "artifacts")
MORVEX = os.environ.get("MORVEX_BIN", os.path.join(REPO, "build", "morvex"))
SIM = os.environ.get("MORVEX_SIM", os.path.join(REPO, "build", "tools", "morvex-sim"))

COLS, ROWS = 80, 25
BOX_TITLE = "morvex.exe"
DISPLAY_RANGE = morvextest.E2E_DISPLAYS


def poll(predicate, timeout, interval=0.02, what="condition"):
    """Calls predicate until it returns something true; returns that value.
    Raises TimeoutError after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


# ---------------------------------------------------------------- display


class Display:
    """An Xvfb server on a free display number (see morvextest.Xvfb: the
    number is claimed with a lock file of our own, so parallel tests never
    race for the same one). With `window_manager` an openbox runs on it, as
    on a user's desktop: decorations, placement and focus are then the
    window manager's."""

    def __init__(self, window_manager=False, size="1280x1024"):
        self.xvfb = morvextest.Xvfb(DISPLAY_RANGE, "e2e", size)
        self.runtime_dir = None
        self.window_manager = window_manager
        self.wm = None
        self._wm_home = None

    @property
    def number(self):
        return self.xvfb.number

    @property
    def proc(self):
        return self.xvfb.proc

    def start(self):
        self.xvfb.start()
        if self.window_manager:
            self._start_window_manager()
        return self

    def _start_window_manager(self):
        """Starts openbox and waits until it has taken the screen: a window
        manager announces itself with _NET_SUPPORTING_WM_CHECK on the root."""
        if shutil.which("openbox") is None:
            cannot_run("openbox is missing (run tools/setup.sh)")
        # A home of its own: no user configuration, and nothing left behind.
        self._wm_home = tempfile.mkdtemp(prefix="morvex-e2e-wm-")
        env = dict(self.env(), HOME=self._wm_home)
        self.wm = subprocess.Popen(
            ["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

        def running():
            if self.wm.poll() is not None:
                raise RuntimeError("openbox ended with %d" % self.wm.returncode)
            out = self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
            return b"window id" in out.stdout
        poll(running, 15, 0.05, "openbox to manage the screen")

    @property
    def name(self):
        return self.xvfb.name

    def env(self):
        env = self.xvfb.env()
        if self.runtime_dir is None:
            self.runtime_dir = tempfile.mkdtemp(prefix="morvex-e2e-run-")
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        return env

    def stop(self):
        if self.wm is not None:
            self.wm.terminate()
            try:
                self.wm.wait(5)
            except subprocess.TimeoutExpired:
                self.wm.kill()
                self.wm.wait()
            self.wm = None
        if self._wm_home is not None:
            shutil.rmtree(self._wm_home, ignore_errors=True)
            self._wm_home = None
        self.xvfb.stop()
        if self.runtime_dir is not None:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
            self.runtime_dir = None

    # ---- X tools on this display

    def run(self, *args, check=True, timeout=10):
        result = subprocess.run(list(args), env=self.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(args), result.returncode,
                                                       result.stderr.decode(errors="replace")))
        return result

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *args, check=check)

    def windows(self, name=None, pid=None, visible=True):
        """Window ids matching a name regex (case-sensitive, unlike xdotool's)
        and/or a pid."""
        args = ["search", "--all"]  # every condition, not any of them
        if visible:
            args.append("--onlyvisible")
        if pid is not None:
            args += ["--pid", str(pid)]
        if name is not None:
            args += ["--name", name]
        else:
            args += ["--name", "."]
        found = self.xdotool(*args, check=False).stdout.decode().split()
        ids = [int(w) for w in found]
        if name is not None:
            ids = [w for w in ids if re.search(name, self.window_name(w) or "")]
        return ids

    def window_name(self, window):
        result = self.xdotool("getwindowname", str(window), check=False)
        if result.returncode != 0:
            return None
        return result.stdout.decode(errors="replace").rstrip("\n")

    def geometry(self, window):
        """Root x, y of the window's top left corner (inside any decoration),
        and its width and height. xwininfo translates through the window
        manager's frames; xdotool's getwindowgeometry adds the frame's
        offset once too often under a reparenting window manager."""
        out = self.run("xwininfo", "-id", str(window)).stdout.decode()
        values = {}
        for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                          ("w", "Width"), ("h", "Height")):
            found = re.search(r"^\s*%s:\s*(-?\d+)" % re.escape(name), out, re.M)
            if found is None:
                raise RuntimeError("xwininfo gave no %s for %s" % (name, window))
            values[key] = int(found.group(1))
        return values["x"], values["y"], values["w"], values["h"]

    def frame_extents(self, window):
        """Left, right, top and bottom of what the window manager puts
        around the window (all 0 without one)."""
        if not self.window_manager:
            return 0, 0, 0, 0
        out = self.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS", check=False).stdout
        found = re.search(rb"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(int(v) for v in found.groups()) if found else (0, 0, 0, 0)

    def capture(self, window="root"):
        """The window's pixels as an RGB PIL image."""
        data = self.run("import", "-window", str(window), "png:-", timeout=20).stdout
        return Image.open(io.BytesIO(data)).convert("RGB")

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", str(window), check=False)

    MODIFIERS = {"ctrl": "Control_L", "control": "Control_L", "alt": "Alt_L",
                 "shift": "Shift_L", "super": "Super_L"}

    def key(self, window, *keys):
        """Strikes keys (xdotool names; combinations as ctrl+c, alt+x) with
        the window focused, through XTEST as from a real keyboard. A
        combination is held as a person holds it: the modifiers go down
        first and up last (xdotool's own `key ctrl+c` lets go of Ctrl
        before c, and the release of c then comes without Ctrl)."""
        self.focus(window)
        self.strike(*keys)

    def strike(self, *keys):
        """Strikes keys as key() does, into whichever window has the
        keyboard now: nobody moves the focus first, as nobody does for a
        person typing on."""
        commands = []
        for combo in keys:
            parts = combo.split("+")
            mods = [self.MODIFIERS.get(m.lower(), m) for m in parts[:-1]]
            for m in mods:
                commands += ["keydown", m]
            commands += ["keydown", parts[-1], "keyup", parts[-1]]
            for m in reversed(mods):
                commands += ["keyup", m]
        self.xdotool(*commands)

    def focused(self):
        """The window that has the keyboard focus, or None."""
        out = self.xdotool("getwindowfocus", check=False).stdout.strip()
        return int(out) if out.isdigit() else None

    def wait_focus(self, window, timeout=10):
        poll(lambda: self.focused() == window, timeout, 0.02,
             "the keyboard focus on window %s (it is on %s)" % (window, self.focused()))

    def type(self, window, text):
        self.focus(window)
        map_keysyms(self.name, {c for c in text if ord(c) > 0x7E})
        self.xdotool("type", "--delay", "20", text)

    def send_delete_window(self, window):
        """Sends WM_DELETE_WINDOW as a window manager does for the close
        button (on the bare Xvfb there is no window manager to do it)."""
        close_window_politely(self.name, window)

    def screenshot(self, label):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, "%s.png" % re.sub(r"[^A-Za-z0-9_.-]", "_", label))
        try:
            with open(path, "wb") as out:
                out.write(self.run("import", "-window", "root", "png:-", timeout=20).stdout)
        except Exception as error:  # a screenshot must never hide the failure
            sys.stderr.write("screenshot failed: %s\n" % error)
            return None
        return path


# WM_DELETE_WINDOW through libX11 itself (ctypes): no extra Python package.
class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def map_keysyms(display_name, chars):
    """Puts each character on a key of its own that had none. xdotool types
    a character missing from the keyboard by remapping a key for a moment,
    and a program that reads the key after the mapping was taken back (a
    loaded machine) gets another character; on a key of its own it cannot."""
    if not chars:
        return
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_int)]
    lib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    lib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                        ctypes.POINTER(ctypes.c_int)]
    lib.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    lib.XFree.argtypes = [ctypes.c_void_p]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = lib.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError("cannot open display %s" % display_name)
    try:
        low, high = ctypes.c_int(), ctypes.c_int()
        lib.XDisplayKeycodes(dpy, ctypes.byref(low), ctypes.byref(high))
        count = high.value - low.value + 1
        per = ctypes.c_int()
        table = lib.XGetKeyboardMapping(dpy, low.value, count, ctypes.byref(per))
        syms = [table[i] for i in range(count * per.value)]
        lib.XFree(table)
        # Latin-1 keysyms are their code points; the rest the Unicode range.
        wanted = {c: (ord(c) if ord(c) <= 0xFF else 0x1000000 | ord(c)) for c in chars}
        missing = [sym for sym in wanted.values() if sym not in syms]
        free = [low.value + k for k in range(count)
                if not any(syms[k * per.value:(k + 1) * per.value])]
        if len(free) < len(missing):
            raise RuntimeError("no free keys for %d characters" % len(missing))
        for keycode, sym in zip(free, missing):
            row = (ctypes.c_ulong * 2)(sym, sym)
            lib.XChangeKeyboardMapping(dpy, keycode, 2, row, 1)
        lib.XSync(dpy, 0)
    finally:
        lib.XCloseDisplay(dpy)


def close_window_politely(display_name, window):
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = lib.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError("cannot open display %s" % display_name)
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = lib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = lib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not lib.XSendEvent(dpy, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        lib.XFlush(dpy)
    finally:
        lib.XCloseDisplay(dpy)


# ---------------------------------------------------------------- the line


class Line:
    """A pty pair in raw mode on both ends. The test holds the master; the
    program gets the slave by name (-ppts/N) or as an inherited descriptor."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.master)
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        os.set_blocking(self.master, False)
        self.received = bytearray()

    @property
    def port_name(self):
        """The slave's name below /dev, for -p."""
        return self.path[len("/dev/"):]

    def write(self, data):
        view = memoryview(bytes(data))
        deadline = time.monotonic() + 10
        while view:
            try:
                n = os.write(self.master, view)
                view = view[n:]
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise TimeoutError("the program does not read its line")
                select.select([], [self.master], [], 0.05)

    def _pump(self, wait):
        ready, _, _ = select.select([self.master], [], [], wait)
        if not ready:
            return
        try:
            chunk = os.read(self.master, 4096)
        except (BlockingIOError, InterruptedError):
            return
        except OSError as error:
            if error.errno == errno.EIO:  # nobody holds the slave
                time.sleep(wait)
                return
            raise
        self.received += chunk

    def read_until(self, expected, timeout=5):
        """Waits until the bytes received so far contain `expected`; returns
        and consumes everything up to and including it."""
        deadline = time.monotonic() + timeout
        while expected not in self.received:
            if time.monotonic() >= deadline:
                raise TimeoutError("expected %r at the master, got %r" %
                                   (expected, bytes(self.received)))
            self._pump(0.02)
        end = self.received.index(expected) + len(expected)
        data = bytes(self.received[:end])
        del self.received[:end]
        return data

    def read_for(self, seconds):
        """Everything that arrives within `seconds` (for 'nothing came')."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self._pump(0.02)
        data = bytes(self.received)
        self.received.clear()
        return data

    def drain(self):
        return self.read_for(0.05)

    def unread(self):
        """Bytes written to the program that it has not read yet."""
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0" * 4))[0]

    def close(self):
        for fd in (self.master, self.slave):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        self.master = self.slave = None


# ---------------------------------------------------------------- pixels


class Screen:
    """The client area located in a capture of the frame, and its cells."""

    def __init__(self, image, left, top, width, height):
        self.image = image
        self.left, self.top, self.width, self.height = left, top, width, height
        self.cx = (width - 2) // COLS
        self.cy = (height - 2) // ROWS

    @staticmethod
    def locate(image):
        """Finds the client: the band of rows below the menu bar that hold
        only the screen's colours, then its columns. None when not found."""
        width, height = image.size
        pixels = image.load()

        # Client pixels are the two colours of the screen: black background
        # and pure white text. The menu bar's grey is neither.
        def client_pixel(p):
            return (p[0] < 40 and p[1] < 40 and p[2] < 40) or (
                p[0] >= 250 and p[1] >= 250 and p[2] >= 250)

        def dark(p):
            return p[0] < 40 and p[1] < 40 and p[2] < 40

        step = max(1, width // 300)
        xs = range(0, width, step)
        rows = []
        for y in range(height):
            inside = sum(1 for x in xs if client_pixel(pixels[x, y]))
            # Anti-aliased text adds greys, the menu bar is nearly all grey.
            rows.append(inside / len(xs) > 0.6)
        # The client is the lowest run of such rows that is tall enough.
        bottom = None
        for y in range(height - 1, -1, -1):
            if rows[y]:
                bottom = y
                break
        if bottom is None:
            return None
        top = bottom
        while top > 0 and rows[top - 1]:
            top -= 1
        if bottom - top + 1 < ROWS * 2:
            return None
        band = range(top, bottom + 1, max(1, (bottom - top) // 80))
        if not any(dark(pixels[x, y]) for y in band for x in xs):
            return None
        cols = []
        for x in range(width):
            n = sum(1 for y in band if client_pixel(pixels[x, y]))
            cols.append(n / len(band) > 0.6)
        try:
            left = cols.index(True)
        except ValueError:
            return None
        right = len(cols) - 1 - cols[::-1].index(True)
        screen = Screen(image, left, top, right - left + 1, bottom - top + 1)
        if screen.cx < 1 or screen.cy < 1:
            return None
        return screen

    def with_image(self, image):
        return Screen(image, self.left, self.top, self.width, self.height)

    def cell_box(self, col, row):
        x0 = self.left + col * self.cx
        y0 = self.top + row * self.cy
        return x0, y0, x0 + self.cx, y0 + self.cy

    def cell_lit_fraction(self, col, row):
        """Share of text-coloured (bright) pixels inside the cell, an inset
        of one pixel kept clear of neighbours and the caret's 2-pixel bar."""
        x0, y0, x1, y1 = self.cell_box(col, row)
        inset_x = 1 if self.cx > 4 else 0
        pixels = self.image.load()
        lit = total = 0
        for y in range(y0 + 1, y1 - 2 if self.cy > 6 else y1):
            for x in range(x0 + inset_x, x1 - inset_x):
                p = pixels[x, y]
                total += 1
                if p[0] > 200 and p[1] > 200 and p[2] > 200:
                    lit += 1
        return lit / max(1, total)

    def cell(self, col, row):
        """'block' for a full-block cell, 'blank' for an empty one, else 'text'."""
        f = self.cell_lit_fraction(col, row)
        if f >= 0.9:
            return "block"
        if f <= 0.02:
            return "blank"
        return "text"

    def grid(self):
        """25 strings of 80 characters: '#' block, '.' blank, '?' other."""
        sign = {"block": "#", "blank": ".", "text": "?"}
        return ["".join(sign[self.cell(c, r)] for c in range(COLS)) for r in range(ROWS)]


# ---------------------------------------------------------------- the program


class Morvex:
    """One run of the program. `arg` is the single command-line argument
    (None for none, a list for several); `pass_fds` hands descriptors on.
    `env` replaces the display's environment, `cwd` the current directory;
    `launcher` goes before the program (a command that execs it, keeping
    its process id)."""

    def __init__(self, display, args, pass_fds=(), binary=None, own_window=True,
                 env=None, cwd=None, launcher=()):
        if binary is None:
            binary = program()
        self.display = display
        self.own_window = own_window  # False: the window is a child process's
        self.args = args
        # Output goes to a file: a pipe nobody reads could stall the program.
        self._log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            list(launcher) + [binary] + list(args),
            env=display.env() if env is None else env, cwd=cwd, pass_fds=tuple(pass_fds),
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.window = None
        self.screen = None

    @property
    def pid(self):
        return self.proc.pid

    def output(self):
        """What the program printed (for failure messages)."""
        if self._log.closed:
            return ""
        self._log.seek(0)
        return self._log.read().decode(errors="replace")[-4000:]

    def find_window(self, timeout=15):
        """The main frame: a visible window of this process titled Morvex..."""
        def lookup():
            if self.proc.poll() is not None:
                raise RuntimeError("morvex ended with %d before showing its window: %s"
                                   % (self.proc.returncode, self.output()))
            if not self.own_window:
                found = [w for w in self.display.windows(name=r"^Morvex")
                         if self._child_owns(w)]
            else:
                found = self.display.windows(name=r"^Morvex", pid=self.pid)
            if not found and self.own_window:
                found = [w for w in self.display.windows(name=r"^Morvex")
                         if self._owned(w)]
            return found[0] if found else None
        self.window = poll(lookup, timeout, 0.05, "the Morvex window")
        return self.window

    def _child_owns(self, window):
        result = self.display.xdotool("getwindowpid", str(window), check=False)
        try:
            with open("/proc/%d/stat" % int(result.stdout), "rb") as stat:
                parent = int(stat.read().rsplit(b")", 1)[1].split()[1])
        except (ValueError, OSError):
            return False
        return parent == self.pid

    def _owned(self, window):
        result = self.display.xdotool("getwindowpid", str(window), check=False)
        return result.returncode != 0 or result.stdout.strip() == str(self.pid).encode()

    def capture(self):
        return self.display.capture(self.window)

    def locate_screen(self, timeout=10):
        """Waits until the client area is found in a capture and its size
        is on whole cells (the window snaps itself)."""
        def attempt():
            image = self.capture()
            screen = Screen.locate(image)
            if screen is None:
                return None
            if screen.width != COLS * screen.cx + 2 or screen.height != ROWS * screen.cy + 2:
                return None
            return screen
        self.screen = poll(attempt, timeout, 0.1, "the client area on whole cells")
        return self.screen

    def grab(self):
        """A fresh capture mapped onto the located cells."""
        if self.screen is None:
            self.locate_screen()
        return self.screen.with_image(self.capture())

    def wait_cells(self, expected, timeout=5):
        """Polls captures until every (col, row) -> kind in `expected` holds.
        Returns the last Screen."""
        last = {}

        def check():
            screen = self.grab()
            last["screen"] = screen
            return screen if all(screen.cell(c, r) == kind
                                 for (c, r), kind in expected.items()) else None
        try:
            return poll(check, timeout, 0.05, "cells %s" % sorted(expected.items())[:6])
        except TimeoutError:
            screen = last.get("screen")
            if screen is not None:
                wrong = {(c, r): screen.cell(c, r) for (c, r), kind in expected.items()
                         if screen.cell(c, r) != kind}
                raise AssertionError("cells differ (col,row -> seen): %s" %
                                     dict(list(wrong.items())[:10]))
            raise

    def wait_grid(self, predicate, timeout=5, what="the screen"):
        return poll(lambda: predicate(self.grab()), timeout, 0.05, what)

    def key(self, *keys):
        self.display.key(self.window, *keys)

    def type(self, text):
        self.display.type(self.window, text)

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError("morvex did not end within %d s" % timeout)

    def running(self):
        return self.proc.poll() is None

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        if not self._log.closed:
            self._log.close()


def find_box(display, timeout=10, title=BOX_TITLE):
    """The message box window (by its title)."""
    return poll(lambda: (display.windows(name="^%s$" % re.escape(title)) or [None])[0],
                timeout, 0.05, "a message box titled %r" % title)


def dismiss_box(display, window):
    """Presses Return in the box (its only button is OK)."""
    display.key(window, "Return")


# ---------------------------------------------------------------- test base


def cannot_run(reason):
    """A test that cannot run here is skipped, but never in CI, which
    installs everything: there a missing tool fails the run instead of
    letting it pass on nothing."""
    if os.environ.get("CI"):
        raise RuntimeError("cannot run in CI: " + reason)
    raise unittest.SkipTest(reason)


def require_tools():
    missing = [tool for tool in ("Xvfb", "xdotool", "xdpyinfo", "import")
               if shutil.which(tool) is None]
    if missing:
        cannot_run("missing tools: %s (run tools/setup.sh)" % ", ".join(missing))
    if Image is None:
        cannot_run("python3-pil is missing (run tools/setup.sh)")
    if not os.access(MORVEX, os.X_OK):
        cannot_run("no program at %s" % MORVEX)


class E2ETestCase(unittest.TestCase):
    """One Xvfb per test class; every test gets a fresh line. Programs
    started through start() are killed after the test; on failure a
    screenshot goes to artifacts/. A class that sets WINDOW_MANAGER runs
    under openbox; MORVEX_E2E_WM=1 puts every class under it."""

    WINDOW_MANAGER = False
    SCREEN_SIZE = "1280x1024"

    @classmethod
    def setUpClass(cls):
        require_tools()
        cls.display = Display(window_manager=cls.WINDOW_MANAGER or under_window_manager(),
                              size=cls.SCREEN_SIZE)
        cls.display.start()

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def setUp(self):
        self.line = Line()
        self.programs = []
        self.addCleanup(self._cleanup)

    def start(self, args=None, pass_fds=()):
        if args is None:
            args = ["-p" + self.line.port_name]
        program = Morvex(self.display, args, pass_fds=pass_fds)
        self.programs.append(program)
        return program

    def start_on_line(self):
        """The program on the test's line, its window found and its cells
        located on a cleared screen."""
        program = self.start()
        program.find_window()
        program.locate_screen()
        return program

    def _failed(self):
        outcome = getattr(self, "_outcome", None)
        if outcome is None:
            return False
        result = getattr(outcome, "result", None)
        if result is not None:
            for test, _ in list(result.errors) + list(result.failures):
                if test is self or getattr(test, "test_case", None) is self:
                    return True  # the test itself, or one of its subtests
        errors = getattr(outcome, "errors", None)  # Python < 3.11
        return bool(errors and any(exc for _, exc in errors))

    def _cleanup(self):
        failed = self._failed()
        if failed:
            path = self.display.screenshot(self.id())
            if path:
                sys.stderr.write("screenshot: %s\n" % path)
        for program in self.programs:
            if failed and program.output().strip():
                sys.stderr.write("output of %s:\n%s\n" % (program.args, program.output()))
            program.kill()
        self.line.close()


def main():
    unittest.main(verbosity=2)


# ---------------------------------------------------------------- menus, dialogs, line settings
#
# The menu bar and its popups are found in pixels: a title or an item is a
# cluster of ink (text) on the light menu background, a separator a line
# across the whole popup. The menu's structure is what a user sees.

MENU_BAR = [
    ("File", ["Open Logfile...", "Close Logfile", "Toggle Log", "Clear Screen", "Exit"]),
    ("Configure", ["Bitrate...", "Line Control...", "DTR drop"]),
    ("Options", ["Save Preferences...", "Select Font...", "Test",
                 ("Function Macro", ["F%d" % n for n in range(1, 11)])]),
    ("Help", ["General help...", "Product information..."]),
]


def _ink(p):
    """Menu text (dark, or the grey of a disabled item) and separator lines."""
    return p[0] + p[1] + p[2] < 650


def _runs(flags, gap):
    """(first, last) of the runs of true flags, runs closer than `gap` merged."""
    runs = []
    for i, flag in enumerate(flags):
        if not flag:
            continue
        if runs and i - runs[-1][1] <= gap:
            runs[-1][1] = i
        else:
            runs.append([i, i])
    return [tuple(r) for r in runs]


def menu_bar_titles(program):
    """Root x, y of the centre of each title in the menu bar, left to right."""
    if program.screen is None:
        program.locate_screen()
    image = program.capture()
    pixels = image.load()
    band = range(1, max(2, program.screen.top - 1))
    columns = [any(_ink(pixels[x, y]) for y in band) for x in range(image.size[0])]
    wx, wy, _, _ = program.display.geometry(program.window)
    middle = wy + program.screen.top // 2
    return [(wx + (a + b) // 2, middle) for a, b in _runs(columns, 6)]


def popup_items(display, window):
    """Root x, y of the centre of each item of a popup menu, separators left
    out, top to bottom."""
    image = display.capture(window)
    pixels = image.load()
    width, height = image.size
    xs = range(3, width - 3)
    text_rows = []
    for y in range(1, height - 1):
        n = sum(1 for x in xs if _ink(pixels[x, y]))
        # A separator is a line across the popup; text leaves gaps.
        text_rows.append(0 < n < 0.7 * len(xs))
    wx, wy, _, _ = display.geometry(window)
    return [(wx + width // 4, wy + 1 + (a + b) // 2) for a, b in _runs(text_rows, 3)]


def holds_open(pid, path):
    """Whether the process holds the file open, and a regular file as a log
    it appends to: the program opens the log, moves to its end (which makes
    it append) and only then logs, so a byte sent once this is true is in
    the log."""
    fds = "/proc/%d/fd" % pid
    try:
        names = os.listdir(fds)
    except OSError:
        return False
    regular = os.path.isfile(path)
    for name in names:
        try:
            if os.readlink(os.path.join(fds, name)) != os.path.realpath(path):
                continue
            if not regular:
                return True
            with open("/proc/%d/fdinfo/%s" % (pid, name)) as info:
                flags = next(int(line.split()[1], 8) for line in info
                             if line.startswith("flags:"))
            if flags & os.O_APPEND:
                return True
        except (OSError, StopIteration, ValueError):
            continue
    return False


def program_windows(program):
    """The program's visible windows, named or not (a popup menu may carry
    no name that a name search matches)."""
    found = program.display.xdotool("search", "--onlyvisible", "--pid", str(program.pid),
                                    check=False).stdout.decode().split()
    return [int(w) for w in found]


def _new_popup(program, known, count):
    """A window of the program not in `known` whose items number `count`."""
    def lookup():
        for window in program_windows(program):
            if window in known:
                continue
            try:
                items = popup_items(program.display, window)
            except Exception:  # unmapped between the search and the capture
                continue
            if len(items) == count:
                return window, items
        return None
    return poll(lookup, 10, 0.05, "a popup menu of %d items" % count)


def choose_menu(program, *path):
    """Chooses a menu item with mouse clicks as a person does: the title in
    the bar, then each item of the path, e.g. ("Options", "Function Macro",
    "F5")."""
    display = program.display
    known = set(program_windows(program))
    titles = poll(lambda: (lambda t: t if len(t) == len(MENU_BAR) else None)(
        menu_bar_titles(program)), 10, 0.1, "the %d menu bar titles" % len(MENU_BAR))
    names = [name for name, _ in MENU_BAR]
    index = names.index(path[0])
    items = MENU_BAR[index][1]
    display.xdotool("mousemove", "--sync", str(titles[index][0]), str(titles[index][1]),
                    "click", "1")
    for step in path[1:]:
        window, centres = _new_popup(program, known, len(items))
        known.add(window)
        labels = [item if isinstance(item, str) else item[0] for item in items]
        where = labels.index(step)
        x, y = centres[where]
        display.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
        if not isinstance(items[where], str):
            items = items[where][1]


# The client's context menu, top level, in its order.
CONTEXT_MENU = ["Copy", "Paste", "Line panel", "Send Break", "DTR", "RTS", "Flow control",
                "Port in Title", "ANSI terminal", "F1-F10 as macros",
                "Backspace sends DEL", "Line ends", "Local echo", "Send File...",
                "Receive Files...", "Monitor", "Timestamped Log..."]


# The items of the context menu's submenus, in their order.
CONTEXT_SUBMENUS = {"Flow control": ["None", "RTS/CTS", "XON/XOFF"]}


def choose_context(program, *path):
    """Chooses a context menu item by mouse, through a submenu too, as
    ("DTR",) or ("Flow control", "None"); waits until the menu is gone."""
    display = program.display
    window, items = open_context_menu(program, "shift+F10")
    x, y = items[CONTEXT_MENU.index(path[0])]
    if len(path) > 1:
        known = set(program_windows(program))
        display.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
        sub = poll(lambda: [w for w in program_windows(program) if w not in known] or None,
                   10, 0.05, "the submenu")[0]
        names = CONTEXT_SUBMENUS[path[0]]
        subitems = poll(lambda: (lambda i: i if len(i) == len(names) else None)(
            popup_items(display, sub)), 10, 0.05, "the submenu's items")
        x, y = subitems[names.index(path[1])]
    display.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
    wait_window_gone(display, window)


def open_context_menu(program, *keys, click_at=None):
    """Opens the client's context menu with keys (e.g. "shift+F10") or a
    right click at a window-relative pixel, and waits until it is shown;
    returns its window and the centres of its items."""
    known = set(program_windows(program))
    if click_at is not None:
        program.display.xdotool("mousemove", "--window", str(program.window),
                                str(click_at[0]), str(click_at[1]), "click", "3")
    else:
        program.key(*keys)
    return _new_popup(program, known, len(CONTEXT_MENU))


def cell_point(program, col, row):
    """The window-relative pixel in the middle of a located cell."""
    s = program.screen
    return s.left + col * s.cx + s.cx // 2, s.top + 1 + row * s.cy + s.cy // 2


def move_to_cell(program, col, row):
    """The pointer over the middle of a cell."""
    x, y = cell_point(program, col, row)
    program.display.xdotool("mousemove", "--window", str(program.window), str(x), str(y))


# The protocols of the transfer dialogs, in their order.
SEND_PROTOCOLS = ["raw", "XMODEM", "XMODEM-1K", "YMODEM", "ZMODEM"]
RECEIVE_PROTOCOLS = ["XMODEM", "YMODEM", "ZMODEM"]


def send_file(program, path, protocol, delay=None, per_byte=False):
    """Send File... from the context menu: the file typed into the file
    dialog, the protocol chosen with the arrows, the raw pacing typed."""
    open_context_menu(program, "shift+F10")
    program.display.strike("s")
    window = find_window_titled(program.display, "Send File")
    program.display.wait_focus(window)
    program.display.strike("ctrl+a")
    program.display.xdotool("type", "--delay", "5", path)
    program.display.strike("Return")
    wait_window_gone(program.display, window)
    dialog = find_window_titled(program.display, "Send File: Protocol")
    program.display.wait_focus(dialog)
    # The focus starts on the first protocol; the arrows choose.
    index = SEND_PROTOCOLS.index(protocol)
    program.display.strike(*(["Down"] * index) if index else ["space"])
    if delay is not None:
        program.display.strike("Tab")
        program.display.strike("ctrl+a")
        program.display.xdotool("type", str(delay))
        program.display.strike("Tab")
        program.display.strike("Down" if per_byte else "Up")
    program.display.strike("Return")
    wait_window_gone(program.display, dialog)


def receive_files(program, protocol, folder, name=None):
    """Receive Files... from the context menu: the protocol, the folder and
    (XMODEM) the file's name."""
    open_context_menu(program, "shift+F10")
    program.display.strike("v")
    dialog = find_window_titled(program.display, "Receive Files")
    program.display.wait_focus(dialog)
    index = RECEIVE_PROTOCOLS.index(protocol)
    # The focus starts on the first protocol; the arrows choose.
    program.display.strike(*(["Right"] * index) if index else ["space"])
    program.display.strike("Tab")
    program.display.strike("ctrl+a")
    program.display.xdotool("type", "--delay", "5", folder)
    if name is not None:
        program.display.strike("Tab")
        program.display.strike("ctrl+a")
        program.display.xdotool("type", "--delay", "5", name)
    program.display.strike("Return")
    wait_window_gone(program.display, dialog)


def find_window_titled(display, title, timeout=10):
    """A visible window whose whole title is `title`."""
    return poll(lambda: (display.windows(name="^%s$" % re.escape(title)) or [None])[0],
                timeout, 0.05, "a window titled %r" % title)


def wait_window_gone(display, window, timeout=10):
    def gone():
        return window not in display.windows()
    poll(gone, timeout, 0.05, "window %s to close" % window)


class TemplateDialog:
    """A dialog built from a template: its controls are placed from their
    template rectangles (dialog units, origin at the lower left). The unit
    size is read back from the dialog's own size, which is the template's
    converted the same way."""

    def __init__(self, display, window, cx, cy):
        self.display, self.window = display, window
        self.x, self.y, self.width, self.height = display.geometry(window)
        self.cx_ave = next((a for a in range(1, 64) if (cx * a + 2) // 4 == self.width), None)
        self.cy_char = next((c for c in range(1, 128) if (cy * c + 4) // 8 == self.height), None)
        if self.cx_ave is None or self.cy_char is None:
            raise AssertionError("dialog %dx%d is no %dx%d template" %
                                 (self.width, self.height, cx, cy))

    def _x(self, du):
        return (du * self.cx_ave + 2) // 4

    def _y(self, du):
        return (du * self.cy_char + 4) // 8

    def rect(self, x, y, cx, cy):
        """Root left, top, right, bottom of a control."""
        left, right = self._x(x), self._x(x + cx)
        top, bottom = self.height - self._y(y + cy), self.height - self._y(y)
        return self.x + left, self.y + top, self.x + right, self.y + bottom

    def click(self, x, y, cx, cy, at_left=False):
        """Clicks a control: its middle, or for a radio button its mark at
        the left end."""
        left, top, right, bottom = self.rect(x, y, cx, cy)
        px = left + min(7, (right - left) // 2) if at_left else (left + right) // 2
        self.display.xdotool("mousemove", "--sync", str(px), str((top + bottom) // 2),
                             "click", "1")


TCGETS2 = 0x802C542A  # _IOR('T', 0x2A, struct termios2) on Linux


def line_speed(fd):
    """The output bit rate of a tty, as termios2 reports it (any rate, also
    one set with BOTHER)."""
    import array
    buf = array.array("B", bytes(44))
    try:
        fcntl.ioctl(fd, TCGETS2, buf, True)
        return int.from_bytes(bytes(buf[40:44]), sys.byteorder)
    except OSError:
        speeds = {getattr(termios, n): int(n[1:]) for n in dir(termios)
                  if re.fullmatch(r"B\d+", n)}
        return speeds.get(termios.tcgetattr(fd)[5])


def under_window_manager():
    return os.environ.get("MORVEX_E2E_WM", "") not in ("", "0")


_program_dir = None


def program():
    """The program the tests run: a link to (or copy of) the built one in a
    directory of this test process's own, with the build's mark. The
    program reads its profile beside itself, so a profile a user saved beside build/morvex (the demo,
    Save Preferences) never reaches a test."""
    global _program_dir
    if _program_dir is None:
        _program_dir = tempfile.mkdtemp(prefix="morvex-e2e-bin-")
        atexit.register(shutil.rmtree, _program_dir, True)
    path = os.path.join(_program_dir, "morvex")
    if not os.path.exists(path):
        try:
            os.link(MORVEX, path)
        except OSError:
            shutil.copy2(MORVEX, path)
        _mark_portable(path)
    return path


def _mark_portable(path):
    """The build's mark beside the program: it keeps its profile beside
    itself, as the built one does."""
    open(os.path.splitext(path)[0] + ".portable", "w").close()


def copy_program(directory, portable=True):
    """A copy of the program in `directory`, so that a profile it writes
    beside itself stays out of the build. Not `portable`, it is a copy as
    an install makes it: the profile goes to the user's configuration
    directory unless one lies beside the program already."""
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, "morvex")
    shutil.copy2(MORVEX, path)
    if portable:
        _mark_portable(path)
    return path


def _highlight(p):
    """The selection colour of a menu title (blue), not its text or the bar."""
    return p[2] > 150 and p[2] - p[0] > 80


def highlighted_titles(program, titles):
    """Indexes of the menu bar titles shown highlighted (chosen from the
    keyboard, or with their menu open). `titles` are the centres that
    menu_bar_titles found while none was highlighted."""
    image = program.capture()
    pixels = image.load()
    wx, wy, _, _ = program.display.geometry(program.window)
    band = range(1, max(2, program.screen.top - 1))
    found = []
    for index, (x, _) in enumerate(titles):
        x -= wx
        lit = sum(1 for dx in range(-6, 7) for y in band
                  if 0 <= x + dx < image.size[0] and _highlight(pixels[x + dx, y]))
        if lit > 20:
            found.append(index)
    return found


def wait_highlighted(program, titles, expected, timeout=10):
    """Polls until exactly the titles `expected` (a list of indexes) are
    highlighted."""
    last = {}

    def check():
        last["seen"] = highlighted_titles(program, titles)
        return last["seen"] == expected
    try:
        poll(check, timeout, 0.05, "menu titles %s highlighted" % expected)
    except TimeoutError:
        raise AssertionError("highlighted menu titles: %s, expected %s" %
                             (last.get("seen"), expected))


def other_windows(program):
    """The program's visible top-level windows other than its frame (the
    frame's own child windows left out)."""
    tree = program.display.run("xwininfo", "-tree", "-id", str(program.window),
                               check=False).stdout.decode()
    inside = {int(m, 16) for m in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.M)}
    return [w for w in program_windows(program) if w != program.window and w not in inside]


def wait_only_frame(program, timeout=10):
    """Polls until the frame is the program's only window on screen: no
    dialog, menu or popup left."""
    poll(lambda: not other_windows(program), timeout, 0.05,
         "the frame alone on screen (also shown: %s)" % other_windows(program))


def open_log_by_mouse(program, path, wait=True):
    """File > Open Logfile... chosen with the mouse, the path typed into the
    name field, Enter. With `wait`, until the program holds the file as its
    log: bytes sent before that are rightly not in it."""
    display = program.display
    choose_menu(program, "File", "Open Logfile...")
    window = find_window_titled(display, "Logfile name")
    display.key(window, "ctrl+a")
    display.type(window, path)
    display.key(window, "Return")
    wait_window_gone(display, window)
    if wait:
        poll(lambda: holds_open(program.pid, path), 10, 0.02, "the log %s open" % path)


def open_log_by_keyboard(program, path):
    """File > Open Logfile from the keyboard, the name typed, Enter; waits
    until the program holds the file open."""
    display = program.display
    program.key("Alt_L", "f", "o")
    window = find_window_titled(display, "Logfile name")
    display.wait_focus(window)
    display.strike("ctrl+a")
    display.xdotool("type", "--delay", "20", path)
    display.strike("Return")
    wait_window_gone(display, window)
    poll(lambda: holds_open(program.pid, path), 10, 0.05, "the log %s open" % path)
