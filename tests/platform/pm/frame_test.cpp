// Standard frames: creation, snapping from inside WM_SIZE, placement
// queries, the menu bar built from the program's template, title and close.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "platform/platform.h"
#include "platform/pm/client.h"
#include "platform/pm/menu.h"
#include "platform/pm/windows.h"
#include "platform/testing.h"

namespace {

HAB habTest = 0;
HWND hwndClientSeen = 0;  // what the client handle was inside WM_CREATE
HWND hwndClientOut = 0;   // where WinCreateStdWindow stores it
HWND hwndFrameTest = 0;
std::vector<QMSG> log;
int sizes = 0;
ULONG lastSize = 0;
std::vector<LONG> movedTo;  // the frame's y as queried in each WM_MOVE

// The frame's own resources under id 1000: a menu bar with an item two
// submenus deep, one disabled by its template, a key hint; and an icon.
enum : USHORT {
    IDM_FILE = 10,
    IDM_CLOSELOG,
    IDM_EXIT,
    IDM_OPTIONS = 20,
    IDM_TEST,
    IDM_MACROMENU,
    IDM_F1,
};
const MENUITEMTEMPLATE aFrameItems[] = {
    {0, IDM_FILE, MIS_TEXT | MIS_SUBMENU, 0, "~File"},
    {1, IDM_CLOSELOG, MIS_TEXT, MIA_DISABLED, "Clo~se Logfile"},
    {1, IDM_EXIT, MIS_TEXT, 0, "E~xit\tAlt+X"},
    {0, IDM_OPTIONS, MIS_TEXT | MIS_SUBMENU, 0, "~Options"},
    {1, IDM_TEST, MIS_TEXT, 0, "~Test"},
    {1, IDM_MACROMENU, MIS_TEXT | MIS_SUBMENU, 0, "Function ~Macro"},
    {2, IDM_F1, MIS_TEXT, 0, "F~1"},
};
const MENUTEMPLATE aFrameMenus[] = {
    {1000, sizeof aFrameItems / sizeof aFrameItems[0], aFrameItems}};
const PCSZ apszIconRows[] = {"k ", " k"};
const ICONTEMPLATE aFrameIcons[] = {{1000, 2, 2, "k#000000", apszIconRows}};
const RESOURCETABLE resFrame = {aFrameMenus, 1, nullptr, 0, aFrameIcons, 1};

// Snaps the client to 80 x 25 cells plus 2 pixels like the terminal does.
MRESULT FrameClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE: hwndClientSeen = hwndClientOut; return 0;
    case WM_SIZE: {
        sizes++;
        lastSize = LONGFROMMP(mp2);
        SHORT cx = SHORT1FROMMP(mp2), cy = SHORT2FROMMP(mp2);
        LONG dx = cx - 80 * (cx / 80) - 2, dy = cy - 25 * (cy / 25) - 2;
        if ((dx || dy) && hwndFrameTest) {
            SWP swp;
            WinQueryWindowPos(WinQueryWindow(hwnd, QW_PARENT), &swp);
            WinSetWindowPos(hwndFrameTest, HWND_TOP, swp.x, swp.y + dy, swp.cx - dx, swp.cy - dy,
                            swp.fl);
        }
        return 0;
    }
    case WM_MOVE: {
        SWP swp;
        WinQueryWindowPos(WinQueryWindow(hwnd, QW_PARENT), &swp);
        movedTo.push_back(swp.y);
        return 0;
    }
    case WM_COMMAND:
    case WM_CLOSE:
    case WM_DESTROY: log.push_back(QMSG{hwnd, msg, mp1, mp2, 0, {0, 0}, 0}); return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        habTest = WinInitialize(0);
        WinSetResources(&resFrame);
        WinCreateMsgQueue(habTest, 0);
        ASSERT_TRUE(WinRegisterClass(habTest, "FrameTest", FrameClientProc, CS_MOVENOTIFY, 0));
        ULONG fl = 0x483F;
        hwndFrameTest = 0;
        hwndFrameTest = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "FrameTest", "Morvex",
                                           WS_VISIBLE, 0, 1000, &hwndClientOut);
        ASSERT_NE(hwndFrameTest, 0u);
        hwndMenu = WinWindowFromID(hwndFrameTest, FID_MENU);
        ASSERT_NE(hwndMenu, 0u);
        log.clear();
        sizes = 0;
    }
    void TearDown() override {
        if (hwndFrameTest) WinDestroyWindow(hwndFrameTest);
        Pump();
    }
    static void Pump() {
        QMSG q;
        for (int i = 0; i < 100; i++) {
            QCoreApplication::processEvents();
            while (WinPeekMsg(habTest, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(habTest, &q);
        }
    }
    static QSize ClientSize() { return pm::WidgetOf(hwndClientOut)->size(); }
    HWND hwndMenu = 0;
};

TEST_F(Frame, ChildrenAndTheClientHandleDuringCreation) {
    EXPECT_NE(hwndClientOut, 0u);
    EXPECT_EQ(hwndClientSeen, hwndClientOut);
    EXPECT_EQ(WinWindowFromID(hwndFrameTest, FID_CLIENT), hwndClientOut);
    EXPECT_EQ(WinQueryWindow(hwndClientOut, QW_PARENT), hwndFrameTest);
    EXPECT_EQ(pm::FindWindow(hwndClientOut)->id, (ULONG)FID_CLIENT);
    HWND hwndTitle = WinWindowFromID(hwndFrameTest, FID_TITLEBAR);
    ASSERT_NE(hwndTitle, 0u);
    // The program's texts are code page 437 (0x81 is u-umlaut); a file name
    // in a title is the system's UTF-8.
    EXPECT_TRUE(WinSetWindowText(hwndTitle, "Morvex - Gr\x81n.LOG"));
    EXPECT_EQ(pm::WidgetOf(hwndFrameTest)->windowTitle(), QString::fromUtf8("Morvex - Grün.LOG"));
    EXPECT_TRUE(WinSetWindowText(hwndTitle, "Morvex logging to /tmp/Gr\xC3\xBC\xC3\x9F"
                                            "e \xE2\x82\xAC.log"));
    EXPECT_EQ(pm::WidgetOf(hwndFrameTest)->windowTitle(),
              QString::fromUtf8("Morvex logging to /tmp/Grüße €.log"));
    EXPECT_TRUE(WinSetWindowText(hwndTitle, "Morvex - Gr\x81n.LOG"));
    char buffer[8];
    EXPECT_EQ(WinQueryWindowText(hwndTitle, sizeof buffer, buffer), 7);
    EXPECT_STREQ(buffer, "Morvex ");
    EXPECT_FALSE(pm::WidgetOf(hwndFrameTest)->windowIcon().isNull());
}

TEST_F(Frame, ResizeFromInsideWmSizeEndsOnTheSnappedSize) {
    struct {
        int cx, cy;  // client size asked for
        int wantCx, wantCy;
    } cases[] = {
        {803, 402, 802, 402}, {800, 401, 802, 402}, {879, 427, 802, 427}, {880, 402, 882, 402}};
    // Shown first: what surrounds the client is known from then on.
    WinShowWindow(hwndFrameTest, TRUE);
    Pump();
    for (auto &c : cases) {
        SCOPED_TRACE(c.cx);
        SWP frame, client;
        WinQueryWindowPos(hwndFrameTest, &frame);
        WinQueryWindowPos(hwndClientOut, &client);
        const LONG y = 50, cy = frame.cy - client.cy + c.cy;
        ASSERT_TRUE(WinSetWindowPos(hwndFrameTest, HWND_TOP, 20, y, frame.cx - client.cx + c.cx, cy,
                                    SWP_SIZE | SWP_MOVE | SWP_SHOW));
        Pump();
        EXPECT_EQ(ClientSize(), QSize(c.wantCx, c.wantCy));
        // The program heard of the final size, and snapping kept the top edge.
        EXPECT_EQ(lastSize, (ULONG)(c.wantCx | (c.wantCy << 16)));
        WinQueryWindowPos(hwndFrameTest, &frame);
        EXPECT_EQ(frame.y + frame.cy, y + cy);
        EXPECT_EQ(frame.x, 20);
        QImage *image = pm::BackingImage(hwndClientOut);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), QSize(c.wantCx, c.wantCy));
    }
    EXPECT_LT(sizes, 20);  // no storm
}

