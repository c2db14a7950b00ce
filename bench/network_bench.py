#!/usr/bin/env python3
"""Drain over the network against the same line read locally, in one run.

One Xvfb, one pseudo-terminal whose master this script holds. Each round
runs Morvex twice, one after the other: on the pty's slave (-ppts/N), and
on rfc2217://127.0.0.1:PORT served by ser2net in front of that same slave.
Each time a raw log is opened through the menu, N MB of mixed bytes (every
byte value, telnet's IAC among them) are written into the master at full
speed, and the clock runs from the first byte written until the log holds
the last one; the log must then equal what was written. The figure is the
median MB/s of each, and the network's share of the local rate. For scale,
the same bytes are also read by a bare socket from a second ser2net serving
the pty over plain TCP: what the server itself delivers.

  bench/network_bench.py                     # 20 MB, 3 rounds
  bench/network_bench.py --mb 50 --runs 5
"""
import argparse
import os
import socket
import statistics
import sys
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import harness  # noqa: E402  (the display, the line, the program, the menus)
from ser2net import Ser2net  # noqa: E402


def drain(display, line, args, data, directory):
    """MB/s from the first byte written to the last one in the log."""
    path = os.path.join(directory, "drain.log")
    if os.path.exists(path):
        os.unlink(path)
    program = harness.Morvex(display, args)
    try:
        program.find_window()
        harness.open_log_by_keyboard(program, path)
        line.drain()
        start = time.monotonic()
        writer = threading.Thread(target=line.write, args=(data,))
        writer.start()
        harness.poll(lambda: os.path.getsize(path) >= len(data), 600, 0.005, "the log to fill")
        elapsed = time.monotonic() - start
        writer.join()
        with open(path, "rb") as log:
            if log.read() != data:
                raise RuntimeError("the log differs from what was written (%s)" % args)
        return len(data) / elapsed / 1e6
    finally:
        program.kill()


def bare_socket(line, port, data):
    """MB/s a plain socket reads from ser2net: the server's own ceiling."""
    with socket.create_connection(("127.0.0.1", port)) as reader:
        harness.poll(lambda: line.unread() == 0, 5, 0.01, "ser2net to open the pty")
        time.sleep(0.2)  # the server's port is open once it connected
        start = time.monotonic()
        writer = threading.Thread(target=line.write, args=(data,))
        writer.start()
        got = 0
        while got < len(data):
            chunk = reader.recv(1 << 20)
            if not chunk:
                raise RuntimeError("ser2net closed the connection")
            got += len(chunk)
        elapsed = time.monotonic() - start
        writer.join()
        return len(data) / elapsed / 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=int, default=20)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    data = bytes(range(256)) * 64 + harness.morvextest.Stream("mixed", options.mb * 1_000_000).data()
    display = harness.Display()
    display.start()
    line = harness.Line()
    local, network, bare = [], [], []
    try:
        with tempfile.TemporaryDirectory(prefix="morvex-netbench-") as directory, \
                Ser2net(line.path) as server, Ser2net(line.path, "tcp") as plain:
            for _ in range(options.runs):
                local.append(drain(display, line, ["-p" + line.port_name], data, directory))
                network.append(drain(display, line, [server.url], data, directory))
                bare.append(bare_socket(line, plain.port, data))
    finally:
        line.close()
        display.stop()
    lm, nm = statistics.median(local), statistics.median(network)
    print("drain of %d MB, median of %d rounds:" % (options.mb, options.runs))
    print("  local pty            %7.1f MB/s   (%s)" % (lm, ", ".join("%.1f" % v for v in local)))
    print("  rfc2217 via ser2net  %7.1f MB/s   (%s)" % (nm, ", ".join("%.1f" % v for v in network)))
    print("  network / local      %7.0f %%" % (100 * nm / lm))
    print("  ser2net to a bare socket %5.1f MB/s   (%s)   (the server's own ceiling)"
          % (statistics.median(bare), ", ".join("%.1f" % v for v in bare)))


if __name__ == "__main__":
    main()
