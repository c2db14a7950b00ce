// Whether a line is still there: a pseudo-terminal is present while its
// master is open and gone once it closed, on a handle opened by name and on
// an adopted one alike; a handle that is no line is refused.
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/pty.h"

namespace {

APIRET LineState(HFILE hf, BYTE *pb) {
    ULONG cbParm = 0, cbData = 1;
    return DosDevIOCtl(hf, IOCTL_ASYNC, ASYNC_GETLINESTATE, nullptr, 0, &cbParm, pb, 1, &cbData);
}

TEST(LineStateTest, PresentUntilTheFarEndGoes) {
    for (bool byName : {true, false}) {
        SCOPED_TRACE(byName ? "opened by name" : "adopted");
        Pty pty;
        HFILE hf = (HFILE)pty.slave;
        if (byName) {
            ULONG ulAction = 0;
            ASSERT_EQ(
                DosOpen(pty.UpperDeviceName().c_str(), &hf, &ulAction, 0, FILE_NORMAL,
                        OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                        OPEN_FLAGS_FAIL_ON_ERROR | OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE,
                        nullptr),
                NO_ERROR);
        }
        BYTE b = 0xAA;
        ASSERT_EQ(LineState(hf, &b), NO_ERROR);
        EXPECT_EQ(b, LINE_PRESENT);
        close(pty.master);
        pty.master = -1;
        ASSERT_EQ(LineState(hf, &b), NO_ERROR);
        EXPECT_EQ(b, LINE_GONE);
        if (byName) DosClose(hf);
    }
}

TEST(LineStateTest, NoLineNoAnswer) {
    BYTE b = 0;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_NE(LineState((HFILE)fds[0], &b), NO_ERROR);
    close(fds[0]);
    close(fds[1]);
    EXPECT_NE(LineState((HFILE)0xFFFFFFFF, &b), NO_ERROR);
    Pty pty;
    ULONG cbParm = 0, cbData = 0;
    EXPECT_EQ(DosDevIOCtl((HFILE)pty.slave, IOCTL_ASYNC, ASYNC_GETLINESTATE, nullptr, 0, &cbParm,
                          nullptr, 0, &cbData),
              ERROR_INVALID_PARAMETER);
}

}  // namespace