// The program may take its time over WM_MOVE (the terminal pauses 50 ms):
// a frame placed as it opens shows its first picture before the move is
// told, and later moves are told as before.
std::vector<bool> pictureBeforeMove;  // per WM_MOVE: had the client's first picture gone out
MRESULT PaintedClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(hps, &r, CLR_WHITE);
        WinEndPaint(hps);
        return 0;
    }
    case WM_SIZE: WinInvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_MOVE: {
        pm::ClientState *cs = pm::ClientOf(hwnd);
        pictureBeforeMove.push_back(cs && cs->lastFrame != std::chrono::steady_clock::time_point{});
        return 0;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(Frame, AnOpeningFrameShowsItsPictureBeforeItsFirstMoveIsTold) {
    ASSERT_TRUE(WinRegisterClass(habTest, "PaintedTest", PaintedClientProc, CS_MOVENOTIFY, 0));
    ULONG fl = 0x483F;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "PaintedTest", "Painted",
                                    WS_VISIBLE, 0, 1000, &client);
    ASSERT_NE(frame, 0u);
    pictureBeforeMove.clear();
    ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 30, 40, 500, 300,
                                SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER));
    QMSG q;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (pictureBeforeMove.empty() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (WinPeekMsg(habTest, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(habTest, &q);
    }
    ASSERT_FALSE(pictureBeforeMove.empty()) << "no WM_MOVE";
    EXPECT_TRUE(pictureBeforeMove.front());
    // Once it has shown, a move is told from the loop's next turn.
    pictureBeforeMove.clear();
    ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 60, 70, 0, 0, SWP_MOVE));
    for (int i = 0; i < 5 && pictureBeforeMove.empty(); i++) {
        QCoreApplication::processEvents();
        while (WinPeekMsg(habTest, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(habTest, &q);
    }
    EXPECT_EQ(pictureBeforeMove.size(), 1u);
    WinDestroyWindow(frame);
}

TEST_F(Frame, ANewHeightWithTheTopInPlaceMovesTheOrigin) {
    // The origin is the lower left corner: dragging the bottom edge moves
    // it, and the program hears WM_MOVE, even when the new height is on
    // whole cells already and nothing is snapped.
    SWP frame, client;
    WinShowWindow(hwndFrameTest, TRUE);
    Pump();
    WinQueryWindowPos(hwndFrameTest, &frame);
    WinQueryWindowPos(hwndClientOut, &client);
    ASSERT_TRUE(WinSetWindowPos(hwndFrameTest, HWND_TOP, 20, 100, frame.cx - client.cx + 802,
                                frame.cy - client.cy + 402, SWP_SIZE | SWP_MOVE | SWP_SHOW));
    Pump();
    for (int grow : {25, -50}) {
        SCOPED_TRACE(grow);
        ASSERT_EQ(ClientSize().height() % 25, 2);
        WinQueryWindowPos(hwndFrameTest, &frame);
        movedTo.clear();
        QWidget *widget = pm::WidgetOf(hwndFrameTest);
        widget->resize(widget->width(), widget->height() + grow);
        Pump();
        ASSERT_FALSE(movedTo.empty());
        EXPECT_EQ(movedTo.back(), frame.y - grow);
        SWP now;
        WinQueryWindowPos(hwndFrameTest, &now);
        EXPECT_EQ(now.y + now.cy, frame.y + frame.cy);
        EXPECT_EQ(now.cy, frame.cy + grow);
    }
}

TEST_F(Frame, QueriedStateShowsMinimizedAndMaximized) {
    WinSetWindowPos(hwndFrameTest, HWND_TOP, 10, 10, 400, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    SWP swp;
    ASSERT_TRUE(WinQueryWindowPos(hwndFrameTest, &swp));
    EXPECT_EQ(swp.fl & (SWP_MINIMIZE | SWP_MAXIMIZE), 0u);
    EXPECT_EQ(swp.x, 10);
    EXPECT_EQ(swp.y, 10);
    WinSetWindowPos(hwndFrameTest, HWND_TOP, 0, 0, 0, 0, SWP_MINIMIZE);
    ASSERT_TRUE(WinQueryWindowPos(hwndFrameTest, &swp));
    EXPECT_TRUE(swp.fl & SWP_MINIMIZE);
    WinSetWindowPos(hwndFrameTest, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE);
    SWP max{};
    ASSERT_TRUE(WinGetMaxPosition(hwndFrameTest, &max));
    WinSetWindowPos(hwndFrameTest, HWND_TOP, max.x, max.y, max.cx, max.cy,
                    SWP_SIZE | SWP_MOVE | SWP_MAXIMIZE);
    ASSERT_TRUE(WinQueryWindowPos(hwndFrameTest, &swp));
    EXPECT_TRUE(swp.fl & SWP_MAXIMIZE);
    EXPECT_FALSE(swp.fl & SWP_MINIMIZE);
}

TEST_F(Frame, MenuAttributesDisableAndCheckItems) {
    QAction *test = pm::testing::MenuAction(hwndMenu, IDM_TEST);
    QAction *f1 = pm::testing::MenuAction(hwndMenu, IDM_F1);
    ASSERT_NE(test, nullptr);
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(test->text(), "&Test");
    EXPECT_TRUE(test->isEnabled());
    EXPECT_FALSE(test->isChecked());
    // The key hint is shown, never made a shortcut.
    QAction *exit = pm::testing::MenuAction(hwndMenu, IDM_EXIT);
    EXPECT_EQ(exit->text(), "E&xit\tAlt+X");
    EXPECT_TRUE(exit->shortcut().isEmpty());
    // The template's own attribute.
    EXPECT_FALSE(pm::testing::MenuAction(hwndMenu, IDM_CLOSELOG)->isEnabled());

    EXPECT_TRUE(LONGFROMMR(WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(IDM_TEST, TRUE),
                                      MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED))));
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(IDM_F1, TRUE),
                                      MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED))));
    EXPECT_TRUE(test->isChecked());
    EXPECT_FALSE(f1->isEnabled());
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(IDM_TEST, TRUE),
                                      MPFROMSHORT(MIA_CHECKED | MIA_DISABLED))),
              MIA_CHECKED);
    // Without the submenu search only the bar's own items are found.
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(IDM_TEST, FALSE),
                                       MPFROM2SHORT(MIA_CHECKED, 0))));
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(999, TRUE),
                                       MPFROM2SHORT(MIA_CHECKED, 0))));

    // Choosing an item posts WM_COMMAND and leaves the check mark to the program.
    EXPECT_FALSE(pm::testing::TriggerMenuItem(hwndMenu, IDM_F1));
    EXPECT_TRUE(pm::testing::TriggerMenuItem(hwndMenu, IDM_TEST));
    EXPECT_TRUE(test->isChecked());
    Pump();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].msg, (ULONG)WM_COMMAND);
    EXPECT_EQ(LONGFROMMP(log[0].mp1), (ULONG)IDM_TEST);
    EXPECT_EQ(SHORT1FROMMP(log[0].mp2), CMDSRC_MENU);

    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(IDM_TEST, TRUE),
               MPFROM2SHORT(MIA_CHECKED, 0));
    EXPECT_FALSE(test->isChecked());
}

