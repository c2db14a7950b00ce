// The serial side of the control-program layer on real pseudo-terminals:
// device names, exclusive opens, raw lines, timeouts and the category 1
// functions as the kernel really holds them.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/pty.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since the given point. The steady clock keeps a change of the system time out
// of the timeout checks.
long ElapsedMs(Clock::time_point since) {
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// One set of flags and mode for the device opens here, so that a different result comes from the
// name or from a handle already open. The action that DosOpen reports is dropped.
APIRET Open(const std::string &name, HFILE *phf) {
    ULONG action = 0;
    return DosOpen(name.c_str(), phf, &action, 0, FILE_NORMAL, 0x0001, 0x2012, nullptr);
}

// The lengths go in through local copies, so whatever the call writes back to them stays here; the
// tests judge by the return code and the data.
APIRET Ioctl(HFILE hf, ULONG fn, void *parm, ULONG cbParm, void *data, ULONG cbData) {
    ULONG inParm = cbParm, inData = cbData;
    return DosDevIOCtl(hf, IOCTL_ASYNC, fn, parm, cbParm, &inParm, data, cbData, &inData);
}

TEST(DosOpenTest, ResolvesUpperCaseNamesBelowDevAndReportsMissingOnes) {
    Pty pty;
    HFILE hf = 0;
    ASSERT_EQ(Open(pty.UpperDeviceName(), &hf), NO_ERROR);
    // A handle is the file descriptor's number, which is why isatty, fstat and fcntl take it after
    // a cast, and why other tests pass pty.slave as a handle.
    EXPECT_TRUE(isatty((int)hf));
    struct stat a, b;
    fstat((int)hf, &a);
    fstat(pty.slave, &b);
    // Equal device numbers show that the upper-case name led to this very pseudo-terminal and not
    // just to some terminal.
    EXPECT_EQ(a.st_rdev, b.st_rdev);
    EXPECT_EQ(DosClose(hf), NO_ERROR);

    // A missing last component and a missing directory on the way to it are told apart by their
    // error codes.
    EXPECT_EQ(Open("NOSUCHDEVICE0", &hf), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open("NOSUCHDIR/TTY0", &hf), ERROR_PATH_NOT_FOUND);
    // Open flags 0x0001 never create anything.
    EXPECT_NE(access("/dev/NOSUCHDEVICE0", F_OK), 0);
}

TEST(DosOpenTest, ExclusiveOpenRefusesEveryFurtherOpenUntilClosed) {
    Pty pty;
    HFILE first = 0, again = 0;
    // Pty already holds a descriptor of its own on the slave, and that one must not stop this
    // open.
    ASSERT_EQ(Open(pty.UpperDeviceName(), &first), NO_ERROR);
    EXPECT_EQ(Open(pty.UpperDeviceName(), &again), ERROR_SHARING_VIOLATION);
    // Refused a second time, to show that a failed open does not release the claim of the first
    // handle.
    EXPECT_EQ(Open(pty.UpperDeviceName(), &again), ERROR_SHARING_VIOLATION);
    ASSERT_EQ(DosClose(first), NO_ERROR);
    ASSERT_EQ(Open(pty.UpperDeviceName(), &again), NO_ERROR);
    DosClose(again);
}

TEST(DosOpenTest, OpenedLineIsRawAndNeverBlocksOnOpen) {
    Pty pty;
    // Cooked settings on the line first: the layer must undo them.
    termios t;
    tcgetattr(pty.slave, &t);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    tcsetattr(pty.slave, TCSANOW, &t);
    HFILE hf = 0;
    ASSERT_EQ(Open(pty.UpperDeviceName(), &hf), NO_ERROR);
    EXPECT_EQ(fcntl((int)hf, F_GETFL) & O_NONBLOCK, 0);
    tcgetattr((int)hf, &t);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // CLOCAL makes the line ignore the carrier signal and CREAD enables the receiver; without them
    // a line could wait for a modem or deliver nothing.
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);

    // CR, LF and a control byte pass both ways untranslated.
    const BYTE out[] = {'a', '\r', '\n', 0x03, 0x1B};
    ULONG cb = 0;
    ASSERT_EQ(DosWrite(hf, out, sizeof out, &cb), NO_ERROR);
    EXPECT_EQ(cb, sizeof out);
    BYTE got[16] = {};
    // With OPOST and ONLCR still on, the LF would leave as CR LF and six bytes would arrive
    // instead of five.
    ASSERT_EQ(read(pty.master, got, sizeof got), (ssize_t)sizeof out);
    EXPECT_EQ(memcmp(got, out, sizeof out), 0);
    // In this direction ICRNL would turn the CR into LF, ISIG would take 0x03 as the interrupt
    // key, and ICANON would hold back the final 0x1B, since no line end follows it.
    ASSERT_EQ(write(pty.master, out, sizeof out), (ssize_t)sizeof out);
    BYTE in[64] = {};
    ASSERT_EQ(DosRead(hf, in, sizeof in, &cb), NO_ERROR);
    EXPECT_EQ(cb, sizeof out);
    EXPECT_EQ(memcmp(in, out, sizeof out), 0);
    DosClose(hf);
}

