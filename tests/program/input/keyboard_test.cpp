// Key strokes to bytes: on the port (a fake serial device) and, in test
// mode, into the loopback queue; the Alt shortcuts; the function-key macros.
#include <cstring>
#include <string>

#include "input/keyboard.h"
#include "platform/pm/client.h"
#include "support/mainwin_fixture.h"

namespace {

// A virtual key the terminal gives no meaning to (F11, past the last macro key).
const USHORT kVkUnused = VK_F10 + 1;

// Builds the first WM_CHAR parameter: the KC_ flags in the low word and the repeat count in the
// byte above. KC_CHAR with 5 repeats gives KC_CHAR | 0x50000. The top byte stays 0; tests that
// need a scan code put it in the high byte of usChar.
MPARAM Mp1(USHORT fs, BYTE bRepeat = 1) { return MPFROMLONG(fs | ((ULONG)bRepeat << 16)); }
MPARAM Mp2(USHORT usChar, USHORT vk = 0) { return MPFROM2SHORT(usChar, vk); }

// Every TEST_P here runs twice: with false the keys go to the fake serial port, with true to the
// loopback queue. SetUp() puts the program into that mode, and Drain() returns what arrived in the
// matching place, so one table of expected bytes serves both. Key strokes are handled inside
// Char(), so no message loop has to run before checking.
class Keyboard : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        fixture::EnsureMainWindow();
        // The queue is made once and then stays in hqLoopback for the later tests; creating the
        // same name again would fail.
        if (hqLoopback == 0) {
            HQUEUE hq = 0;
            ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\MORVEX\\KeyboardTest"), 0u);
            hqLoopback = hq;
        }
        fLoopback = GetParam() ? 1 : 0;
        Drain();
        beeps = 0;
        // Only a beep of 2000 Hz for 50 ms counts. The hook captures this fixture, so TearDown()
        // must remove it before the object goes.
        dos::testing::SetBeepHook([this](ULONG f, ULONG d) {
            if (f == 2000 && d == 50) beeps++;
        });
        // A length of 0 makes a slot empty. The old bytes in aszMacro can stay, since only the
        // length decides how many are sent.
        memset(acbMacro, 0, sizeof acbMacro);
    }
    void TearDown() override {
        dos::testing::SetBeepHook(nullptr);
        fLoopback = 0;
        Drain();
    }

    // What the key strokes sent, by the way the current mode sends it; each
    // element of the queue or each write of the port is one string.
    std::vector<std::string> Drain() {
        // Both places are emptied in either mode, which is why SetUp() and TearDown() also use
        // this to discard leftovers. Only the bytes of the current mode are returned.
        std::vector<std::string> sent;
        ULONG cEntries = 0;
        while (DosQueryQueue(hqLoopback, &cEntries) == NO_ERROR && cEntries > 0) {
            REQUESTDATA rq{};
            ULONG cb = 0;
            PVOID pv = nullptr;
            BYTE bPriority = 0;
            // DCWW_NOWAIT keeps the test from hanging on an empty queue, and a read error ends the
            // loop instead of repeating it.
            if (DosReadQueue(hqLoopback, &rq, &cb, &pv, 0, DCWW_NOWAIT, &bPriority, 0) != 0) break;
            // The length is passed along because a sent byte may be 0, which would end a plain C
            // string.
            if (GetParam()) sent.emplace_back((const char *)pv, cb);
        }
        std::lock_guard<std::mutex> lock(fixture::port->mutex);
        // All port output since the last drain comes back as one string, and no output gives an
        // empty list, not an empty string.
        if (!GetParam() && !fixture::port->output.empty())
            sent.emplace_back(fixture::port->output.begin(), fixture::port->output.end());
        fixture::port->output.clear();
        return sent;
    }
    std::string Sent() {
        std::string all;
        for (const std::string &s : Drain()) all += s;
        return all;
    }
    // Nothing may reach the other sink.
    void ExpectOtherSinkEmpty() {
        if (GetParam()) {
            std::lock_guard<std::mutex> lock(fixture::port->mutex);
            EXPECT_TRUE(fixture::port->output.empty());
        } else {
            ULONG cEntries = 0;
            DosQueryQueue(hqLoopback, &cEntries);
            EXPECT_EQ(cEntries, 0u);
        }
    }
    // Calls the window procedure directly, so the key is fully handled on return. Only what the
    // handler posts ends up in the message queue.
    static MRESULT Char(USHORT fs, USHORT usChar, USHORT vk = 0, BYTE bRepeat = 1) {
        return ClientWndProc(hwndClient, WM_CHAR, Mp1(fs, bRepeat), Mp2(usChar, vk));
    }
    int beeps = 0;
};

}  // namespace

