// DosRead and DosWrite on real pseudo-terminals: both keep to the line's
// timeouts, and a hung-up line never makes a reader spin.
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

TEST(DosReadTest, WaitsTheReadTimeoutAndDoesNotSpinOnAHungUpLine) {
    Pty pty;
    HFILE hf = (HFILE)pty.slave;
    DCBINFO dcb{};
    ASSERT_EQ(Ioctl(hf, ASYNC_GETDCBINFO, nullptr, 0, &dcb, sizeof dcb), NO_ERROR);
    EXPECT_EQ((ULONG)dcb.usReadTimeout, 10u);  // default of a handle seen for the first time
    EXPECT_EQ((ULONG)dcb.usWriteTimeout, 10u);
    dcb.usReadTimeout = 5;
    ASSERT_EQ(Ioctl(hf, ASYNC_SETDCBINFO, &dcb, sizeof dcb, nullptr, 0), NO_ERROR);

    BYTE buf[64];
    ULONG cb = 99;
    auto start = Clock::now();
    EXPECT_EQ(DosRead(hf, buf, sizeof buf, &cb), NO_ERROR);
    EXPECT_EQ(cb, 0u);
    EXPECT_GE(ElapsedMs(start), 45);

    // The far end goes away: every read still waits out its timeout.
    close(pty.master);
    pty.master = -1;
    start = Clock::now();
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
    std::string big(1 << 20, 'x');
    ULONG cb = 0;
    EXPECT_EQ(DosWrite(hf, big.data(), (ULONG)big.size(), &cb), NO_ERROR);
    EXPECT_GT(cb, 0u);
    EXPECT_LT(cb, big.size());
}

}  // namespace
