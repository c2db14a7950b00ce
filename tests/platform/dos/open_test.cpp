// DosOpen of serial devices on real pseudo-terminals: names in any case
// below /dev, exclusive opens, and a line that is raw and never blocks the
// open.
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

#include "platform/dos/exclusive.h"
#include "platform/platform.h"
#include "support/dos_line.h"
#include "support/pty.h"

namespace {

TEST(DosOpenTest, ResolvesUpperCaseNamesBelowDevAndReportsMissingOnes) {
    Pty pty;
    HFILE hf = 0;
    ASSERT_EQ(Open(pty.UpperDeviceName(), &hf), NO_ERROR);
    EXPECT_TRUE(isatty((int)hf));
    struct stat a, b;
    fstat((int)hf, &a);
    fstat(pty.slave, &b);
    EXPECT_EQ(a.st_rdev, b.st_rdev);
    EXPECT_EQ(DosClose(hf), NO_ERROR);

    EXPECT_EQ(Open("NOSUCHDEVICE0", &hf), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open("NOSUCHDIR/TTY0", &hf), ERROR_PATH_NOT_FOUND);
    // Open flags 0x0001 never create anything.
    EXPECT_NE(access("/dev/NOSUCHDEVICE0", F_OK), 0);
}

TEST(DosOpenTest, ExclusiveOpenRefusesEveryFurtherOpenUntilClosed) {
    Pty pty;
    HFILE first = 0, again = 0;
    ASSERT_EQ(Open(pty.UpperDeviceName(), &first), NO_ERROR);
    EXPECT_EQ(Open(pty.UpperDeviceName(), &again), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Open(pty.UpperDeviceName(), &again), ERROR_SHARING_VIOLATION);
    ASSERT_EQ(DosClose(first), NO_ERROR);
    ASSERT_EQ(Open(pty.UpperDeviceName(), &again), NO_ERROR);
    DosClose(again);
}

// The port chooser tells "in use" by the same rule the open takes a line
// by, and its look leaves the line free for the open that follows.
TEST(DosOpenTest, TheChoosersLookAgreesWithTheOpen) {
    Pty pty;
    EXPECT_FALSE(dos::exclusive::Held(pty.slave));
    HFILE first = 0;
    ASSERT_EQ(Open(pty.UpperDeviceName(), &first), NO_ERROR);
    EXPECT_TRUE(dos::exclusive::Held(pty.slave));
    ASSERT_EQ(DosClose(first), NO_ERROR);
    EXPECT_FALSE(dos::exclusive::Held(pty.slave));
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
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);

    // CR, LF and a control byte pass both ways untranslated.
    const BYTE out[] = {'a', '\r', '\n', 0x03, 0x1B};
    ULONG cb = 0;
    ASSERT_EQ(DosWrite(hf, out, sizeof out, &cb), NO_ERROR);
    EXPECT_EQ(cb, sizeof out);
    BYTE got[16] = {};
    ASSERT_EQ(read(pty.master, got, sizeof got), (ssize_t)sizeof out);
    EXPECT_EQ(memcmp(got, out, sizeof out), 0);
    ASSERT_EQ(write(pty.master, out, sizeof out), (ssize_t)sizeof out);
    BYTE in[64] = {};
    ASSERT_EQ(DosRead(hf, in, sizeof in, &cb), NO_ERROR);
    EXPECT_EQ(cb, sizeof out);
    EXPECT_EQ(memcmp(in, out, sizeof out), 0);
    DosClose(hf);
}

}  // namespace
