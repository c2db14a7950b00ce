#!/usr/bin/env python3
"""The line in hand, as a person at a bench meets it: the port named in the
title, the handshake chosen from the context menu and read back from the
line's termios, Break reaching the driver, the line panel beside the frame,
the last rate and frame coming back at the next start, a frame the line
refuses told, and any rate typed into the panel set or told refused. A pseudo-terminal has no modem lines: the panel follows
changing ones on a pty that a small preloaded library gives the modem
lines of a USB adapter (tests/support/modem_shim.cpp: TIOCMGET, TIOCMIWAIT
and the DTR and RTS switches answered from a file the test writes as the
far end); the exact driver calls are shown over the scripted device in
tests/program/serial/linesignals_test.cpp."""

import os
import shutil
import subprocess
import sys
import tempfile
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

# Where the dialogs' buttons are, as the dialogs' own tests know them.
from dialogs_e2e import (BITRATE, BITRATE_9600, BITRATE_OK, LINECONTROL,  # noqa: E402
                         LINECONTROL_2_STOP_BITS, LINECONTROL_OK)


# The kernel's TIOCM bits.
DTR, RTS, CTS, DCD, RI, DSR = 0x002, 0x004, 0x020, 0x040, 0x080, 0x100


class LineTest(harness.E2ETestCase):

    def setUp(self):
        super().setUp()
        # A program of this test's own: its profile lies beside it.
        self.bin = tempfile.mkdtemp(prefix="morvex-e2e-line-")
        self.addCleanup(shutil.rmtree, self.bin, True)
        self.binary = harness.copy_program(self.bin)
        # A name below /dev that stays this line's, as /dev/ttyUSB0 does (a
        # pseudo-terminal's number goes to the next one made, so nothing is
        # kept for it).
        self.name = "mvl%d" % (os.getpid() % 100000)
        self.path = "/dev/" + self.name
        if not os.access("/dev", os.W_OK):
            harness.cannot_run("/dev is not writable here")
        if os.path.lexists(self.path):
            os.unlink(self.path)
        os.symlink(self.line.path, self.path)
        self.addCleanup(os.unlink, self.path)

    def profile(self, text):
        with open(os.path.join(self.bin, "morvex.ini"), "w") as ini:
            ini.write(text)

    def profile_text(self):
        """The profile beside the program, however its name is cased."""
        for name in os.listdir(self.bin):
            if name.lower() == "morvex.ini":
                with open(os.path.join(self.bin, name)) as ini:
                    return ini.read()
        return ""

    def run_program(self, args=None, pass_fds=(), launcher=(), env=None):
        if args is None:
            args = ["-p" + self.name]
        program = harness.Morvex(self.display, args, pass_fds=pass_fds, binary=self.binary,
                                 launcher=launcher, env=env)
        self.programs.append(program)
        program.find_window()
        program.locate_screen()
        return program

    def title(self, program):
        return self.display.window_name(program.window)

    def wait_title(self, program, wanted):
        harness.poll(lambda: self.title(program) == wanted, 10, 0.05,
                     "the title %r (is %r)" % (wanted, self.title(program)))

    def stop(self, program):
        program.key("alt+x")
        program.wait_exit()

    def context(self, program, *path):
        harness.choose_context(program, *path)

    def choose_two_stop_bits(self, program):
        program.key("alt+c")
        window = harness.find_window_titled(self.display, "Select Line Control")
        dialog = harness.TemplateDialog(self.display, window, *LINECONTROL)
        dialog.click(*LINECONTROL_2_STOP_BITS, at_left=True)
        dialog.click(*LINECONTROL_OK)
        harness.wait_window_gone(self.display, window)

    def crtscts(self):
        return bool(termios.tcgetattr(self.line.slave)[2] & termios.CRTSCTS)

    def ixon(self):
        return bool(termios.tcgetattr(self.line.slave)[0] & termios.IXON)

    def test_title_names_the_port_in_both_start_forms(self):
        # Without the choice the title is the classic one; the context
        # menu's "Port in Title" names the port, and the choice is kept.
        rate = harness.line_speed(self.line.slave)
        program = self.run_program()
        self.assertEqual(self.title(program), "Morvex")
        self.context(program, "Port in Title")
        self.wait_title(program, "Morvex - %s %d 8N1" % (self.name, rate))
        self.stop(program)
        self.assertIn("TitleLine=1", self.profile_text())

        # By the name given (as spelled below /dev), by a pseudo-terminal's
        # number, and handed over: the device the descriptor is.
        for args, fds, name in ((None, (), self.name),
                                (["-P" + self.name.upper()], (), self.name),
                                (["-p" + self.line.port_name], (), self.line.port_name),
                                ([str(self.line.slave)], (self.line.slave,),
                                 self.line.port_name)):
            with self.subTest(args=args):
                program = self.run_program(args, pass_fds=fds)
                self.wait_title(program, "Morvex - %s %d 8N1" % (name, rate))
                # The log's form stays in front.
                program.key("alt+l")
                self.wait_title(program, "Morvex logging to nothing - %s %d 8N1" % (name, rate))
                self.stop(program)

    def test_flow_control_reaches_termios_and_is_kept_for_the_line(self):
        program = self.run_program()
        self.assertTrue(self.crtscts(), "RTS/CTS as the classic terminal opens the line")
        self.context(program, "Flow control", "None")
        harness.poll(lambda: not self.crtscts() and not self.ixon(), 5, 0.05, "no handshake")
        self.context(program, "Flow control", "XON/XOFF")
        harness.poll(lambda: not self.crtscts() and self.ixon(), 5, 0.05, "XON/XOFF")
        self.context(program, "Flow control", "RTS/CTS")
        harness.poll(lambda: self.crtscts() and not self.ixon(), 5, 0.05, "RTS/CTS again")
        self.context(program, "Flow control", "None")
        harness.poll(lambda: not self.crtscts(), 5, 0.05, "no handshake")
        # Keys still reach the line.
        program.key("k")
        self.assertEqual(self.line.read_until(b"k"), b"k")
        self.stop(program)

        # The next start on that name opens it without the handshake.
        termios_before = termios.tcgetattr(self.line.slave)
        termios_before[2] |= termios.CRTSCTS
        termios.tcsetattr(self.line.slave, termios.TCSANOW, termios_before)
        program = self.run_program()
        harness.poll(lambda: not self.crtscts(), 5, 0.05, "the handshake kept off")
        self.assertIn("[Morvex Line %s]" % self.name, self.profile_text())

    def test_break_reaches_the_driver(self):
        if shutil.which("strace") is None:
            harness.cannot_run("strace is missing (run tools/setup.sh)")
        trace = os.path.join(self.bin, "trace")
        program = self.run_program()
        # Traced from outside, as a person would look at the running program.
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=ioctl", "-o", trace,
                                   "-p", str(program.pid)], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(tracer.wait, 10)
        self.addCleanup(tracer.terminate)

        def traced():
            with open("/proc/%d/status" % program.pid) as status:
                return any(line.startswith("TracerPid:") and line.split()[1] != "0"
                           for line in status)
        harness.poll(traced, 10, 0.05, "strace attached")
        self.context(program, "Send Break")

        def calls():
            with open(trace) as f:
                return [line for line in f if "TIOCSBRK" in line or "TIOCCBRK" in line]
        found = harness.poll(lambda: (lambda c: c if len(c) >= 2 else None)(calls()), 10, 0.05,
                             "break on and off in the trace")
        self.assertIn("TIOCSBRK", found[0])
        self.assertIn("TIOCCBRK", found[1])

    def test_line_panel_beside_the_frame(self):
        program = self.run_program()
        self.context(program, "Line panel")
        panel = harness.find_window_titled(self.display, "Line panel")
        frame = self.display.geometry(program.window)
        where = self.display.geometry(panel)
        self.assertGreaterEqual(where[0], frame[0] + frame[2], "to the right of the frame")
        # The terminal's grid is as it was; the panel goes again.
        self.assertEqual(program.screen.width, program.locate_screen().width)
        self.context(program, "Line panel")
        harness.wait_window_gone(self.display, panel)

    def test_any_rate_typed_in_the_panel(self):
        # The panel's bottom line: the rate field, then "Set".
        program = self.run_program()
        self.context(program, "Line panel")
        panel = harness.find_window_titled(self.display, "Line panel")
        x, y, cx, cy = self.display.geometry(panel)
        shown = harness.poll(lambda: self.display.capture(panel), 5, 0.05, "the panel")

        def click(dx):
            self.display.xdotool("mousemove", "--sync", str(x + dx), str(y + cy - 14),
                                 "click", "1")

        def changed(before):
            return harness.poll(lambda: (lambda i: i if i.tobytes() != before.tobytes()
                                         else None)(self.display.capture(panel)),
                                5, 0.05, "the panel to change")

        # Above the classic ten, typed and set with Enter.
        click(80)
        self.display.type(panel, "230400")
        self.display.key(panel, "Return")
        harness.poll(lambda: harness.line_speed(self.line.slave) == 230400, 5, 0.05,
                     "230400 on the line")
        # A megabaud, through the "Set" button; kept for the line's name.
        self.display.type(panel, "1000000")
        click(185)
        harness.poll(lambda: harness.line_speed(self.line.slave) == 1000000, 5, 0.05,
                     "1000000 on the line")
        harness.poll(lambda: "BitRate=1000000" in self.profile_text(), 5, 0.05,
                     "1000000 kept for %s" % self.name)
        held = changed(shown)
        # Rates the line cannot take are told, and the field shows again
        # what the line holds.
        for refused in ("99999999", "0"):
            self.display.type(panel, refused)
            changed(held)
            self.display.key(panel, "Return")
            self.wait_title(program, "Morvex - %s refused" % refused)
            harness.poll(lambda: self.display.capture(panel).tobytes() == held.tobytes(), 5,
                         0.05, "the field back at 1000000")
            self.assertEqual(harness.line_speed(self.line.slave), 1000000)
        # A rate taken clears the note.
        self.display.type(panel, "460800")
        self.display.key(panel, "Return")
        self.wait_title(program, "Morvex")
        self.assertEqual(harness.line_speed(self.line.slave), 460800)

    def modem(self, bits):
        """The far end's modem lines, as the preloaded library reads them."""
        with open(self.modem_file + ".tmp", "w") as f:
            f.write("%d\n" % bits)
        os.rename(self.modem_file + ".tmp", self.modem_file)

    def run_with_modem_lines(self, bits):
        """The program on the line, which has modem lines now: the far end's
        are `bits`."""
        shim = os.environ.get("MORVEX_MODEM_SHIM", os.path.join(
            harness.REPO, "build", "tests", "libmorvex_modem_shim.so"))
        if not os.path.exists(shim):
            harness.cannot_run("no modem library at %s" % shim)
        self.modem_file = os.path.join(self.bin, "modem")
        self.modem(bits)
        env = dict(self.display.env(), LD_PRELOAD=shim, MORVEX_TEST_MODEM=self.modem_file)
        return self.run_program(env=env)

    def outputs(self):
        try:
            with open(self.modem_file + ".out") as f:
                return int(f.read())
        except (FileNotFoundError, ValueError):
            return None

    def test_panel_follows_the_modem_lines_and_switches_them(self):
        program = self.run_with_modem_lines(CTS | DSR)
        self.context(program, "Line panel")
        panel = harness.find_window_titled(self.display, "Line panel")
        shown = harness.poll(lambda: self.display.capture(panel), 5, 0.05, "the panel")
        # Each change of the far end's lines changes what the panel shows,
        # and going back shows the same again.
        seen = {CTS | DSR: None}
        for bits in (CTS | DSR | DCD, DSR, CTS | DSR | DCD | RI, CTS | DSR):
            before = shown.tobytes()
            self.modem(bits)
            shown = harness.poll(lambda: (lambda i: i if i.tobytes() != before else None)(
                self.display.capture(panel)), 5, 0.02, "the panel to show %#x" % bits)
            if seen.get(bits) is not None:
                self.assertEqual(shown.tobytes(), seen[bits], "the same lines, the same panel")
            seen[bits] = shown.tobytes()

        # DTR and RTS from the context menu reach the line's modem control.
        harness.poll(lambda: self.outputs() is not None and self.outputs() & DTR, 5, 0.05,
                     "DTR raised at the start")
        self.context(program, "DTR")
        harness.poll(lambda: not self.outputs() & DTR, 5, 0.05, "DTR dropped")
        self.context(program, "DTR")
        harness.poll(lambda: self.outputs() & DTR, 5, 0.05, "DTR raised again")
        self.context(program, "Flow control", "None")
        self.context(program, "RTS")
        harness.poll(lambda: not self.outputs() & RTS, 5, 0.05, "RTS dropped")
        self.context(program, "RTS")
        harness.poll(lambda: self.outputs() & RTS, 5, 0.05, "RTS raised again")

    def test_write_held_for_cts_is_told_and_the_handshake_offered(self):
        self.profile("[Morvex Additions]\nTitleLine=1\n")
        program = self.run_with_modem_lines(DSR)  # a three-wire cable: CTS never comes
        rate = harness.line_speed(self.line.slave)
        # A pty takes bytes whatever CTS says: here the far end reads none,
        # so a long paste fills the line and its writes time out, as they do
        # behind a CTS that never comes.
        clip = subprocess.Popen(["xclip", "-i", "-selection", "clipboard"],
                                stdin=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                env=self.display.env())
        self.addCleanup(clip.kill)
        clip.communicate(b"waiting\n" * 65536, timeout=10)
        program.key("shift+Insert")
        self.wait_title(program, "Morvex - %s %d 8N1 - waiting for CTS" % (self.name, rate))
        # The context menu offers to turn the handshake off; Yes does.
        program.key("shift+F10")
        box = harness.find_window_titled(self.display, "waiting for CTS")
        self.display.key(box, "Return")
        harness.wait_window_gone(self.display, box)
        harness.poll(lambda: not self.crtscts(), 5, 0.05, "the handshake off")
        self.wait_title(program, "Morvex - %s %d 8N1" % (self.name, rate))

    def test_last_rate_and_frame_come_back_by_name_only(self):
        program = self.run_program()
        harness.choose_menu(program, "Configure", "Bitrate...")
        window = harness.find_window_titled(self.display, "Select Bitrate")
        dialog = harness.TemplateDialog(self.display, window, *BITRATE)
        dialog.click(*BITRATE_9600, at_left=True)
        dialog.click(*BITRATE_OK)
        harness.wait_window_gone(self.display, window)
        self.choose_two_stop_bits(program)
        harness.poll(lambda: termios.tcgetattr(self.line.slave)[2] & termios.CSTOPB, 5, 0.05,
                     "two stop bits")
        self.stop(program)

        # Someone else sets the line to other values between the runs.
        attrs = termios.tcgetattr(self.line.slave)
        attrs[2] &= ~termios.CSTOPB
        attrs[4] = attrs[5] = termios.B115200
        termios.tcsetattr(self.line.slave, termios.TCSANOW, attrs)

        # Handed over, the line keeps what it came with.
        program = self.run_program([str(self.line.slave)], pass_fds=(self.line.slave,))
        program.key("k")
        self.assertEqual(self.line.read_until(b"k"), b"k")
        self.assertEqual(harness.line_speed(self.line.slave), 115200)
        self.assertFalse(termios.tcgetattr(self.line.slave)[2] & termios.CSTOPB)
        self.stop(program)

        # By its pseudo-terminal's number, nothing is kept for it either.
        program = self.run_program(["-p" + self.line.port_name])
        program.key("k")
        self.assertEqual(self.line.read_until(b"k"), b"k")
        self.assertEqual(harness.line_speed(self.line.slave), 115200)
        self.stop(program)

        # Opened by its name, it gets the last rate and frame back.
        self.run_program()
        harness.poll(lambda: harness.line_speed(self.line.slave) == 9600, 5, 0.05, "9600 back")
        harness.poll(lambda: termios.tcgetattr(self.line.slave)[2] & termios.CSTOPB, 5, 0.05,
                     "two stop bits back")

    def test_refused_frame_is_told(self):
        # Seven data bits with even parity: a pseudo-terminal keeps 8N.
        program = self.run_program()
        program.key("alt+c")
        window = harness.find_window_titled(self.display, "Select Line Control")
        self.display.key(window, "Tab", "Tab", "Right", "Right", "Tab", "Left", "Return")
        harness.wait_window_gone(self.display, window)
        self.wait_title(program, "Morvex - 7E1 refused")
        # The dialog opens again at what the line holds.
        program.key("alt+c")
        window = harness.find_window_titled(self.display, "Select Line Control")
        self.display.key(window, "Escape")
        harness.wait_window_gone(self.display, window)
        # A frame the line takes clears the note.
        self.choose_two_stop_bits(program)
        self.wait_title(program, "Morvex")


if __name__ == "__main__":
    harness.main()
