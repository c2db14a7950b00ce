#!/usr/bin/env python3
"""Hostile line: 100 MB of random bytes through the pty into the real
program. It must not crash, its memory must stay flat, and it must still
answer afterwards (a cleared screen shows new bytes, Alt+X ends it)."""

import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

STREAM_MB = int(os.environ.get("MORVEX_RANDOM_MB", "100"))
CHUNK = 1 << 20
MAX_GROWTH_KB = 20 * 1024  # resident memory may grow this much after warming up


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class RandomStreamTest(harness.E2ETestCase):

    def test_random_bytes_leave_the_program_working_with_flat_memory(self):
        program = self.start_on_line()
        rng = random.Random(20261222)
        # A few distinct megabytes, sent round-robin: the bytes are random to
        # the program, and making them costs the test little.
        chunks = [rng.randbytes(CHUNK) for _ in range(8)]

        sent = 0
        rss_warm = None
        started = time.monotonic()
        for i in range(STREAM_MB):
            self.line.write(chunks[i % len(chunks)])
            self.line.drain()  # whatever the program sends back is not our business
            sent += CHUNK
            self.assertTrue(program.running(), "the program ended after %d bytes" % sent)
            if i == 4:
                rss_warm = rss_kb(program.pid)
        elapsed = time.monotonic() - started
        rss_end = rss_kb(program.pid)
        sys.stderr.write("random stream: %d bytes in %.1f s (%.1f MB/s), RSS %d kB after "
                         "warming up, %d kB at the end\n"
                         % (sent, elapsed, sent / elapsed / 1e6, rss_warm or 0, rss_end))
        if rss_warm is not None:
            self.assertLess(rss_end - rss_warm, MAX_GROWTH_KB, "memory grew under the stream")

        # Still a terminal: whatever state the random bytes left (inside a
        # sequence, say), ESC ESC, a clear and a block show up.
        self.line.write(b"\x1b\x1b\x0c\x1b[3;5H\xdb")
        program.wait_cells({(5, 3): "block"}, timeout=30)
        program.key("alt+x")
        self.assertEqual(program.wait_exit(timeout=15), 0)


if __name__ == "__main__":
    harness.main()
