// Port control against the scripted serial device (exact driver calls) and
// against a real pseudo-terminal.
#include <dirent.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex.h"
#include "platform/testing.h"
#include "serial/port.h"
#include "support/pty.h"

namespace {

using dos::testing::FakeSerial;
using pm::testing::MessageBoxRecord;

// Copies an object's raw memory, so that a record can be compared byte for byte with the parameter
// packet the device logged, with one failure message for the whole record.
template <typename T> std::vector<BYTE> Bytes(const T &v) {
    return std::vector<BYTE>((const BYTE *)&v, (const BYTE *)&v + sizeof v);
}

// Puts the scripted device behind hfPort and clears the globals that the port code keeps between
// calls, since they would carry over from test to test. briCurrent and lcCurrent are not cleared
// here; the tests that look at them run QueryPortSettings first.
class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = std::make_shared<FakeSerial>();
        // Every member has a different value, and the two timeouts do not fit in one byte, so a
        // swapped, shortened or overwritten member shows in a comparison.
        device->dcb = DCBINFO{300, 400, 0x72, 0x3F, 0x02, 0xEE, 0xBB, 0x11, 0x13};
        device->bitRate = BitRateInfo{9600, 0, 110, 0, 115200, 0};
        device->lineControl = LINECONTROL{7, 2, 2, 0};
        hfPort = dos::testing::InstallFakeSerial(device);
        memset(&dcbPort, 0, sizeof dcbPort);
        memset(&dcbSaved, 0, sizeof dcbSaved);
        memset(&briRead, 0, sizeof briRead);
        memset(&lcRead, 0, sizeof lcRead);
        hwndFrame = 0;
        boxes.clear();
        pm::testing::SetMessageBoxHook([this](const MessageBoxRecord &r) {
            boxes.push_back(r);
            return (ULONG)DID_OK;
        });
    }
    void TearDown() override {
        // The hook captures this fixture, so it has to go before the fixture does.
        pm::testing::SetMessageBoxHook(nullptr);
        DosClose(hfPort);
    }
    // Lists the function codes in the order they reached the device, and checks the category of
    // each call on the way. A wrong category therefore fails the test even where the codes match.
    std::vector<USHORT> Functions() {
        std::vector<USHORT> f;
        for (auto &c : device->calls) {
            EXPECT_EQ(c.category, IOCTL_ASYNC);
            f.push_back(c.function);
        }
        return f;
    }
    std::shared_ptr<FakeSerial> device;
    std::vector<MessageBoxRecord> boxes;
};

TEST_F(PortTest, QueryReadsAllThreeRecordsAndKeepsCopies) {
    ASSERT_EQ(QueryPortSettings(), 0u);
    // Control block, bit rate, line control, in that order; the refusal tests rely on the control
    // block coming first.
    EXPECT_EQ(Functions(), (std::vector<USHORT>{0x73, 0x63, 0x62}));
    EXPECT_EQ(Bytes(dcbPort), Bytes(device->dcb));
    EXPECT_EQ(Bytes(dcbSaved), Bytes(device->dcb));
    EXPECT_EQ(Bytes(briRead), Bytes(device->bitRate));
    EXPECT_EQ(Bytes(briCurrent), Bytes(device->bitRate));
    EXPECT_EQ(Bytes(lcRead), Bytes(device->lineControl));
    EXPECT_EQ(Bytes(lcCurrent), Bytes(device->lineControl));
}

TEST_F(PortTest, RefusedControlBlockQueryStopsTheQuery) {
    device->refuse[0x73] = ERROR_BAD_COMMAND;
    // The result is a plain 1, not the driver's code, and the other two records are not asked for.
    EXPECT_EQ(QueryPortSettings(), 1u);
    EXPECT_EQ(Functions(), (std::vector<USHORT>{0x73}));
}

