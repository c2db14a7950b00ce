#!/usr/bin/env python3
"""How fast Morvex drains a fast line, and what it costs.

Starts its own Xvfb, a pseudo-terminal and Morvex on its slave side, then
writes N MB of text lines (0..120 printable characters, CR LF) into the
master, at full speed or paced at a given rate. Reports the drain rate, the
CPU seconds per MB of Morvex and of the X server, the share of one core they
used, and Morvex's peak resident memory.

After the stream, five lines of 0xDB blocks of 20, 30, 40, 50 and 60 cells
follow, and the window is read back as pixels: it must show those bars, in
order, on the bottom rows above the cursor row, so that a terminal that
drops paints does not pass for fast.

  bench/drain_bench.py BUILD/morvex                    # 20 MB, full speed
  bench/drain_bench.py BUILD/morvex --mb 200
  bench/drain_bench.py BUILD/morvex --rate 300000 --seconds 10
  bench/drain_bench.py BUILD/morvex --size 1280x1024    # the whole screen: bigger cells
  bench/drain_bench.py BUILD/morvex --idle 10           # nothing comes: what waiting costs
  bench/drain_bench.py BUILD/morvex --mixed             # text with cursor moves and erases
  bench/drain_bench.py BUILD/morvex --log /tmp/x.log    # with a session log open
  bench/drain_bench.py BUILD/morvex --ansi              # in the ANSI terminal (context menu)
  bench/drain_bench.py BUILD/morvex --monitor           # with the byte monitor open

With --log the log is opened through the menu (keys, as a user does) before
the stream, another process watches the file while the stream comes, and
the longest delay from a byte's arrival on the line to its appearance in
the file is reported; at the end the log must hold exactly what was sent.
"""
import argparse
import fcntl
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import termios
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "support"))
import morvextest  # noqa: E402  (the X server and the streams)

BAR_CELLS = (20, 30, 40, 50, 60)
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime
    except OSError:
        return 0.0


def peak_rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def make_stream(kind, total, seed):
    """The shared text or mixed stream: a block of at most 1 MB repeated, so
    that generating it stays out of the figures. It ends on the bottom row
    so that the bars below land where they are looked for."""
    if total == 0:
        return b""
    data = morvextest.Stream(kind, total, seed=seed, block_size=min(total, 1 << 20)).data()
    return data + (b"\x1b[25;1H\r\n" if kind == "mixed" else b"\r\n")


def write_bars(master, block=b"\xdb"):
    # The client's paint reads the live grid, so a run can only be checked
    # once the window has caught up: each bar is shown (CR) before its line
    # feed comes. The ANSI terminal reads UTF-8: its full block is U+2588.
    for cells in BAR_CELLS:
        os.write(master, block * cells + b"\r")
        time.sleep(0.1)
        os.write(master, b"\n")
        time.sleep(0.1)


def pending_input(fd):
    buf = fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0")
    return struct.unpack("i", buf)[0]


def run(cmd, env, check=True):
    return subprocess.run(cmd, env=env, check=check, capture_output=True, timeout=30)


def area(env, window):
    geo = run(["xdotool", "getwindowgeometry", "--shell", window], env, check=False).stdout.decode()
    g = dict(line.split("=", 1) for line in geo.split() if "=" in line)
    return int(g.get("WIDTH", 0)) * int(g.get("HEIGHT", 0))


def find_window(env, pid):
    deadline = time.time() + 15
    while time.time() < deadline:
        r = run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env, check=False)
        ids = [i.decode() for i in r.stdout.split()]
        if ids:
            # The frame holds the client and menu windows: it is the largest.
            return max(ids, key=lambda w: area(env, w))
        time.sleep(0.1)
    sys.exit("Morvex showed no window")


def capture(env, window):
    geo = run(["xdotool", "getwindowgeometry", "--shell", window], env).stdout.decode()
    g = dict(line.split("=", 1) for line in geo.split())
    w, h = int(g["WIDTH"]), int(g["HEIGHT"])
    data = run(["import", "-window", window, "-depth", "8", "rgb:-"], env).stdout
    if len(data) < w * h * 3:
        return None
    return w, h, data