// A popup menu set up before it is first shown to another owner keeps its
// marks: the items made anew for that owner are not the template's.
TEST_F(Frame, PopupMenuKeepsMarksSetBeforeItsFirstShowing) {
    HWND hwndPopup = WinLoadMenu(hwndFrameTest, NULLHANDLE, 1000);
    ASSERT_NE(hwndPopup, 0u);
    WinSendMsg(hwndPopup, MM_SETITEMATTR, MPFROM2SHORT(IDM_CLOSELOG, TRUE),
               MPFROM2SHORT(MIA_DISABLED, 0));
    WinSendMsg(hwndPopup, MM_SETITEMATTR, MPFROM2SHORT(IDM_EXIT, TRUE),
               MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
    WinSendMsg(hwndPopup, MM_SETITEMATTR, MPFROM2SHORT(IDM_TEST, TRUE),
               MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));
    ASSERT_TRUE(WinPopupMenu(hwndClientOut, hwndClientOut, hwndPopup, 0, 0, 0, 0));
    EXPECT_TRUE(pm::testing::MenuAction(hwndPopup, IDM_CLOSELOG)->isEnabled());
    EXPECT_FALSE(pm::testing::MenuAction(hwndPopup, IDM_EXIT)->isEnabled());
    EXPECT_TRUE(pm::testing::MenuAction(hwndPopup, IDM_TEST)->isChecked());
    pm::WidgetOf(hwndPopup)->hide();
    WinDestroyWindow(hwndPopup);
}

