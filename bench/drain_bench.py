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
"""
import argparse
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import sys
import termios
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


def write_bars(master):
    # The client's paint reads the live grid, so a run can only be checked
    # once the window has caught up: each bar is shown (CR) before its line
    # feed comes.
    for cells in BAR_CELLS:
        os.write(master, b"\xdb" * cells + b"\r")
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
    """Horizontal bands of long bright runs, top to bottom: (width, rows)."""
    w, h, data = shot
    runs = []
    for y in range(h):
        row = data[y * w * 3:(y + 1) * w * 3]
        x = 0
        best = 0
        while x < w:
            if row[3 * x] + row[3 * x + 1] + row[3 * x + 2] > 600:
                start = x
                while x < w and row[3 * x] + row[3 * x + 1] + row[3 * x + 2] > 600:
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


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("morvex")
    ap.add_argument("--mb", type=float, default=20.0, help="stream size in MB (full speed)")
    ap.add_argument("--rate", type=float, default=0, help="paced writer, bytes per second")
    ap.add_argument("--seconds", type=float, default=10, help="duration of a paced run")
    ap.add_argument("--size", default="", help="resize the frame to WxH first (xdotool)")
    ap.add_argument("--idle", type=float, default=0, help="only wait this many seconds, sending nothing")
    ap.add_argument("--mixed", action="store_true", help="text with cursor moves and erases")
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
                    next_t += chunk / args.rate
                    delay = next_t - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
            else:
                while off < len(data):
                    off += os.write(master, view[off:off + 65536])
            while pending_input(slave) > 0:
                time.sleep(0.001)
            elapsed = time.monotonic() - t0
            cpu = cpu_seconds(proc.pid) - cpu0
            xcpu = cpu_seconds(xvfb.proc.pid) - xcpu0

            time.sleep(0.3)
            write_bars(master)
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
