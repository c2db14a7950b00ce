#!/usr/bin/env python3
"""File transfers as a user makes them: the context menu, the file dialog or
the far end's start, the progress window, with lrzsz's programs on the far
end of the line; the files byte for byte the same afterwards. Faults (bytes
flipped and dropped on the way, Cancel, the line lost) end cleanly."""

import os
import random
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import harness
from harness import poll



def payload(size, seed):
    return random.Random(seed).randbytes(size)


class Peer:
    """An lrzsz program on the far end of the line: its stdin and stdout
    the pty's master (or another descriptor), in its own directory."""

    def __init__(self, args, fd, cwd):
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(args, stdin=fd, stdout=fd, stderr=self.err, cwd=cwd)

    def wait(self, timeout=120):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError("%s did not end: %s" % (self.proc.args, self.said()))

    def said(self):
        self.err.seek(0)
        return self.err.read().decode(errors="replace")[-600:]

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.err.close()


class NoisyRelay:
    """Between the line's master and a socket the peer talks on: every byte
    relayed, some flipped or dropped (a fixed seed), as a bad cable does.

    The damage is spaced by the bytes carried, not drawn for each byte: a
    gap of at least `spacing` bytes (more than two 1K blocks) lies between
    two spoiled bytes, so a block sent again after a NAK always comes through
    whole. Drawn byte by byte (four 1K blocks in ten spoiled), ten bad
    copies of one block in a row, where the senders give up, came about once
    in a hundred YMODEM runs; and since which byte was hit depended on how
    the bytes happened to be split into reads, a busy machine made other
    runs than an idle one, and now and then that one."""

    spacing = 2100

    def __init__(self, master, rate, seed):
        self.master = master
        os.set_blocking(master, True)
        self.near, self.far = socket.socketpair()
        self.random = random.Random(seed)
        self.rate = rate
        self.bandwidth = 0  # bytes a second each way; 0: as fast as it goes
        self.drops = 0.5  # the share of the damage that drops a byte, not flips it
        self.damaged = 0
        self.carried = {True: 0, False: 0}  # bytes relayed to the peer, from it
        self.head = b""  # the first bytes Morvex sent since `head` was emptied
        self.until_damage = {True: None, False: None}  # bytes to the next spoiled one
        self.stop = False
        self.threads = [threading.Thread(target=self.pump, args=(True,), daemon=True),
                        threading.Thread(target=self.pump, args=(False,), daemon=True)]
        for t in self.threads:
            t.start()

    def gap(self):
        """Bytes to the next spoiled one: `spacing` and more, 1/rate on
        average where that is longer; 0 at a rate of 1 (everything spoiled)."""
        if self.rate >= 1.0:
            return 0
        mean = max(1.0 / self.rate, self.spacing * 1.5)
        return self.random.randint(self.spacing, int(2 * mean - self.spacing))

    def spoil(self, data, to_peer):
        out = bytearray()
        for b in data:
            if self.until_damage[to_peer] is None:
                self.until_damage[to_peer] = self.gap()
            if self.until_damage[to_peer] > 0:
                self.until_damage[to_peer] -= 1
                out.append(b)
                continue
            self.until_damage[to_peer] = None
            self.damaged += 1
            if self.random.random() < self.drops:
                continue  # dropped
            out.append(b ^ (1 << self.random.randrange(8)))
        return bytes(out)

    def pump(self, to_peer):
        source = self.master if to_peer else self.near.fileno()
        while not self.stop:
            try:
                ready, _, _ = select.select([source], [], [], 0.1)
                if not ready:
                    continue
                data = os.read(self.master, 65536) if to_peer else self.near.recv(65536)
            except OSError:
                return
            if not data:
                return
            self.carried[to_peer] += len(data)
            if to_peer and len(self.head) < 64:
                self.head += data[:64]
            # Damage only the bulk of the data, not the short protocol
            # answers, so that the transfer gets through in the end.
            if len(data) > 64 and self.rate:
                data = self.spoil(data, to_peer)
            if self.bandwidth:
                time.sleep(len(data) / self.bandwidth)
            try:
                if to_peer:
                    self.near.sendall(data)
                else:
                    view = memoryview(data)
                    while view and not self.stop:
                        select.select([], [self.master], [], 0.1)
                        view = view[os.write(self.master, view):]
            except OSError:
                return

    def read_for(self, expected, timeout=10):
        """What the line brings to the far end once the peers are done,
        until `expected` came."""
        self.far.settimeout(0.1)
        got = b""
        deadline = time.monotonic() + timeout
        while expected not in got and time.monotonic() < deadline:
            try:
                got += self.far.recv(4096)
            except socket.timeout:
                pass
        return got

    def close(self):
        self.stop = True
        for t in self.threads:
            t.join(5)
        self.near.close()
        self.far.close()