TEST_F(PortTest, BitRateRangeIncludesBothBoundsAndChecksNothingOutside) {
    // The query fills in the limits that SetBitRate checks against, here 110 and 115200.
    ASSERT_EQ(QueryPortSettings(), 0u);
    struct Case {
        ULONG rate;
        ULONG result;
        bool called;
    } cases[] = {
        {110, 0, true}, {115200, 0, true}, {109, 1, false}, {115201, 1, false}, {0, 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        device->calls.clear();
        EXPECT_EQ(SetBitRate(c.rate), c.result);
        if (c.called) {
            // Each set is followed by a read-back of the rate, which is how a locked line is
            // noticed.
            EXPECT_EQ(Functions(), (std::vector<USHORT>{0x43, 0x63}));
            BITRATEPARM parm{c.rate, 0};
            EXPECT_EQ(device->calls[0].parm, Bytes(parm));
        } else {
            EXPECT_TRUE(device->calls.empty());
        }
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PortTest, LockedRateShowsTheBoxAndReturnsOne) {
    ASSERT_EQ(QueryPortSettings(), 0u);
    // The device accepts the set but stays at 9600. The read-back then differs from the 19200
    // asked for, which gives the box and the result 1.
    device->lockedRate = 9600;
    EXPECT_EQ(SetBitRate(19200), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].hwndParent, HWND_DESKTOP);
    EXPECT_EQ(boxes[0].hwndOwner, HWND_DESKTOP);  // no frame yet
    EXPECT_EQ(boxes[0].text, "COM port seems to be locked at fixed bitrate");
    EXPECT_EQ(boxes[0].caption, "Set bitrate failed");
    EXPECT_EQ(boxes[0].idWindow, 0u);
    EXPECT_EQ(boxes[0].flStyle, 0u);
    EXPECT_EQ((ULONG)briRead.ulCurrentRate, 9600u);
    EXPECT_EQ((ULONG)briCurrent.ulCurrentRate, 9600u);

    // The owner is taken when the box is shown: the frame once there is one, the desktop before
    // that.
    hwndFrame = 77;
    EXPECT_EQ(SetBitRate(38400), 1u);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].hwndOwner, (HWND)77);
    hwndFrame = 0;

    // A refused set or read-back gives its code and no box.
    device->refuse[0x43] = ERROR_GEN_FAILURE;
    EXPECT_EQ(SetBitRate(19200), (ULONG)ERROR_GEN_FAILURE);
    device->refuse.clear();
    // Only the read-back is refused now, so the set goes through and the code comes from the
    // second call.
    device->refuse[0x63] = ERROR_BAD_COMMAND;
    EXPECT_EQ(SetBitRate(19200), (ULONG)ERROR_BAD_COMMAND);
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(PortTest, InitOpenedPortSetsHandshakeOnTheDevicesOwnBlock) {
    ASSERT_EQ(InitOpenedPort(), (APIRET)NO_ERROR);
    ASSERT_EQ(Functions(), (std::vector<USHORT>{0x73, 0x53, 0x46}));
    // The device's block as it was, with only the two bytes replaced.
    DCBINFO expected{300, 400, 0x09, 0x80, 0x02, 0xEE, 0xBB, 0x11, 0x13};
    // The handshake byte goes from 0x72 to 0x09 and the flow byte from 0x3F to 0x80. Both are
    // replaced whole, not merged with the old bits.
    EXPECT_EQ(device->calls[1].parm, Bytes(expected));
    // The first byte holds the outputs to raise, the second a mask whose zero bits lower outputs:
    // DTR goes up and nothing goes down.
    EXPECT_EQ(device->calls[2].parm, (std::vector<BYTE>{0x01, 0xFF}));
}

TEST_F(PortTest, InitOpenedPortStopsAfterARefusedControlBlock) {
    device->refuse[0x53] = ERROR_GEN_FAILURE;
    EXPECT_EQ(InitOpenedPort(), (APIRET)ERROR_GEN_FAILURE);
    EXPECT_EQ(Functions(), (std::vector<USHORT>{0x73, 0x53}));
    // Nothing to lay the bytes on: nothing is written at all.
    device->calls.clear();
    // The call above left a block in dcbPort; clearing it puts the port back to having none.
    memset(&dcbPort, 0, sizeof dcbPort);
    device->refuse.clear();
    device->refuse[0x73] = ERROR_BAD_COMMAND;
    EXPECT_EQ(InitOpenedPort(), (APIRET)ERROR_BAD_COMMAND);
    EXPECT_EQ(Functions(), (std::vector<USHORT>{0x73}));
}

TEST_F(PortTest, DtrAndTimeoutsChangeOnlyTheirBitsOfTheHeldBlock) {
    ASSERT_EQ(QueryPortSettings(), 0u);
    // Only bit 0 may move: 0x0A becomes 0x0B with DTR on and 0x0A again with it off, while bits 1
    // and 3 stay.
    dcbPort.fbCtlHndShake = 0x0A;  // input handshaking and CTS
    device->calls.clear();
    DtrOn();
    EXPECT_EQ(dcbPort.fbCtlHndShake, 0x0B);
    DtrOff();
    EXPECT_EQ(dcbPort.fbCtlHndShake, 0x0A);
    // Timeouts are stored in hundredths of a second, rounded down: 50 ms gives 5 and 9 ms gives 0.
    // The cast to USHORT below wraps 65586 to 50, so that case stores 5 too.
    struct Case {
        ULONG ms;
        USHORT stored;
    } cases[] = {{50, 5}, {9, 0}, {65536 + 50, 5}, {65535, 6553}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ms);
        SetReadTimeout((USHORT)c.ms);
        SetWriteTimeout((USHORT)c.ms);
        EXPECT_EQ((ULONG)dcbPort.usReadTimeout, (ULONG)c.stored);
        EXPECT_EQ((ULONG)dcbPort.usWriteTimeout, (ULONG)c.stored);
    }
    // Two DTR calls and two timeouts for each of four cases make ten writes, with no query in
    // between: the held block is the source.
    ASSERT_EQ(device->calls.size(), 2u + 2 * 4);
    for (auto &call : device->calls) EXPECT_EQ(call.function, 0x53);
    EXPECT_EQ(device->calls.back().parm, Bytes(dcbPort));
}

