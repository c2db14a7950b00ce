// The category 1 functions on real pseudo-terminals, as the kernel really
// holds them: rates and frames reach the line, what a pseudo-terminal
// cannot hold is refused, and so are short packets and non-terminals.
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
#include "support/dos_line.h"
#include "support/pty.h"

namespace {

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
        if (c.expected) {
            termios t;
            tcgetattr(pty.master, &t);
            EXPECT_EQ(cfgetospeed(&t), c.expected);
        }
    }
    BITRATEPARM tooHigh{4000001, 0};
    EXPECT_EQ(Ioctl(hf, ASYNC_EXTSETBAUDRATE, &tooHigh, sizeof tooHigh, nullptr, 0),
              ERROR_INVALID_PARAMETER);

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
    EXPECT_EQ(memcmp(&back, &dcb, sizeof dcb), 0);
}

// Every frame that a UART can send is tried on the line as asked; only 1.5
// stop bits with more than 5 data bits do not exist and are refused
// untouched. The pseudo-terminal keeps its 8 data bits, so a 5-bit frame is
// refused by the device, and the line keeps the stop bits it had.
TEST(DosDevIOCtlTest, StopBitsReachTheLineWithEveryDataWidth) {
    Pty pty;
    HFILE hf = (HFILE)pty.slave;
    struct Case {
        LINECONTROL lc;
        APIRET expected;
    } cases[] = {
        {{5, 0, 2, 0}, ERROR_BAD_COMMAND},  // 5 data bits and "2": 1.5 on the wire
        {{5, 0, 1, 0}, ERROR_BAD_COMMAND},
        {{5, 0, 0, 0}, ERROR_BAD_COMMAND},
        {{6, 0, 2, 0}, ERROR_BAD_COMMAND},
        {{8, 0, 2, 0}, NO_ERROR},
        {{8, 0, 0, 0}, NO_ERROR},
        {{8, 0, 1, 0}, ERROR_INVALID_PARAMETER},
        {{6, 0, 1, 0}, ERROR_INVALID_PARAMETER},
    };
    for (BYTE bStopBefore : {0, 2}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (int)c.lc.bDataBits << " data, stop code " << (int)c.lc.bStopBits
                         << " after " << (int)bStopBefore);
            LINECONTROL before{8, 0, bStopBefore, 0};
            ASSERT_EQ(Ioctl(hf, ASYNC_SETLINECTRL, &before, sizeof before, nullptr, 0), NO_ERROR);
            LINECONTROL lc = c.lc;
            EXPECT_EQ(Ioctl(hf, ASYNC_SETLINECTRL, &lc, sizeof lc, nullptr, 0), c.expected);
            termios t;
            tcgetattr(pty.master, &t);
            BYTE bStopHeld = c.expected == NO_ERROR ? c.lc.bStopBits : bStopBefore;
            EXPECT_EQ((t.c_cflag & CSTOPB) != 0, bStopHeld != 0);
        }
    }
}

// A frame the device refuses leaves the line exactly as it was, for the
// other end and for the layer's own query, whatever the line held before.
TEST(DosDevIOCtlTest, ARefusedFrameLeavesTheLineAsItWas) {
    Pty pty;
    HFILE hf = (HFILE)pty.slave;
    BITRATEPARM rate{19200, 0};
    ASSERT_EQ(Ioctl(hf, ASYNC_EXTSETBAUDRATE, &rate, sizeof rate, nullptr, 0), NO_ERROR);
    const LINECONTROL befores[] = {{8, 0, 0, 0}, {8, 0, 2, 0}};
    const LINECONTROL refused[] = {{5, 2, 2, 0}, {7, 1, 0, 0}, {6, 3, 2, 0}, {5, 4, 1, 0}};
    for (const LINECONTROL &b : befores) {
        for (const LINECONTROL &r : refused) {
            SCOPED_TRACE(testing::Message()
                         << (int)r.bDataBits << "/" << (int)r.bParity << "/" << (int)r.bStopBits
                         << " after stop code " << (int)b.bStopBits);
            LINECONTROL before = b;
            ASSERT_EQ(Ioctl(hf, ASYNC_SETLINECTRL, &before, sizeof before, nullptr, 0), NO_ERROR);
            termios tBefore, tAfter;
            ASSERT_EQ(tcgetattr(pty.master, &tBefore), 0);
            LINECONTROL lcBefore{}, lcAfter{};
            ASSERT_EQ(Ioctl(hf, ASYNC_GETLINECTRL, nullptr, 0, &lcBefore, sizeof lcBefore),
                      NO_ERROR);

            LINECONTROL lc = r;
            EXPECT_EQ(Ioctl(hf, ASYNC_SETLINECTRL, &lc, sizeof lc, nullptr, 0), ERROR_BAD_COMMAND);

            ASSERT_EQ(tcgetattr(pty.master, &tAfter), 0);
            EXPECT_EQ(tAfter.c_cflag, tBefore.c_cflag);
            EXPECT_EQ(tAfter.c_iflag, tBefore.c_iflag);
            EXPECT_EQ(cfgetospeed(&tAfter), cfgetospeed(&tBefore));
            ASSERT_EQ(Ioctl(hf, ASYNC_GETLINECTRL, nullptr, 0, &lcAfter, sizeof lcAfter), NO_ERROR);
            EXPECT_EQ(memcmp(&lcAfter, &lcBefore, sizeof lcAfter), 0);
            BitRateInfo bri{};
            ASSERT_EQ(Ioctl(hf, ASYNC_EXTGETBAUDRATE, nullptr, 0, &bri, sizeof bri), NO_ERROR);
            EXPECT_EQ((ULONG)bri.ulCurrentRate, 19200u);
        }
    }
}

