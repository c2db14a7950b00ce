#!/usr/bin/env python3
"""Dialogs give their memory and threads back: each dialog opened and closed
many times (by keyboard) leaves the program's resident memory and its
thread count where they were after a few warm-up rounds."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

WARM_UP = 5
ROUNDS = 50
# Resident memory may move a little (allocator pages, caches that settle);
# a dialog that stayed behind costs far more than this over 50 rounds.
RSS_SLACK_KB = 3 * 1024
# Qt's worker threads (the file dialog's) come and go on their own clock:
# an idle one ends after 30 s, and on a loaded machine a few more may be
# busy at the count. A dialog that kept its thread would leave 50.
THREAD_SLACK = 4
THREADS_SETTLE_S = 40

DIALOGS = [
    ("file dialog", ["Alt_L", "f", "o"], "Logfile name"),
    ("bit rate", ["alt+b"], "Select Bitrate"),
    ("line control", ["alt+c"], "Select Line Control"),
    ("font", ["Alt_L", "o", "f"], "Select Font for Morvex"),
    ("macro", ["Alt_L", "o", "m", "2"], "define function key ..."),
    ("save preferences", ["Alt_L", "o", "p"], "Save preferences"),
    ("product information", ["Alt_L", "h", "i"], "About Morvex"),
]


def status(pid):
    """VmRSS in kB and the thread count of a process."""
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            values[key] = value.split()
    return int(values["VmRSS"][0]), int(values["Threads"][0])


class DialogMemoryTest(harness.E2ETestCase):

    def open_and_close(self, program, keys, title):
        program.key(*keys)
        window = harness.find_window_titled(self.display, title)
        self.display.wait_focus(window)
        self.display.strike("Escape")
        harness.wait_window_gone(self.display, window)

    def test_dialogs_opened_and_closed_leave_memory_and_threads_flat(self):
        program = self.start_on_line()
        figures = []
        for name, keys, title in DIALOGS:
            with self.subTest(name):
                for _ in range(WARM_UP):
                    self.open_and_close(program, keys, title)
                # What the last close handed back is gone once the loop has
                # turned: a key through the terminal shows it has.
                program.key("q")
                self.line.read_until(b"q")
                rss0, threads0 = status(program.pid)
                for _ in range(ROUNDS):
                    self.open_and_close(program, keys, title)
                program.key("q")
                self.line.read_until(b"q")
                try:
                    rss, threads = harness.poll(
                        lambda: (lambda s: s if s[1] <= threads0 + THREAD_SLACK else None)(
                            status(program.pid)),
                        THREADS_SETTLE_S, 0.1, "the threads of the closed dialogs to end")
                except TimeoutError:
                    rss, threads = status(program.pid)
                figures.append("%s: %d -> %d kB, %d -> %d threads" %
                               (name, rss0, rss, threads0, threads))
                sys.stderr.write("after %d rounds of the %s\n" % (ROUNDS, figures[-1]))
                self.assertLessEqual(threads, threads0 + THREAD_SLACK)
                self.assertLess(rss - rss0, RSS_SLACK_KB,
                                "%d kB more after %d rounds" % (rss - rss0, ROUNDS))
        program.key("alt+x")
        self.assertEqual(program.wait_exit(10), 0)


if __name__ == "__main__":
    harness.main()