TEST(DosReadTest, WaitsTheReadTimeoutAndDoesNotSpinOnAHungUpLine) {
    Pty pty;
    // The descriptor is used as a handle without DosOpen; the layer takes it on at the first call
    // that names it.
    HFILE hf = (HFILE)pty.slave;
    DCBINFO dcb{};
    ASSERT_EQ(Ioctl(hf, ASYNC_GETDCBINFO, nullptr, 0, &dcb, sizeof dcb), NO_ERROR);
    EXPECT_EQ((ULONG)dcb.usReadTimeout, 10u);  // default of a handle seen for the first time
    EXPECT_EQ((ULONG)dcb.usWriteTimeout, 10u);
    // The unit is a hundredth of a second, so 5 should hold an empty read for about 50 ms; the
    // checks ask for at least 45.
    dcb.usReadTimeout = 5;
    ASSERT_EQ(Ioctl(hf, ASYNC_SETDCBINFO, &dcb, sizeof dcb, nullptr, 0), NO_ERROR);

    BYTE buf[64];
    // Preset to a count that an empty read cannot give, so the 0 expected below must have been
    // stored by DosRead.
    ULONG cb = 99;
    auto start = Clock::now();
    EXPECT_EQ(DosRead(hf, buf, sizeof buf, &cb), NO_ERROR);
    EXPECT_EQ(cb, 0u);
    EXPECT_GE(ElapsedMs(start), 45);

    // The far end goes away: every read still waits out its timeout.
    close(pty.master);
    pty.master = -1;
    start = Clock::now();
    // A plain read on a hung-up terminal returns at once, and a caller looping on it would spin.
    // Four reads must therefore last at least 180 ms together. Their return codes are left open;
    // the count must be 0 each time.
    for (int i = 0; i < 4; ++i) {
        cb = 99;
        DosRead(hf, buf, sizeof buf, &cb);
        EXPECT_EQ(cb, 0u);
    }
    EXPECT_GE(ElapsedMs(start), 4 * 45);
}

TEST(DosWriteTest, StopsAtTheWriteTimeoutWhenNobodyReads) {
    Pty pty;
    HFILE hf = (HFILE)pty.slave;
    DCBINFO dcb{};
    ASSERT_EQ(Ioctl(hf, ASYNC_GETDCBINFO, nullptr, 0, &dcb, sizeof dcb), NO_ERROR);
    dcb.usWriteTimeout = 5;
    ASSERT_EQ(Ioctl(hf, ASYNC_SETDCBINFO, &dcb, sizeof dcb, nullptr, 0), NO_ERROR);
    // One MiB is more than the pseudo-terminal buffers while nobody reads the master, so the write
    // starts, stalls and ends at its timeout. That still returns NO_ERROR: a caller learns of the
    // missing bytes only by comparing cb with the length it asked for.
    std::string big(1 << 20, 'x');
    ULONG cb = 0;
    EXPECT_EQ(DosWrite(hf, big.data(), (ULONG)big.size(), &cb), NO_ERROR);
    EXPECT_GT(cb, 0u);
    EXPECT_LT(cb, big.size());
}