def bars(shot):
    """Horizontal bands of long bright runs, top to bottom: (width, rows).
    Bright: the ANSI terminal's default text, light grey (0xC0C0C0), too."""
    w, h, data = shot
    runs = []
    for y in range(h):
        row = data[y * w * 3:(y + 1) * w * 3]
        x = 0
        best = 0
        while x < w:
            if row[3 * x] + row[3 * x + 1] + row[3 * x + 2] > 500:
                start = x
                while x < w and row[3 * x] + row[3 * x + 1] + row[3 * x + 2] > 500:
                    x += 1
                best = max(best, x - start)
            x += 1
        runs.append(best)
    bands = []
    y = 0
    while y < h:
        if runs[y] >= 40:
            width, start = runs[y], y
            while y < h and abs(runs[y] - width) <= 1:
                y += 1
            bands.append((width, y - start, start))
        else:
            y += 1
    return bands


def check_screen(env, window):
    shot = capture(env, window)
    if not shot:
        return False, "no picture"
    found = bars(shot)
    if len(found) < len(BAR_CELLS):
        return False, f"bands {found}"
    last = found[-len(BAR_CELLS):]
    cx = last[-1][0] / BAR_CELLS[-1]
    height = last[0][1]
    ok = all(abs(b[0] - c * cx) <= 1 and abs(b[1] - height) <= 1 for b, c in zip(last, BAR_CELLS))
    # Stacked without gaps: each bar starts one row height below the one above.
    ok = ok and all(abs(last[i + 1][2] - last[i][2] - height) <= 1 for i in range(len(last) - 1))
    return ok, f"bars {last}"


def holds_open(pid, path):
    real = os.path.realpath(path)
    try:
        names = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return False
    for name in names:
        try:
            if os.readlink(f"/proc/{pid}/fd/{name}") == real:
                return True
        except OSError:
            pass
    return False


def wait_window(env, name, what):
    """The first visible window whose title matches `name`, within 10 s."""
    deadline = time.time() + 10
    while time.time() < deadline:
        r = run(["xdotool", "search", "--onlyvisible", "--name", name], env, check=False)
        if r.stdout.split():
            return r.stdout.split()[0].decode()
        time.sleep(0.1)
    sys.exit(f"{what} did not come")


def open_log(env, window, pid, path):
    """File > Open Logfile... with the keyboard (Alt alone opens the menu
    bar), the path typed into the name field, Enter."""
    run(["xdotool", "windowfocus", "--sync", window], env, check=False)
    run(["xdotool", "key", "Alt_L"], env)
    time.sleep(0.3)
    run(["xdotool", "key", "Down"], env)
    time.sleep(0.3)
    run(["xdotool", "key", "Return"], env)
    dialog = wait_window(env, "^Logfile name$", "the log file dialog")
    run(["xdotool", "windowfocus", "--sync", dialog], env, check=False)
    run(["xdotool", "key", "ctrl+a"], env)
    run(["xdotool", "type", "--delay", "10", path], env)
    run(["xdotool", "key", "Return"], env)
    deadline = time.time() + 10
    while not holds_open(pid, path):
        if time.time() > deadline:
            sys.exit(f"Morvex did not open {path}")
        time.sleep(0.02)


def open_monitor(env, window):
    """The context menu's Monitor (Shift+F10, M); the monitor is moved off
    the terminal, whose pixels are read at the end."""
    run(["xdotool", "windowfocus", "--sync", window], env, check=False)
    run(["xdotool", "key", "shift+F10"], env)
    time.sleep(0.3)
    run(["xdotool", "key", "m"], env)
    monitor = wait_window(env, "^Morvex monitor - ", "the monitor")
    geo = run(["xdotool", "getwindowgeometry", "--shell", window], env).stdout.decode()
    bottom = int(re.search(r"Y=(\d+)", geo).group(1)) + int(re.search(r"HEIGHT=(\d+)", geo).group(1))
    run(["xdotool", "windowmove", monitor, "0", str(bottom + 80)], env, check=False)
    run(["xdotool", "windowfocus", "--sync", window], env, check=False)


