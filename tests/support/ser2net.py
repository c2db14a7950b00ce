"""ser2net (Debian's) on 127.0.0.1 in front of a device the test holds the
other end of: the server a network port of Morvex's reaches, for the
end-to-end tests and the benchmark.

    with Ser2net("/dev/pts/7", "telnet(rfc2217)") as server:
        morvex(server.url)         # rfc2217://127.0.0.1:PORT
"""

import os
import shutil
import socket
import subprocess
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """Whether something listens on 127.0.0.1:port (read from the kernel's
    table: a probe connection would count as a client of the server)."""
    wanted = "0100007F:%04X" % port
    try:
        with open("/proc/net/tcp") as table:
            next(table)
            return any(f[1] == wanted and f[3] == "0A" for f in (l.split() for l in table))
    except OSError:
        return False


class Ser2net:
    """One ser2net serving `device` with `accepter` ("telnet(rfc2217)" or
    "tcp")."""

    def __init__(self, device, accepter="telnet(rfc2217)", port=None, env=None):
        if shutil.which("ser2net") is None:
            raise FileNotFoundError("ser2net is not installed (run tools/setup.sh)")
        self.device = device
        self.accepter = accepter
        self.port = port or free_port()
        self.dir = tempfile.mkdtemp(prefix="morvex-ser2net-")
        self.config = os.path.join(self.dir, "ser2net.yaml")
        self.log = os.path.join(self.dir, "ser2net.log")
        self.proc = None
        self.env = dict(os.environ, **(env or {}))
        with open(self.config, "w") as f:
            f.write("connection: &line\n"
                    "  accepter: %s,127.0.0.1,%d\n"
                    "  connector: serialdev,%s,115200n81,local\n"
                    "  options:\n"
                    "    kickolduser: false\n" % (accepter, self.port, device))

    @property
    def url(self):
        scheme = "rfc2217" if "rfc2217" in self.accepter else "tcp"
        return "%s://127.0.0.1:%d" % (scheme, self.port)

    def start(self, timeout=10):
        command = ["ser2net", "-d", "-u", "-c", self.config]
        with open(self.log, "ab") as log:
            self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                                         stderr=subprocess.STDOUT, start_new_session=True,
                                         env=self.env)
        deadline = time.monotonic() + timeout
        while not listening(self.port):
            if self.proc.poll() is not None:
                raise RuntimeError("ser2net ended: %s" % self.output())
            if time.monotonic() > deadline:
                raise TimeoutError("ser2net does not listen on %d" % self.port)
            time.sleep(0.02)
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        self.proc = None

    def clients(self):
        """How many connections the server holds now."""
        mine = ":%04X" % self.port
        try:
            with open("/proc/net/tcp") as table:
                next(table)
                return sum(1 for f in (l.split() for l in table)
                           if f[1].endswith(mine) and f[3] == "01")
        except OSError:
            return 0

    def output(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)