TEST_P(Keyboard, KeyFlagsDecideTheBytes) {
    struct Case {
        const char *what;
        USHORT fs;
        USHORT usChar;
        USHORT vk;
        BYTE bRepeat;
        // A std::string can hold the single zero byte that one case expects; a C string would look
        // the same as nothing sent.
        std::string want;
    } cases[] = {
        {"character", KC_CHAR, 'a', 0, 1, "a"},
        {"character repeated 5 times in one message", KC_CHAR, 'b', 0, 5, "b"},
        {"shifted character", KC_CHAR | KC_SHIFT, 'A', 0, 1, "A"},
        {"code page 437 byte", KC_CHAR, 0x82, 0, 1, "\x82"},
        {"only the low byte is sent", KC_CHAR, 0x2D61, 0, 1, "a"},
        {"Enter", KC_CHAR | KC_VIRTUALKEY, 0x0D, kVkUnused, 1, "\r"},
        {"Backspace", KC_CHAR | KC_VIRTUALKEY, 0x08, kVkUnused, 1, "\b"},
        {"release", KC_KEYUP, 'a', 0, 1, ""},
        {"Ctrl press", KC_CTRL, 0x03, 0, 1, ""},
        {"Ctrl release sends the control byte", KC_CTRL | KC_KEYUP, 0x03, 0, 1, "\x03"},
        {"Ctrl release of any key", KC_CTRL | KC_KEYUP | KC_VIRTUALKEY, 0x00, kVkUnused, 1,
         std::string(1, '\0')},
        {"Escape as a virtual key", KC_VIRTUALKEY, 0x1B, VK_ESC, 1, "\x1b"},
        {"Escape with a character code", KC_CHAR | KC_VIRTUALKEY, 0x1B, VK_ESC, 1, "\x1b"},
        {"Escape release", KC_VIRTUALKEY | KC_KEYUP, 0x1B, VK_ESC, 1, ""},
        {"cursor key", KC_VIRTUALKEY, 0, kVkUnused, 1, ""},
        {"Alt press", KC_ALT, 0x2D00, 0, 1, ""},
        {"Alt release of another key", KC_ALT | KC_KEYUP, 0x1100, 0, 1, ""},
        {"no flags", 0, 'a', 0, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The result is 0 whether or not the key sends something, so it can't be used to tell the
        // two apart.
        EXPECT_EQ(LONGFROMMR(Char(c.fs, c.usChar, c.vk, c.bRepeat)), 0u);
        EXPECT_EQ(Sent(), c.want);
        ExpectOtherSinkEmpty();
    }
    EXPECT_EQ(beeps, 0);
    // None of these posts anything.
    EXPECT_TRUE(fixture::TakePosted(hwndClient).empty());
}

TEST_P(Keyboard, FunctionKeysSendTheirMacros) {
    // The F10 macro begins with a zero byte, so its length of 4 is given explicitly; otherwise the
    // string would be empty.
    const std::string f1 = "ATZ\r", f9 = "nine", f10 = std::string("\0ten", 4);
    memcpy(aszMacro[1], f1.data(), f1.size());
    acbMacro[1] = (ULONG)f1.size();
    memcpy(aszMacro[9], f9.data(), f9.size());
    acbMacro[9] = (ULONG)f9.size();
    memcpy(aszMacro[0], f10.data(), f10.size());
    acbMacro[0] = (ULONG)f10.size();

    struct Case {
        const char *what;
        USHORT fs, vk;
        // An empty list means nothing was sent, while {f1} means the whole macro came as a single
        // string.
        std::vector<std::string> want;
    } cases[] = {
        {"F1 is slot 1", KC_VIRTUALKEY, VK_F1, {f1}},
        {"F9 is slot 9", KC_VIRTUALKEY, VK_F9, {f9}},
        {"F10 is slot 0", KC_VIRTUALKEY, VK_F10, {f10}},
        {"with Shift", KC_VIRTUALKEY | KC_SHIFT, VK_F1, {f1}},
        {"with Alt", KC_VIRTUALKEY | KC_ALT, VK_F1, {f1}},
        {"auto-repeat", KC_VIRTUALKEY | KC_PREVDOWN, VK_F1, {f1}},
        {"release", KC_VIRTUALKEY | KC_KEYUP, VK_F1, {}},
        {"release with Ctrl sends one byte", KC_VIRTUALKEY | KC_KEYUP | KC_CTRL, VK_F1, {"q"}},
        {"F11 has no macro slot", KC_VIRTUALKEY, kVkUnused, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every key also carries the character 'q'. A press must send the macro without it, and
        // only the release with Ctrl sends it as a byte.
        Char(c.fs, 'q', c.vk);
        EXPECT_EQ(Drain(), c.want);
    }
    // F11 stays silent, unlike a macro key whose slot is empty.
    EXPECT_EQ(beeps, 0);

    // An empty slot beeps and sends nothing.
    Char(KC_VIRTUALKEY, 0, VK_F5);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(Drain().empty());

    // A full slot of 64 bytes goes out in one write or one element.
    std::string full(MACRO_SIZE, 'x');
    // A different last byte shows that all 64 bytes went out, the final one included.
    full[63] = 'y';
    memcpy(aszMacro[5], full.data(), MACRO_SIZE);
    acbMacro[5] = MACRO_SIZE;
    Char(KC_VIRTUALKEY, 0, VK_F5);
    EXPECT_EQ(Drain(), std::vector<std::string>{full});

    // A shorter macro over a longer one: only its length counts.
    acbMacro[5] = 2;
    Char(KC_VIRTUALKEY, 0, VK_F5);
    EXPECT_EQ(Drain(), std::vector<std::string>{"xx"});
}

TEST_P(Keyboard, AltShortcutsPostOnTheRelease) {
    // Takes away messages left by earlier tests, which would spoil the count of exactly one below.
    fixture::TakePosted(hwndClient);
    struct Case {
        BYTE bScan;
        ULONG msg;
        ULONG ulCommand;
    } cases[] = {
        {0x2D, WM_CLOSE, 0},
        {0x30, WM_COMMAND, IDM_BITRATE},
        {0x2E, WM_COMMAND, IDM_LINECONTROL},
        {0x20, WM_COMMAND, IDM_DTRDROP},
        {0x26, WM_COMMAND, IDM_TOGGLELOG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bScan);
        // The press does nothing, and releasing Alt first neither.
        Char(KC_ALT, (USHORT)(c.bScan << 8));
        // Here Alt is already up when the letter is released, so KC_ALT is missing and the
        // shortcut must not fire.
        Char(KC_KEYUP, (USHORT)(c.bScan << 8));
        EXPECT_TRUE(fixture::TakePosted(hwndClient).empty());
        // The scan code sits in the high byte and 'x' in the low one: 0x2D gives 0x2D78. The low
        // byte must neither change which shortcut is chosen nor be sent as a character.
        Char(KC_ALT | KC_KEYUP, (USHORT)(c.bScan << 8) | 'x');
        std::vector<QMSG> posted = fixture::TakePosted(hwndClient);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].msg, c.msg);
        EXPECT_EQ(LONGFROMMP(posted[0].mp1), c.ulCommand);
        EXPECT_EQ(LONGFROMMP(posted[0].mp2), 0u);
        EXPECT_TRUE(Drain().empty());
    }
    // Nothing went to the frame either.
    EXPECT_TRUE(fixture::TakePosted(hwndFrame).empty());
}

