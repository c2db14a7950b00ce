// A line opened by name that hangs up, on real pseudo-terminals behind a
// name below /dev: the receive thread sees the loss while it reads, the
// window closes the line, the name is tried until a new device is behind
// it, and the line reads and writes again with the settings it had, time
// after time.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <memory>
#include <thread>

#include "platform/pm/calls.h"
#include "input/send.h"
#include "serial/line.h"
#include "serial/port.h"
#include "serial/reconnect.h"
#include "support/mainwin_fixture.h"
#include "support/pty.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Pred> bool WaitFor(Pred pred) {
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
        fixture::Pump();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool GridHolds(const std::string &s) {
    for (int r = 0; r < SCREEN_ROWS; r++) {
        std::string row;
        for (int c = 0; c < SCREEN_COLS; c++) row.push_back(achScreen[r][c]);
        if (row.find(s) != std::string::npos) return true;
    }
    return false;
}

std::string Title() {
    char sz[256] = "";
    WinQueryWindowText(hwndTitleBar, sizeof sz, sz);
    return sz;
}

class Reconnect : public ::testing::Test {
protected:
    std::string name, path;
    HFILE hfHeld = 0;  // the fixture's port, given back at the end
    TID tid = 0;
    bool running = false;

    void SetUp() override {
        fixture::EnsureMainWindow();
        if (access("/dev", W_OK) != 0) GTEST_SKIP() << "/dev is not writable here";
        name = "mvr" + std::to_string(getpid() % 100000);
        path = "/dev/" + name;
        hfHeld = hfPort;
        fLoopback = 0;
        fStopReceive = 0;
    }
    void TearDown() override {
        if (running) {
            // Every wait of the thread gives up on the stop flag.
            fStopReceive = 1;
            DosWaitThread(&tid, DCWW_WAIT);
            fStopReceive = 0;
        }
        if (!fLineLost) ClosePort(hfPort);
        fixture::Pump();
        unlink(path.c_str());
        hfPort = hfHeld;
        fPortByName = 0;
        fLineLost = 0;
    }
    void Plug(const Pty &pty) {
        unlink(path.c_str());
        ASSERT_EQ(symlink(pty.name.c_str(), path.c_str()), 0);
    }
    // As the start does for -p<name>: opened by name, the settings read.
    void OpenByName() {
        snprintf(szPortName, sizeof szPortName, "%s", name.c_str());
        for (char *p = szPortName; *p; p++) *p = (char)toupper((unsigned char)*p);
        HFILE hf = 0;
        ASSERT_EQ(OpenSerialLine(szPortName, &hf), (ULONG)LINE_OPENED);
        hfPort = hf;
        fPortByName = 1;
        InitOpenedPort();  // a pseudo-terminal has no modem lines to set
        ASSERT_EQ(QueryPortSettings(), 0u);
        SetReadTimeout(50);
        SetWriteTimeout(50);
    }
    void Start() {
        ASSERT_EQ(DosCreateThread(&tid, ReceiveThread, 0, 0, 2048), (APIRET)NO_ERROR);
        running = true;
    }
};

std::string ReadMaster(int fd, size_t cb) {
    std::string s;
    auto until = Clock::now() + std::chrono::seconds(10);
    while (s.size() < cb && Clock::now() < until) {
        char buf[64];
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval tv{0, 10000};
        if (select(fd + 1, &fds, nullptr, nullptr, &tv) > 0) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) s.append(buf, (size_t)n);
        }
    }
    return s;
}

TEST_F(Reconnect, ALostLineIsReadAndWrittenAgainWithItsSettingsEachTimeItComesBack) {
    auto pty = std::make_unique<Pty>();
    Plug(*pty);
    OpenByName();
    // As the bit rate dialog chooses one.
    ASSERT_EQ(SetBitRate(19200), 0u);
    briCurrent.ulCurrentRate = 19200;
    Start();
    for (int cycle = 0; cycle < 3; cycle++) {
        SCOPED_TRACE(cycle);
        std::string text = "before" + std::to_string(cycle);
        ASSERT_EQ(write(pty->master, text.data(), text.size()), (ssize_t)text.size());
        ASSERT_TRUE(WaitFor([&] { return GridHolds(text); }));

        // The device goes away while the receive thread reads it.
        close(pty->master);
        pty->master = -1;
        ASSERT_TRUE(WaitFor([] { return fLineLost != 0; }));
        EXPECT_NE(Title().find("(line lost)"), std::string::npos) << Title();
        ULONG cbTaken = 1;
        EXPECT_EQ(SendBytes((const BYTE *)"x", 1, &cbTaken), (APIRET)ERROR_WRITE_FAULT);
        EXPECT_EQ(cbTaken, 0u);

        // Another device under the same name: taken while the thread goes
        // on trying, and read from the moment it is the line.
        pty = std::make_unique<Pty>();
        Plug(*pty);
        // The window is slow to take the new line: meanwhile the receive
        // thread must not read the handle that is no line any more.
        auto until = Clock::now() + std::chrono::seconds(10);
        QMSG qmsg;
        while (!WinPeekMsg(hab, &qmsg, hwndClient, UM_LINEBACK, UM_LINEBACK, PM_NOREMOVE) &&
               Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * MS_REOPEN));
        ASSERT_TRUE(WaitFor([] { return fLineLost == 0; }));
        EXPECT_EQ(Title().find("(line lost)"), std::string::npos) << Title();
        text = "after" + std::to_string(cycle);
        ASSERT_EQ(write(pty->master, text.data(), text.size()), (ssize_t)text.size());
        EXPECT_TRUE(WaitFor([&] { return GridHolds(text); }));
        ASSERT_EQ(SendBytes((const BYTE *)"k", 1, &cbTaken), (APIRET)NO_ERROR);
        EXPECT_EQ(ReadMaster(pty->master, 1), "k");
        termios tio{};
        ASSERT_EQ(tcgetattr(pty->slave, &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), (speed_t)B19200);
    }
}

// A device known by a pseudo-terminal's number is not waited for: that
// number goes to the next one made, which is another device.
TEST_F(Reconnect, ALineNamedByAPseudoTerminalsNumberStaysLost) {
    auto pty = std::make_unique<Pty>();
    snprintf(szPortName, sizeof szPortName, "%s", pty->UpperDeviceName().c_str());
    HFILE hf = 0;
    ASSERT_EQ(OpenSerialLine(szPortName, &hf), (ULONG)LINE_OPENED);
    hfPort = hf;
    fPortByName = 1;
    ASSERT_EQ(QueryPortSettings(), 0u);
    SetReadTimeout(50);
    Start();
    ASSERT_EQ(write(pty->master, "here", 4), 4);
    ASSERT_TRUE(WaitFor([] { return GridHolds("here"); }));
    close(pty->master);
    pty->master = -1;
    // The thread keeps reading the dead line and never asks to drop it.
    auto until = Clock::now() + std::chrono::milliseconds(3 * MS_REOPEN);
    while (Clock::now() < until) {
        fixture::Pump();
        ASSERT_EQ(fLineLost, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace
