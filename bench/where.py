#!/usr/bin/python3
"""Where Morvex's time goes: its threads, their wakeups, its hottest code.

Runs Morvex on its own Xvfb and pseudo-terminal (as bench/compare.py does)
and feeds it the same streams: 'text' (lines of printable characters) and
'mixed' (the same with cursor moves and erases) at full speed, and the text
stream paced, a slice every 5 ms.

  bench/where.py threads [--mb 10]
      CPU and context switches of each thread (window, receive, Qt's xcb
      reader) per MB at full speed, and per second at 300 kB/s and 11.5 kB/s.
  bench/where.py strace [--rate 11500] [--seconds 10]
      What wakes each thread while the line is paced: strace on the running
      program, its system calls per thread and second, and how each wait
      ended (something to read, or its timeout: a timer).
  bench/where.py perf [--mb 20]
      A sampled profile (perf, cpu-clock) of each full-speed stream: the
      share of each thread, and per thread the hottest functions and source
      files.
  bench/where.py callgrind [--mb 1]
      Morvex under valgrind's callgrind, measuring only while a stream
      flows: exact instruction counts per thread, how often each
      notification handler ran (notifications per MB) and the instructions
      the window thread spent per notification, by function and by file.

Usage: bench/where.py MODE [--morvex build/morvex] [--out FILE] [-v]
"""

import argparse
import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402  (the terminal session, the streams, the CPU counts)

REPO = compare.REPO

# The window side of the three notifications the receive thread posts.
HANDLERS = ("ClientUpdateRun", "ClientScrollUp", "ClientSetCursor")


# ------------------------------------------------------------------ threads


def threads_of(pid):
    """tid -> (role, CPU ns, voluntary, involuntary context switches)"""
    out = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return out
    for tid in tids:
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "comm") as f:
                comm = f.read().strip()
            with open(base + "schedstat") as f:
                ns = int(f.read().split()[0])
            status = {}
            with open(base + "status") as f:
                for line in f:
                    key, _, value = line.partition(":")
                    status[key] = value.strip()
        except (OSError, ValueError, IndexError):
            continue
        out[int(tid)] = (role(pid, int(tid), comm), ns,
                         int(status["voluntary_ctxt_switches"]),
                         int(status["nonvoluntary_ctxt_switches"]))
    return out


def role(pid, tid, comm):
    if tid == pid:
        return "window"
    if comm == "morvex" or comm.startswith("callgrind"):  # under valgrind: its name
        return "receive"
    return {"QXcbEventQueue": "xcb reader", "QDBusConnection": "dbus"}.get(comm, comm)


def thread_delta(a, b):
    """role -> [CPU s, voluntary, involuntary] between two snapshots."""
    out = collections.OrderedDict()
    for tid in sorted(b):
        name, ns, vol, invol = b[tid]
        _, ns0, vol0, invol0 = a.get(tid, (name, 0, 0, 0))
        acc = out.setdefault(name, [0.0, 0, 0])
        acc[0] += (ns - ns0) / 1e9
        acc[1] += vol - vol0
        acc[2] += invol - invol0
    return out


def full_speed(s, kind, mb):
    stream = compare.Stream(kind, int(mb * 1e6))
    s.wait_idle()
    a, x0 = threads_of(s.proc.pid), compare.cpu_snapshot(s.display.proc.pid)
    start = time.monotonic()
    for chunk in stream.chunks():
        s.write(chunk)
    read_at = s.wait_drained(600)
    s.wait_idle()
    b, x1 = threads_of(s.proc.pid), compare.cpu_snapshot(s.display.proc.pid)
    return (read_at - start if read_at else None), thread_delta(a, b), compare.cpu_between(x0, x1)


