// Qt key events on a client become WM_CHAR messages per the key table.
#include <QCoreApplication>
#include <QKeyEvent>

#include <vector>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "platform/platform.h"
#include "platform/pm/windows.h"

namespace {

// Sends made-up Qt key events to a client window and checks the WM_CHAR messages that reach its
// window procedure. The fixture registers KeyProc and creates the window, Send delivers an event
// to the window's widget, and KeyProc stores both message parameters in the shared list that the
// tests read. No message loop runs here, so a message has to arrive before sendEvent returns. The
// last test looks at the event itself instead: whether the client accepts a shortcut override.
struct Char {
    ULONG mp1, mp2;
};
// Global because KeyProc is a plain function with no access to the fixture. It keeps growing until
// someone clears it.
std::vector<Char> chars;

// WM_CHAR ends here and doesn't reach the default procedure; everything else, such as the messages
// of window creation, is passed on.
MRESULT KeyProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CHAR) {
        chars.push_back(Char{LONGFROMMP(mp1), LONGFROMMP(mp2)});
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Keys : public ::testing::Test {
protected:
    // Runs before each test, so registering the same class name again must succeed. The class has
    // to exist before a window of it can be created.
    void SetUp() override {
        HAB hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        ASSERT_TRUE(WinRegisterClass(hab, "KeyTest", KeyProc, 0, 0));
        hwnd = WinCreateWindow(HWND_DESKTOP, "KeyTest", nullptr, 0, 0, 0, 100, 50, 0, HWND_TOP, 1,
                               nullptr, nullptr);
        ASSERT_NE(hwnd, 0u);
        // Cleared last, so that nothing recorded while the window was set up counts in a test.
        chars.clear();
    }
    void TearDown() override { WinDestroyWindow(hwnd); }
    // sendEvent delivers synchronously and doesn't take ownership, which is why the event can live
    // on the stack.
    void Send(QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString &text,
              bool repeat = false) {
        QKeyEvent e(type, key, mods, text, repeat);
        QCoreApplication::sendEvent(pm::WidgetOf(hwnd), &e);
    }
    HWND hwnd = 0;
};

// One event and the message expected from it. Flags of 0 mean that no message may come at all;
// code and vk are not looked at then.
struct KeyCase {
    const char *what;
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers mods;
    const char *text;
    ULONG flags;  // mp1 low 16 bits
    USHORT code;  // mp2 low 16 bits
    USHORT vk;    // mp2 high 16 bits
};

const QEvent::Type P = QEvent::KeyPress, R = QEvent::KeyRelease;
const Qt::KeyboardModifiers N = Qt::NoModifier, C = Qt::ControlModifier, A = Qt::AltModifier,
                            S = Qt::ShiftModifier;

// Some rows differ in a single respect. Escape and ctrl+[ both carry 0x1B, but only Escape has a
// virtual key, and only ctrl+[ has KC_CTRL. With Alt the low byte is still the letter, as 0x78 for
// x in 0x2D78, and the high byte depends on the key. Delete sends nothing although Qt gives it a
// text.
TEST_F(Keys, EventsGiveTheTablesFlagsAndCodes) {
    const KeyCase cases[] = {
        {"letter", P, Qt::Key_A, N, "a", KC_CHAR, 'a', 0},
        {"letter release", R, Qt::Key_A, N, "a", KC_KEYUP, 'a', 0},
        {"shifted letter", P, Qt::Key_A, S, "A", KC_CHAR | KC_SHIFT, 'A', 0},
        {"space", P, Qt::Key_Space, N, " ", KC_CHAR, 0x20, 0},
        {"code page byte", P, Qt::Key_Udiaeresis, N, "\xC3\xBC", KC_CHAR, 0x81, 0},
        {"outside the code page", P, Qt::Key_unknown, N, "\xE2\x82\xAC", 0, 0, 0},  // no message
        {"enter", P, Qt::Key_Return, N, "\r", KC_CHAR, 0x0D, 0},
        {"backspace", P, Qt::Key_Backspace, N, "\b", KC_CHAR, 0x08, 0},
        {"tab", P, Qt::Key_Tab, N, "\t", KC_CHAR, 0x09, 0},
        {"escape", P, Qt::Key_Escape, N, "\x1b", KC_VIRTUALKEY, 0x1B, VK_ESC},
        {"ctrl+c", P, Qt::Key_C, C, "\x03", KC_CTRL, 0x03, 0},
        {"ctrl+c release", R, Qt::Key_C, C, "\x03", KC_CTRL | KC_KEYUP, 0x03, 0},
        {"ctrl+[", P, Qt::Key_BracketLeft, C, "\x1b", KC_CTRL, 0x1B, 0},
        {"alt+x", P, Qt::Key_X, A, "x", KC_ALT, 0x2D78, 0},
        {"alt+x release", R, Qt::Key_X, A, "x", KC_ALT | KC_KEYUP, 0x2D78, 0},
        {"alt+b release", R, Qt::Key_B, A, "b", KC_ALT | KC_KEYUP, 0x3062, 0},
        {"alt+c release", R, Qt::Key_C, A, "c", KC_ALT | KC_KEYUP, 0x2E63, 0},
        {"alt+d release", R, Qt::Key_D, A, "d", KC_ALT | KC_KEYUP, 0x2064, 0},
        {"alt+l release", R, Qt::Key_L, A, "l", KC_ALT | KC_KEYUP, 0x266C, 0},
        {"alt+e release", R, Qt::Key_E, A, "e", KC_ALT | KC_KEYUP, 0x1265, 0},
        {"F1", P, Qt::Key_F1, N, "", KC_VIRTUALKEY, 0, VK_F1},
        {"F10", P, Qt::Key_F10, N, "", KC_VIRTUALKEY, 0, VK_F10},
        {"F10 release", R, Qt::Key_F10, N, "", KC_VIRTUALKEY | KC_KEYUP, 0, VK_F10},
        {"alt+F3", P, Qt::Key_F3, A, "", KC_VIRTUALKEY | KC_ALT, 0x3D00, VK_F3},
        {"cursor up", P, Qt::Key_Up, N, "", 0, 0, 0},  // the terminal reads nothing of it
        {"delete", P, Qt::Key_Delete, N, "\x7f", 0, 0, 0},
        {"F11", P, Qt::Key_F11, N, "", 0, 0, 0},
        {"page down", P, Qt::Key_PageDown, N, "", KC_VIRTUALKEY, 0, VK_PAGEDOWN},
        {"shift alone", P, Qt::Key_Shift, S, "", 0, 0, 0},
        {"ctrl alone release", R, Qt::Key_Control, N, "", 0, 0, 0},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.what);
        // All rows share one window and one list, so the messages of the row before must go.
        chars.clear();
        Send(c.type, c.key, c.mods, QString::fromUtf8(c.text));
        if (c.flags == 0) {
            EXPECT_TRUE(chars.empty());
            continue;
        }
        // Stops the test here if the count is wrong, since the lines below would index an empty
        // list.
        ASSERT_EQ(chars.size(), 1u);
        // mp1 holds the flags in its low 16 bits and the repeat count in the next 8; the top byte
        // is not compared.
        EXPECT_EQ(chars[0].mp1 & 0xFFFF, c.flags);
        EXPECT_EQ((chars[0].mp1 >> 16) & 0xFF, 1u);  // repeat count
        EXPECT_EQ(chars[0].mp2 & 0xFFFF, c.code);
        EXPECT_EQ(chars[0].mp2 >> 16, c.vk);
    }
}

