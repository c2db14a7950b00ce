"""A headless weston for the Wayland end-to-end cases: the compositor with
its pixman renderer on a memory output, a keyboard and a pointer fed by the
test, and screenshots.

Typing: weston's headless backend has no input devices, wtype needs the
virtual-keyboard protocol that weston does not offer, and xdotool under
Xwayland would not be Wayland at all. So the tests load a weston module of
their own (tests/support/weston_input.cpp, built as weston_input.so) that adds
a seat and reads evdev key codes and pointer moves from a FIFO: the keys take
the compositor's own path to the focused window (its keymap, its focus, and
wl_keyboard events), as a real keyboard's do. The module also reports each
move of the keyboard focus with the focused window's title, as the X tests
ask the server who has the focus.

Pixels: weston-screenshooter (allowed with weston's --debug) writes the
whole output to a PNG, read back with PIL as on X.

A Weston object stands in for harness.Display: env(), capture(), key(),
strike(), type(), focused(), wait_focus() and screenshot().
"""

import io
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness

# Weston looks for a module named without a directory in its own.
MODULE = os.path.abspath(os.environ.get("MORVEX_WESTON_MODULE", os.path.join(
    harness.REPO, "build", "tests", "weston_input.so")))
WIDTH, HEIGHT = 1024, 768

# evdev key codes of a US keyboard (linux/input-event-codes.h), by the names
# the X tests use for keys.
_ROW_KEYS = {"1234567890-=": 2, "qwertyuiop[]": 16, "asdfghjkl;'`": 30, "zxcvbnm,./": 44}
KEYS = {ch: code + i for row, code in _ROW_KEYS.items() for i, ch in enumerate(row)}
KEYS.update({"\\": 43, " ": 57, "space": 57, "Escape": 1, "BackSpace": 14, "Tab": 15,
             "Return": 28, "Control_L": 29, "Shift_L": 42, "Alt_L": 56, "Up": 103,
             "Left": 105, "Right": 106, "Down": 108, "Home": 102, "End": 107,
             "Prior": 104, "Next": 109, "Insert": 110, "Delete": 111})
KEYS.update({"F%d" % n: 58 + n for n in range(1, 11)})
SHIFTED = dict(zip('!@#$%^&*()_+{}:"~<>?|', '1234567890-=[];\'`,./\\'))
MODIFIERS = {"ctrl": "Control_L", "control": "Control_L", "alt": "Alt_L", "shift": "Shift_L"}
BTN_LEFT = 272
# From one button of Qt's title bar to the next (close, maximize, minimize).
BUTTON_STEP = 23


def require():
    missing = [tool for tool in ("weston", "weston-screenshooter") if shutil.which(tool) is None]
    if missing:
        harness.cannot_run("missing: %s (run tools/setup.sh)" % ", ".join(missing))
    if not os.path.isfile(MODULE):
        harness.cannot_run("no weston input module at %s (libweston-10-dev missing when "
                           "the build was configured? run tools/setup.sh)" % MODULE)
    if harness.Image is None:
        harness.cannot_run("python3-pil is missing (run tools/setup.sh)")