TEST_P(Keyboard, AltEClearsAndInvalidatesTheScreen) {
    // Paints whatever is pending, so the update area measured at the end can come only from Alt+E.
    WinUpdateWindow(hwndClient);
    for (auto &row : achScreen)
        for (auto &cell : row) cell = 'z';
    xCursor = 7;
    yCursor = 9;
    fixture::TakePosted(hwndClient);
    Char(KC_ALT | KC_KEYUP, 0x1200);
    // Unlike the other shortcuts, this one does its work at once and posts no command.
    EXPECT_TRUE(fixture::TakePosted(hwndClient).empty());
    for (auto &row : achScreen)
        for (auto &cell : row) ASSERT_EQ((char)cell, ' ');
    EXPECT_EQ(xCursor, 0);
    EXPECT_EQ(yCursor, 0);
    RECTL rclUpdate{};
    SWP swpClient{};
    WinQueryWindowPos(hwndClient, &swpClient);
    // WinBeginPaint reports the area waiting to be painted. It must be as wide and as high as the
    // client window, since every cell has changed.
    HPS hpsPaint = WinBeginPaint(hwndClient, 0, &rclUpdate);
    WinEndPaint(hpsPaint);
    EXPECT_EQ(rclUpdate.xRight - rclUpdate.xLeft, swpClient.cx);
    EXPECT_EQ(rclUpdate.yTop - rclUpdate.yBottom, swpClient.cy);
    EXPECT_TRUE(Drain().empty());
}

