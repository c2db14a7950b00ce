#!/usr/bin/env python3
"""File transfers as a user makes them: the context menu, the file dialog or
the far end's start, the progress window, with lrzsz's programs on the far
end of the line; the files byte for byte the same afterwards. Faults (bytes
flipped and dropped on the way, Cancel, the line lost) end cleanly."""

import os
import random
import shutil
import socket
import subprocess
import tempfile
import threading
import time

import harness
from harness import poll

PROTOCOLS = ["raw", "XMODEM", "XMODEM-1K", "YMODEM", "ZMODEM"]
RECEIVE_PROTOCOLS = ["XMODEM", "YMODEM", "ZMODEM"]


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


class NoisyRelay:
    """Between the line's master and a socket the peer talks on: every byte
    relayed, some flipped or dropped (a fixed seed), as a bad cable does."""

    def __init__(self, master, rate, seed):
        self.master = master
        os.set_blocking(master, True)
        self.near, self.far = socket.socketpair()
        self.random = random.Random(seed)
        self.rate = rate
        self.damaged = 0
        self.stop = False
        self.threads = [threading.Thread(target=self.pump, args=(True,), daemon=True),
                        threading.Thread(target=self.pump, args=(False,), daemon=True)]
        for t in self.threads:
            t.start()

    def spoil(self, data):
        out = bytearray()
        for b in data:
            roll = self.random.random()
            if roll < self.rate / 2:
                self.damaged += 1
                continue  # dropped
            if roll < self.rate:
                self.damaged += 1
                b ^= 1 << self.random.randrange(8)
            out.append(b)
        return bytes(out)

    def pump(self, to_peer):
        while not self.stop:
            try:
                data = os.read(self.master, 4096) if to_peer else self.near.recv(4096)
            except OSError:
                return
            if not data:
                return
            # Damage only the bulk of the data, not the short protocol
            # answers, so that the transfer gets through in the end.
            if len(data) > 64:
                data = self.spoil(data)
            try:
                if to_peer:
                    self.near.sendall(data)
                else:
                    os.write(self.master, data)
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

    def start_morvex(self):
        env = dict(self.display.env(), HOME=self.home)
        env.pop("XDG_CONFIG_HOME", None)
        binary = harness.copy_program(os.path.join(self.tmp, "bin"))
        program = harness.Morvex(self.display, ["-p" + self.line.port_name], binary=binary,
                                 env=env)
        self.programs.append(program)
        program.find_window()
        program.locate_screen()
        return program

    def peer(self, args, rate=0.0, seed=1, cwd=None):
        """The far end: lrzsz's program behind a relay on the line's master
        (on a pty of its own lrzsz flushes its last answer away as it ends,
        so a real device is better played through a socket)."""
        if not hasattr(self, "relay"):
            self.relay = NoisyRelay(self.line.master, rate, seed)
            self.addCleanup(self.relay.close)
        self.relay.rate = rate
        p = Peer(args, self.relay.far.fileno(), cwd or self.far)
        self.peers.append(p)
        return p

    # ---- what the user does ----

    def send_file(self, program, path, protocol, delay=None, per_byte=False):
        harness.open_context_menu(program, "shift+F10")
        self.display.strike("s")
        window = harness.find_window_titled(self.display, "Send File")
        self.display.wait_focus(window)
        self.display.strike("ctrl+a")
        self.display.xdotool("type", "--delay", "5", path)
        self.display.strike("Return")
        harness.wait_window_gone(self.display, window)
        dialog = harness.find_window_titled(self.display, "Send File: Protocol")
        self.display.wait_focus(dialog)
        # The focus starts on the first protocol; the arrows choose.
        index = PROTOCOLS.index(protocol)
        self.display.strike(*(["Down"] * index) if index else ["space"])
        if delay is not None:
            self.display.strike("Tab")
            self.display.strike("ctrl+a")
            self.display.xdotool("type", str(delay))
            self.display.strike("Tab")
            self.display.strike("Down" if per_byte else "Up")
        self.display.strike("Return")
        harness.wait_window_gone(self.display, dialog)

    def receive_files(self, program, protocol, folder, name=None):
        harness.open_context_menu(program, "shift+F10")
        self.display.strike("v")
        dialog = harness.find_window_titled(self.display, "Receive Files")
        self.display.wait_focus(dialog)
        index = RECEIVE_PROTOCOLS.index(protocol)
        self.display.strike("Home")  # to the first protocol, and choose it
        self.display.strike(*(["Right"] * index) if index else ["space"])
        self.display.strike("Tab")
        self.display.strike("ctrl+a")
        self.display.xdotool("type", "--delay", "5", folder)
        if name is not None:
            self.display.strike("Tab")
            self.display.strike("ctrl+a")
            self.display.xdotool("type", "--delay", "5", name)
        self.display.strike("Return")
        harness.wait_window_gone(self.display, dialog)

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
        """What comes is shown (a row of blocks), what is typed goes out."""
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


if __name__ == "__main__":
    harness.main()