class Weston:
    """One headless weston with the test's seat, in a runtime directory of
    its own (its socket, the FIFO, the focus reports, screenshots)."""

    def __init__(self):
        self.dir = None
        self.proc = None
        self._fifo = None
        self.socket = "morvex-e2e-%d" % os.getpid()

    def start(self, timeout=20):
        self.dir = tempfile.mkdtemp(prefix="morvex-e2e-wayland-")
        os.chmod(self.dir, 0o700)  # what a compositor wants of XDG_RUNTIME_DIR
        self.fifo_path = os.path.join(self.dir, "input")
        self.focus_path = os.path.join(self.dir, "focus")
        self.log_path = os.path.join(self.dir, "weston.log")
        os.mkfifo(self.fifo_path)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=self.dir, MORVEX_WESTON_INPUT=self.fifo_path,
                   MORVEX_WESTON_FOCUS=self.focus_path)
        # --idle-time=0: no screen lock taking the keyboard in a long run;
        # --debug lets weston-screenshooter in.
        self.proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman",
             "--width=%d" % WIDTH, "--height=%d" % HEIGHT, "--socket=" + self.socket,
             "--no-config", "--idle-time=0", "--debug", "--modules=" + MODULE,
             "--log=" + self.log_path],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)

        def ready():
            if self.proc.poll() is not None:
                raise RuntimeError("weston ended with %d: %s" % (self.proc.returncode,
                                                                 self.log()))
            return (os.path.exists(os.path.join(self.dir, self.socket))
                    and "weston_input: seat" in self.log())
        harness.poll(ready, timeout, 0.05, "weston to listen on %s" % self.socket)
        self._fifo = os.open(self.fifo_path, os.O_WRONLY)
        return self

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def stop(self):
        if self._fifo is not None:
            os.close(self._fifo)
            self._fifo = None
        if self.proc is not None and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        if self.dir is not None:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    def env(self):
        """The environment of a Wayland client of this compositor: no X
        display, so nothing can reach X by mistake."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=self.dir, WAYLAND_DISPLAY=self.socket,
                   QT_QPA_PLATFORM="wayland")
        return env

    # ---- input

    def _send(self, lines):
        data = "".join(line + "\n" for line in lines).encode()
        while data:
            data = data[os.write(self._fifo, data):]

    @staticmethod
    def _code(name):
        if name not in KEYS:
            raise ValueError("no key %r on the test keyboard" % name)
        return KEYS[name]

    def strike(self, *keys):
        """Strikes keys (X names; combinations as ctrl+c, alt+b), modifiers
        down first and up last, into whichever window has the keyboard."""
        lines = []
        for combo in keys:
            parts = combo.split("+") if len(combo) > 1 else [combo]
            mods = [self._code(MODIFIERS.get(m.lower(), m)) for m in parts[:-1]]
            key = self._code(parts[-1])
            lines += ["key %d 1" % m for m in mods]
            lines += ["key %d 1" % key, "key %d 0" % key]
            lines += ["key %d 0" % m for m in reversed(mods)]
        self._send(lines)

    def press(self, *names):
        """Presses keys (X names) and holds them, in this order."""
        self._send(["key %d 1" % self._code(n) for n in names])

    def release(self, *names):
        self._send(["key %d 0" % self._code(n) for n in names])

    def key(self, window, *keys):
        """As harness.Display.key; a Wayland client cannot take the focus,
        so the keys go where the compositor has put it."""
        self.strike(*keys)

    def type(self, window, text):
        keys = []
        for ch in text:
            if ch in SHIFTED:
                keys.append("shift+" + SHIFTED[ch])
            elif ch.isupper():
                keys.append("shift+" + ch.lower())
            else:
                keys.append(ch)
        self.strike(*keys)

    def click(self, x, y):
        self._send(["move %d %d" % (x, y), "button %d 1" % BTN_LEFT, "button %d 0" % BTN_LEFT])

    # ---- the keyboard focus, by window title

    def focused(self):
        """The title of the window that has the keyboard ('' for none, None
        before the compositor gave it to any)."""
        try:
            with open(self.focus_path, errors="replace") as f:
                lines = f.read().splitlines()
        except OSError:
            return None
        return lines[-1][len("focus "):] if lines else None

    def wait_focus(self, title, timeout=15):
        return harness.poll(lambda: self.focused() == title, timeout, 0.01,
                            "the keyboard on %r (it is on %r)" % (title, self.focused()))

    def wait_focus_leaves(self, title, timeout=15):
        harness.poll(lambda: self.focused() not in (title, None), timeout, 0.005,
                     "the keyboard to leave %r" % title)

    # ---- pixels

    def capture(self, window=None):
        """The whole output as an RGB PIL image."""
        shots = tempfile.mkdtemp(prefix="shot-", dir=self.dir)
        try:
            subprocess.run(["weston-screenshooter"], env=self.env(), cwd=shots, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=20)
            names = [n for n in os.listdir(shots) if n.endswith(".png")]
            if not names:
                raise RuntimeError("weston-screenshooter wrote no picture")
            with open(os.path.join(shots, names[0]), "rb") as f:
                return harness.Image.open(io.BytesIO(f.read())).convert("RGB")
        finally:
            shutil.rmtree(shots, ignore_errors=True)

    def screenshot(self, label):
        os.makedirs(harness.ARTIFACTS, exist_ok=True)
        path = os.path.join(harness.ARTIFACTS, "%s.png" % re.sub(r"[^A-Za-z0-9_.-]", "_", label))
        try:
            self.capture().save(path)
        except Exception as error:  # a screenshot must never hide the failure
            sys.stderr.write("screenshot failed: %s\n" % error)
            return None
        return path


def close_button(screen):
    """Screen x, y of the close button of the window whose client is
    `screen`: Qt draws the decoration itself on Wayland, the button at the
    right end of its title bar. The frame's light border is followed up
    from the client to the top of the title bar; the button is the dark
    ink of its cross at the bar's right end."""
    pixels = screen.image.load()
    right = screen.left + screen.width  # the first column of the border

    def light(p):
        return min(p) >= 200

    top = screen.top - 1
    while top > 0 and light(pixels[right + 1, top - 1]):
        top -= 1
    ink = [(x, y) for y in range(top, min(top + 30, screen.top))
           for x in range(right - 30, right + 3) if max(pixels[x, y]) < 110]
    if top >= screen.top - 1 or not ink:
        return None
    return (sum(x for x, _ in ink) // len(ink), sum(y for _, y in ink) // len(ink))