TEST(DosDevIOCtlTest, BitRateAndStopBitsReachTheLine) {
    Pty pty;
    HFILE hf = (HFILE)pty.slave;
    struct Case {
        ULONG rate;
        speed_t expected;  // 0: a rate with no classic constant
    } cases[] = {{9600, B9600}, {57600, B57600}, {115200, B115200}, {12345, 0}, {50, B50}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        BITRATEPARM parm{c.rate, 0};
        ASSERT_EQ(Ioctl(hf, ASYNC_EXTSETBAUDRATE, &parm, sizeof parm, nullptr, 0), NO_ERROR);
        BitRateInfo bri{};
        ASSERT_EQ(Ioctl(hf, ASYNC_EXTGETBAUDRATE, nullptr, 0, &bri, sizeof bri), NO_ERROR);
        EXPECT_EQ((ULONG)bri.ulCurrentRate, c.rate);
        EXPECT_LE((ULONG)bri.ulMinRate, 50u);
        EXPECT_GE((ULONG)bri.ulMaxRate, 115200u);
        // On Linux the master reports the slave's settings, so the rate is checked here without
        // asking the layer. 12345 matches no speed constant and is checked by the layer's own
        // query alone.
        if (c.expected) {
            termios t;
            tcgetattr(pty.master, &t);
            EXPECT_EQ(cfgetospeed(&t), c.expected);
        }
    }
    BITRATEPARM tooHigh{4000001, 0};
    EXPECT_EQ(Ioctl(hf, ASYNC_EXTSETBAUDRATE, &tooHigh, sizeof tooHigh, nullptr, 0),
              ERROR_INVALID_PARAMETER);

    // The third value is the stop code: 0 means one bit, 1 one and a half, 2 two. CSTOPB, seen
    // from the master, shows that the code was carried out.
    LINECONTROL twoStop{8, 0, 2, 0};
    ASSERT_EQ(Ioctl(hf, ASYNC_SETLINECTRL, &twoStop, sizeof twoStop, nullptr, 0), NO_ERROR);
    termios t;
    tcgetattr(pty.master, &t);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    LINECONTROL lc{};
    ASSERT_EQ(Ioctl(hf, ASYNC_GETLINECTRL, nullptr, 0, &lc, sizeof lc), NO_ERROR);
    EXPECT_EQ(lc.bDataBits, 8);
    EXPECT_EQ(lc.bParity, 0);
    EXPECT_EQ(lc.bStopBits, 2);
}

