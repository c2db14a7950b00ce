#!/usr/bin/python3
"""Side-by-side benchmark: Morvex against other serial terminals.

Each terminal gets its own Xvfb and its own pseudo-terminal pair; the script
holds the master side as the "device" and the terminal opens the slave. The
terminals run one after another, alternating, for --runs rounds; every
figure in the table is the median over the rounds.

Measured per terminal:
  - drain rate of a text stream (lines of 0..120 printable characters ending
    in CR LF) written at full speed into the master, and of the same stream
    with cursor moves and erases mixed in. The rate counts until the
    terminal has parsed everything: terminals that answer ESC[6n get it
    after the stream and count until the answer (GTKTerm reads far ahead of
    its parser); the rate to the moment the line was empty is kept beside;
  - CPU seconds per MB of the terminal's whole process tree and of its X
    server, until both are idle again;
  - CPU share of one core, terminal and X server, while the line carries
    300 kB/s and 11.5 kB/s in slices every 5 ms;
  - peak memory (VmHWM summed over the terminal's process tree);
  - the time from a key pressed through XTEST to its byte at the master.

A terminal that shows nothing or drops data is flagged, not counted as fast:
after each stream the script clears the screen, draws a block of '#' lines
and compares a screenshot with the one taken of the same block at start.
Where a terminal writes a raw log (picocom, PuTTY), the log is compared with
what was written into the line. The table gives Morvex's ratios to each
peer and whether it meets its targets against GTKTerm.

GTKTerm needs three things to work on a pty: its configuration file (or it
opens a dialog), ioctl(TIOCMGET) failing with EINVAL rather than ENOTTY (a
seccomp filter in the child), and F5 ("Open Port") once its window is up.

Usage:  bench/compare.py [--runs 3] [--mb 20] [--out FILE] [--morvex PATH]
                         [--only morvex,xterm-cat] [--growth] [--no-install]
"""

import argparse
import ctypes
import datetime
import fcntl
import hashlib
import os
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import morvextest  # noqa: E402  (the X server and the streams)

PEER_PACKAGES = {"putty": "putty", "gtkterm": "gtkterm", "picocom": "picocom",
                 "xterm": "xterm"}
DISPLAYS = morvextest.BENCH_DISPLAYS
CLK_TCK = os.sysconf("SC_CLK_TCK")
SCREEN_W, SCREEN_H = 1280, 1024

DSR = b"\x1b[6n"  # "where is the cursor?": the answer comes once all before it is parsed
CPR = re.compile(rb"\x1b\[\d+;\d+R")
CLEAR = b"\x1b[2J\x1b[H"  # every terminal here clears and homes with this
MARKER = CLEAR + b"\r\n" * 8 + (b"    " + b"#" * 64 + b"\r\n") * 6


# ------------------------------------------------------------------ streams


# The shared text and mixed streams (tests/support/morvextest.py): a 1 MB
# block of lines repeated, the same bytes in every run.
Stream = morvextest.Stream


# ------------------------------------------------------------ process tree