TEST_F(PortTest, RestoreWritesTheStartUpValuesNotTheLastChosen) {
    ASSERT_EQ(QueryPortSettings(), 0u);
    // InitOpenedPort queries the device again, so this copy shows whether dcbSaved still holds the
    // values of the first query afterwards.
    DCBINFO startDcb = dcbSaved;
    InitOpenedPort();
    SetBitRate(57600);
    LINECONTROL lc{8, 0, 0, 0};
    SetLineControl(&lc);
    device->calls.clear();
    EXPECT_EQ(RestorePortSettings(), (APIRET)NO_ERROR);
    // The 0x63 is the read-back that belongs to setting the rate.
    ASSERT_EQ(Functions(), (std::vector<USHORT>{0x53, 0x43, 0x63, 0x42}));
    EXPECT_EQ(device->calls[0].parm, Bytes(startDcb));
    BITRATEPARM rate{9600, 0};
    EXPECT_EQ(device->calls[1].parm, Bytes(rate));
    EXPECT_EQ(device->calls[3].parm, (std::vector<BYTE>{7, 2, 2, 0}));
    EXPECT_EQ((ULONG)device->bitRate.ulCurrentRate, 9600u);

    // Line control is written last, and its refusal is still the result of the whole restore.
    device->refuse[0x42] = ERROR_BAD_COMMAND;
    EXPECT_EQ(RestorePortSettings(), (APIRET)ERROR_BAD_COMMAND);
}

TEST(PortPtyTest, OpenByNameSetsRateAndStopBitsSeenFromTheOtherEnd) {
    Pty pty;
    const int master = pty.master;
    std::string dev = pty.UpperDeviceName();

    HFILE hf = 0;
    ASSERT_EQ(OpenPort(dev.c_str(), &hf), (APIRET)NO_ERROR);
    HFILE again = 0;
    // Tried twice, since a refused open must not loosen the hold of the first handle.
    EXPECT_EQ(OpenPort(dev.c_str(), &again), (APIRET)ERROR_SHARING_VIOLATION);
    EXPECT_EQ(OpenPort(dev.c_str(), &again), (APIRET)ERROR_SHARING_VIOLATION);
    hfPort = hf;
    memset(&dcbPort, 0, sizeof dcbPort);
    InitOpenedPort();
    ASSERT_EQ(QueryPortSettings(), 0u);
    EXPECT_EQ(dcbPort.fbCtlHndShake & 0x0B, 0x09);
    EXPECT_EQ(SetBitRate(57600), 0u);
    // Starting from the current record leaves the stop bits as the only change; the value 2 means
    // two stop bits.
    LINECONTROL lc = lcCurrent;
    lc.bStopBits = 2;
    EXPECT_EQ(SetLineControl(&lc), (APIRET)NO_ERROR);
    termios t;
    // Both ends of a pseudo-terminal share one set of terminal settings, so the master shows what
    // was set through the port.
    tcgetattr(master, &t);
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B57600);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    // Seven data bits: the pseudo-terminal refuses.
    lc.bDataBits = 7;
    EXPECT_NE(SetLineControl(&lc), (APIRET)NO_ERROR);

    EXPECT_EQ(ClosePort(hf), (APIRET)NO_ERROR);
    ASSERT_EQ(OpenPort(dev.c_str(), &again), (APIRET)NO_ERROR);
    ClosePort(again);
    EXPECT_EQ(OpenPort("NOSUCHPORT", &again), (APIRET)ERROR_FILE_NOT_FOUND);
}

// The count includes the entries "." and ".." and the descriptor of the listing itself, so it is
// only good for comparing with another count.
int OpenDescriptors() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

// Only a serial line passes, whatever else opens by the name; what fails
// is closed again, since a port that waits for its line tries again and again.
TEST(PortPtyTest, OnlyASerialLineIsOpenedAsOne) {
    const std::string dir = "/tmp/morvex-port-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string file = dir + "/file", fifo = dir + "/fifo";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("bytes", f);
    fclose(f);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Pty pty;

    // LINE_NOT_SERIAL is for a name that opens but is no serial line, LINE_NOT_OPENED for one that
    // cannot be opened at all.
    struct Case {
        std::string name;
        ULONG result;
    } cases[] = {
        {file, LINE_NOT_SERIAL},
        {fifo, LINE_NOT_SERIAL},
        {"/dev/null", LINE_NOT_SERIAL},
        {"/dev/zero", LINE_NOT_SERIAL},
        {dir + "/missing", LINE_NOT_OPENED},
        {pty.UpperDeviceName(), LINE_OPENED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = OpenDescriptors();
        HFILE hf = 0;
        ASSERT_EQ(OpenSerialLine(c.name.c_str(), &hf), c.result);
        if (c.result != LINE_OPENED) {
            EXPECT_EQ(OpenDescriptors(), before);
            continue;
        }
        // Held for this program alone, as at the start.
        HFILE again = 0;
        // The name is a serial line, but the first handle holds it, so the open itself fails.
        EXPECT_EQ(OpenSerialLine(c.name.c_str(), &again), (ULONG)LINE_NOT_OPENED);
        EXPECT_EQ(ClosePort(hf), (APIRET)NO_ERROR);
    }
    // rmdir removes only an empty directory, so the file and the fifo go first.
    unlink(file.c_str());
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

}  // namespace