TEST(DosDevIOCtlTest, APseudoTerminalRefusesWhatItCannotHold) {
    Pty pty;
    HFILE hf = (HFILE)pty.slave;
    // A pseudo-terminal forces 8 data bits without parity: refused, and the
    // query reports what the line really holds.
    LINECONTROL sevenEven{7, 2, 0, 0};
    // tcsetattr reports success even when just a part of the request was taken, so its result
    // alone cannot show that the line kept 8 bits; the refusal depends on what the line holds
    // afterwards.
    EXPECT_NE(Ioctl(hf, ASYNC_SETLINECTRL, &sevenEven, sizeof sevenEven, nullptr, 0), NO_ERROR);
    LINECONTROL lc{};
    ASSERT_EQ(Ioctl(hf, ASYNC_GETLINECTRL, nullptr, 0, &lc, sizeof lc), NO_ERROR);
    EXPECT_EQ(lc.bDataBits, 8);
    EXPECT_EQ(lc.bParity, 0);
    // No modem lines.
    MODEMSTATUS ms{0x01, 0xFF};
    USHORT err = 0;
    EXPECT_NE(Ioctl(hf, ASYNC_SETMODEMCTRL, &ms, sizeof ms, &err, sizeof err), NO_ERROR);
    // The control block still holds timeouts and flow control.
    DCBINFO dcb{};
    ASSERT_EQ(Ioctl(hf, ASYNC_GETDCBINFO, nullptr, 0, &dcb, sizeof dcb), NO_ERROR);
    // The CTS and RTS handshakes together become CRTSCTS, which covers both directions, and
    // automatic transmit control becomes IXON. The receiving counterpart is not asked for, so
    // IXOFF must stay clear.
    dcb.fbCtlHndShake = MODE_DTR_CONTROL | MODE_CTS_HANDSHAKE;
    dcb.fbFlowReplace = MODE_RTS_HANDSHAKE | MODE_AUTO_TRANSMIT;
    dcb.usReadTimeout = 7;
    ASSERT_EQ(Ioctl(hf, ASYNC_SETDCBINFO, &dcb, sizeof dcb, nullptr, 0), NO_ERROR);
    termios t;
    tcgetattr(pty.slave, &t);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(t.c_iflag & IXON, 0u);
    EXPECT_EQ(t.c_iflag & IXOFF, 0u);
    DCBINFO back{};
    ASSERT_EQ(Ioctl(hf, ASYNC_GETDCBINFO, nullptr, 0, &back, sizeof back), NO_ERROR);
    // The whole block is compared, so settings with no effect on a pseudo-terminal, such as DTR
    // control, must come back as they were set too.
    EXPECT_EQ(memcmp(&back, &dcb, sizeof dcb), 0);
}

// Every frame that a UART can send reaches the line as asked; only 1.5 stop
// bits with more than 5 data bits do not exist and are refused untouched.
// The pseudo-terminal keeps its 8 data bits, so a 5-bit frame ends refused
// by the device, but its stop setting shows that the line was reached.
TEST(DosDevIOCtlTest, StopBitsReachTheLineWithEveryDataWidth) {
    Pty pty;
    HFILE hf = (HFILE)pty.slave;
    struct Case {
        LINECONTROL lc;
        APIRET expected;
        bool cstopb;  // what the other end sees afterwards
    } cases[] = {
        {{5, 0, 2, 0}, ERROR_BAD_COMMAND, true},  // 5 data bits and "2": 1.5 on the wire
        {{5, 0, 1, 0}, ERROR_BAD_COMMAND, true},
        {{5, 0, 0, 0}, ERROR_BAD_COMMAND, false},
        {{6, 0, 2, 0}, ERROR_BAD_COMMAND, true},
        {{8, 0, 2, 0}, NO_ERROR, true},
        {{8, 0, 1, 0}, ERROR_INVALID_PARAMETER, false},
        {{6, 0, 1, 0}, ERROR_INVALID_PARAMETER, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.lc.bDataBits << " data, stop code "
                                        << (int)c.lc.bStopBits);
        // Each case starts from 8 data bits and one stop bit, so a CSTOPB seen afterwards is its
        // own doing. {6, 0, 2, 0} is refused after the line was reached and leaves it set; {8, 0,
        // 1, 0} is refused beforehand and leaves it clear.
        LINECONTROL oneStop{8, 0, 0, 0};
        ASSERT_EQ(Ioctl(hf, ASYNC_SETLINECTRL, &oneStop, sizeof oneStop, nullptr, 0), NO_ERROR);
        LINECONTROL lc = c.lc;
        EXPECT_EQ(Ioctl(hf, ASYNC_SETLINECTRL, &lc, sizeof lc, nullptr, 0), c.expected);
        termios t;
        tcgetattr(pty.master, &t);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb);
    }
}

