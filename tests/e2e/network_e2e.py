"""Ports across the network: Morvex started on rfc2217://127.0.0.1:PORT and
tcp://127.0.0.1:PORT against the real ser2net, which serves a pty whose
master the test holds. Settings chosen in the dialogs reach the pty, a
stream arrives whole in the raw log, a server that goes away is a lost
line that comes back, and what cannot be done is told."""

import os
import shutil
import socket
import sys
import tempfile
import termios

import harness
from dialogs_e2e import BITRATE, BITRATE_9600, BITRATE_OK, LINECONTROL, \
    LINECONTROL_2_STOP_BITS, LINECONTROL_OK

sys.path.insert(0, os.path.join(harness.REPO, "tests", "support"))
from ser2net import Ser2net, free_port  # noqa: E402


# The kernel's modem bits, as the tests' modem library reads and writes them.
DTR, RTS, CTS, DCD, RI, DSR = 0x002, 0x004, 0x020, 0x040, 0x080, 0x100


class NetworkTest(harness.E2ETestCase):

    def setUp(self):
        super().setUp()
        if shutil.which("ser2net") is None:
            harness.cannot_run("ser2net is not installed (run tools/setup.sh)")
        self.tmp = tempfile.mkdtemp(prefix="morvex-net-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def serve(self, accepter="telnet(rfc2217)", **options):
        server = Ser2net(self.line.path, accepter, **options)
        self.addCleanup(server.__exit__)
        server.start()
        return server

    def start_on(self, server):
        self.url = server.url
        program = self.start(args=[server.url])
        program.find_window()
        program.locate_screen()
        return program

    def title(self, program):
        return self.display.window_name(program.window)

    def wait_title(self, program, title, timeout=15):
        harness.poll(lambda: self.title(program) == title, timeout, 0.05,
                     "the title %r (it is %r)" % (title, self.title(program)))

    def choose(self, program, open_dialog, title, template, choice, ok):
        """Opens a dialog, clicks a choice and OK; returns the dialog's window."""
        open_dialog()
        window = harness.find_window_titled(self.display, title)
        dialog = harness.TemplateDialog(self.display, window, *template)
        dialog.click(*choice, at_left=True)
        dialog.click(*ok)
        return window

    def choose_two_stop_bits(self, program):
        return self.choose(program, lambda: program.key("alt+c"), "Select Line Control",
                           LINECONTROL, LINECONTROL_2_STOP_BITS, LINECONTROL_OK)

    def test_keys_and_bytes_pass_both_ways_with_iac(self):
        program = self.start_on(self.serve())
        program.key("k")
        self.assertEqual(self.line.read_until(b"k"), b"k")
        # 0xFF is telnet's IAC: escaped on the way and unescaped again.
        path = os.path.join(self.tmp, "iac.log")
        harness.open_log_by_mouse(program, path)
        sent = bytes(range(256)) * 4 + b"\xff\xff\xfa\xf0end"
        self.line.write(sent)
        harness.poll(lambda: os.path.getsize(path) >= len(sent), 10, 0.05, "the log to fill")
        with open(path, "rb") as log:
            self.assertEqual(log.read(), sent)

    def test_modem_lines_go_through_the_server_both_ways(self):
        """The server's device given modem lines (the tests' preloaded
        library, in ser2net): DTR and RTS switched in Morvex reach it, and
        its CTS, DSR, DCD and RI reach the line panel."""
        shim = os.environ.get("MORVEX_MODEM_SHIM", os.path.join(
            harness.REPO, "build", "tests", "libmorvex_modem_shim.so"))
        if not os.path.exists(shim):
            harness.cannot_run("no modem library at %s" % shim)
        modem = os.path.join(self.tmp, "modem")

        def far_end(bits):
            with open(modem + ".tmp", "w") as f:
                f.write("%d\n" % bits)
            os.rename(modem + ".tmp", modem)

        def outputs():
            try:
                with open(modem + ".out") as f:
                    return int(f.read())
            except (FileNotFoundError, ValueError):
                return None
        far_end(CTS | DSR)
        program = self.start_on(self.serve(env={"LD_PRELOAD": shim, "MORVEX_TEST_MODEM": modem}))
        for item, bit in (("DTR", DTR), ("RTS", RTS)):
            if item == "RTS":
                harness.choose_context(program, "Flow control", "None")
            for raised in (False, True):
                harness.choose_context(program, item)
                harness.poll(lambda: outputs() is not None and bool(outputs() & bit) == raised,
                             10, 0.05, "%s %s at the server's device (%r)"
                             % (item, "raised" if raised else "dropped", outputs()))
        harness.choose_context(program, "Line panel")
        panel = harness.find_window_titled(self.display, "Line panel")
        shown = harness.poll(lambda: self.display.capture(panel), 5, 0.05, "the panel")
        for bits in (CTS | DSR | DCD, DSR | RI):
            before = shown.tobytes()
            far_end(bits)
            shown = harness.poll(lambda: (lambda i: i if i.tobytes() != before else None)(
                self.display.capture(panel)), 10, 0.05, "the panel to show %#x" % bits)

    def test_bit_rate_and_stop_bits_from_the_dialogs_reach_the_pty(self):
        program = self.start_on(self.serve())
        self.assertNotEqual(harness.line_speed(self.line.slave), 9600)
        harness.wait_window_gone(self.display, self.choose(
            program, lambda: harness.choose_menu(program, "Configure", "Bitrate..."),
            "Select Bitrate", BITRATE, BITRATE_9600, BITRATE_OK))
        harness.poll(lambda: harness.line_speed(self.line.slave) == 9600, 5, 0.05,
                     "the pty at 9600 bit/s")

        window = self.choose_two_stop_bits(program)
        harness.wait_window_gone(self.display, window)
        harness.poll(lambda: termios.tcgetattr(self.line.slave)[2] & termios.CSTOPB, 5, 0.05,
                     "two stop bits on the pty")
        program.key("q")
        self.assertEqual(self.line.read_until(b"q"), b"q")

    def test_a_setting_the_server_leaves_unanswered_is_told(self):
        # ser2net cannot set DTR on a pty (it has no modem lines) and from
        # then on answers no setting, though it may still carry it out: the
        # next bit rate goes unanswered, which the dialog tells.
        program = self.start_on(self.serve())
        harness.choose_menu(program, "Configure", "DTR drop")
        window = self.choose(
            program, lambda: harness.choose_menu(program, "Configure", "Bitrate..."),
            "Select Bitrate", BITRATE, BITRATE_9600, BITRATE_OK)
        box = harness.find_box(self.display, timeout=20, title=self.url)
        harness.dismiss_box(self.display, box)
        harness.wait_window_gone(self.display, window)
        # The bytes still pass.
        program.key("r")
        self.assertEqual(self.line.read_until(b"r"), b"r")

    def test_twenty_megabytes_arrive_whole_in_the_raw_log(self):
        program = self.start_on(self.serve())
        path = os.path.join(self.tmp, "stream.log")
        harness.open_log_by_mouse(program, path)
        stream = harness.morvextest.Stream("mixed", 20_000_000)
        # Every byte value, 0xFF (IAC) among them, goes down the line too.
        head = bytes(range(256)) * 16
        self.line.write(head)
        for chunk in stream.chunks():
            self.line.write(chunk)
        total = len(head) + stream.total
        harness.poll(lambda: os.path.getsize(path) >= total, 120, 0.1, "the whole stream logged")
        with open(path, "rb") as log:
            self.assertEqual(log.read(len(head)), head)
            for expected in stream.chunks(1 << 20):
                self.assertEqual(log.read(len(expected)), expected)
            self.assertEqual(log.read(), b"")

    def test_server_killed_and_restarted_is_a_lost_line_that_comes_back(self):
        server = self.serve()
        program = self.start_on(server)
        self.wait_title(program, "Morvex")
        for _ in range(2):
            server.stop()
            self.wait_title(program, "Morvex (line lost)")
            server.start()
            self.wait_title(program, "Morvex")
            program.key("b")
            self.assertEqual(self.line.read_until(b"b"), b"b")
            self.line.write(b"\xdb")
            program.wait_cells({(0, 0): "block"})
            program.key("alt+e")  # Clear Screen, for the next round
            program.wait_cells({(0, 0): "blank"})

    def test_a_host_that_does_not_answer_is_told(self):
        # A listener whose queue is full: the kernel drops every further
        # connection attempt unanswered, as a host that is down does.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(0)
        port = listener.getsockname()[1]
        fillers = []
        for _ in range(3):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            fillers.append(s)
        self.addCleanup(lambda: [s.close() for s in fillers + [listener]])
        program = self.start(args=["rfc2217://127.0.0.1:%d" % port])
        box = harness.find_box(self.display, timeout=20)
        self.assertTrue(program.running(), "the program waits for the box")
        harness.dismiss_box(self.display, box)
        self.assertEqual(program.wait_exit(), 1)

    def test_nobody_listening_and_a_bad_address_are_told(self):
        for address in ("tcp://127.0.0.1:%d" % free_port(), "rfc2217://no_such_host.invalid:1",
                        "tcp://127.0.0.1:99999", "rfc2217://host,port:1"):
            with self.subTest(address=address):
                program = self.start(args=[address])
                box = harness.find_box(self.display, timeout=20)
                harness.dismiss_box(self.display, box)
                self.assertEqual(program.wait_exit(), 1)

    def test_a_port_another_client_holds_is_told(self):
        server = self.serve()
        first = self.start_on(server)
        second = self.start(args=[server.url])
        box = harness.find_box(self.display, timeout=20)
        harness.dismiss_box(self.display, box)
        self.assertEqual(second.wait_exit(), 1)
        first.key("f")
        self.assertEqual(self.line.read_until(b"f"), b"f", "the first keeps its port")

    def test_raw_tcp_tells_the_line_settings_unavailable(self):
        server = self.serve("tcp")
        program = self.start_on(server)
        before = termios.tcgetattr(self.line.slave)
        window = self.choose_two_stop_bits(program)
        # Told over the dialog, which closes once the box is read.
        box = harness.find_box(self.display, title=server.url)
        harness.dismiss_box(self.display, box)
        harness.wait_window_gone(self.display, window)
        self.assertEqual(termios.tcgetattr(self.line.slave)[2], before[2])
        # The bytes themselves pass.
        program.key("t")
        self.assertEqual(self.line.read_until(b"t"), b"t")


    def test_morvex_open_connects_to_a_typed_address_and_offers_it_again(self):
        opener = os.environ.get("MORVEX_OPEN", os.path.join(harness.REPO, "build", "morvex-open"))
        if not os.access(opener, os.X_OK):
            harness.cannot_run("no morvex-open at %s" % opener)
        server = self.serve()
        config = os.path.join(self.tmp, "config")
        devices = os.path.join(self.tmp, "dev")  # no local port to offer
        os.makedirs(devices)
        env = dict(self.display.env(), XDG_CONFIG_HOME=config)
        for keys in (["alt+a", server.url, "Return"], ["alt+n"]):  # typed, then offered
            with self.subTest(keys=keys):
                chooser = harness.Morvex(self.display, ["--dev", devices, "--morvex",
                                                        harness.program()],
                                         binary=opener, env=env)
                self.programs.append(chooser)
                window = harness.poll(
                    lambda: (self.display.windows(name="^Morvex: open a port$",
                                                  pid=chooser.pid) or [None])[0],
                    15, 0.05, "the chooser window")
                self.display.focus(window)
                for key in keys:
                    if "://" in key:
                        self.display.type(window, key)
                    else:
                        self.display.key(window, key)
                harness.wait_window_gone(self.display, window, 15)
                # The chooser became Morvex, on the server's port.
                chooser.find_window()
                chooser.locate_screen()
                chooser.key("n")
                self.assertEqual(self.line.read_until(b"n"), b"n")
                chooser.kill()
                harness.poll(lambda: server.clients() == 0, 10, 0.05, "the server free")
        with open(os.path.join(config, "morvex", "network-ports")) as kept:
            self.assertEqual(kept.read().splitlines(), [server.url])


if __name__ == "__main__":
    harness.main()
