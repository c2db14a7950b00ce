#!/usr/bin/python3
"""What Morvex costs while nothing happens, and how soon it shows its window.

  wakeups  Morvex on a pseudo-terminal under an Xvfb of its own, its window
           focused so that the caret flashes; after a settling pause the
           voluntary context switches of each thread (/proc/PID/task/*/status)
           are counted over --seconds (30 by default) and given per second,
           thread by thread, and the same for the X server.
  startup  the time from starting the terminal to its first picture: the
           first X DAMAGE inside its top-level window after that window was
           mapped. Median of --runs (7) starts, alternating with xterm
           running picocom on the same kind of line.

Each run gets a fresh home folder (no profile). Only ratios taken in one run
mean anything on a shared machine. Needs python3-xlib for `startup`.

    bench/idle.py wakeups [--morvex build/morvex] [--before OTHER] [--seconds 30]
    bench/idle.py startup [--morvex build/morvex] [--runs 7] [--no-xterm]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import tty

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import morvextest  # noqa: E402  (the X server)


def env_for(xvfb, home):
    env = dict(xvfb.env(), GDK_BACKEND="x11", NO_AT_BRIDGE="1", HOME=home, TMPDIR=home,
               XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def line():
    master, slave = os.openpty()
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


def command(kind, morvex, path):
    if kind == "xterm-picocom":
        return ["xterm", "-bc", "-geometry", "80x25", "-e", "picocom", "-q", "-b", "115200", path]
    return [morvex, "-p" + path[len("/dev/"):]]


def wait_for(cond, timeout, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = cond()
        if value:
            return value
        time.sleep(step)
    return None


def window_of(xvfb, pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "."],
                         env=xvfb.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return out.split()[0].decode() if out.split() else None


def finish(proc, fds, home):
    """Ends a terminal started here and lets go of its line and home."""
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    for fd in fds:
        os.close(fd)
    shutil.rmtree(home, ignore_errors=True)


def switches(pid):
    """{(tid, name): voluntary context switches} of a process's threads"""
    found = {}
    base = "/proc/%d/task" % pid
    for tid in os.listdir(base):
        try:
            with open(os.path.join(base, tid, "status")) as f:
                fields = dict(l.split(":", 1) for l in f if ":" in l)
        except OSError:
            continue
        found[(int(tid), fields["Name"].strip())] = int(fields["voluntary_ctxt_switches"])
    return found


def wakeups(binary, seconds):
    with morvextest.Xvfb(morvextest.BENCH_DISPLAYS, "bench") as xvfb:
        master, slave, path = line()
        home = tempfile.mkdtemp(prefix="morvex-idle-")
        proc = subprocess.Popen(command("morvex", binary, path), env=env_for(xvfb, home),
                                cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            win = wait_for(lambda: window_of(xvfb, proc.pid), 20)
            if not win:
                raise SystemExit("no window")
            # Focused, so that the caret flashes as it does for a user.
            subprocess.run(["xdotool", "windowfocus", "--sync", win], env=xvfb.env(),
                           stderr=subprocess.DEVNULL)
            time.sleep(3)
            a, ax = switches(proc.pid), switches(xvfb.proc.pid)
            t0 = time.monotonic()
            time.sleep(seconds)
            wall = time.monotonic() - t0
            b, bx = switches(proc.pid), switches(xvfb.proc.pid)
        finally:
            finish(proc, (master, slave), home)
    rows = [(name + (" (main)" if tid == proc.pid else ""), tid, (b[k] - a[k]) / wall)
            for k in b if k in a for tid, name in [k]]
    x = sum(bx[k] - ax[k] for k in bx if k in ax) / wall
    return sorted(rows, key=lambda r: -r[2]), x


def first_picture(kind, binary, d, xvfb):
    """Seconds from the start to the damage after which the terminal's
    top-level window first shows what it shows once settled (2 s later; up
    to 1 % of its pixels may differ, for a flashing caret)."""
    from Xlib import X
    from Xlib.ext import damage
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    dmg = root.damage_create(damage.DamageReportRawRectangles)
    d.sync()
    while d.pending_events():
        d.next_event()
    master, slave, path = line()
    home = tempfile.mkdtemp(prefix="morvex-start-")
    t0 = time.monotonic()
    proc = subprocess.Popen(command(kind, binary, path), env=env_for(xvfb, home), cwd=home,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    box = None
    pictures = []  # (seconds since the start, the window's pixels then)

    def grab():
        return root.get_image(box[0], box[1], box[2], box[3], X.ZPixmap, 0xFFFFFFFF).data

    try:
        end = t0 + 2.0
        while time.monotonic() < end or (box is None and time.monotonic() < t0 + 20):
            if not d.pending_events():
                time.sleep(0.001)
                continue
            ev = d.next_event()
            if ev.type == X.MapNotify and not ev.override and box is None:
                g = ev.window.get_geometry()
                if g.width > 100 and g.height > 100:
                    box = (g.x, g.y, g.width, g.height)
                    end = time.monotonic() + 2.0
            elif ev.type == d.extension_event.DamageNotify and box:
                t = time.monotonic() - t0
                pictures.append((t, grab()))
        final = grab() if box else None
    finally:
        d.damage_destroy(dmg)
        d.sync()
        finish(proc, (master, slave), home)
    if final is None:
        return None
    pixels = len(final) // 4
    for t, image in pictures:
        if len(image) != len(final):
            continue
        differ = sum(1 for i in range(0, len(final), 4) if image[i:i + 3] != final[i:i + 3])
        if differ <= pixels // 100:
            return t
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("what", choices=["wakeups", "startup"])
    ap.add_argument("--morvex", default=os.path.join(REPO, "build", "morvex"))
    ap.add_argument("--before", help="another Morvex build, measured the same way")
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--no-xterm", action="store_true")
    a = ap.parse_args()
    builds = [("morvex", os.path.abspath(a.morvex))]
    if a.before:
        builds.append(("morvex-before", os.path.abspath(a.before)))
    if a.what == "wakeups":
        for label, binary in builds:
            rows, x = wakeups(binary, a.seconds)
            total = sum(r[2] for r in rows)
            print("%s: %.1f wakeups/s over %.0f s (X server %.1f)" % (label, total, a.seconds, x))
            for name, tid, rate in rows:
                if rate >= 0.05:
                    print("  %-20s %8d %7.2f/s" % (name, tid, rate))
        return
    kinds = [label for label, _ in builds] + ([] if a.no_xterm else ["xterm-picocom"])
    binaries = dict(builds)
    times = {k: [] for k in kinds}
    from Xlib import display as xdisplay  # noqa: F401  (fails early without python3-xlib)
    with morvextest.Xvfb(morvextest.BENCH_DISPLAYS, "bench") as xvfb:
        d = xdisplay.Display(xvfb.env()["DISPLAY"])
        if not d.has_extension("DAMAGE"):
            raise SystemExit("the X server has no DAMAGE")
        d.damage_query_version()
        for i in range(a.runs):
            for k in (kinds if i % 2 == 0 else kinds[::-1]):
                kind = "xterm-picocom" if k == "xterm-picocom" else "morvex"
                times[k].append(first_picture(kind, binaries.get(k), d, xvfb))
                time.sleep(0.5)
    for k in kinds:
        ok = [t for t in times[k] if t is not None]
        print("%-14s start to first picture: median %.3f s of %d (%s)" %
              (k, statistics.median(ok) if ok else float("nan"), len(ok),
               " ".join("%.3f" % t for t in ok)))


if __name__ == "__main__":
    main()