class TransferTest(harness.E2ETestCase):

    def setUp(self):
        super().setUp()
        self.tmp = tempfile.mkdtemp(prefix="morvex-xfer-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.home = os.path.join(self.tmp, "home")
        self.far = os.path.join(self.tmp, "far")
        self.near = os.path.join(self.tmp, "near")
        self.incoming = os.path.join(self.tmp, "incoming")
        for d in (self.home, self.far, self.near, self.incoming):
            os.makedirs(d)
        self.peers = []
        self.addCleanup(lambda: [p.kill() for p in self.peers])

    def start_morvex(self, port=None, args=None):
        env = dict(self.display.env(), HOME=self.home)
        env.pop("XDG_CONFIG_HOME", None)
        binary = harness.copy_program(os.path.join(self.tmp, "bin"))
        program = harness.Morvex(self.display, args or ["-p" + (port or self.line.port_name)],
                                 binary=binary, env=env)
        self.programs.append(program)
        program.find_window()
        program.locate_screen()
        return program

    def relay_line(self, seed=1):
        if not hasattr(self, "relay"):
            self.relay = NoisyRelay(self.line.master, 0.0, seed)
            self.addCleanup(self.relay.close)

    def peer(self, args, rate=0.0, seed=1, cwd=None, bandwidth=0):
        """The far end: lrzsz's program behind a relay on the line's master
        (on a pty of its own lrzsz flushes its last answer away as it ends,
        so a real device is better played through a socket)."""
        self.relay_line(seed)
        self.relay.rate = rate
        self.relay.bandwidth = bandwidth
        self.relay.until_damage = {True: None, False: None}
        p = Peer(args, self.relay.far.fileno(), cwd or self.far)
        self.peers.append(p)
        return p

    # ---- what the user does ----

    def send_file(self, program, path, protocol, delay=None, per_byte=False):
        harness.send_file(program, path, protocol, delay, per_byte)

    def receive_files(self, program, protocol, folder, name=None, crc=None):
        harness.receive_files(program, protocol, folder, name, crc)

    def accept_offer(self, folder):
        box = harness.find_window_titled(self.display, "ZMODEM transfer", timeout=20)
        self.display.wait_focus(box)
        self.display.strike("ctrl+a")
        self.display.xdotool("type", "--delay", "5", folder)
        self.display.strike("Return")
        harness.wait_window_gone(self.display, box)

    def progress(self):
        return harness.find_window_titled(self.display, "File transfer")

    def wait_title(self, program, pattern, timeout=60):
        return poll(lambda: pattern in (self.display.window_name(program.window) or ""),
                    timeout, 0.05, "the title to say %r" % pattern)

    def wait_title_plain(self, program, timeout=120):
        poll(lambda: self.display.window_name(program.window) == "Morvex",
             timeout, 0.05, "the title to be Morvex again")

    def write_file(self, name, data):
        path = os.path.join(self.near, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def assert_terminal_works(self, program):
        """What comes is shown (a row of blocks), what is typed goes out.
        First the far end is let finish: a sender that was cancelled may
        have had more on the way, which the screen shows as it comes."""
        if hasattr(self, "relay"):
            last = {"count": -1, "since": time.monotonic()}

            def quiet():
                count = self.relay.carried[False]
                if count != last["count"]:
                    last.update(count=count, since=time.monotonic())
                return time.monotonic() - last["since"] > 1.0
            poll(quiet, 60, 0.1, "the far end quiet")
        mark = b"\r\n" + b"\xdb" * 7 + b" \r\n"
        os.write(self.line.master, mark)
        program.wait_grid(lambda screen: any(row.startswith("#######.") for row in screen.grid()),
                          10, "a row of seven blocks")
        program.type("k")
        self.assertIn(b"k", self.relay.read_for(b"k") if hasattr(self, "relay")
                      else self.line.read_until(b"k"))

    # ---- tests ----

    def test_each_protocol_sends_to_the_real_receiver(self):
        program = self.start_morvex()
        cases = [  # protocol, receiver, size
            ("ZMODEM", ["rz", "-vv"], 1 << 20),
            ("ZMODEM", ["rz", "-vv"], 0),
            ("YMODEM", ["rb", "-vv"], 12345),
            ("YMODEM", ["rb", "-vv"], 0),
            ("XMODEM", ["rx", "-vv", "-c", "got"], 54321),
            ("XMODEM-1K", ["rx", "-vv", "-c", "got"], 100001),
        ]
        for i, (protocol, receiver, size) in enumerate(cases):
            with self.subTest(protocol=protocol, size=size):
                data = payload(size, i)
                name = "f%d-%s.bin" % (i, protocol)
                path = self.write_file(name, data)
                peer = self.peer(receiver)
                self.send_file(program, path, protocol)
                self.assertEqual(peer.wait(), 0, peer.said())
                got = self.read(os.path.join(self.far, "got" if "rx" in receiver else name))
                if protocol.startswith("XMODEM"):
                    # XMODEM has no length: the last block is padded with ^Z.
                    self.assertEqual(got[:size], data)
                    self.assertEqual(got[size:].strip(b"\x1a"), b"")
                else:
                    self.assertEqual(got, data)
                self.wait_title_plain(program)
        self.assert_terminal_works(program)

    def test_each_protocol_is_received_from_the_real_sender(self):
        program = self.start_morvex()
        cases = [  # protocol, how it starts, sender, size
            ("ZMODEM", "far end", ["sz", "-vv"], 1 << 20),
            ("ZMODEM", "menu", ["sz", "-vv"], 0),
            ("YMODEM", "menu", ["sb", "-vv", "-k"], 77777),
            ("YMODEM", "menu", ["sb", "-vv"], 0),
            ("XMODEM", "menu", ["sx", "-vv", "-k"], 4099),
        ]
        for i, (protocol, start, sender, size) in enumerate(cases):
            with self.subTest(protocol=protocol, start=start, size=size):
                data = payload(size, 100 + i)
                name = "r%d-%s.bin" % (i, protocol)
                with open(os.path.join(self.far, name), "wb") as f:
                    f.write(data)
                kept = "x%d.bin" % i if protocol == "XMODEM" else name
                if start == "menu":
                    self.receive_files(program, protocol, self.incoming,
                                       kept if protocol == "XMODEM" else None)
                    self.wait_title(program, "receiving")
                peer = self.peer(sender + ["--", name])
                if start == "far end":
                    self.accept_offer(self.incoming)
                self.assertEqual(peer.wait(), 0, peer.said())
                path = os.path.join(self.incoming, kept)
                poll(lambda: os.path.exists(path), 60, 0.05, "%s kept" % path)
                got = self.read(path)
                if protocol == "XMODEM":
                    self.assertEqual(got[:size], data)
                    self.assertEqual(got[size:].strip(b"\x1a"), b"")
                else:
                    self.assertEqual(got, data)
                self.wait_title_plain(program)
        # Nothing but the files: the folder they were received in is gone.
        self.assertEqual(sorted(os.listdir(self.incoming)),
                         sorted(["r0-ZMODEM.bin", "r1-ZMODEM.bin", "r2-YMODEM.bin",
                                 "r3-YMODEM.bin", "x4.bin"]))
        self.assert_terminal_works(program)

    def test_zmodem_both_ways_through_ser2net(self):
        """A lab's board behind ser2net: the line is an RFC 2217 port, whose
        telnet escaping the binary protocol must pass unchanged."""
        if shutil.which("ser2net") is None:
            harness.cannot_run("ser2net is not installed (run tools/setup.sh)")
        sys.path.insert(0, os.path.join(harness.REPO, "tests", "support"))
        from ser2net import Ser2net
        server = Ser2net(self.line.path, "telnet(rfc2217)")
        self.addCleanup(server.__exit__)
        server.start()
        program = self.start_morvex(args=[server.url])
        # Every byte value, IAC (0xFF) among them, both ways.
        data = payload(300001, 7) + bytes(range(256)) * 64
        path = self.write_file("to-board.bin", data)
        peer = self.peer(["rz", "-vv"])
        self.send_file(program, path, "ZMODEM")
        self.assertEqual(peer.wait(), 0, peer.said())
        self.assertEqual(self.read(os.path.join(self.far, "to-board.bin")), data)
        self.wait_title_plain(program)
        with open(os.path.join(self.far, "from-board.bin"), "wb") as f:
            f.write(data[::-1])
        peer = self.peer(["sz", "-vv", "--", "from-board.bin"])
        self.accept_offer(self.incoming)
        self.assertEqual(peer.wait(), 0, peer.said())
        kept = os.path.join(self.incoming, "from-board.bin")
        poll(lambda: os.path.exists(kept), 60, 0.05, "%s kept" % kept)
        self.assertEqual(self.read(kept), data[::-1])
        self.wait_title_plain(program)
        self.assert_terminal_works(program)

    def test_escape_refuses_the_far_ends_start(self):
        program = self.start_morvex()
        with open(os.path.join(self.far, "offered.bin"), "wb") as f:
            f.write(payload(50000, 600))
        peer = self.peer(["sz", "-vv", "--", "offered.bin"])
        box = harness.find_window_titled(self.display, "ZMODEM transfer", timeout=20)
        self.display.wait_focus(box)
        self.display.strike("Escape")
        harness.wait_window_gone(self.display, box)
        # The far end was told no and gave up; nothing came, nothing is left.
        self.assertNotEqual(peer.wait(60), 0)
        self.assertEqual(os.listdir(self.incoming), [])
        self.assertEqual(os.listdir(os.path.join(self.home)), [])
        self.assertEqual(self.display.window_name(program.window), "Morvex")
        self.assert_terminal_works(program)

    def test_names_from_the_far_end_stay_in_the_folder_and_overwrite_nothing(self):
        program = self.start_morvex()
        os.makedirs(os.path.join(self.far, "sub", "deeper"))
        files = {"sub/inner.bin": b"inner " * 999, "same.bin": b"new bytes",
                 "sub/deeper/../../../escape.bin": b"out of the folder",
                 os.path.join(self.far, "absolute.bin"): b"absolute"}
        for name, data in files.items():
            path = os.path.normpath(os.path.join(self.far, "sub", "deeper", name)
                                    if "escape" in name else os.path.join(self.far, name))
            with open(path, "wb") as f:
                f.write(data)
        with open(os.path.join(self.incoming, "same.bin"), "wb") as f:
            f.write(b"the user's own")
        # Names sent as given, directories and all.
        peer = self.peer(["sz", "-vv", "--full-path", "--"] + list(files), cwd=self.far)
        self.accept_offer(self.incoming)
        peer.wait()
        self.wait_title_plain(program)
        poll(lambda: not any(n.startswith(".morvex") for n in os.listdir(self.incoming)),
             30, 0.05, "the receiving folder gone")
        kept = sorted(os.listdir(self.incoming))
        # The user's file is as it was; the new one has a name of its own.
        self.assertEqual(self.read(os.path.join(self.incoming, "same.bin")), b"the user's own")
        self.assertEqual(self.read(os.path.join(self.incoming, "same.bin.1")), b"new bytes")
        self.assertEqual(self.read(os.path.join(self.incoming, "sub_inner.bin")),
                         b"inner " * 999)
        # Nothing left the folder: not above it, not where the name pointed.
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "escape.bin")))
        self.assertFalse(os.path.exists(os.path.join(self.far, "escape.bin.1")))
        outside = [os.path.join(d, f) for d, _, fs in os.walk(self.tmp) for f in fs
                   if not d.startswith(self.incoming) and not d.startswith(self.far)
                   and "bin" not in d.split(os.sep)[-1:]]
        self.assertEqual(outside, [])
        for name in kept:
            self.assertNotIn("/", name)
            self.assertFalse(name.startswith("."), kept)
        self.assert_terminal_works(program)

    def test_retries_get_the_files_through_a_noisy_line(self):
        program = self.start_morvex()
        # A dropped byte costs YMODEM a time-out of seconds, a flipped one a
        # NAK at once: it gets flips only.
        cases = [("send", "ZMODEM", ["rz", "-vv"], 0.5),
                 ("receive", "YMODEM", ["sb", "-vv", "-k"], 0.0)]
        for i, (direction, protocol, peer_args, drops) in enumerate(cases):
            with self.subTest(direction=direction, protocol=protocol):
                data = payload(150000, 200 + i)
                name = "noisy%d.bin" % i
                if direction == "send":
                    peer = self.peer(peer_args, rate=0.0005, seed=7 + i)
                    self.relay.drops = drops
                    self.send_file(program, self.write_file(name, data), protocol)
                    target = os.path.join(self.far, name)
                else:
                    with open(os.path.join(self.far, name), "wb") as f:
                        f.write(data)
                    self.receive_files(program, protocol, self.incoming)
                    self.wait_title(program, "receiving")
                    peer = self.peer(peer_args + ["--", name], rate=0.0005, seed=7 + i)
                    self.relay.drops = drops
                    target = os.path.join(self.incoming, name)
                damaged = self.relay.damaged
                self.assertEqual(peer.wait(180), 0, peer.said())
                poll(lambda: os.path.exists(target), 60, 0.05, "%s there" % target)
                self.assertEqual(self.read(target), data)
                self.assertGreater(self.relay.damaged, damaged, "the relay spoiled nothing")
                self.wait_title_plain(program)
        self.assert_terminal_works(program)

    def cancel(self):
        window = self.progress()
        self.display.key(window, "Escape")

    def test_cancel_stops_both_ends(self):
        program = self.start_morvex()
        for i, direction in enumerate(["send", "receive"]):
            with self.subTest(direction=direction):
                data = payload(3 << 20, 300 + i)
                name = "cancelled%d.bin" % i
                if direction == "send":
                    peer = self.peer(["rz", "-vv"], bandwidth=200000)
                    self.send_file(program, self.write_file(name, data), "ZMODEM")
                else:
                    with open(os.path.join(self.far, name), "wb") as f:
                        f.write(data)
                    peer = self.peer(["sz", "-vv", "--", name], bandwidth=200000)
                    self.accept_offer(self.incoming)
                # Some way in (a tenth of the file over the line), Cancel in
                # the progress window.
                carried = self.relay.carried[direction == "send"]
                poll(lambda: self.relay.carried[direction == "send"] > carried + len(data) // 10,
                     60, 0.05, "the transfer under way")
                self.cancel()
                self.wait_title_plain(program, timeout=15)
                # The far end gave up too, and no half file has the name.
                self.assertNotEqual(peer.wait(60), 0)
                self.assertFalse(os.path.exists(os.path.join(self.incoming, name)))
        self.assertEqual(os.listdir(self.incoming), [])
        self.assert_terminal_works(program)

    def test_the_line_lost_ends_the_transfer(self):
        # A line by a name below /dev that goes away with the device, as a
        # USB adapter's does (a pseudo-terminal's own name is never watched).
        if not os.access("/dev", os.W_OK):
            self.skipTest("/dev is not writable here")
        port = "mvx%d" % (os.getpid() % 100000)
        os.symlink(self.line.path, "/dev/" + port)
        unlink = lambda: os.path.lexists("/dev/" + port) and os.unlink("/dev/" + port)
        self.addCleanup(unlink)
        program = self.start_morvex(port)
        name = "lost.bin"
        with open(os.path.join(self.far, name), "wb") as f:
            f.write(payload(3 << 20, 400))
        peer = self.peer(["sz", "-vv", "--", name], bandwidth=200000)
        self.accept_offer(self.incoming)
        self.wait_title(program, "receiving")
        poll(lambda: self.relay.carried[False] > 300000, 60, 0.05, "the transfer under way")
        self.relay.close()
        self.line.close()
        unlink()
        try:
            poll(lambda: self.display.window_name(program.window) == "Morvex (line lost)", 30,
                 0.05, "the line lost, the transfer over")
        except TimeoutError:
            raise AssertionError("title %r" % self.display.window_name(program.window))
        peer.kill()
        # No half file, nothing of the transfer left in the folder.
        poll(lambda: os.listdir(self.incoming) == [], 10, 0.05, "the folder empty")
        self.assertTrue(program.running())

    def test_a_silent_far_end_ends_the_transfer(self):
        # Nothing ever comes: rx alone would ask for a sender for many
        # minutes; after half a minute of silence Morvex ends it.
        program = self.start_morvex()
        self.receive_files(program, "XMODEM", self.incoming, "quiet.bin")
        self.wait_title(program, "receiving")
        started = time.monotonic()
        self.wait_title_plain(program, timeout=120)
        self.assertGreater(time.monotonic() - started, 20, "ended before the far end was silent")
        self.assertEqual(os.listdir(self.incoming), [])
        self.assertTrue(program.running())
        self.assert_terminal_works(program)

    def test_raw_send_sends_the_bytes_as_they_are_paced_as_asked(self):
        program = self.start_morvex()
        text = b"first line\nsecond line\r\nbytes \x00\x18\xff end\n"
        path = self.write_file("script.txt", text)
        self.send_file(program, path, "raw")
        self.assertEqual(self.line.read_until(b" end\n", timeout=20), text)
        self.wait_title_plain(program)
        # Paced by the line: each line waits out the delay after the one
        # before (a lower bound only; a slow machine may take longer).
        self.send_file(program, path, "raw", delay=300)
        start = time.monotonic()
        self.line.read_until(b"first line\n", timeout=20)
        first = time.monotonic()
        self.line.read_until(b"second line\r\n", timeout=20)
        second = time.monotonic()
        self.line.read_until(b" end\n", timeout=20)
        self.assertGreaterEqual(second - first, 0.25)
        self.assertGreaterEqual(time.monotonic() - second, 0.25)
        del start
        self.wait_title_plain(program)
        # The pacing is remembered for the next send.
        self.send_file(program, path, "raw")
        self.line.read_until(b"first line\n", timeout=20)
        first = time.monotonic()
        self.line.read_until(b"second line\r\n", timeout=20)
        self.assertGreaterEqual(time.monotonic() - first, 0.25)
        self.wait_title_plain(program)
        self.assert_terminal_works(program)

    def test_closing_during_a_transfer_asks_first(self):
        program = self.start_morvex()
        name = "long.bin"
        peer = self.peer(["rz", "-vv"], bandwidth=100000)
        self.send_file(program, self.write_file(name, payload(3 << 20, 500)), "ZMODEM")
        self.wait_title(program, "sending")
        harness.close_window_politely(self.display.name, program.window)
        # Escape keeps the transfer and the program.
        box = harness.find_window_titled(self.display, "Transfer running")
        self.display.key(box, "Escape")
        harness.wait_window_gone(self.display, box)
        self.wait_title(program, "sending")
        self.assertTrue(program.running())
        # A signal ends it cleanly: the transfer cancelled, the far end told.
        os.kill(program.pid, 15)
        program.wait_exit(20)
        self.assertNotEqual(peer.wait(60), 0)


    def test_a_file_that_cannot_be_read_is_refused(self):
        """Whatever cannot be opened as a file is refused with a message
        before anything goes over the line (root may read a mode 000 file:
        a pipe and a dangling link are refused to it as well)."""
        program = self.start_morvex()
        fifo = os.path.join(self.near, "pipe")
        os.mkfifo(fifo)
        dangling = os.path.join(self.near, "dangling.bin")
        os.symlink(os.path.join(self.near, "gone.bin"), dangling)
        cases = [("a pipe", fifo), ("a dangling link", dangling)]
        if os.geteuid() != 0:
            locked = self.write_file("locked.bin", b"secret")
            os.chmod(locked, 0)
            cases.append(("a file without read permission", locked))
        for what, path in cases:
            for protocol in ("ZMODEM", "raw"):
                with self.subTest(what=what, protocol=protocol):
                    self.send_file(program, path, protocol)
                    box = harness.find_window_titled(self.display, "Send File")
                    self.display.wait_focus(box)
                    self.assertEqual(self.display.window_name(program.window), "Morvex")
                    self.display.strike("Return")
                    harness.wait_window_gone(self.display, box)
        # Nothing went out: what the line brings now is only what is typed.
        program.type("k")
        self.assertEqual(self.line.read_until(b"k"), b"k")
        self.assert_terminal_works(program)

    def test_a_full_disk_ends_the_receive(self):
        """The receive folder on a disk that fills: the transfer ends, nothing
        half written stays, the space is given back."""
        if os.geteuid() != 0:
            self.skipTest("mounting a small disk needs root")
        full = os.path.join(self.tmp, "small-disk")
        os.makedirs(full)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", full],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: %s" % mounted.stdout.decode().strip())
        self.addCleanup(subprocess.run, ["umount", "-l", full])
        program = self.start_morvex()
        cases = [  # protocol, how it starts, sender
            ("ZMODEM", "far end", ["sz", "-vv"]),
            ("YMODEM", "menu", ["sb", "-vv", "-k"]),
            ("XMODEM", "menu", ["sx", "-vv", "-k"]),
        ]
        for i, (protocol, start, sender) in enumerate(cases):
            with self.subTest(protocol=protocol):
                name = "big%d.bin" % i
                with open(os.path.join(self.far, name), "wb") as f:
                    f.write(payload(1 << 20, 700 + i))
                if start == "menu":
                    self.receive_files(program, protocol, full,
                                       name if protocol == "XMODEM" else None)
                    self.wait_title(program, "receiving")
                peer = self.peer(sender + ["--", name])
                if start == "far end":
                    self.accept_offer(full)
                self.wait_title_plain(program, timeout=90)
                peer.wait(60)
                self.assertEqual(os.listdir(full), [])
                self.assertGreater(shutil.disk_usage(full).free, 200 * 1024)
        self.assert_terminal_works(program)

    def test_garbage_from_the_far_end_ends_the_receive(self):
        """A far end that sends noise (a fixed seed), from the start or once
        a ZMODEM send has begun: each receive ends in bounded time, keeps
        nothing, and the terminal works afterwards."""
        program = self.start_morvex()
        noise = ("import random, sys, time\n"
                 "r = random.Random(%d)\n"
                 "while True:\n"
                 "    sys.stdout.buffer.write(r.randbytes(256)); sys.stdout.flush()\n"
                 "    time.sleep(0.01)\n")
        cases = [("XMODEM", "noise"), ("YMODEM", "noise"), ("ZMODEM", "noise"),
                 ("ZMODEM", "a start, then noise")]
        for i, (protocol, what) in enumerate(cases):
            with self.subTest(protocol=protocol, what=what):
                if what == "noise":
                    self.receive_files(program, protocol, self.incoming,
                                       "noise.bin" if protocol == "XMODEM" else None)
                    self.wait_title(program, "receiving")
                    peer = self.peer([sys.executable, "-c", noise % (800 + i)])
                else:
                    name = "spoiled.bin"
                    with open(os.path.join(self.far, name), "wb") as f:
                        f.write(payload(3 << 20, 800 + i))
                    peer = self.peer(["sz", "-vv", "--", name], bandwidth=200000)
                    self.accept_offer(self.incoming)
                    self.wait_title(program, "receiving")
                    poll(lambda: self.relay.carried[False] > 20000, 30, 0.05,
                         "the transfer under way")
                    # From here on every byte of the data is spoiled.
                    self.relay.drops = 0.0
                    self.relay.rate = 1.0
                try:
                    self.wait_title_plain(program, timeout=120)
                except TimeoutError:
                    raise AssertionError("still %r; the line carried %r; the far end said %s"
                                         % (self.display.window_name(program.window),
                                            self.relay.carried, peer.said()))
                peer.kill()
                self.relay.rate = 0.0
                self.assertEqual(os.listdir(self.incoming), [])
        self.assert_terminal_works(program)

    def test_xmodem_receives_with_the_checksum_or_crc_chosen(self):
        """The receiver asks for the check chosen (NAK: checksum, 'C': CRC)
        and sx follows; the choice is remembered for the next receive."""
        program = self.start_morvex()
        cases = [(False, False, ["sx", "-vv"]), (None, False, ["sx", "-vv", "-k"]),
                 (True, True, ["sx", "-vv", "-k"]), (None, True, ["sx", "-vv"])]
        for i, (chosen, crc, sender) in enumerate(cases):
            with self.subTest(chosen=chosen, sender=sender):
                data = payload(33333 + i, 900 + i)
                with open(os.path.join(self.far, "sent%d.bin" % i), "wb") as f:
                    f.write(data)
                kept = "check%d.bin" % i
                self.relay_line()
                self.relay.head = b""
                self.receive_files(program, "XMODEM", self.incoming, kept, chosen)
                self.wait_title(program, "receiving")
                peer = self.peer(sender + ["--", "sent%d.bin" % i])
                self.assertEqual(peer.wait(), 0, peer.said())
                path = os.path.join(self.incoming, kept)
                poll(lambda: os.path.exists(path), 60, 0.05, "%s kept" % path)
                got = self.read(path)
                self.assertEqual(got[:len(data)], data)
                self.assertEqual(got[len(data):].strip(b"\x1a"), b"")
                self.assertEqual(self.relay.head[:1], b"C" if crc else b"\x15")
                self.wait_title_plain(program)
        self.assert_terminal_works(program)

    def test_browse_chooses_the_receive_folder(self):
        program = self.start_morvex()
        chosen = os.path.join(self.tmp, "chosen")
        os.makedirs(chosen)
        name = "browsed.bin"
        data = payload(23456, 1000)
        with open(os.path.join(self.far, name), "wb") as f:
            f.write(data)
        harness.open_context_menu(program, "shift+F10")
        self.display.strike("v")
        dialog = harness.find_window_titled(self.display, "Receive Files")
        self.display.wait_focus(dialog)
        self.display.strike("Right")  # YMODEM
        # The field has some other folder; Browse... (after it) replaces it.
        self.display.strike("Tab", "ctrl+a")
        self.display.xdotool("type", "--delay", "5", self.incoming)
        self.display.strike("Tab", "space")
        chooser = harness.find_window_titled(self.display, "Receive Files: Folder")
        self.display.wait_focus(chooser)
        self.display.strike("ctrl+a")
        self.display.xdotool("type", "--delay", "5", chosen)
        self.display.strike("Return")
        harness.wait_window_gone(self.display, chooser)
        self.display.wait_focus(dialog)
        self.display.strike("Tab", "Return")
        harness.wait_window_gone(self.display, dialog)
        self.wait_title(program, "receiving")
        peer = self.peer(["sb", "-vv", "--", name])
        self.assertEqual(peer.wait(), 0, peer.said())
        path = os.path.join(chosen, name)
        poll(lambda: os.path.exists(path), 60, 0.05, "%s kept" % path)
        self.assertEqual(self.read(path), data)
        self.assertEqual(os.listdir(self.incoming), [])
        self.wait_title_plain(program)
        # The folder chosen is the one offered next time.
        self.receive_files(program, "YMODEM", chosen)
        self.wait_title(program, "receiving")
        with open(os.path.join(self.far, "again.bin"), "wb") as f:
            f.write(data[::-1])
        peer = self.peer(["sb", "-vv", "--", "again.bin"])
        self.assertEqual(peer.wait(), 0, peer.said())
        poll(lambda: os.path.exists(os.path.join(chosen, "again.bin")), 60, 0.05, "kept")
        self.wait_title_plain(program)
        self.assert_terminal_works(program)

if __name__ == "__main__":
    harness.main()