def cmd_threads(args, out):
    s = start_morvex(args)
    try:
        out.append("Per thread at full speed (%g MB per stream): CPU seconds and context"
                   " switches (voluntary: it waited; involuntary: it was preempted), per MB."
                   % args.mb)
        out.append("")
        out.append("| stream | MB/s | thread | CPU s/MB | waits/MB | preempted/MB |")
        out.append("|---|---|---|---|---|---|")
        for kind in ("text", "mixed"):
            secs, d, x_cpu = full_speed(s, kind, args.mb)
            rate = compare.fmt("%.2f", secs and args.mb / secs)
            for name, (cpu, vol, invol) in d.items():
                out.append("| %s | %s | %s | %.4f | %.0f | %.0f |"
                           % (kind, rate, name, cpu / args.mb, vol / args.mb, invol / args.mb))
            out.append("| %s | %s | X server | %.4f | | |" % (kind, rate, x_cpu / args.mb))
        out.append("")
        out.append("Per thread while paced (text, a slice every 5 ms, 10 s): share of a core"
                   " and wakeups (voluntary context switches) per second.")
        out.append("")
        out.append("| rate | thread | CPU % | wakeups/s | preempted/s |")
        out.append("|---|---|---|---|---|")
        block = compare.Stream("text", 0).block
        for rate in (300_000, 11_500):
            s.wait_idle()
            a, t0 = threads_of(s.proc.pid), time.monotonic()
            p = s.paced(block, rate)
            wall = time.monotonic() - t0
            d = thread_delta(a, threads_of(s.proc.pid))
            for name, (cpu, vol, invol) in d.items():
                out.append("| %g kB/s | %s | %.2f | %.0f | %.0f |"
                           % (rate / 1000, name, 100 * cpu / wall, vol / wall, invol / wall))
            out.append("| %g kB/s | X server | %.2f | | |" % (rate / 1000, p["x_share"]))
        s.wait_idle()
        a, t0 = threads_of(s.proc.pid), time.monotonic()
        time.sleep(5)
        wall = time.monotonic() - t0
        for name, (cpu, vol, invol) in thread_delta(a, threads_of(s.proc.pid)).items():
            out.append("| idle | %s | %.2f | %.0f | %.0f |"
                       % (name, 100 * cpu / wall, vol / wall, invol / wall))
    finally:
        s.close()


# ------------------------------------------------------------------- strace


WAITS = ("poll", "ppoll", "epoll_wait", "epoll_pwait", "select", "pselect6", "futex",
         "clock_nanosleep", "nanosleep")
LINE = re.compile(r"^(\d+)\s+(?:<\.\.\. (\w+) resumed>|(\w+)\()(.*)=\s*(-?\d+|\?)")


def cmd_strace(args, out):
    s = start_morvex(args)
    log = os.path.join(s.tmp, "strace.txt")
    tracer = None
    try:
        names = {tid: v[0] for tid, v in threads_of(s.proc.pid).items()}
        block = compare.Stream("text", 0).block
        s.wait_idle()
        shm = shm_opcode(s.display)
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-xx", "-s", "65536", "-o", log,
                                   "-p", str(s.proc.pid)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)  # attached to every thread
        t0 = time.monotonic()
        s.paced(block, args.rate, seconds=args.seconds)
        wall = time.monotonic() - t0
        tracer.send_signal(signal.SIGINT)
        tracer.wait(10)
        tracer = None
        fds = fd_names(s.proc.pid, s.slave_name)
        calls = collections.Counter()
        waits = collections.Counter()
        requests = collections.Counter()
        with open(log) as f:
            for line in f:
                if "unfinished" in line:
                    continue
                m = LINE.match(line)
                if not m:
                    continue
                tid, name = int(m.group(1)), m.group(2) or m.group(3)
                who = names.get(tid, "tid %d" % tid)
                calls[(who, name)] += 1
                if name in ("writev", "write", "sendmsg") and who == "window":
                    x_requests(line, shm, requests)
                if name in WAITS and m.group(5) != "?":
                    waits[(who, name, how_wait_ended(name, m.group(4), int(m.group(5)),
                                                     line, fds))] += 1
        out.append("System calls per second and thread while the line carries %g kB/s"
                   " (text, a slice every 5 ms, %g s; strace slows each call, so counts"
                   " matter here, not time)." % (args.rate / 1000, args.seconds))
        out.append("")
        out.append("| thread | call | per s |")
        out.append("|---|---|---|")
        for (who, name), n in sorted(calls.items(), key=lambda kv: (kv[0][0], -kv[1])):
            if n / wall >= 0.5:
                out.append("| %s | %s | %.1f |" % (who, name, n / wall))
        out.append("")
        out.append("How the waits ended, per second:")
        out.append("")
        out.append("| thread | wait | ended by | per s |")
        out.append("|---|---|---|---|")
        for (who, name, how), n in sorted(waits.items()):
            out.append("| %s | %s | %s | %.1f |" % (who, name, how, n / wall))
        out.append("")
        out.append("X requests of the window thread, per second: %s; pixels sent through"
                   " shared memory: %.0f per second, %.0f per ShmPutImage."
                   % (", ".join("%s %.1f" % (k, n / wall) for k, n in sorted(requests.items())
                                if k != "pixels"),
                      requests["pixels"] / wall,
                      requests["pixels"] / max(1, requests["ShmPutImage"])))
    finally:
        if tracer:
            tracer.kill()
            tracer.wait()
        s.close()


