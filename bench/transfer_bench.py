#!/usr/bin/env python3
"""What Morvex's relay costs a file transfer: a 20 MB file by ZMODEM and by
YMODEM (1K blocks) through Morvex, both ways, against the same lrzsz
programs run by hand on the two ends of a pseudo-terminal, in the same run.

Through Morvex, its own sz/sb (or rz/rb) talks over a socket pair to Morvex,
which relays to the pty; lrzsz's other program is on the pty's master. By
hand, the two programs sit on the pty's two ends. The time runs from the
start (the protocol dialog's Return, or the far sender's start) until the
receiver has the whole file; each figure is the median of --runs, with
the slowest and fastest run's rates beside it (the machine may be shared).

  bench/transfer_bench.py BUILD/morvex
  bench/transfer_bench.py BUILD/morvex --mb 5 --runs 3
"""
import argparse
import os
import statistics
import random
import shutil
import subprocess
import sys
import tempfile
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "e2e"))
import harness  # noqa: E402

PROTOCOLS = {  # name: sender, receiver (as the far end runs them)
    "ZMODEM": (["sz", "-q"], ["rz", "-q"]),
    "YMODEM": (["sb", "-k", "-q"], ["rb", "-q"]),
}


def pty_pair():
    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    return master, slave


def wait_file(folder, name, size, timeout):
    """Until a file of that name in the folder (or a folder in it: Morvex
    receives into one of its own) has all its bytes. The receiver's exit is
    not waited for: lrzsz on a pty's end flushes its last answer away as it
    ends, and the other end then waits out its time-outs, by hand as well
    as through Morvex."""
    def whole():
        for d, _, files in os.walk(folder):
            if name in files and os.path.getsize(os.path.join(d, name)) == size:
                return True
        return False
    harness.poll(whole, timeout, 0.005, "%s whole" % name)


def by_hand(protocol, source, folder, sending):
    """Both programs on the two ends of one pty; seconds until the receiver
    has the file. `sending`: the sender on the slave (as Morvex's side)."""
    master, slave = pty_pair()
    sender, receiver = PROTOCOLS[protocol]
    near, far = (slave, master) if sending else (master, slave)
    start = time.monotonic()
    rx = subprocess.Popen(receiver, cwd=folder, stdin=far, stdout=far,
                          stderr=subprocess.DEVNULL)
    tx = subprocess.Popen(sender + ["--", source], stdin=near, stdout=near,
                          stderr=subprocess.DEVNULL)
    wait_file(folder, os.path.basename(source), os.path.getsize(source), 600)
    took = time.monotonic() - start
    for p in (tx, rx):
        if p.poll() is None:
            p.kill()
        p.wait()
    os.close(master)
    os.close(slave)
    return took


def through_morvex(display, binary, protocol, source, folder, sending):
    master, slave = pty_pair()
    sender, receiver = PROTOCOLS[protocol]
    home = tempfile.mkdtemp(prefix="morvex-bench-home-")
    env = dict(display.env(), HOME=home)
    program = harness.Morvex(display, ["-p" + os.ttyname(slave)[len("/dev/"):]],
                             binary=binary, env=env)
    try:
        program.find_window()
        program.locate_screen()
        name = os.path.basename(source)
        if sending:
            # The far receiver waits; the clock starts as the dialog is answered.
            far = subprocess.Popen(receiver, cwd=folder, stdin=master, stdout=master,
                                   stderr=subprocess.DEVNULL)
            harness.send_file(program, source, protocol)
            start = time.monotonic()
            wait_file(folder, name, os.path.getsize(source), 600)
        else:
            harness.receive_files(program, protocol, folder)
            harness.poll(lambda: "receiving" in (display.window_name(program.window) or ""),
                         10, 0.01, "the receiver started")
            start = time.monotonic()
            far = subprocess.Popen(sender + ["--", source], stdin=master, stdout=master,
                                   stderr=subprocess.DEVNULL)
            wait_file(folder, name, os.path.getsize(source), 600)
        took = time.monotonic() - start
        if far.poll() is None:
            far.kill()
        far.wait()
        return took
    finally:
        program.kill()
        os.close(master)
        os.close(slave)
        shutil.rmtree(home, True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--mb", type=float, default=20)
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="morvex-bench-xfer-")
    display = harness.Display()
    display.start()
    try:
        source = os.path.join(work, "payload.bin")
        with open(source, "wb") as f:
            f.write(random.Random(1).randbytes(int(args.mb * 1e6)))
        size = os.path.getsize(source)
        print("%-8s %-8s %24s %24s %8s" % ("protocol", "way", "by hand (min-max)",
                                             "Morvex (min-max)", "cost"))
        for protocol in PROTOCOLS:
            for sending in (True, False):
                times = {"hand": [], "morvex": []}
                for run in range(args.runs):
                    for how in ("hand", "morvex"):
                        folder = os.path.join(work, "%s-%d" % (how, run))
                        shutil.rmtree(folder, True)
                        os.makedirs(folder)
                        took = (by_hand(protocol, source, folder, sending) if how == "hand"
                                else through_morvex(display, args.binary, protocol, source,
                                                    folder, sending))
                        times[how].append(took)
                median = {how: statistics.median(t) for how, t in times.items()}

                def figure(how):
                    return "%6.1f (%5.1f-%5.1f) MB/s" % (
                        size / 1e6 / median[how], size / 1e6 / max(times[how]),
                        size / 1e6 / min(times[how]))
                print("%-8s %-8s %24s %24s %+7.1f%%" % (
                    protocol, "send" if sending else "receive", figure("hand"),
                    figure("morvex"), (median["morvex"] / median["hand"] - 1) * 100),
                    flush=True)
    finally:
        display.stop()
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