TEST(DosDevIOCtlTest, ShortPacketsAndNonTerminalsAreRefused) {
    Pty pty;
    HFILE hf = (HFILE)pty.slave;
    BYTE buf[32] = {};
    // Set calls fall short in the parameter packet, get calls in the data packet. The modem call
    // gets its full 2 bytes of data, so its single parameter byte must be what causes the refusal.
    struct Case {
        ULONG fn;
        ULONG cbParm, cbData;
    } shortCases[] = {
        {ASYNC_SETLINECTRL, 2, 0}, {ASYNC_EXTSETBAUDRATE, 4, 0}, {ASYNC_SETMODEMCTRL, 1, 2},
        {ASYNC_SETDCBINFO, 10, 0}, {ASYNC_GETLINECTRL, 0, 3},    {ASYNC_EXTGETBAUDRATE, 0, 14},
        {ASYNC_GETDCBINFO, 0, 10},
    };
    for (const auto &c : shortCases) {
        SCOPED_TRACE(c.fn);
        EXPECT_EQ(Ioctl(hf, c.fn, c.cbParm ? buf : nullptr, c.cbParm, c.cbData ? buf : nullptr,
                        c.cbData),
                  ERROR_INVALID_PARAMETER);
    }

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Both packets have ample room here, so the refusal must come from the descriptor being a pipe
    // and not from a size.
    for (ULONG fn : {ASYNC_GETDCBINFO, ASYNC_EXTGETBAUDRATE, ASYNC_GETLINECTRL, ASYNC_SETDCBINFO}) {
        SCOPED_TRACE(fn);
        EXPECT_NE(Ioctl((HFILE)fds[0], fn, buf, sizeof buf, buf, sizeof buf), NO_ERROR);
    }
    close(fds[0]);
    close(fds[1]);
    // The layer has just been given this number, and it was closed without DosClose. The answer
    // must follow the descriptor's present state, not anything remembered from the calls above.
    EXPECT_EQ(Ioctl((HFILE)fds[0], ASYNC_GETDCBINFO, nullptr, 0, buf, sizeof buf),
              ERROR_INVALID_HANDLE);
}

TEST(DosAdoptTest, AnInheritedLineGetsItsExactSettingsBackAtExit) {
    Pty pty;
    termios before;
    tcgetattr(pty.slave, &before);
    before.c_lflag |= ICANON | ECHO;
    before.c_cflag |= CRTSCTS;
    cfsetospeed(&before, B2400);
    cfsetispeed(&before, B2400);
    tcsetattr(pty.slave, TCSANOW, &before);
    // Read back, since the kernel may adjust what was asked for; the comparison at the end needs
    // the settings as the line really held them.
    tcgetattr(pty.slave, &before);

    // The settings are due back when a process ends, so a child uses the line and ends while the
    // parent keeps the slave open to look at it afterwards.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Adopt the inherited descriptor, change it, and end the process. A
        // fresh number, as a starting process hands over: earlier tests of this
        // process closed descriptors behind the layer's back.
        int fd = dup2(pty.slave, 250);
        BYTE b;
        ULONG cb;
        // This first call adopts the descriptor and makes the line raw. Nothing was sent, so the
        // read has no byte to return; its result does not matter.
        DosRead((HFILE)fd, &b, 1, &cb);
        termios t;
        tcgetattr(fd, &t);
        bool raw = !(t.c_lflag & (ICANON | ECHO));
        // A rate other than the inherited 2400, so that more than the raw flags has to be put
        // back.
        BITRATEPARM parm{19200, 0};
        ULONG l1 = sizeof parm, l2 = 0;
        DosDevIOCtl((HFILE)fd, IOCTL_ASYNC, ASYNC_EXTSETBAUDRATE, &parm, sizeof parm, &l1,
                    nullptr, 0, &l2);
        // Ends through exit and not _exit, so that exit handlers and static destructors run before
        // the process is gone. Code 3 tells the parent that the line was not raw.
        exit(raw ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);  // raw while in use
    termios after;
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
    EXPECT_EQ(cfgetospeed(&after), B2400);
}

}  // namespace