def fd_names(pid, line_path):
    """fd -> what it is: the line, an eventfd (how threads wake each
    other), a socket (the X server), a pipe."""
    out = {}
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target == line_path:
            out[int(fd)] = "the line"
        elif "eventfd" in target:
            out[int(fd)] = "eventfd"
        elif target.startswith("socket:"):
            out[int(fd)] = "X socket"
        elif target.startswith("pipe:"):
            out[int(fd)] = "pipe"
        else:
            out[int(fd)] = os.path.basename(target)
    return out


def how_wait_ended(name, args, result, line, fds):
    if name == "futex":
        return "timeout" if "ETIMEDOUT" in line else "woken"
    if name == "poll":
        timeout = re.search(r",\s*(-?\d+)\)\s*$", args.strip())
        if timeout and timeout.group(1) == "0":
            return "looked without waiting"
    if result == 0:
        return "timeout (a timer)"
    ready = sorted({fds.get(int(fd), "fd %s" % fd) + ("" if what == "POLLIN" else " " + what)
                    for fd, what in re.findall(r"fd=(\d+), revents=(\w+)", line)})
    return "woken by " + " + ".join(ready) if ready else "woken"


def shm_opcode(display):
    r = display.run("xdpyinfo", "-queryExtensions")
    m = re.search(rb"MIT-SHM\s+\(opcode: (\d+)", r.stdout)
    return int(m.group(1)) if m else None


X_NAMES = {43: "GetInputFocus (a round trip)", 70: "PolyFillRectangle"}


def x_requests(line, shm, counts):
    """Counts the X requests in the bytes of one traced write (the client's
    byte order: little-endian here), and the pixels of each ShmPutImage."""
    data = bytes.fromhex("".join(re.findall(r'"((?:\\x[0-9a-f]{2})*)"', line))
                         .replace("\\x", ""))
    at = 0
    while at + 4 <= len(data):
        major, minor = data[at], data[at + 1]
        length = int.from_bytes(data[at + 2:at + 4], "little") * 4
        if length == 0:
            break
        if major == shm and minor == 3 and at + 24 <= len(data):
            counts["ShmPutImage"] += 1
            w = int.from_bytes(data[at + 20:at + 22], "little")
            h = int.from_bytes(data[at + 22:at + 24], "little")
            counts["pixels"] += w * h
        else:
            counts[X_NAMES.get(major, "request %d" % major)] += 1
        at += length


# --------------------------------------------------------------------- perf


def perf_report(data, *extra):
    r = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children",
                        "--percent-limit", "0.5"] + list(extra),
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    rows = []
    for line in r.stdout.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        rows.append(line.rstrip())
    return rows


def cmd_perf(args, out):
    s = start_morvex(args)
    try:
        names = {tid: v[0] for tid, v in threads_of(s.proc.pid).items()}
        block = compare.Stream("text", 0).block
        for kind in ("text", "mixed", 300_000, 11_500):
            data = os.path.join(s.tmp, "perf-%s.data" % kind)
            s.wait_idle()
            rec = subprocess.Popen(["perf", "record", "-q", "-e", "cpu-clock", "-F", "4000",
                                    "-p", str(s.proc.pid), "-o", data],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)
            start = time.monotonic()
            if isinstance(kind, str):
                for chunk in compare.Stream(kind, int(args.mb * 1e6)).chunks():
                    s.write(chunk)
                read_at = s.wait_drained(600)
                what = "%s stream, %g MB at full speed (%s MB/s under perf)" % (
                    kind, args.mb, compare.fmt("%.2f", read_at and args.mb / (read_at - start)))
            else:
                s.paced(block, kind, seconds=args.seconds)
                what = "text paced at %g kB/s, a slice every 5 ms, %g s" % (kind / 1000,
                                                                            args.seconds)
            s.wait_idle()
            rec.send_signal(signal.SIGINT)
            rec.wait(30)
            out.append("### %s" % what)
            out.append("")
            out.append("Share of the samples per thread:")
            out.append("```")
            for row in perf_report(data, "--sort", "pid"):
                m = re.search(r"(\d+):", row)
                out.append(row + ("   (%s)" % names.get(int(m.group(1)), "?") if m else ""))
            out.append("```")
            for tid, name in sorted(names.items()):
                if name not in ("window", "receive"):
                    continue
                mine = ["--tid", str(tid), "--percentage", "relative"]
                out.append("%s thread, hottest functions (share of its own samples):" % name)
                out.append("```")
                out += perf_report(data, *mine, "--sort", "dso,sym")[:30]
                out.append("```")
                out.append("%s thread, by library and source file:" % name)
                out.append("```")
                out += perf_report(data, *mine, "--sort", "dso,srcfile")[:25]
                out.append("```")
            out.append("")
    finally:
        s.close()


# ---------------------------------------------------------------- callgrind


def callgrind_file(path):
    """Reads a callgrind output file: the instructions of each function
    itself (by file too), the number of calls each function received and the
    instructions spent inside those calls."""
    fn_names, file_names = {}, {}
    own = collections.Counter()
    by_file = collections.Counter()
    calls = collections.Counter()
    inside = collections.Counter()
    fn = fl = base = cfn = None
    in_call = False
    total = 0

    def name_of(table, rest):
        rest = rest.strip()
        if rest.startswith("("):
            key, _, name = rest.partition(")")
            name = name.strip()
            if name:
                table[key] = name
                return name
            return table.get(key, key)
        return rest

    with open(path, errors="replace") as f:
        for line in f:
            if line[0].isdigit() or line[0] in "+-*":
                parts = line.split()
                if in_call:
                    in_call = False  # what that call cost, callees included: not own
                    if len(parts) >= 2 and cfn != fn:
                        inside[cfn] += int(parts[1])
                    continue
                if len(parts) >= 2 and fn:
                    n = int(parts[1])
                    own[fn] += n
                    by_file[fl] += n
                    total += n
                continue
            key, _, rest = line.partition("=")
            if key == "fn":
                fn = name_of(fn_names, rest)
                fl = base  # code inlined from elsewhere ends with its function
            elif key == "fl":
                fl = base = name_of(file_names, rest)
            elif key in ("fi", "fe"):
                fl = name_of(file_names, rest)
            elif key == "cfn":
                cfn = name_of(fn_names, rest)
            elif key in ("cfi", "cfl"):
                name_of(file_names, rest)
            elif key == "calls":
                calls[cfn] += int(rest.split()[0])
                in_call = True
    return own, by_file, calls, inside, total


def short_file(path):
    if path and path.startswith(REPO + "/"):
        return path[len(REPO) + 1:]
    if path and ("/qt6/" in path or "libQt6" in path or "/Qt" in path):
        return "Qt: " + os.path.basename(path)
    return path or "?"


def bare(fn):
    """A function's own name, without namespaces and parameters."""
    fn = (fn or "").replace("(anonymous namespace)::", "")
    return fn.split("(")[0].split("::")[-1]


def count_of(calls, name):
    return sum(n for fn, n in calls.items() if bare(fn) == name)


def cmd_callgrind(args, out):
    outdir = tempfile.mkdtemp(prefix="morvex-callgrind-")
    wrapper = os.path.join(outdir, "morvex-under-callgrind")
    with open(wrapper, "w") as f:
        # The control pipes go where callgrind_control finds them, whatever
        # TMPDIR the program gets. Frames come every 16 ms of wall time, and
        # under callgrind, which runs the program some 50 times slower, a
        # stream gets far more of them than in a real run: what they
        # rasterise is left out (collection stops inside Present).
        f.write("#!/bin/sh\nexec valgrind -q --tool=callgrind --instr-atstart=no"
                " --toggle-collect='pm::Present(*' --collect-atstart=yes"
                " --separate-threads=yes --vgdb-prefix=%s/vgdb"
                " --callgrind-out-file=%s/callgrind.out.%%p %s \"$@\"\n"
                % (outdir, outdir, os.path.abspath(args.morvex)))
    os.chmod(wrapper, 0o755)
    args.morvex = wrapper
    s = start_morvex(args, timeout=120)
    try:
        pid = s.proc.pid
        names = {tid: v[0] for tid, v in threads_of(pid).items()}
        order = sorted(names)  # callgrind numbers threads in the order they started
        for kind in ("text", "mixed"):
            stream = compare.Stream(kind, int(args.mb * 1e6))
            s.wait_idle(limit=30)
            for old in os.listdir(outdir):
                if old.startswith("callgrind.out"):
                    os.remove(os.path.join(outdir, old))
            ctl(outdir, pid, "--zero")
            ctl(outdir, pid, "--instr=on")
            start = time.monotonic()
            for chunk in stream.chunks():
                s.write(chunk, stall=120)
            s.wait_drained(1200)
            s.wait_idle(window=0.5, limit=120)
            secs = time.monotonic() - start
            ctl(outdir, pid, "--instr=off")
            ctl(outdir, pid, "--dump=%s" % kind)
            time.sleep(1.0)
            report_callgrind(out, outdir, kind, args.mb, secs, names, order)
    finally:
        s.close()
        if not args.keep:
            shutil.rmtree(outdir, ignore_errors=True)
        else:
            print("callgrind files kept in %s" % outdir, file=sys.stderr)