// Whether a WM_QUIT waits in the queue (taken, like everything before it).
static bool QuitQueued() {
    QMSG q;
    bool fQuit = false;
    while (WinPeekMsg(habTest, &q, 0, 0, 0, PM_REMOVE)) {
        if (q.msg == WM_QUIT)
            fQuit = true;
        else
            WinDispatchMsg(habTest, &q);
    }
    return fQuit;
}

TEST_F(Frame, EveryCloseOfTheFrameReachesItsClient) {
    // The close button, and WM_CLOSE posted or sent to the frame (the
    // program's Exit), all end in the client's close handling; the frame
    // itself does not end the message loop.
    const struct {
        const char *how;
        void (*close)();
    } cases[] = {
        {"close button",
         [] {
             QCloseEvent close;
             QCoreApplication::sendEvent(pm::WidgetOf(hwndFrameTest), &close);
             EXPECT_FALSE(close.isAccepted());
         }},
        {"posted to the frame", [] { EXPECT_TRUE(WinPostMsg(hwndFrameTest, WM_CLOSE, 0, 0)); }},
        {"sent to the frame", [] { WinSendMsg(hwndFrameTest, WM_CLOSE, 0, 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        log.clear();
        c.close();
        EXPECT_FALSE(QuitQueued());
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].msg, (ULONG)WM_CLOSE);
        EXPECT_EQ(log[0].hwnd, hwndClientOut);
        EXPECT_TRUE(pm::IsValidWindow(hwndFrameTest));
    }
    // A client that leaves WM_CLOSE to the default procedure ends the loop.
    WinDefWindowProc(hwndClientOut, WM_CLOSE, 0, 0);
    EXPECT_TRUE(QuitQueued());
}

TEST_F(Frame, CloseAsksTheClientAndDestroyGoesChildrenFirst) {
    QCloseEvent close;
    QCoreApplication::sendEvent(pm::WidgetOf(hwndFrameTest), &close);
    EXPECT_FALSE(close.isAccepted());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].msg, (ULONG)WM_CLOSE);
    EXPECT_TRUE(pm::IsValidWindow(hwndFrameTest));

    HWND hwndTitle = WinWindowFromID(hwndFrameTest, FID_TITLEBAR);
    EXPECT_TRUE(WinDestroyWindow(hwndFrameTest));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].msg, (ULONG)WM_DESTROY);
    for (HWND h : {hwndFrameTest, hwndClientOut, hwndMenu, hwndTitle})
        EXPECT_FALSE(pm::IsValidWindow(h));
    EXPECT_FALSE(WinPostMsg(hwndClientOut, WM_USER, 0, 0));
    hwndFrameTest = 0;
}

TEST_F(Frame, ADestroyedWindowsWidgetGoesWhenTheProgramsLoopTurns) {
    QPointer<QWidget> widget = pm::WidgetOf(hwndFrameTest);
    ASSERT_TRUE(widget);
    ASSERT_TRUE(WinDestroyWindow(hwndFrameTest));
    hwndFrameTest = 0;
    // Nothing else deletes it: there is no Qt loop to return to. (A file
    // dialog left alive goes on watching its directory.)
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(widget);
    QTimer::singleShot(0, [] { WinPostMsg(0, WM_QUIT, 0, 0); });
    QMSG q;
    while (WinGetMsg(habTest, &q, 0, 0, 0)) WinDispatchMsg(habTest, &q);
    EXPECT_FALSE(widget);
}

}  // namespace
