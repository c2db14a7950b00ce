// The receive thread on a real pseudo-terminal (the test holds the master
// end), in test mode on the loopback queue, and the DTR drop on the
// scripted device.
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "core/interpret.h"
#include "core/tap.h"
#include "morvex.h"
#include "platform/testing.h"
#include "serial/line.h"
#include "serial/port.h"

namespace {

using Clock = std::chrono::steady_clock;

MRESULT SinkProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Row(int r, int from, int to) {
    std::string s;
    for (int c = from; c < to; ++c) s += (char)achScreen[r][c];
    return s;
}

// A tap that takes what comes in while it is on, and keeps what goes out.
std::atomic<bool> fTapTakes{false};
std::mutex mtxTap;  // the receive thread writes what the test reads
std::string sTapReceived, sTapSent;
std::atomic<ULONG> cbTapLargest{0};  // the largest block the tap was handed
BOOL TapTake(const BYTE *pb, ULONG cb) {
    if (cb > cbTapLargest) cbTapLargest = cb;
    if (!fTapTakes) return FALSE;
    std::lock_guard<std::mutex> lock(mtxTap);
    sTapReceived.append((const char *)pb, cb);
    return TRUE;
}
void TapKeep(const BYTE *pb, ULONG cb) {
    std::lock_guard<std::mutex> lock(mtxTap);
    sTapSent.append((const char *)pb, cb);
}
size_t TapReceivedSize() {
    std::lock_guard<std::mutex> lock(mtxTap);
    return sTapReceived.size();
}
const LINETAP tapTest = {TAP_TRANSFER, TapTake, TapKeep};
const BOOL fTapped = TapLine(&tapTest);

class ReceiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_TRUE(WinRegisterClass(hab, "ReceiveSink", SinkProc, 0, 0));
        sink = WinCreateWindow(HWND_OBJECT, "ReceiveSink", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1,
                               nullptr, nullptr);
        ASSERT_NE(sink, 0u);
    }
    static void TearDownTestSuite() {
        WinDestroyWindow(sink);
        hwndClient = 0;
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    void SetUp() override {
        hwndClient = sink;
        fStopReceive = 0;
        fLoopback = 0;
        fDropDtr = 0;
        ResetInterpreter();
        logPath = "/tmp/morvex-receive-" + std::to_string(getpid()) + ".log";
        std::remove(logPath.c_str());
    }
    void TearDown() override {
        Stop();
        CloseLogFile();
        std::remove(logPath.c_str());
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        Drain();
    }
    void OpenPty() {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        hfPort = (HFILE)slave;
        // The first control call adopts the line and makes it raw, before any
        // byte arrives.
        ASSERT_EQ(QueryPortSettings(), 0u);
        SetReadTimeout(20);
    }
    void OpenLog() { ASSERT_EQ(OpenLogStream(logPath.c_str()), 1u); }
    void Start() {
        ASSERT_EQ(DosCreateThread(&tid, ReceiveThread, 0, 0, 2048), NO_ERROR);
        running = true;
    }
    // Ends the thread; fails (and gives up on it) if it does not end.
    void Stop() {
        if (!running) return;
        fStopReceive = 1;
        TID t = tid;
        auto done =
            std::async(std::launch::async, [t]() mutable { return DosWaitThread(&t, DCWW_WAIT); });
        while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            Drain();
            if (Clock::now() - stopDeadline() > std::chrono::seconds(0)) {
                ADD_FAILURE() << "receive thread did not end";
                std::abort();
            }
        }
        running = false;
    }
    Clock::time_point stopDeadline() {
        if (!deadlineSet) {
            deadline = Clock::now() + std::chrono::seconds(10);
            deadlineSet = true;
        }
        return deadline;
    }
    static size_t Drain() {
        QMSG q;
        size_t n = 0;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) ++n;
        return n;
    }
    // Drains the queue until pred holds or 10 s pass.
    template <typename Pred> bool WaitFor(Pred pred) {
        auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            Drain();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void DrainFor(std::chrono::milliseconds span) {
        auto until = Clock::now() + span;
        while (Clock::now() < until) {
            Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void WriteMaster(const std::string &s) {
        size_t done = 0;
        while (done < s.size()) {
            ssize_t n = write(master, s.data() + done, s.size() - done);
            ASSERT_GT(n, 0);
            done += (size_t)n;
        }
    }

    static HMQ hmq;
    static HWND sink;
    int master = -1, slave = -1;
    TID tid = 0;
    bool running = false;
    bool deadlineSet = false;
    Clock::time_point deadline;
    std::string logPath;
};
HMQ ReceiveTest::hmq;
HWND ReceiveTest::sink;

TEST_F(ReceiveTest, BytesFromTheLineReachTheGridAndTheLogExactly) {
    OpenPty();
    OpenLog();
    Start();
    const std::string bytes = "Hello\r\n\x1b[2;4HWorld\x1b[1;1H\x01\xff";
    WriteMaster(bytes);
    ASSERT_TRUE(WaitFor([] { return xCursor == 3 && yCursor == 1; }));
    Stop();
    EXPECT_EQ(Row(0, 0, 5), "Hello");
    EXPECT_EQ(Row(2, 4, 9), "World");
    EXPECT_EQ(Row(1, 1, 3), "\x01\xff");
    CloseLogFile();
    EXPECT_EQ(ReadFile(logPath), bytes);
}

// What a tap takes is logged but never reaches the grid; what is written to
// the line is told to the taps as it went.
TEST_F(ReceiveTest, ATapTakesBlocksAfterTheLogAndSeesWhatIsSent) {
    ASSERT_TRUE(fTapped);
    OpenPty();
    OpenLog();
    sTapReceived.clear();
    sTapSent.clear();
    fTapTakes = true;
    Start();
    const std::string taken = "\x18\x18protocol bytes\x1b[2J";
    WriteMaster(taken);
    ASSERT_TRUE(WaitFor([&] { return TapReceivedSize() == taken.size(); }));
    fTapTakes = false;
    WriteMaster("AB");
    ASSERT_TRUE(WaitFor([] { return xCursor == 2; }));
    ULONG cb = 0;
    EXPECT_EQ(WriteLine((const BYTE *)"sent", 4, &cb), NO_ERROR);
    Stop();
    EXPECT_EQ(sTapReceived, taken);
    EXPECT_EQ(Row(0, 0, 3), "AB ");
    EXPECT_EQ(sTapSent, "sent");
    CloseLogFile();
    EXPECT_EQ(ReadFile(logPath), taken + "AB");
}

// A tap that asks for large blocks gets more than 64 bytes a block, each
// logged first; what it leaves still reaches the grid whole, in order.
TEST_F(ReceiveTest, ATapAsksForLargeBlocksAndTheGridGetsWhatItLeaves) {
    OpenPty();
    OpenLog();
    sTapReceived.clear();
    cbTapLargest = 0;
    fTapTakes = true;
    TapLargeBlocks(TRUE);
    Start();
    std::string taken;
    for (int i = 0; i < 8000; i++) taken += (char)(i * 7 % 251);
    WriteMaster(taken);
    ASSERT_TRUE(WaitFor([&] { return TapReceivedSize() == taken.size(); }));
    EXPECT_GT(cbTapLargest.load(), (ULONG)CB_RECEIVE_BLOCK);
    fTapTakes = false;
    // Past the tap, still in large blocks: the grid gets all of it.
    std::string text = "\x1b[H\x1b[2J";
    for (int i = 0; i < 150; i++) text += (char)('A' + i % 26);
    WriteMaster(text);
    ASSERT_TRUE(WaitFor([] { return yCursor == 1 && xCursor == 70; }));
    TapLargeBlocks(FALSE);
    Stop();
    EXPECT_EQ(sTapReceived, taken);
    EXPECT_EQ(Row(0, 0, 3), "ABC");
    EXPECT_EQ(Row(1, 0, 3), "CDE");
    CloseLogFile();
    EXPECT_EQ(ReadFile(logPath), taken + text);
}

TEST_F(ReceiveTest, StopEndsTheThreadEvenWhenNoPostIsTaken) {
    OpenPty();
    hwndClient = 0;  // no window: every post fails
    Start();
    WriteMaster("abc\r\ndef\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Stop();  // aborts the test binary if the thread hangs in its retries
    EXPECT_FALSE(running);
}

TEST_F(ReceiveTest, StopLogsEveryByteTakenFromTheLine) {
    OpenPty();
    OpenLog();
    hwndClient = 0;  // no window: the thread is held up in its first post
    std::string bytes;
    for (int i = 0; bytes.size() < 32768; ++i) bytes += "line " + std::to_string(i) + "\r\n";
    // More than the pty holds: the writer waits for a reader.
    std::thread writer([&] { WriteMaster(bytes); });
    Start();
    // The first block is logged before it is interpreted: the thread has
    // read the line, and the layer holds what that read took with it.
    bool read = WaitFor([&] { return !ReadFile(logPath).empty(); });
    Stop();
    CloseLogFile();
    const std::string logged = ReadFile(logPath);
    // What the program did not take is still in the line.
    std::string left;
    char buf[4096];
    auto until = Clock::now() + std::chrono::seconds(10);
    while (logged.size() + left.size() < bytes.size() && Clock::now() < until) {
        int pending = 0;
        if (ioctl(slave, FIONREAD, &pending) == 0 && pending > 0) {
            ssize_t n = ::read(slave, buf, sizeof buf);
            if (n > 0) left.append(buf, (size_t)n);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (logged.size() + left.size() < bytes.size()) close(master);  // lets the writer end
    writer.join();
    ASSERT_TRUE(read);
    EXPECT_GT(logged.size(), (size_t)CB_RECEIVE_BLOCK);
    EXPECT_EQ(logged.size() + left.size(), bytes.size());
    EXPECT_TRUE(logged + left == bytes);
}

TEST_F(ReceiveTest, TestModeReadsTheLoopbackQueueAndLogsIt) {
    OpenPty();
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, 0, "\\QUEUES\\MORVEX\\ReceiveTest"), NO_ERROR);
    hqLoopback = hq;
    OpenLog();
    fLoopback = 1;
    Start();
    static const char first[] = "ab";
    static const char second[] = "\r\nxyz";
    static char longer[100];
    memset(longer, 'L', sizeof longer);
    DosWriteQueue(hq, 0, 2, (PVOID)first, 0);
    DosWriteQueue(hq, 0, 5, (PVOID)second, 0);
    ASSERT_TRUE(WaitFor([] { return xCursor == 3 && yCursor == 1; }));
    // Bytes on the line are not read in test mode.
    WriteMaster("QQ");
    DosWriteQueue(hq, 0, sizeof longer, longer, 0);
    // Only the first 64 bytes of an over-long element are taken.
    ASSERT_TRUE(WaitFor([] { return yCursor == 1 && xCursor == 67; }));
    Stop();
    EXPECT_EQ(Row(0, 0, 2), "ab");
    EXPECT_EQ(Row(1, 0, 3), "xyz");
    EXPECT_EQ(Row(1, 3, 67), std::string(64, 'L'));
    CloseLogFile();
    EXPECT_EQ(ReadFile(logPath), std::string("ab\r\nxyz") + std::string(64, 'L'));
    DosCloseQueue(hq);
    hqLoopback = 0;
}

TEST_F(ReceiveTest, DtrDropIsTwoControlBlockWritesHalfASecondApart) {
    auto device = std::make_shared<dos::testing::FakeSerial>();
    device->dcb = DCBINFO{5, 1, 0x09, 0x80, 0, 0, 0, 0x11, 0x13};
    hfPort = dos::testing::InstallFakeSerial(device);
    ASSERT_EQ(QueryPortSettings(), 0u);
    fDropDtr = 1;
    Start();
    ASSERT_TRUE(WaitFor([] { return fDropDtr == 0; }));
    Stop();
    std::vector<dos::testing::SerialCall> sets;
    for (auto &c : device->calls)
        if (c.function == ASYNC_SETDCBINFO) sets.push_back(c);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].parm[4], 0x08);  // DTR off, CTS handshake kept
    EXPECT_EQ(sets[1].parm[4], 0x09);
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(sets[1].when - sets[0].when);
    EXPECT_GE(gap.count(), 500);
    EXPECT_LT(gap.count(), 5000);
    DosClose(hfPort);
}

TEST_F(ReceiveTest, RandomBytesKeepTheCursorInTheGridAndAllReachTheLog) {
    OpenPty();
    OpenLog();
    Start();
    std::mt19937 rng(12345);
    std::string bytes(2 << 20, '\0');
    for (auto &b : bytes) b = (char)(rng() & 0xFF);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        WriteMaster(bytes);
        written = true;
    });
    bool inGrid = true;
    auto check = [&] {
        LONG x = xCursor, y = yCursor;
        if (x < 0 || x > 79 || y < 0 || y > 24) inGrid = false;
    };
    bool allRead = WaitFor([&] {
        check();
        int pending = 0;
        ioctl(slave, FIONREAD, &pending);
        return written && pending == 0;
    });
    writer.join();
    ASSERT_TRUE(allRead);
    // The last block read may still be on its way to the log.
    DrainFor(std::chrono::milliseconds(300));
    check();
    Stop();
    EXPECT_TRUE(inGrid);
    CloseLogFile();
    EXPECT_TRUE(ReadFile(logPath) == bytes);
}

}  // namespace