def ctl(outdir, pid, what):
    r = subprocess.run(["callgrind_control", "--vgdb-prefix=%s/vgdb" % outdir, what, str(pid)],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError("callgrind_control %s: %s" % (what, r.stdout.strip()))


def report_callgrind(out, outdir, kind, mb, secs, names, order):
    files = sorted(f for f in os.listdir(outdir) if f.startswith("callgrind.out"))
    per_thread = {}
    for name in files:
        m = re.search(r"-(\d+)$", name)
        idx = int(m.group(1)) if m else 1
        tid = order[idx - 1] if idx - 1 < len(order) else None
        per_thread[names.get(tid, "thread %d" % idx)] = callgrind_file(os.path.join(outdir, name))
    out.append("### %s stream, %g MB under callgrind (%.0f s)" % (kind, mb, secs))
    out.append("")
    out.append("| thread | instructions | per MB |")
    out.append("|---|---|---|")
    for who, (_, _, _, _, total) in sorted(per_thread.items()):
        out.append("| %s | %d | %.0f |" % (who, total, total / mb))
    window = per_thread.get("window")
    if not window:
        out.append("")
        out.append("(no window thread found among %s)" % ", ".join(per_thread))
        return
    own, by_file, calls, inside, total = window
    counts = {h: count_of(calls, h) for h in HANDLERS}
    notes = sum(counts.values())
    out.append("")
    out.append("Notifications the window thread handled: %s; %.0f per MB."
               % (", ".join("%s %d" % kv for kv in counts.items()), notes / mb))
    out.append("")
    out.append("| function | calls | per notification | instructions inside, per call |")
    out.append("|---|---|---|---|")
    for name in HANDLERS + ("WinDispatchMsg", "WinGetMsg", "WinInvalidateRect",
                            "WinUpdateWindow", "WinScrollWindow", "WinCreateCursor",
                            "WinShowCursor", "WinBeginPaint", "WinEndPaint", "ClientPaint",
                            "PaintRange", "GpiCharStringPosAt", "GpiQueryFontMetrics", "GpiSetCharSet",
                            "GpiSetCharBox",
                            "WinFillRect", "DeferFill", "DeferText", "NotePaintedRows",
                            "PlaceCursor", "ShiftRows", "QtSlice", "PresentThroughX", "Present",
                            "DrawOps", "Blink"):
        n = count_of(calls, name)
        cost = sum(v for fn, v in inside.items() if bare(fn) == name)
        if n:
            out.append("| %s | %d | %.2f | %.0f |" % (name, n, n / max(1, notes), cost / n))
    frames = count_of(calls, "PresentThroughX")
    frame_cost = sum(v for fn, v in inside.items() if bare(fn) == "PresentThroughX")
    if notes:
        out.append("")
        out.append("Window thread: %.0f instructions per notification, of which %.0f in"
                   " frames (%d frames, %.0f instructions each besides their rasterising,"
                   " which is left out: under callgrind a stream gets far more frames than"
                   " in a real run)." % (total / notes, frame_cost / notes, frames,
                                        frame_cost / max(1, frames)))
    out.append("")
    out.append("Window thread, functions by their own instructions (share, per notification):")
    out.append("")
    out.append("| function | share | per notification |")
    out.append("|---|---|---|")
    for fn, n in own.most_common(25):
        out.append("| `%s` | %.1f %% | %.0f |" % (fn[:90], 100 * n / total, n / max(1, notes)))
    out.append("")
    out.append("Window thread, by source file:")
    out.append("")
    out.append("| file | share | per notification |")
    out.append("|---|---|---|")
    grouped = collections.Counter()
    for path, n in by_file.items():
        grouped[short_file(path)] += n
    for path, n in grouped.most_common(20):
        out.append("| %s | %.1f %% | %.0f |" % (path, 100 * n / total, n / max(1, notes)))
    out.append("")
    receive = per_thread.get("receive")
    if receive:
        own, by_file, calls, inside, total = receive
        out.append("Receive thread: %d posts (%.0f per MB), %.0f instructions per post;"
                   " by function:" % (count_of(calls, "WinPostMsg"),
                                      count_of(calls, "WinPostMsg") / mb,
                                      total / max(1, count_of(calls, "WinPostMsg"))))
        out.append("")
        out.append("| function | share |")
        out.append("|---|---|")
        for fn, n in own.most_common(15):
            out.append("| `%s` | %.1f %% |" % (fn[:90], 100 * n / total))
        out.append("")


# --------------------------------------------------------------------- main


def start_morvex(args, timeout=20):
    s = compare.Session("morvex", os.path.abspath(args.morvex), args.verbose)
    try:
        s.wait_ready(timeout=timeout)
    except BaseException:
        s.close()
        raise
    return s


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("mode", choices=["threads", "strace", "perf", "callgrind"])
    ap.add_argument("--morvex", default=os.path.join(REPO, "build", "morvex"))
    ap.add_argument("--mb", type=float, help="size of each full-speed stream")
    ap.add_argument("--rate", type=float, default=11_500, help="paced rate, bytes/s (strace)")
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--out", help="append the findings to this file too")
    ap.add_argument("--keep", action="store_true", help="keep the callgrind files")
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()
    if args.mb is None:
        args.mb = {"threads": 10, "perf": 20, "callgrind": 1}.get(args.mode, 10)
    if not os.access(args.morvex, os.X_OK):
        ap.error("no Morvex at %s (build it, or give --morvex)" % args.morvex)
    out = ["## bench/where.py %s" % " ".join(sys.argv[1:]), ""]
    {"threads": cmd_threads, "strace": cmd_strace, "perf": cmd_perf,
     "callgrind": cmd_callgrind}[args.mode](args, out)
    text = "\n".join(out) + "\n"
    print(text)
    if args.out:
        with open(args.out, "a") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