// The parameter is turned into a name, so a failing test shows Port or Loopback instead of a
// number.
INSTANTIATE_TEST_SUITE_P(Sinks, Keyboard, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Loopback" : "Port"; });

// In test mode every queued single byte keeps its own storage until the
// receive thread has taken it; past CB_KEY_RING waiting elements a key is
// refused with the beep.
TEST(KeyboardLoopback, QueuedBytesStayValidAndAFullQueueRefuses) {
    fixture::EnsureMainWindow();
    // A queue of its own starts empty, so the test can count exactly how many keys fit.
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\MORVEX\\RingTest"), 0u);
    HQUEUE hqSaved = hqLoopback;
    hqLoopback = hq;
    fLoopback = 1;
    int beeps = 0;
    dos::testing::SetBeepHook([&](ULONG, ULONG) { beeps++; });

    // Each key sends a different byte, its own index, so a byte overwritten while waiting would
    // show when it is read.
    for (int i = 0; i < CB_KEY_RING; i++)
        ClientWndProc(hwndClient, WM_CHAR, MPFROMLONG(KC_CHAR), MPFROM2SHORT(i, 0));
    EXPECT_EQ(beeps, 0);
    // One key more than fits: it beeps, and the count below stays at CB_KEY_RING, so the key was
    // not queued.
    ClientWndProc(hwndClient, WM_CHAR, MPFROMLONG(KC_CHAR), MPFROM2SHORT('!', 0));
    EXPECT_EQ(beeps, 1);
    ULONG cEntries = 0;
    DosQueryQueue(hq, &cEntries);
    EXPECT_EQ(cEntries, (ULONG)CB_KEY_RING);

    auto take = [&]() {
        REQUESTDATA rq{};
        ULONG cb = 0;
        PVOID pv = nullptr;
        BYTE bPriority = 0;
        EXPECT_EQ(DosReadQueue(hq, &rq, &cb, &pv, 0, DCWW_NOWAIT, &bPriority, 0), 0u);
        EXPECT_EQ(cb, 1u);
        // The byte is read through the queued pointer, so this sees what its storage holds now,
        // not what it held when the key was sent. -1 stands for no data and can't equal any byte.
        return pv ? *(const BYTE *)pv : -1;
    };
    // One taken: room for one more, which must not disturb the others.
    EXPECT_EQ(take(), 0);
    // This key may use only the place just freed. If it took the storage of a waiting byte, the
    // loop below would find '#' where it expects i.
    ClientWndProc(hwndClient, WM_CHAR, MPFROMLONG(KC_CHAR), MPFROM2SHORT('#', 0));
    EXPECT_EQ(beeps, 1);
    for (int i = 1; i < CB_KEY_RING; i++) ASSERT_EQ(take(), i);
    EXPECT_EQ(take(), '#');

    // The hook refers to the local counter, so it must be gone before the test returns.
    dos::testing::SetBeepHook(nullptr);
    fLoopback = 0;
    // The old handle goes back before the queue is closed, so hqLoopback never names a closed
    // queue.
    hqLoopback = hqSaved;
    DosCloseQueue(hq);
}

// Alt+E and the menu's Clear Screen are one command: neither leaves a
// selection drawn over the cleared cells.
TEST(ClearScreen, BothWaysTakeTheSelectionAway) {
    fixture::EnsureMainWindow();
    // Gives the middle of a cell in window coordinates, where y grows upwards while rows count
    // from the top. With cells of 8 by 16 and a client height of 402, column 2 in row 4 gives x =
    // 20 and y = 402 - 2 - 64 - 8 = 328.
    auto cellPoint = [](LONG col, LONG row) {
        return MPFROM2SHORT(col * cxChar + cxChar / 2, cyClient - 2 - row * cyChar - cyChar / 2);
    };
    auto lit = [](LONG col, LONG row) {
        QImage *pimg = pm::BackingImage(hwndClient);
        LONG y = cyClient - 2 - row * cyChar - cyChar / 2;
        // The image counts y downwards, so the row is mirrored: for a height of 402, y = 328
        // becomes 73. Any colour but black counts as lit.
        return pimg->pixel(col * cxChar + cxChar / 2, pimg->height() - 1 - y) != qRgb(0, 0, 0);
    };
    struct {
        const char *pszWay;
        ULONG msg;
        MPARAM mp1, mp2;
    } ways[] = {
        {"Alt+E", WM_CHAR, Mp1(KC_ALT | KC_KEYUP), Mp2(0x1200)},
        {"Clear Screen", WM_COMMAND, MPFROMLONG(IDM_CLEARSCREEN), MPVOID},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.pszWay);
        ClearScreen();
        // Text fills only columns 0 to 9, while the drag below runs from column 2 to 30. Column 20
        // is therefore blank, and only the selection can light it.
        for (LONG col = 0; col < 10; col++) achScreen[4][col] = 'w';
        ClientWndProc(hwndClient, WM_BUTTON1DOWN, cellPoint(2, 4), MPVOID);
        ClientWndProc(hwndClient, WM_MOUSEMOVE, cellPoint(30, 4), MPVOID);
        ClientWndProc(hwndClient, WM_BUTTON1UP, cellPoint(30, 4), MPVOID);
        WinUpdateWindow(hwndClient);
        // Proves that the selection is really drawn; otherwise the checks after clearing would
        // pass without one.
        ASSERT_TRUE(lit(20, 4));  // a blank cell inside the selection
        ClientWndProc(hwndClient, way.msg, way.mp1, way.mp2);
        // Clearing only marks the window for painting, so it has to be painted before the pixels
        // are read again.
        WinUpdateWindow(hwndClient);
        EXPECT_FALSE(lit(20, 4));
        EXPECT_FALSE(lit(2, 4));
    }
}