def _stat(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            data = f.read()
    except OSError:
        return None
    rest = data[data.rindex(")") + 2:].split()
    # rest[0] is field 3 (state); utime is field 14, stime 15, cutime 16, cstime 17
    return {"ppid": int(rest[1]), "cpu": sum(int(v) for v in rest[11:15])}


def tree(root):
    """root and all its live descendants."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            st = _stat(int(name))
            if st:
                children.setdefault(st["ppid"], []).append(int(name))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def cpu_snapshot(root):
    """Per process of the tree: clock ticks of its own and of its waited-for
    children, and nanoseconds on a CPU per live thread."""
    snap = {}
    for pid in tree(root):
        try:
            with open("/proc/%d/stat" % pid) as f:
                data = f.read()
            rest = data[data.rindex(")") + 2:].split()
            key = (pid, int(rest[19]))  # a pid together with its start time
            ns = {}
            for tid in os.listdir("/proc/%d/task" % pid):
                try:
                    with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                        ns[tid] = int(f.read().split()[0])
                except (OSError, ValueError, IndexError):
                    pass
            snap[key] = (int(rest[11]) + int(rest[12]), int(rest[13]) + int(rest[14]), ns)
        except (OSError, ValueError, IndexError):
            continue
    return snap


def cpu_between(a, b):
    """CPU seconds the processes of snapshot b spent since snapshot a. The
    threads' nanoseconds are exact; when threads ended in between their time
    is gone from those, and the coarser clock ticks count instead."""
    exact = ticks = reaped = 0.0
    for key, (t1, c1, ns1) in b.items():
        t0, c0, ns0 = a.get(key, (0, 0, {}))
        ticks += (t1 - t0) / CLK_TCK
        reaped += (c1 - c0) / CLK_TCK
        exact += sum(v - ns0.get(tid, 0) for tid, v in ns1.items()) / 1e9
    if ticks > exact + 2.0 * len(b) / CLK_TCK + 0.005:
        return ticks + reaped
    return exact + reaped


def peak_memory_kb(root):
    total = 0
    for pid in tree(root):
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


# ------------------------------------------------------------------- X side


class Display:
    """An Xvfb of its own for one terminal (morvextest.Xvfb)."""

    def __init__(self):
        self.xvfb = morvextest.Xvfb(DISPLAYS, "bench", size="%dx%d" % (SCREEN_W, SCREEN_H))

    @property
    def number(self):
        return self.xvfb.number

    @property
    def proc(self):
        return self.xvfb.proc

    def start(self):
        self.xvfb.start()
        return self

    def env(self, home=None):
        env = dict(self.xvfb.env(), GDK_BACKEND="x11", NO_AT_BRIDGE="1")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if home:
            env["HOME"] = home
            env["TMPDIR"] = home
            env["XDG_RUNTIME_DIR"] = home
            env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
        return env

    def run(self, *args, check=False):
        return subprocess.run(list(args), env=self.env(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30, check=check)

    def windows(self, pid):
        found = self.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                         "--name", ".").stdout.split()
        return [int(w) for w in found]

    def area(self, window):
        geo = self.run("xdotool", "getwindowgeometry", "--shell", str(window)).stdout.decode()
        g = dict(line.split("=", 1) for line in geo.split() if "=" in line)
        return int(g.get("WIDTH", 0)) * int(g.get("HEIGHT", 0))

    def screenshot(self, path):
        self.run("import", "-window", "root", path, check=True)

    def stop(self):
        self.xvfb.stop()


def changed_box(a, b, pad=8):
    """Geometry of the area in which two screenshots differ, padded; only
    there is the end of a stream compared (scroll bars move elsewhere)."""
    r = subprocess.run(["convert", a, b, "-compose", "difference", "-composite",
                        "-threshold", "0", "-format", "%@", "info:"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        size, x, y = r.stdout.decode().split("+")
        w, h = (int(v) for v in size.split("x"))
        x, y = max(0, int(x) - pad), max(0, int(y) - pad)
        return "%dx%d+%d+%d" % (w + 2 * pad, h + 2 * pad, x, y)
    except ValueError:
        return None


def pixels_differing(a, b, box=None):
    """Number of pixels that differ between two screenshots (ImageMagick),
    inside `box` when one is given."""
    if box:
        a, b = "%s[%s]" % (a, box), "%s[%s]" % (b, box)
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    text = r.stderr.decode().split()[0] if r.stderr else "0"
    try:
        return int(float(text))
    except ValueError:
        return 10 ** 9


class XTest:
    """Key strokes through XTEST, as from a real keyboard, without the start-up
    time of a helper process inside the measured interval."""

    def __init__(self, display_number):
        self.x = ctypes.CDLL("libX11.so.6")
        self.t = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                             ctypes.c_ulong]
        self.dpy = self.x.XOpenDisplay((":%d" % display_number).encode())
        if not self.dpy:
            raise RuntimeError("cannot open display for XTEST")

    def key(self, name):
        code = self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(name.encode()))
        self.t.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.t.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x.XFlush(self.dpy)

    def close(self):
        self.x.XCloseDisplay(self.dpy)


# ---------------------------------------------------------------- terminals


def terminal_commands(morvex, slave, logdir):
    """name -> (argv, raw log path or None, keys reach the line, answers
    ESC[6n into the line)"""
    short = slave[len("/dev/"):]
    cat = "stty raw -echo < %s; exec cat %s" % (slave, slave)
    return {
        "morvex": ([morvex, "-p" + short], None, True, False),
        "morvex-before": ([morvex, "-p" + short], None, True, False),
        "putty": (["putty", "-serial", slave, "-sercfg", "115200,8,n,1,N",
                   "-sessionlog", os.path.join(logdir, "putty.log")],
                  os.path.join(logdir, "putty.log"), True, True),
        "gtkterm": (["gtkterm", "-p", slave, "-s", "115200"], None, True, True),
        # xterm answers to picocom, which passes it on into the line.
        "xterm-picocom": (["xterm", "-e", "picocom", "-q", "-b", "115200", "--logfile",
                           os.path.join(logdir, "picocom.log"), slave],
                          os.path.join(logdir, "picocom.log"), True, True),
        "xterm-cat": (["xterm", "-e", "sh", "-c", cat], None, False, False),
    }


# GTKTerm's own default configuration file, with the port filled in: without
# one it opens a modal dialog at start.
GTKTERM_CONFIG = """[default]
port\t= {pty}
speed\t= 115200
bits\t= 8
stopbits\t= 1
parity\t= none
flow\t= none
wait_delay\t= 0
wait_char\t= -1
rs485_rts_time_before_tx\t= 30
rs485_rts_time_after_tx\t= 30
echo\t= False
crlfauto\t= False
timestamp\t= False
font\t= "Monospace 12"
term_block_cursor\t= True
term_rows\t= 80
term_columns\t= 25
term_scrollback\t= 10000
term_visual_bell\t= True
term_foreground_red\t= 0.660000
term_foreground_blue\t= 0.660000
term_foreground_green\t= 0.660000
term_foreground_alpha\t= 1.000000
term_background_red\t= 0.000000
term_background_blue\t= 0.000000
term_background_green\t= 0.000000
term_background_alpha\t= 1.000000
"""


def no_modem_lines():
    """Runs in the child before exec: ioctl(TIOCMGET) fails with EINVAL, as
    on a UART without modem lines, instead of a pty's ENOTTY. GTKTerm polls
    the modem lines and closes its port on any error but EINVAL. x86_64 only;
    elsewhere the child runs unfiltered."""
    if os.uname().machine != "x86_64":
        return

    def op(code, jt, jf, k):
        return struct.pack("HBBI", code, jt, jf, k)
    prog = b"".join([
        op(0x20, 0, 0, 4),                    # load arch
        op(0x15, 0, 5, 0xC000003E),           # not x86_64: allow
        op(0x20, 0, 0, 0),                    # load syscall number
        op(0x15, 0, 3, 16),                   # not ioctl: allow
        op(0x20, 0, 0, 24),                   # load the request (low 32 bits)
        op(0x15, 0, 1, termios.TIOCMGET),     # not TIOCMGET: allow
        op(0x06, 0, 0, 0x00050000 | 22),      # fail with EINVAL
        op(0x06, 0, 0, 0x7FFF0000),           # allow
    ])
    buf = ctypes.create_string_buffer(prog, len(prog))

    class SockFprog(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]
    fprog = SockFprog(len(prog) // 8, ctypes.cast(buf, ctypes.c_void_p))
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(38, 1, 0, 0, 0) != 0:                    # PR_SET_NO_NEW_PRIVS
        os._exit(120)
    if libc.prctl(22, 2, ctypes.byref(fprog), 0, 0) != 0:  # PR_SET_SECCOMP, filter
        os._exit(121)


def holds_open(pids, path):
    """Whether one of the processes has `path` open."""
    for pid in pids:
        try:
            fds = os.listdir("/proc/%d/fd" % pid)
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                    return True
            except OSError:
                pass
    return False


ALL_TERMINALS = ["morvex", "putty", "gtkterm", "xterm-picocom", "xterm-cat"]


class Stalled(Exception):
    pass


class Session:
    """One terminal on one fresh display and one fresh pty pair."""

    def __init__(self, name, morvex, verbose=False):
        self.name = name
        self.morvex = morvex
        self.verbose = verbose
        self.tmp = tempfile.mkdtemp(prefix="morvex-bench-")
        self.display = Display().start()
        try:
            self._open(name, morvex)
        except BaseException:
            # No session to close later: its X server must not outlive it.
            self.display.stop()
            for fd in (getattr(self, "master", None), getattr(self, "slave", None)):
                if fd is not None:
                    os.close(fd)
            raise

    def _open(self, name, morvex):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.slave_name = os.ttyname(self.slave)
        self.sent = hashlib.sha256()
        self.sent_bytes = 0
        self.replies, self.reply_at = b"", None
        argv, self.log_path, self.keys_reach_line, self.answers_dsr = terminal_commands(
            morvex, self.slave_name, self.tmp)[name]
        os.makedirs(os.path.join(self.tmp, ".config"), exist_ok=True)
        if name == "gtkterm":
            # Without a configuration file it opens a dialog and no port.
            with open(os.path.join(self.tmp, ".config", ".gtktermrc"), "w") as f:
                f.write(GTKTERM_CONFIG.format(pty=self.slave_name))
        self.proc = subprocess.Popen(argv, env=self.display.env(self.tmp), cwd=self.tmp,
                                     stdin=subprocess.DEVNULL,
                                     stdout=open(os.path.join(self.tmp, "out.txt"), "w"),
                                     stderr=subprocess.STDOUT, start_new_session=True,
                                     preexec_fn=no_modem_lines if name == "gtkterm" else None)
        self.window = None
        self.flags = []  # what makes its figures worthless
        self.notes = []  # what qualifies them

    def say(self, *args):
        if self.verbose:
            print("   [%s]" % self.name, *args, file=sys.stderr, flush=True)

    # ---- line

    def pending(self):
        """Bytes written into the line that the terminal has not read yet."""
        buf = fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0")
        return int.from_bytes(buf, sys.byteorder)

    def write(self, data, stall=30.0):
        """Writes everything, as fast as the terminal reads it. A terminal
        that reads nothing for `stall` seconds ends the stream."""
        view = memoryview(data)
        last = time.monotonic()
        while view:
            try:
                n = os.write(self.master, view)
            except BlockingIOError:
                n = 0
            if n:
                self.sent.update(view[:n])
                self.sent_bytes += n
                view = view[n:]
                last = time.monotonic()
            else:
                select.select([self.master], [self.master], [], 0.05)
                if time.monotonic() - last > stall or self.proc.poll() is not None:
                    raise Stalled("%s stopped reading its line" % self.name)
            self.pump()

    def pump(self):
        """Reads what the terminal sent into the line, noting when the answer
        to ESC[6n arrived."""
        while True:
            try:
                got = os.read(self.master, 65536)
            except OSError:
                return
            if not got:
                return
            if self.reply_at is None:
                self.replies = (self.replies + got)[-64:]
                if CPR.search(self.replies):
                    self.reply_at = time.monotonic()

    def wait_drained(self, timeout, stable=0.02, polls=5):
        """Waits until the terminal has read all that was written; returns
        the moment it had, or None. The count of unread bytes leaves out
        those still in the pty's buffer in front of it, which the kernel
        moves on as soon as there is room, so it must stay 0 for a while
        (`polls` readings over `stable` seconds); the first of them is when
        the line went empty."""
        deadline = time.monotonic() + timeout
        since, count = None, 0
        while True:
            t = time.monotonic()
            if self.pending() == 0:
                if since is None:
                    since, count = t, 0
                count += 1
                if count >= polls and t - since >= stable:
                    return since
            else:
                since = None
            if t > deadline or self.proc.poll() is not None:
                return None
            self.pump()
            time.sleep(0.0005)

    def wait_idle(self, window=0.1, eps=0.002, limit=10.0):
        """Waits until the terminal and its X server have stopped working
        (less than `eps` CPU seconds in `window`); returns when that began."""
        end = time.monotonic() + limit
        t_prev = time.monotonic()
        prev = (cpu_snapshot(self.proc.pid), cpu_snapshot(self.display.proc.pid))
        while time.monotonic() < end:
            time.sleep(window)
            self.pump()
            t = time.monotonic()
            cur = (cpu_snapshot(self.proc.pid), cpu_snapshot(self.display.proc.pid))
            if cpu_between(prev[0], cur[0]) + cpu_between(prev[1], cur[1]) < eps:
                return t_prev
            prev, t_prev = cur, t
        return time.monotonic()

    # ---- start-up

    def wait_ready(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("%s ended at start (exit %s)" % (self.name,
                                                                  self.proc.returncode))
            wins = self.display.windows(self.proc.pid)
            if wins:
                # A frame holds child windows of its own: it is the largest.
                wins.sort(key=self.display.area, reverse=True)
                self.window = wins[0]
                break
            time.sleep(0.1)
        else:
            raise RuntimeError("%s showed no window" % self.name)
        self.open_line(deadline)
        self.first_screen()

    def open_line(self, deadline):
        """Waits until the terminal holds its line open. GTKTerm closes a
        port that udev does not list (a pty) right after opening it; its
        "Open Port" key (F5) opens it again for good."""
        shown = time.monotonic()
        presses = 0
        while True:
            if self.proc.poll() is not None:
                raise RuntimeError("%s ended before it opened its line" % self.name)
            if holds_open(tree(self.proc.pid), self.slave_name):
                time.sleep(0.3)  # still open a moment later: not the udev close
                if holds_open(tree(self.proc.pid), self.slave_name):
                    break
            if time.monotonic() > deadline:
                raise RuntimeError("%s never opened its line (%d presses of F5)"
                                   % (self.name, presses))
            if (self.name == "gtkterm" and presses < 3
                    and time.monotonic() - shown > 1.0 + 1.5 * presses):
                # Without a window manager the keyboard focus follows the pointer.
                self.display.run("xdotool", "mousemove", "--window", str(self.window),
                                 "100", "100")
                self.display.run("xdotool", "key", "F5")
                presses += 1
            time.sleep(0.1)

    def first_screen(self):
        time.sleep(1.0)
        self.write(CLEAR)
        if not self.wait_drained(20):
            raise RuntimeError("%s does not read its line" % self.name)
        time.sleep(1.0)
        self.display.run("xdotool", "windowfocus", "--sync", str(self.window))
        self.reference()

    def reference(self):
        """Screenshots of the marker and of the empty screen, to compare the
        end of each stream with."""
        self.write(MARKER)
        self.wait_drained(10)
        time.sleep(0.7)
        self.ref_marker = os.path.join(self.tmp, "ref-marker.png")
        self.display.screenshot(self.ref_marker)
        self.write(CLEAR)
        self.wait_drained(10)
        time.sleep(0.7)
        self.ref_empty = os.path.join(self.tmp, "ref-empty.png")
        self.display.screenshot(self.ref_empty)
        self.marker_pixels = pixels_differing(self.ref_marker, self.ref_empty)
        self.marker_box = changed_box(self.ref_marker, self.ref_empty)
        self.say("marker covers %d pixels" % self.marker_pixels)
        if self.marker_pixels < 2000:
            self.flags.append("marker not visible at start")

    def marker_shown(self, timeout=30):
        """Writes the marker after a stream and waits until the screen shows
        exactly it; returns the seconds waited, or None."""
        start = time.monotonic()
        try:
            self.write(MARKER)
        except Stalled:
            return None
        shot = os.path.join(self.tmp, "end.png")
        while True:
            self.display.screenshot(shot)
            off = pixels_differing(shot, self.ref_marker, self.marker_box)
            if off < 0.2 * self.marker_pixels and self.marker_pixels >= 2000:
                return time.monotonic() - start
            if time.monotonic() - start > timeout or self.proc.poll() is not None:
                keep = os.path.join(REPO, "artifacts")
                os.makedirs(keep, exist_ok=True)
                shutil.copy(shot, os.path.join(keep, "bench-%s-end.png" % self.name))
                self.say("marker missing: %d pixels off of %d" % (off, self.marker_pixels))
                return None
            time.sleep(0.05)

    # ---- measurements

    def drain(self, stream):
        """Writes the stream as fast as the terminal takes it. The rate counts
        until the terminal has parsed all of it: where it answers ESC[6n,
        until that answer came (GTKTerm reads far ahead of its parser),
        elsewhere until the line was empty (Morvex interprets each block it
        reads before it reads the next). CPU counts until the terminal and
        its X server are idle again, before the screen check: a screenshot
        costs the X server more than some terminals' whole stream."""
        answers = self.answers_dsr
        self.replies, self.reply_at = b"", None
        cpu0, x0 = cpu_snapshot(self.proc.pid), cpu_snapshot(self.display.proc.pid)
        start = time.monotonic()
        read_at = None
        try:
            for chunk in stream.chunks():
                self.write(chunk)
            if answers:
                self.write(DSR)
            read_at = self.wait_drained(600)
        except Stalled as e:
            self.flags.append(str(e))
        parsed_at = read_at
        if read_at and answers:
            deadline = time.monotonic() + 60
            while (self.reply_at is None and time.monotonic() < deadline
                   and self.proc.poll() is None):
                self.pump()
                time.sleep(0.0005)
            parsed_at = self.reply_at and max(self.reply_at, read_at)
            if parsed_at is None:
                self.flags.append("%s stream: no answer to ESC[6n" % stream_kind(stream))
        idle_at = self.wait_idle()
        cpu = cpu_between(cpu0, cpu_snapshot(self.proc.pid))
        x_cpu = cpu_between(x0, cpu_snapshot(self.display.proc.pid))
        shown = self.marker_shown() if read_at else None
        if shown is None:
            self.flags.append("%s stream: end marker not shown" % stream_kind(stream))
        mb = stream.total / 1e6
        self.say("%s %.1f MB: read in %s s, parsed in %s s, idle after %.2f s; "
                 "terminal %.2f s, X %.2f s CPU"
                 % (stream_kind(stream), mb, fmt("%.2f", read_at and read_at - start),
                    fmt("%.2f", parsed_at and parsed_at - start), idle_at - start, cpu, x_cpu))
        # A terminal whose screen does not show the end gets no rate at all.
        good = parsed_at is not None and shown is not None
        return {"rate": mb / (parsed_at - start) if good else None,
                "read_rate": mb / (read_at - start) if read_at else None,
                "busy": max(0.0, idle_at - parsed_at) if parsed_at else None,
                "cpu_mb": cpu / mb, "x_cpu_mb": x_cpu / mb}

    def paced(self, block, rate, seconds=10.0, interval=0.005):
        """Writes `rate` bytes a second for `seconds`, a slice every
        `interval`; the share of a core counts until the line is empty."""
        total = int(rate * seconds)
        self.wait_idle()
        cpu0, x0 = cpu_snapshot(self.proc.pid), cpu_snapshot(self.display.proc.pid)
        start = time.monotonic()
        sent, ticks = 0, 0
        while sent < total:
            target = min(total, int(rate * (time.monotonic() - start)) + 1)
            while sent < target:
                at = sent % len(block)
                piece = block[at:min(len(block), at + target - sent)]
                try:
                    n = os.write(self.master, piece)
                except BlockingIOError:
                    break
                self.sent.update(piece[:n])
                self.sent_bytes += n
                sent += n
            self.pump()
            if self.proc.poll() is not None:
                raise Stalled("%s ended while paced" % self.name)
            ticks += 1
            delay = start + ticks * interval - time.monotonic()
            if delay > 0:
                time.sleep(delay)
        written = time.monotonic()
        done = self.wait_drained(30)
        if done is None or done - written > 1.0:
            self.notes.append("fell behind at %g kB/s" % (rate / 1000))
        wall = (done or time.monotonic()) - start
        cpu = cpu_between(cpu0, cpu_snapshot(self.proc.pid))
        x_cpu = cpu_between(x0, cpu_snapshot(self.display.proc.pid))
        self.say("paced %g kB/s: %.1f s, terminal %.1f %%, X %.1f %%"
                 % (rate / 1000, wall, 100 * cpu / wall, 100 * x_cpu / wall))
        return {"share": 100.0 * cpu / wall, "x_share": 100.0 * x_cpu / wall}

    def key_latency(self, count=20):
        if not self.keys_reach_line:
            return None
        self.display.run("xdotool", "windowfocus", "--sync", str(self.window))
        time.sleep(0.2)
        xt = XTest(self.display.number)
        times = []
        try:
            letters = "abcdefghijklmnopqrstuvwxyz"
            for i in range(count):
                self.pump()
                letter = letters[i % len(letters)]
                t0 = time.monotonic()
                xt.key(letter)
                got = b""
                while time.monotonic() - t0 < 2.0:
                    if select.select([self.master], [], [], 0.5)[0]:
                        got += os.read(self.master, 64)
                        if letter.encode() in got:
                            times.append(time.monotonic() - t0)
                            break
                time.sleep(0.05)
        finally:
            xt.close()
        if len(times) < count:
            self.flags.append("%d of %d keys never reached the line" % (count - len(times),
                                                                         count))
        return statistics.median(times) * 1000 if times else None

    def check_log(self):
        if not self.log_path:
            return None
        deadline = time.monotonic() + 10
        expect = self.sent.hexdigest()
        while True:
            try:
                with open(self.log_path, "rb") as f:
                    data = f.read()
            except OSError:
                data = b""
            if data.startswith(b"=~=~=~=~"):  # PuTTY's header line
                data = data[data.find(b"\n") + 1:]
            if hashlib.sha256(data).hexdigest() == expect:
                return True
            if time.monotonic() > deadline:
                self.flags.append("raw log differs: %d bytes logged of %d sent"
                                  % (len(data), self.sent_bytes))
                return False
            time.sleep(0.2)

    def maximise(self):
        self.display.run("xdotool", "windowsize", "--sync", str(self.window), str(SCREEN_W),
                         str(SCREEN_H))
        time.sleep(1.0)
        self.write(CLEAR)
        self.wait_drained(10)
        time.sleep(0.5)
        self.reference()

    def close(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except OSError:
            pass
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except OSError:
                pass
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)
        self.display.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)


def stream_kind(stream):
    return stream.kind


# ------------------------------------------------------------------- rounds


def one_round(name, morvex, mb, verbose):
    s = Session(name, morvex, verbose)
    try:
        s.wait_ready()
        r = {}
        for kind in ("text", "mixed"):
            d = s.drain(Stream(kind, int(mb * 1e6)))
            for key, value in d.items():
                r["%s_%s" % (key, kind)] = value
        block = Stream("text", 0).block
        for rate, label in ((300_000, "300k"), (11_500, "11k")):
            p = s.paced(block, rate)
            r["share_" + label], r["x_share_" + label] = p["share"], p["x_share"]
        r["key_ms"] = s.key_latency()
        r["peak_mb"] = peak_memory_kb(s.proc.pid) / 1024
        r["log_ok"] = s.check_log()
        r["flags"], r["notes"] = list(s.flags), list(s.notes)
        return r
    finally:
        s.close()


def growth_round(morvex, sizes_mb, maximised, verbose):
    s = Session("morvex", morvex, verbose)
    out = []
    try:
        s.wait_ready()
        if maximised:
            s.maximise()
        for mb in sizes_mb:
            d = s.drain(Stream("text", int(mb * 1e6)))
            out.append({"mb": mb, "rate": d["rate"], "busy": d["busy"],
                        "peak_mb": peak_memory_kb(s.proc.pid) / 1024, "flags": list(s.flags)})
        return out
    finally:
        s.close()


def median(values):
    vals = [v for v in values if v is not None]
    return statistics.median(vals) if vals else None


# -------------------------------------------------------------------- table


DRAIN_COLUMNS = [
    ("rate_text", "text MB/s", "%.2f"),
    ("rate_mixed", "mixed MB/s", "%.2f"),
    ("read_rate_text", "text read MB/s", "%.2f"),
    ("read_rate_mixed", "mixed read MB/s", "%.2f"),
    ("busy_text", "busy after s", "%.2f"),
    ("cpu_mb_text", "CPU s/MB", "%.3f"),
    ("x_cpu_mb_text", "X s/MB", "%.3f"),
    ("all_cpu_mb_text", "+X s/MB", "%.3f"),
    ("all_cpu_mb_mixed", "mixed +X s/MB", "%.3f"),
]
PACED_COLUMNS = [
    ("share_300k", "% @300kB/s", "%.1f"),
    ("x_share_300k", "X % @300kB/s", "%.1f"),
    ("all_300k", "+X % @300kB/s", "%.1f"),
    ("share_11k", "% @11.5kB/s", "%.1f"),
    ("x_share_11k", "X % @11.5kB/s", "%.1f"),
    ("all_11k", "+X % @11.5kB/s", "%.1f"),
    ("peak_mb", "peak MB", "%.1f"),
    ("key_ms", "key ms", "%.2f"),
]
# Figures compared with the peers: key, label, True where higher is better.
RATIOS = [
    ("rate_text", "text MB/s", True),
    ("rate_mixed", "mixed MB/s", True),
    ("all_cpu_mb_text", "CPU+X s/MB, text", False),
    ("all_cpu_mb_mixed", "CPU+X s/MB, mixed", False),
    ("all_300k", "CPU+X % @300kB/s", False),
    ("all_11k", "CPU+X % @11.5kB/s", False),
    ("peak_mb", "peak MB", False),
]


def add_sums(r):
    """Terminal plus its X server, per round."""
    for total, parts in (("all_cpu_mb_text", ("cpu_mb_text", "x_cpu_mb_text")),
                         ("all_cpu_mb_mixed", ("cpu_mb_mixed", "x_cpu_mb_mixed")),
                         ("all_300k", ("share_300k", "x_share_300k")),
                         ("all_11k", ("share_11k", "x_share_11k"))):
        if all(r.get(k) is not None for k in parts):
            r[total] = sum(r[k] for k in parts)


def fmt(fmtstr, v):
    return "-" if v is None else fmtstr % v


def ratio_cell(results, key, peer):
    """Morvex's median over the peer's, and the range of the ratios of the
    rounds taken one by one (each round ran both, one after the other)."""
    mine = median([r.get(key) for r in results["morvex"]])
    theirs = median([r.get(key) for r in results[peer]])
    if not mine or not theirs:
        return None, "-"
    pairs = [(a.get(key), b.get(key)) for a, b in zip(results["morvex"], results[peer])]
    each = [a / b for a, b in pairs if a and b]
    cell = "%.2f" % (mine / theirs)
    if len(each) > 1:
        cell += " [%.2f-%.2f]" % (min(each), max(each))
    return mine / theirs, cell


def build_table(results, names):
    for n in names:
        for r in results[n]:
            add_sums(r)
    med = {n: {k: median([r.get(k) for r in results[n]])
               for k, _, _ in DRAIN_COLUMNS + PACED_COLUMNS} for n in names}
    flags = {n: sorted({f for r in results[n] for f in r.get("flags", [])}) for n in names}
    notes = {n: sorted({f for r in results[n] for f in r.get("notes", [])}) for n in names}
    logs = {n: [r.get("log_ok") for r in results[n]] for n in names}
    lines = []
    for columns, with_checks in ((DRAIN_COLUMNS, True), (PACED_COLUMNS, False)):
        lines += ["| terminal | " + " | ".join(c[1] for c in columns)
                  + (" | checks |" if with_checks else " |"),
                  "|---|" + "---|" * (len(columns) + with_checks)]
        for n in names:
            cells = [fmt(f, med[n][k]) for k, _, f in columns]
            if with_checks:
                check = "; ".join(flags[n]) if flags[n] else "screen ok"
                if any(v is not None for v in logs[n]):
                    check += ", raw log " + ("ok" if all(logs[n]) else "DIFFERS")
                if notes[n]:
                    check += " (" + "; ".join(notes[n]) + ")"
                cells.append(check)
            lines.append("| %s | %s |" % (n, " | ".join(cells)))
        lines.append("")

    # Ratios to each peer that passed its checks (the cat floor is no
    # terminal emulator: a floor, not a peer).
    peers = [n for n in names if n not in ("morvex", "morvex-before", "xterm-cat")
             and not flags[n]]
    ratio_lines, target_lines = [], []
    if "morvex" in names and peers and not flags["morvex"]:
        ratio_lines = ["| Morvex / peer | " + " | ".join(p for p in peers) + " |",
                       "|---|" + "---|" * len(peers)]
        for key, label, _ in RATIOS:
            cells = [ratio_cell(results, key, p)[1] for p in peers]
            ratio_lines.append("| %s | %s |" % (label, " | ".join(cells)))
    if "morvex" in names and (peers or "morvex-before" in names) and not flags["morvex"]:
        target_lines = targets(results, med, peers)
    return lines, ratio_lines, target_lines


def targets(results, med, peers):
    def verdict(ok):
        return "-" if ok is None else ("met" if ok else "NOT met")

    def against(key, peer, good):
        value, cell = ratio_cell(results, key, peer) if peer in peers else (None, "-")
        return (None if value is None else good(value)), cell

    rows = []
    for key, what in (("rate_text", "text drain"), ("rate_mixed", "mixed drain")):
        ok, cell = against(key, "gtkterm", lambda v: v >= 2.0)
        rows.append(("%s >= 2x GTKTerm" % what, cell, verdict(ok)))
    for key, what in (("all_cpu_mb_text", "CPU/MB terminal+X, text"),
                      ("all_cpu_mb_mixed", "CPU/MB terminal+X, mixed"),
                      ("all_300k", "% of a core at 300 kB/s, terminal+X"),
                      ("all_11k", "% of a core at 11.5 kB/s, terminal+X")):
        ok, cell = against(key, "gtkterm", lambda v: v <= 0.5)
        rows.append(("%s <= 0.5x GTKTerm" % what, cell, verdict(ok)))
    ok, cell = against("all_11k", "xterm-picocom", lambda v: v < 1.0)
    rows.append(("% of a core at 11.5 kB/s, terminal+X, below xterm+picocom", cell,
                 verdict(ok)))
    # Peak memory must not grow: against the build before (--before),
    # measured in the same rounds, never against a figure of another day.
    if "morvex-before" in med:
        peak, before = med["morvex"]["peak_mb"], med["morvex-before"]["peak_mb"]
        each = [r["peak_mb"] for r in results["morvex"] if r.get("peak_mb") is not None]
        cell = (fmt("%.1f MB", peak) + (" [%.1f-%.1f]" % (min(each), max(each))
                                        if len(each) > 1 else "")
                + fmt(" against %.1f MB", before))
        rows.append(("peak memory no higher than the build before", cell,
                     verdict(None if peak is None or before is None else peak <= before)))
    return (["| target | Morvex / peer, or figure | |", "|---|---|---|"]
            + ["| %s | %s | %s |" % row for row in rows])


def build_growth(rows):
    lines = ["| Morvex window | stream MB | drain MB/s | busy after s | peak MB | checks |",
             "|---|---|---|---|---|---|"]
    for label, entries in rows:
        for e in entries:
            lines.append("| %s | %g | %s | %s | %s | %s |" % (
                label, e["mb"], fmt("%.2f", e["rate"]), fmt("%.2f", e.get("busy")),
                fmt("%.1f", e["peak_mb"]),
                "; ".join(e["flags"]) or "screen ok"))
    return lines


# --------------------------------------------------------------------- main


def install_peers():
    missing = [pkg for tool, pkg in PEER_PACKAGES.items() if not shutil.which(tool)]
    if not missing:
        return
    prefix = [] if os.geteuid() == 0 else ["sudo"]
    print("installing %s" % " ".join(missing), file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(prefix + ["apt-get", "update"], check=True, env=env)
    subprocess.run(prefix + ["apt-get", "install", "-y"] + missing, check=True, env=env)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--mb", type=float, default=20.0, help="size of each drained stream")
    ap.add_argument("--out", help="where the table goes (default build/bench/results-<date>.md)")
    ap.add_argument("--morvex", default=os.path.join(REPO, "build", "morvex"))
    ap.add_argument("--before", help="another Morvex build (the one before a change), run in "
                    "the same rounds as morvex-before")
    ap.add_argument("--only", help="comma-separated terminals, of: " + ",".join(ALL_TERMINALS))
    ap.add_argument("--growth", action="store_true",
                    help="also Morvex at 1, 20, 200 MB, default and maximised window")
    ap.add_argument("--growth-sizes", default="1,20,200")
    ap.add_argument("--no-install", action="store_true")
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()

    if not args.no_install:
        install_peers()
    names = args.only.split(",") if args.only else list(ALL_TERMINALS)
    if args.before:
        args.before = os.path.abspath(args.before)
        if not os.access(args.before, os.X_OK):
            ap.error("no Morvex at %s" % args.before)
        names.insert(names.index("morvex") + 1 if "morvex" in names else 0, "morvex-before")
    for n in names:
        if n not in ALL_TERMINALS + ["morvex-before"]:
            ap.error("unknown terminal %s" % n)
    args.morvex = os.path.abspath(args.morvex)  # the terminals start in directories of their own
    if "morvex" in names and not os.access(args.morvex, os.X_OK):
        ap.error("no Morvex at %s (build it, or give --morvex)" % args.morvex)

    results = {n: [] for n in names}
    for run in range(args.runs):
        for n in names:
            print("round %d/%d: %s" % (run + 1, args.runs, n), file=sys.stderr, flush=True)
            try:
                binary = args.before if n == "morvex-before" else args.morvex
                results[n].append(one_round(n, binary, args.mb, args.verbose))
            except Exception as e:  # a terminal that fails is reported, not fatal
                print("   %s failed: %s" % (n, e), file=sys.stderr)
                results[n].append({"flags": ["failed: %s" % e]})

    table, ratios, goals = build_table(results, names)
    growth = []
    if args.growth:
        sizes = [float(v) for v in args.growth_sizes.split(",")]
        rows = []
        for label, maxed in (("default", False), ("maximised", True)):
            print("growth: %s window" % label, file=sys.stderr, flush=True)
            try:
                rows.append((label, growth_round(args.morvex, sizes, maxed, args.verbose)))
            except Exception as e:
                rows.append((label, [{"mb": 0, "rate": None, "peak_mb": None,
                                      "flags": ["failed: %s" % e]}]))
        growth = build_growth(rows)

    head = ["# Morvex against other serial terminals",
            "",
            "%s, %d cores, %d run(s) per terminal (medians), %g MB per stream."
            % (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), os.cpu_count(), args.runs,
               args.mb),
            "Command: `bench/compare.py %s`" % " ".join(sys.argv[1:]),
            "",
            "The machine may be shared with other work: absolute figures vary from run"
            " to run, the ratios between terminals of the same run are what count.",
            "",
            "Rates count until the terminal has parsed the whole stream: for those that"
            " answer ESC[6n (PuTTY, GTKTerm, picocom in xterm) until the answer came, for"
            " Morvex and the cat floor until the line was empty. 'read' rates count until"
            " the line was empty, for all; GTKTerm reads far ahead of what it has parsed."
            " 'busy after' is how long the terminal and its X server still worked after"
            " that. CPU is user + system of the terminal's process tree and of its own X"
            " server until both were idle; '+X' is their sum. Paced runs write a slice"
            " every 5 ms for 10 s. Every stream ends with a clear screen and a block of"
            " '#' lines that the screen must show exactly; raw logs (PuTTY, picocom) must"
            " equal every byte sent. In the ratios, rates are better higher, the rest"
            " lower; [a-b] is the range of the ratios round by round.",
            ""]
    text = "\n".join(head + table + ratios + [""] + goals
                     + ([""] + growth if growth else [])) + "\n"
    # Results stay out of the tree: their figures go into the README's
    # tables and the notes of the change they measured.
    out = args.out or os.path.join(REPO, "build", "bench",
                                   "results-%s.md" % datetime.date.today().isoformat())
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "w") as f:
        f.write(text)
    print(text)
    print("written to %s" % out, file=sys.stderr)


if __name__ == "__main__":
    main()
