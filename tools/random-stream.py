#!/usr/bin/env python3
"""Hostile line check: the real Morvex under Xvfb, fed random bytes.

Starts Xvfb on display :50 (or --display), starts the program on the slave
side of a pseudo-terminal, writes random bytes (100 MB by default) at the
master as fast as the program takes them, and reads nothing back. The
program's resident set size is sampled from /proc every second. At the end
it reports bytes sent, time, and RSS before and after.

Exit code: 0 when the program is still running at the end and its RSS grew
by no more than --max-growth MB; 1 when it died (crash, exit) or grew more;
2 when the check itself could not start.

    tools/random-stream.py [--mb 100] [--bin build/morvex] [--display 50]
"""

import argparse
import os
import random
import select
import signal
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHUNK = 64 * 1024


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def start_display(number):
    if os.path.exists("/tmp/.X%d-lock" % number):
        sys.exit("random-stream: display :%d is taken (/tmp/.X%d-lock)" % (number, number))
    xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1280x1024x24", "-nolisten",
                             "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not os.path.exists("/tmp/.X11-unix/X%d" % number):
        if xvfb.poll() is not None or time.monotonic() > deadline:
            xvfb.kill()
            sys.exit("random-stream: Xvfb :%d did not start" % number)
        time.sleep(0.05)
    return xvfb


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=float, default=100, help="megabytes to send (default 100)")
    parser.add_argument("--bin", default=os.environ.get("MORVEX_BIN",
                                                        os.path.join(REPO, "build", "morvex")))
    parser.add_argument("--display", type=int, default=50)
    parser.add_argument("--max-growth", type=float, default=20, help="allowed RSS growth in MB")
    parser.add_argument("--seed", type=int, default=None, help="seed of the random bytes")
    args = parser.parse_args()

    if not os.access(args.bin, os.X_OK):
        print("random-stream: no program at %s (build it, or give --bin)" % args.bin,
              file=sys.stderr)
        return 2
    seed = args.seed if args.seed is not None else random.randrange(1 << 32)
    rng = random.Random(seed)
    total = int(args.mb * 1024 * 1024)

    xvfb = start_display(args.display)
    master, slave = os.openpty()
    slave_name = os.ttyname(slave)
    os.set_blocking(master, False)
    # The program opens the line itself; the profile and anything else it
    # writes beside itself stays in the build, its output in a file.
    env = dict(os.environ, DISPLAY=":%d" % args.display,
               XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="morvex-random-"))
    env.pop("QT_QPA_PLATFORM", None)
    out = tempfile.TemporaryFile()
    program = subprocess.Popen([args.bin, "-p" + slave_name[len("/dev/"):]], env=env, stdout=out,
                               stderr=subprocess.STDOUT)
    samples = []
    rc = 1
    try:
        # Let it open the line, make it raw and show its window before the
        # flood, so the first sample is the program at rest.
        time.sleep(3)
        os.close(slave)
        slave = None
        if program.poll() is not None:
            print("random-stream: the program ended at start (exit %s)" % program.returncode)
            return 1
        rss_before = rss_kb(program.pid)
        samples.append(rss_before)

        sent = 0
        started = time.monotonic()
        next_sample = started + 1
        died = None
        while sent < total:
            chunk = rng.randbytes(min(CHUNK, total - sent))
            view = memoryview(chunk)
            while view:
                now = time.monotonic()
                if now >= next_sample:
                    samples.append(rss_kb(program.pid))
                    next_sample = now + 1
                if program.poll() is not None:
                    died = program.returncode
                    break
                # Bounded waits, so a program that stops reading is noticed
                # rather than hanging the check.
                _, writable, _ = select.select([], [master], [], 1.0)
                if not writable:
                    continue
                try:
                    n = os.write(master, view)
                except BlockingIOError:
                    continue
                except OSError as error:
                    died = "line closed (%s)" % error
                    break
                view = view[n:]
                sent += n
            if died is not None:
                break
        elapsed = time.monotonic() - started

        # Whatever is still buffered in the pty is taken in a moment; then
        # the program should be back at rest.
        if died is None:
            time.sleep(3)
            if program.poll() is not None:
                died = program.returncode
        rss_after = rss_kb(program.pid) if died is None else None
        samples.append(rss_after)
        peak = max(s for s in samples if s is not None)

        print("random-stream: seed %d" % seed)
        print("random-stream: sent %d bytes (%.1f MB) in %.1f s, %.2f MB/s" %
              (sent, sent / 1048576, elapsed, sent / 1048576 / max(elapsed, 1e-9)))
        print("random-stream: RSS before %.1f MB, after %s, peak %.1f MB (%d samples)" %
              (rss_before / 1024, "%.1f MB" % (rss_after / 1024) if rss_after else "-",
               peak / 1024, len(samples)))
        if died is not None:
            if isinstance(died, int) and died < 0:
                died = "signal %s" % signal.Signals(-died).name
            print("random-stream: FAILED: the program died: %s" % died)
            out.seek(0)
            sys.stdout.write(out.read()[-4000:].decode("utf-8", "replace"))
            return 1
        growth = (rss_after - rss_before) / 1024
        if growth > args.max_growth:
            print("random-stream: FAILED: RSS grew by %.1f MB (limit %.0f)" %
                  (growth, args.max_growth))
            return 1
        print("random-stream: ok, RSS grew by %.1f MB" % growth)
        rc = 0
        return rc
    finally:
        if program.poll() is None:
            program.terminate()
            try:
                program.wait(10)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        if slave is not None:
            os.close(slave)
        os.close(master)
        xvfb.terminate()
        try:
            xvfb.wait(10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