class FileWatcher(threading.Thread):
    """Another reader of the log: notes when the file reached each size."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = path
        self.seen = []  # (size, monotonic time), sizes growing
        self.stop = threading.Event()

    def run(self):
        last = -1
        while not self.stop.is_set():
            try:
                size = os.stat(self.path).st_size
            except OSError:
                size = 0
            if size != last:
                self.seen.append((size, time.monotonic()))
                last = size
            time.sleep(0.0005)

    def longest_delay(self, sent):
        """`sent` holds (bytes written so far, time): the longest wait of a
        write's last byte for the file to hold it."""
        worst = 0.0
        j = 0
        for offset, t in sent:
            while j < len(self.seen) and self.seen[j][0] < offset:
                j += 1
            if j == len(self.seen):
                return None  # never appeared
            worst = max(worst, self.seen[j][1] - t)
        return worst


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("morvex")
    ap.add_argument("--mb", type=float, default=20.0, help="stream size in MB (full speed)")
    ap.add_argument("--rate", type=float, default=0, help="paced writer, bytes per second")
    ap.add_argument("--seconds", type=float, default=10, help="duration of a paced run")
    ap.add_argument("--size", default="", help="resize the frame to WxH first (xdotool)")
    ap.add_argument("--idle", type=float, default=0, help="only wait this many seconds, sending nothing")
    ap.add_argument("--mixed", action="store_true", help="text with cursor moves and erases")
    ap.add_argument("--log", default="", help="open this file as the session log first")
    ap.add_argument("--ansi", action="store_true",
                    help="turn the ANSI terminal on first (Shift+F10, A)")
    ap.add_argument("--monitor", action="store_true", help="open the byte monitor first")
    ap.add_argument("--display", type=int, default=None,
                    help="this X display number (default: a free one)")
    ap.add_argument("--seed", type=int, default=None,
                    help="of the stream (default: text as compare.py sends it, mixed with seed 1)")
    args = ap.parse_args()
    for tool in ("Xvfb", "xdpyinfo", "xdotool", "import"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed")

    total = 0 if args.idle else int(args.rate * args.seconds) if args.rate else int(args.mb * 1e6)
    kind = "mixed" if args.mixed else "text"
    seed = args.seed if args.seed is not None else 1 if args.mixed else morvextest.TEXT_SEED
    data = make_stream(kind, total, seed)

    displays = [args.display] if args.display is not None else morvextest.BENCH_DISPLAYS
    with morvextest.Xvfb(displays, "bench", size="1920x1200") as xvfb:
        env = xvfb.env()
        master, slave = os.openpty()
        tty.setraw(master)
        tty.setraw(slave)
        name = os.ttyname(slave)
        proc = subprocess.Popen([args.morvex, "-p" + name[len("/dev/"):]], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = find_window(env, proc.pid)
            if args.size:
                w, h = args.size.split("x")
                run(["xdotool", "windowmove", window, "0", "0"], env, check=False)
                run(["xdotool", "windowsize", window, w, h], env, check=False)
            time.sleep(1.5)  # startup settles: sizes, first paint, profile
            if args.ansi:
                run(["xdotool", "windowfocus", "--sync", window], env, check=False)
                run(["xdotool", "key", "shift+F10"], env)
                time.sleep(0.5)
                run(["xdotool", "key", "a"], env)
                time.sleep(0.5)
            watcher = None
            if args.monitor:
                open_monitor(env, window)
                time.sleep(0.3)
            if args.log:
                if os.path.exists(args.log):
                    os.remove(args.log)
                open_log(env, window, proc.pid, args.log)
                time.sleep(0.3)
                watcher = FileWatcher(args.log)
                watcher.start()
            sent = []  # (bytes written so far, when)
            geo = run(["xdotool", "getwindowgeometry", window], env).stdout.decode().split()
            size = geo[geo.index("Geometry:") + 1] if "Geometry:" in geo else "?"

            cpu0, xcpu0 = cpu_seconds(proc.pid), cpu_seconds(xvfb.proc.pid)
            t0 = time.monotonic()
            view = memoryview(data)
            off = 0
            if args.idle:
                time.sleep(args.idle)
            elif args.rate:
                chunk = max(1, int(args.rate / 100))  # every 10 ms
                next_t = t0
                while off < len(data):
                    off += os.write(master, view[off:off + chunk])
                    sent.append((off, time.monotonic()))
                    next_t += chunk / args.rate
                    delay = next_t - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
            else:
                while off < len(data):
                    off += os.write(master, view[off:off + 65536])
                    sent.append((off, time.monotonic()))
            while pending_input(slave) > 0:
                time.sleep(0.001)
            elapsed = time.monotonic() - t0
            cpu = cpu_seconds(proc.pid) - cpu0
            xcpu = cpu_seconds(xvfb.proc.pid) - xcpu0

            if watcher:
                deadline = time.monotonic() + 10
                while (not watcher.seen or watcher.seen[-1][0] < len(data)) and time.monotonic() < deadline:
                    time.sleep(0.01)
                watcher.stop.set()
                watcher.join()
            time.sleep(0.3)
            write_bars(master, "\u2588".encode() if args.ansi else b"\xdb")
            ok, detail = False, ""
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                ok, detail = check_screen(env, window)
                if ok:
                    break
                time.sleep(0.2)
            mb = len(data) / 1e6
            if args.idle:
                print(f"window {size}, idle for {elapsed:.2f} s")
                print(f"cpu morvex {cpu:.2f} s ({100 * cpu / elapsed:.2f}% core)"
                      f", Xvfb {xcpu:.2f} s ({100 * xcpu / elapsed:.2f}% core)")
                print(f"peak RSS morvex {peak_rss_kb(proc.pid) / 1024:.1f} MB")
                print(f"screen {'shows the last lines' if ok else 'WRONG'} {detail}")
                return 0 if ok else 1
            print(f"window {size}, {mb:.1f} MB in {elapsed:.2f} s: {mb / elapsed:.1f} MB/s"
                  + (f" (paced at {args.rate / 1e3:.1f} kB/s)" if args.rate else ""))
            print(f"cpu morvex {cpu:.2f} s ({cpu / mb:.4f} s/MB, {100 * cpu / elapsed:.1f}% core)"
                  f", Xvfb {xcpu:.2f} s ({xcpu / mb:.4f} s/MB, {100 * xcpu / elapsed:.1f}% core)"
                  f", sum {(cpu + xcpu) / mb:.4f} s/MB")
            print(f"peak RSS morvex {peak_rss_kb(proc.pid) / 1024:.1f} MB")
            print(f"screen {'shows the last lines' if ok else 'WRONG'} {detail}")
            if watcher:
                delay = watcher.longest_delay(sent)
                print("log: longest delay from arrival to the file "
                      + (f"{delay * 1000:.1f} ms" if delay is not None else "NEVER (bytes missing)")
                      + f" over {len(sent)} writes")
            if args.log:
                proc.send_signal(signal.SIGTERM)
                proc.wait(10)
                with open(args.log, "rb") as f:
                    logged = f.read()
                block = "\u2588".encode() if args.ansi else b"\xdb"
                expected = data + b"".join(block * c + b"\r\n" for c in BAR_CELLS)
                same = logged == expected
                print(f"log: {len(logged)} of {len(expected)} bytes, "
                      + ("exactly what was sent" if same else "DIFFERS from what was sent"))
                ok = ok and same
            return 0 if ok else 1
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            os.close(master)
            os.close(slave)


if __name__ == "__main__":
    sys.exit(main())