// Eight events give five messages: the first press, three repeated presses and the final release.
// The three releases marked as repeats are swallowed, and KC_PREVDOWN tells a repeated press from
// the first one.
TEST_F(Keys, AutoRepeatGivesOneMessagePerRepeat) {
    Send(P, Qt::Key_Q, N, "q");
    for (int i = 0; i < 3; i++) {
        Send(R, Qt::Key_Q, N, "q", true);  // X11 pairs each repeat with a release
        Send(P, Qt::Key_Q, N, "q", true);
    }
    // Not marked as a repeat, so this release does get through as KC_KEYUP.
    Send(R, Qt::Key_Q, N, "q");
    ASSERT_EQ(chars.size(), 5u);
    EXPECT_EQ(chars[0].mp1 & 0xFFFF, (ULONG)KC_CHAR);
    for (int i = 1; i <= 3; i++) EXPECT_EQ(chars[i].mp1 & 0xFFFF, (ULONG)(KC_CHAR | KC_PREVDOWN));
    EXPECT_EQ(chars[4].mp1 & 0xFFFF, (ULONG)KC_KEYUP);
}

TEST_F(Keys, ShortcutsNeverTakeTheClientsKeys) {
    // Accepting the override is what keeps menu mnemonics (Alt+F) and
    // shortcuts from firing while the terminal has the keyboard. Alt alone
    // is left to the frame, where the menu bar waits for it.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        const char *text;
        bool accepted;
    } cases[] = {
        {Qt::Key_F, Qt::AltModifier, "f", true},
        {Qt::Key_X, Qt::AltModifier, "x", true},
        {Qt::Key_C, Qt::ControlModifier, "\x03", true},
        {Qt::Key_F1, Qt::NoModifier, "", true},
        // A modifier key's event reports its own modifier flipped: a press
        // of Alt made with nothing held reads as Alt.
        {Qt::Key_Alt, Qt::NoModifier, "", false},
        {Qt::Key_Alt, Qt::ShiftModifier, "", true},
    };
    // The two rows for the Alt key differ only in Shift, so a decision made on the key code alone
    // would fail one of them.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        QKeyEvent e(QEvent::ShortcutOverride, c.key, c.mods, c.text);
        // A new QKeyEvent starts out accepted. Without this, rows that expect true would pass even
        // if the widget did nothing.
        e.ignore();
        QCoreApplication::sendEvent(pm::WidgetOf(hwnd), &e);
        EXPECT_EQ(e.isAccepted(), c.accepted);
    }
}

}  // namespace