// XON and XOFF from the far end reach the reader as data.
void ExpectFlowBytesAreData(const Pty &pty) {
    const BYTE far[] = {'a', 0x13, 'b', 0x11, 'c'};
    ASSERT_EQ(write(pty.master, far, sizeof far), (ssize_t)sizeof far);
    BYTE got[sizeof far] = {};
    ULONG cbGot = 0, cb = 0;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (cbGot < sizeof got && Clock::now() < deadline) {
        ASSERT_EQ(DosRead((HFILE)pty.slave, got + cbGot, sizeof got - cbGot, &cb), NO_ERROR);
        cbGot += cb;
    }
    ASSERT_EQ(cbGot, sizeof far);
    EXPECT_EQ(memcmp(got, far, sizeof far), 0);
}

// The two ends of a pseudo-terminal share one set of settings: what a
// program on the far end sets (lrzsz's sz turns XON/XOFF on) is this
// line's too. The mode is put back as the control block has it, only when
// it changed, and the frame and rate stay; with XON/XOFF off again an
// XOFF byte from the far end is data.
TEST(DosDevIOCtlTest, AModeTheFarEndChangedIsPutBack) {
    struct Case {
        const char *what;
        tcflag_t iflagOn, lflagOn;
        bool xonAsked;  // the control block asks for XON/XOFF on output
    } cases[] = {
        {"sz's mode", BRKINT | IXON, 0, false},
        {"a cooked line", ICRNL | IXON, ICANON | ECHO | ISIG, false},
        {"as asked", 0, 0, true},
        {"sz's mode, XON/XOFF asked", BRKINT | IXON | IXOFF, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty;
        HFILE hf = (HFILE)pty.slave;
        BITRATEPARM parm{57600, 0};
        ASSERT_EQ(Ioctl(hf, ASYNC_EXTSETBAUDRATE, &parm, sizeof parm, nullptr, 0), NO_ERROR);
        DCBINFO dcb{};
        ASSERT_EQ(Ioctl(hf, ASYNC_GETDCBINFO, nullptr, 0, &dcb, sizeof dcb), NO_ERROR);
        dcb.fbFlowReplace = c.xonAsked ? MODE_AUTO_TRANSMIT : 0;
        ASSERT_EQ(Ioctl(hf, ASYNC_SETDCBINFO, &dcb, sizeof dcb, nullptr, 0), NO_ERROR);
        termios t;
        tcgetattr(pty.master, &t);
        t.c_iflag |= c.iflagOn;
        t.c_lflag |= c.lflagOn;
        ASSERT_EQ(tcsetattr(pty.master, TCSANOW, &t), 0);
        const bool farChanged = c.iflagOn || c.lflagOn;

        BYTE changed = 0xFF;
        ASSERT_EQ(Ioctl(hf, ASYNC_KEEPMODE, nullptr, 0, &changed, sizeof changed), NO_ERROR);
        EXPECT_EQ(changed, farChanged ? 1 : 0);
        tcgetattr(pty.slave, &t);
        EXPECT_EQ(t.c_iflag & (BRKINT | ICRNL | IXOFF), 0u);
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.xonAsked);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(cfgetospeed(&t), B57600);
        changed = 0xFF;
        ASSERT_EQ(Ioctl(hf, ASYNC_KEEPMODE, nullptr, 0, &changed, sizeof changed), NO_ERROR);
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(Ioctl(hf, ASYNC_KEEPMODE, nullptr, 0, nullptr, 0), NO_ERROR);

        if (!c.xonAsked) ExpectFlowBytesAreData(pty);
        // The next case's pseudo-terminal may get this descriptor: the layer
        // forgets this line with it.
        DosClose(hf);
        pty.slave = -1;
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_NE(Ioctl((HFILE)fds[0], ASYNC_KEEPMODE, nullptr, 0, nullptr, 0), NO_ERROR);
    close(fds[0]);
    close(fds[1]);
}

TEST(DosDevIOCtlTest, ShortPacketsAndNonTerminalsAreRefused) {
    Pty pty;
    HFILE hf = (HFILE)pty.slave;
    BYTE buf[32] = {};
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
        EXPECT_EQ(
            Ioctl(hf, c.fn, c.cbParm ? buf : nullptr, c.cbParm, c.cbData ? buf : nullptr, c.cbData),
            ERROR_INVALID_PARAMETER);
    }

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    for (ULONG fn : {ASYNC_GETDCBINFO, ASYNC_EXTGETBAUDRATE, ASYNC_GETLINECTRL, ASYNC_SETDCBINFO}) {
        SCOPED_TRACE(fn);
        EXPECT_NE(Ioctl((HFILE)fds[0], fn, buf, sizeof buf, buf, sizeof buf), NO_ERROR);
    }
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(Ioctl((HFILE)fds[0], ASYNC_GETDCBINFO, nullptr, 0, buf, sizeof buf),
              ERROR_INVALID_HANDLE);
}

}  // namespace
