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
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/dos_line.h"
#include "support/pty.h"

namespace {

void cfmakeraw_fd(int fd) {
    termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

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

// A line the layer opened takes a large block in whole writes, its
// descriptor non-blocking only meanwhile: with a reader every byte arrives
// in order, without one the write still ends at its timeout.
TEST(DosWriteTest, ALargeBlockToAnOpenedLineKeepsOrderTimeoutAndBlockingMode) {
    for (bool reader : {true, false}) {
        SCOPED_TRACE(reader ? "a reader" : "nobody reads");
        Pty pty;
        cfmakeraw_fd(pty.master);
        HFILE hf = 0;
        ASSERT_EQ(Open(pty.UpperDeviceName(), &hf), NO_ERROR);
        DCBINFO dcb{};
        ASSERT_EQ(Ioctl(hf, ASYNC_GETDCBINFO, nullptr, 0, &dcb, sizeof dcb), NO_ERROR);
        dcb.usWriteTimeout = reader ? 500 : 5;
        ASSERT_EQ(Ioctl(hf, ASYNC_SETDCBINFO, &dcb, sizeof dcb, nullptr, 0), NO_ERROR);
        std::string big(1 << 20, '\0');
        for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7 + i / 251);
        std::string got;
        std::thread drain;
        if (reader)
            drain = std::thread([&] {
                char buf[65536];
                while (got.size() < big.size()) {
                    pollfd p = {pty.master, POLLIN, 0};
                    if (poll(&p, 1, 5000) <= 0) break;
                    ssize_t n = read(pty.master, buf, sizeof buf);
                    if (n <= 0) break;
                    got.append(buf, (size_t)n);
                }
            });
        ULONG cb = 0;
        auto start = Clock::now();
        EXPECT_EQ(DosWrite(hf, big.data(), (ULONG)big.size(), &cb), NO_ERROR);
        if (reader) {
            EXPECT_EQ(cb, big.size());
            drain.join();
            EXPECT_TRUE(got == big) << "the bytes arrived changed or out of order";
        } else {
            EXPECT_GT(cb, 0u);
            EXPECT_LT(cb, big.size());
            EXPECT_LT(ElapsedMs(start), 2000);
        }
        EXPECT_EQ(fcntl((int)hf, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_EQ(DosClose(hf), NO_ERROR);
    }
}

}  // namespace
