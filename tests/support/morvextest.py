"""What the end-to-end tests and the benchmarks share: an X server of their
own (Xvfb on a free display number) and the byte streams they send down the
line.

    sys.path.insert(0, os.path.join(REPO, "tests", "support"))
    import morvextest

    with morvextest.Xvfb(range(120, 220), "e2e") as x:
        subprocess.run(["xdpyinfo"], env=x.env())

    stream = morvextest.Stream("mixed", 20_000_000)
    for chunk in stream.chunks():
        os.write(master, chunk)
"""

import fcntl
import os
import random
import subprocess
import tempfile
import time

# ------------------------------------------------------------------- X server

# Display numbers for each kind of user: the end-to-end tests run many at a
# time, the benchmarks a few.
E2E_DISPLAYS = range(120, 220)
BENCH_DISPLAYS = list(range(56, 60)) + list(range(70, 80))


class Xvfb:
    """An Xvfb server on the first free display number among `numbers`.

    A number is claimed with a lock file of our own
    (/tmp/morvex-<purpose>-display-N.lock) before the server starts, so that
    parallel runs never race for the same one: a second Xvfb on a taken
    number would fail, but not before the first one answered its probe.
    Numbers with an X lock or socket of someone else's are skipped. The
    server is ready once xdpyinfo answers on it."""

    def __init__(self, numbers, purpose, size="1280x1024", start_timeout=10):
        self.numbers = list(numbers)
        self.purpose = purpose
        self.size = size
        self.start_timeout = start_timeout
        self.number = None
        self.proc = None
        self._lock = None
        self._log = None

    def start(self):
        for number in self.numbers:
            if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists(
                    "/tmp/.X11-unix/X%d" % number):
                continue
            lock = open("/tmp/morvex-%s-display-%d.lock" % (self.purpose, number), "w")
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                lock.close()
                continue
            if self._try(number):
                self._lock = lock
                return self
            lock.close()
        raise RuntimeError("no free X display among %s" % self.numbers)

    def _try(self, number):
        log = tempfile.TemporaryFile()
        proc = subprocess.Popen(
            ["Xvfb", ":%d" % number, "-screen", "0", "%sx24" % self.size, "-nolisten", "tcp",
             "-noreset"],
            stdout=log, stderr=log, stdin=subprocess.DEVNULL, start_new_session=True)
        env = dict(os.environ, DISPLAY=":%d" % number)
        deadline = time.monotonic() + self.start_timeout
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                log.close()
                return False  # display taken after all, or Xvfb failed
            probe = subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            if probe.returncode == 0:
                self.number, self.proc, self._log = number, proc, log
                return True
            time.sleep(0.05)
        proc.kill()
        proc.wait()
        log.close()
        return False

    @property
    def name(self):
        return ":%d" % self.number

    def log(self):
        """What the server wrote, for a failure's message."""
        if self._log is None or self._log.closed:
            return ""
        self._log.seek(0)
        return self._log.read().decode(errors="replace")[-4000:]

    def env(self):
        """The environment of a client of this server: Qt programs use X
        even where a Wayland session is around."""
        env = dict(os.environ, DISPLAY=self.name, QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def stop(self):
        if self.proc is not None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc = None
        if self._log is not None:
            self._log.close()
            self._log = None
        if self._lock is not None:
            self._lock.close()
            self._lock = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


# -------------------------------------------------------------------- streams

PRINTABLE = bytes(range(0x20, 0x7F))

# The seeds of the benchmarks' published figures.
TEXT_SEED, MIXED_SEED = 1234, 4321


def lines(kind, size, seed):
    """A deterministic block of at least `size` bytes, whole lines only: lines
    of 0..120 printable characters, each ended by CR LF ("text"); for
    "mixed" each line is cut into pieces of 4..30 characters with cursor
    moves (ESC[r;cH, ESC[nA..D) and erases (ESC[K) between them."""
    if kind not in ("text", "mixed"):
        raise ValueError("no stream of kind %r" % kind)
    rnd = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        n = rnd.randint(0, 120)
        line = bytes(rnd.choice(PRINTABLE) for _ in range(n))
        if kind == "mixed":
            pieces = []
            pos = 0
            while pos < len(line):
                step = rnd.randint(4, 30)
                pieces.append(line[pos:pos + step])
                pos += step
                r = rnd.random()
                if r < 0.25:
                    pieces.append(b"\x1b[%d;%dH" % (rnd.randint(1, 23), rnd.randint(1, 78)))
                elif r < 0.40:
                    pieces.append(b"\x1b[K")
                elif r < 0.60:
                    pieces.append(b"\x1b[%d%c" % (rnd.randint(1, 5), rnd.choice(b"ABCD")))
            line = b"".join(pieces)
        out += line + b"\r\n"
    return bytes(out)


class Stream:
    """`total` bytes of a block of lines repeated (generating 200 MB of
    random lines would take longer than draining them); the last repetition
    is cut at `total`. Blocks are made once per process."""

    _blocks = {}

    def __init__(self, kind, total, seed=None, block_size=1 << 20):
        if seed is None:
            seed = TEXT_SEED if kind == "text" else MIXED_SEED
        key = (kind, seed, block_size)
        if key not in Stream._blocks:
            Stream._blocks[key] = lines(kind, block_size, seed)
        self.kind = kind
        self.block = Stream._blocks[key]
        self.total = total

    def chunks(self, size=65536):
        sent = 0
        offset = 0
        while sent < self.total:
            n = min(size, self.total - sent, len(self.block) - offset)
            yield self.block[offset:offset + n]
            sent += n
            offset = (offset + n) % len(self.block)

    def data(self):
        return b"".join(self.chunks(1 << 20))
