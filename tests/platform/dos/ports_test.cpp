// An inherited line adopted by the layer gets its exact settings back when
// the process ends.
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

TEST(DosAdoptTest, AnInheritedLineGetsItsExactSettingsBackAtExit) {
    Pty pty;
    termios before;
    tcgetattr(pty.slave, &before);
    before.c_lflag |= ICANON | ECHO;
    before.c_cflag |= CRTSCTS;
    cfsetospeed(&before, B2400);
    cfsetispeed(&before, B2400);
    tcsetattr(pty.slave, TCSANOW, &before);
    tcgetattr(pty.slave, &before);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Adopt the inherited descriptor, change it, and end the process. A
        // fresh number, as a starting process hands over: earlier tests of this
        // process closed descriptors behind the layer's back.
        int fd = dup2(pty.slave, 250);
        BYTE b;
        ULONG cb;
        DosRead((HFILE)fd, &b, 1, &cb);
        termios t;
        tcgetattr(fd, &t);
        bool raw = !(t.c_lflag & (ICANON | ECHO));
        BITRATEPARM parm{19200, 0};
        ULONG l1 = sizeof parm, l2 = 0;
        DosDevIOCtl((HFILE)fd, IOCTL_ASYNC, ASYNC_EXTSETBAUDRATE, &parm, sizeof parm, &l1, nullptr,
                    0, &l2);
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
