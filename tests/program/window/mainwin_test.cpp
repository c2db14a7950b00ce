// The main window: sizing in whole cells, the recorded placement, the three
// placement branches with their clamping, and the dispatch of the client
// window procedure.
#include <cstring>

#include "platform/pm/calls.h"
#include "support/mainwin_fixture.h"
#include "window/fonts.h"
#include "window/mainwin.h"
#include "window/text.h"

using fixture::ClientPos;
using fixture::FramePos;
using fixture::RequestClientSize;

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override { fixture::EnsureMainWindow(); }
};

TEST_F(MainWindow, CreationLeavesFrameMenuTitleAndMenuStates) {
    ASSERT_NE(hwndFrame, 0u);
    ASSERT_NE((HWND)hwndClient, 0u);
    EXPECT_EQ(hwndMenu, WinWindowFromID(hwndFrame, FID_MENU));
    EXPECT_EQ(hwndTitleBar, WinWindowFromID(hwndFrame, FID_TITLEBAR));
    char szTitle[64] = "";
    WinQueryWindowText(hwndTitleBar, sizeof szTitle, szTitle);
    EXPECT_STREQ(szTitle, "Morvex");

    auto attr = [](USHORT id, USHORT mask) {
        return LONGFROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE),
                                     MPFROMSHORT(mask))) &
               mask;
    };
    EXPECT_EQ(attr(IDM_F1, MIA_DISABLED), (ULONG)MIA_DISABLED);
    EXPECT_EQ(attr(IDM_F10, MIA_DISABLED), (ULONG)MIA_DISABLED);
    EXPECT_EQ(attr(IDM_F2, MIA_DISABLED), 0u);
    EXPECT_EQ(attr(IDM_TEST, MIA_CHECKED), 0u);
    // The profile file is the program's path with .INI (in upper case).
    EXPECT_STRCASEEQ(szIniFile, (std::string(szProgramPath) + ".INI").c_str());
}

// A client of the requested size ends, after the window's own snapping, at
// the size and cell size given.
struct SizeCase {
    LONG cxRequested, cyRequested;
    LONG cxFinal, cyFinal;
    LONG cxCharFinal, cyCharFinal;
};

TEST_F(MainWindow, SizeSnapsTheClientToWholeCells) {
    const SizeCase cases[] = {
        {802, 402, 802, 402, 10, 16},                          // accepted as it is
        {803, 402, 802, 402, 10, 16},                          // 1 narrower
        {800, 402, 802, 402, 10, 16},                          // 2 wider
        {879, 402, 802, 402, 10, 16},                          // 77 narrower
        {880, 402, 882, 402, 11, 16},                          // cell 11 wide, 2 wider
        {802, 401, 802, 402, 10, 16},                          // 1 higher
        {802, 427, 802, 427, 10, 17},                          // accepted, cell 17 high
        {642, 402, 642, 402, 8, 16},  {10, 10, 82, 27, 1, 1},  // never below cells of 1 x 1
        {0, 0, 82, 27, 1, 1},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cxRequested << " x " << c.cyRequested);
        SWP before = FramePos();
        RequestClientSize(c.cxRequested, c.cyRequested);
        SWP client = ClientPos(), frame = FramePos();
        EXPECT_EQ(client.cx, c.cxFinal);
        EXPECT_EQ(client.cy, c.cyFinal);
        EXPECT_EQ(cxClient, c.cxFinal);
        EXPECT_EQ(cyClient, c.cyFinal);
        EXPECT_EQ(cxChar, c.cxCharFinal);
        EXPECT_EQ(cyChar, c.cyCharFinal);
        for (LONG inc : alCharInc) ASSERT_EQ(inc, c.cxCharFinal);
        // The left edge stays, and the accepted size is the recorded one.
        EXPECT_EQ(frame.x, before.x);
        EXPECT_EQ(cxWindow, frame.cx);
        EXPECT_EQ(cyWindow, frame.cy);
        EXPECT_EQ(fMaximized, 0u);
    }
}

TEST_F(MainWindow, SnappingKeepsTheTopEdgeAndMovesTheBottom) {
    RequestClientSize(802, 402);
    SWP before = FramePos();
    // A size change of the client that the user makes with the top fixed:
    // the snap to whole cells lowers the bottom edge by 1 pixel.
    WinSetWindowPos(hwndFrame, HWND_TOP, before.x, before.y + 1, before.cx, before.cy - 1,
                    SWP_SIZE | SWP_MOVE);
    fixture::Pump();
    SWP after = FramePos();
    EXPECT_EQ(ClientPos().cy, 402);
    EXPECT_EQ(after.y + after.cy, before.y + before.cy);
    EXPECT_EQ(after.y, before.y);
}

TEST_F(MainWindow, MoveRecordsThePosition) {
    RequestClientSize(802, 402);
    SWP frame = FramePos();
    WinSetWindowPos(hwndFrame, HWND_TOP, frame.x + 13, frame.y + 7, 0, 0, SWP_MOVE);
    fixture::Pump();
    // WM_MOVE may come from the event loop: give it a bounded chance.
    for (int i = 0; i < 50 && xOrigin != frame.x + 13; i++) {
        DosSleep(10);
        fixture::Pump();
    }
    EXPECT_EQ(xOrigin, frame.x + 13);
    EXPECT_EQ(yOrigin, frame.y + 7);

    // A WM_MOVE handled directly records the same.
    xOrigin = yOrigin = 0;
    ClientWndProc(hwndClient, WM_MOVE, MPVOID, MPVOID);
    EXPECT_EQ(xOrigin, frame.x + 13);
    EXPECT_EQ(yOrigin, frame.y + 7);
}

struct PlaceCase {
    const char *what;
    LONG x, y, cx, cy;     // saved placement
    LONG xWant, yTopWant;  // frame's left and top edges afterwards
};

TEST_F(MainWindow, SavedPlacementIsClampedToTheScreen) {
    const LONG cxFull = WinQuerySysValue(HWND_DESKTOP, SV_CXFULLSCREEN);
    const LONG cyFull = WinQuerySysValue(HWND_DESKTOP, SV_CYFULLSCREEN);
    const LONG cyTitle = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    const LONG cxBorder = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
    const LONG cyBorder = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
    const LONG cyMax = cyFull + cyTitle;
    ASSERT_GT(cxFull, 300);
    ASSERT_GT(cyFull, 200);
    const LONG cx = cxFull / 2, cy = cyMax / 2;

    const PlaceCase cases[] = {
        {"inside", 20, 30, cx, cy, 20, 30 + cy},
        {"x at -border stays", -cxBorder, 30, cx, cy, -cxBorder, 30 + cy},
        {"x below -border becomes 0", -cxBorder - 1, 30, cx, cy, 0, 30 + cy},
        {"width of the screen forces x 0", 40, 30, cxFull, cy, 0, 30 + cy},
        {"wider than the screen", 40, 30, cxFull + 50, cy, 0, 30 + cy},
        {"negative width", 40, 30, -5, cy, 0, 30 + cy},
        {"right edge pulled in", cxFull, 30, cx, cy, cxFull + cxBorder - cx, 30 + cy},
        {"y at -border stays", 20, -cyBorder, cx, cy, 20, -cyBorder + cy},
        {"y below -border becomes 0", 20, -cyBorder - 1, cx, cy, 20, cy},
        {"height cyMax stays with its y", 20, 0, cx, cyMax, 20, cyMax},
        {"higher than cyMax", 20, 40, cx, cyMax + 1, 20, cyMax},
        // The top edge pulled in to cyMax + cyBorder lies above the screen,
        // where the offscreen platform does not put a window; its horizontal
        // twin above covers the rule.
    };
    // Whether this platform lets a frame stand partly left of or below the
    // screen; where it does not, those cases are checked by what they leave
    // on the screen side only.
    SWP probe = FramePos();
    WinSetWindowPos(hwndFrame, HWND_TOP, -cxBorder, -cyBorder, probe.cx, probe.cy,
                    SWP_MOVE | SWP_SIZE);
    fixture::Pump();
    const bool fNegativeX = FramePos().x == -cxBorder, fNegativeY = FramePos().y == -cyBorder;

    SWP swpTask{};
    for (const PlaceCase &c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.xWant < 0 && !fNegativeX) || (c.yTopWant - c.cy < 0 && !fNegativeY)) continue;
        xOrigin = c.x;
        yOrigin = c.y;
        cxWindow = c.cx;
        cyWindow = c.cy;
        fMaximized = 0;
        ASSERT_EQ(PlaceMainWindow(&swpTask), 0u);
        fixture::Pump();
        SWP frame = FramePos();
        // The snap to whole cells keeps the left and top edges.
        EXPECT_EQ(frame.x, c.xWant);
        EXPECT_EQ(frame.y + frame.cy, c.yTopWant);
    }
}

// Whatever a profile holds, the frame opens on the screen with a client of
// whole cells that show text (at least 4 x 8 pixels each).
TEST_F(MainWindow, AbsurdSavedPlacementStillGivesAUsableFrameOnTheScreen) {
    const LONG cxFull = WinQuerySysValue(HWND_DESKTOP, SV_CXFULLSCREEN);
    const LONG cyMax = WinQuerySysValue(HWND_DESKTOP, SV_CYFULLSCREEN) +
                       WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    const LONG cxBorder = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
    const LONG cyBorder = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
    const LONG lMax = 2147483647, lMin = -2147483647 - 1;
    const LONG cases[][4] = {
        {lMax, lMax, 500, 400},        {lMin, lMin, 500, 400},
        {lMax, 10, lMax, lMax},        {10, 10, 1, 1},
        {-5000, -5000, -10, -10},      {lMax, lMin, lMin, 1},
        {cxFull - 1, cyMax - 1, 2, 3},
    };
    SWP swpTask{};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "Origin=" << c[0] << " " << c[1] << " Size=" << c[2] << " " << c[3]);
        xOrigin = c[0];
        yOrigin = c[1];
        cxWindow = c[2];
        cyWindow = c[3];
        fMaximized = 0;
        ASSERT_EQ(PlaceMainWindow(&swpTask), 0u);
        fixture::Pump();
        SWP frame = FramePos();
        // Snapping to whole cells may grow the frame by 2 pixels beyond the
        // cells; those lie outside every cell.
        EXPECT_GE(frame.x, -cxBorder - 2);
        EXPECT_LE(frame.x + frame.cx, cxFull + cxBorder + 2);
        EXPECT_GE(frame.y, -cyBorder - 2);
        EXPECT_LE(frame.y + frame.cy, cyMax + cyBorder + 2);
        EXPECT_GE(cxChar, 4);
        EXPECT_GE(cyChar, 8) << "client " << cxClient << " x " << cyClient;
        EXPECT_EQ(cxClient, SCREEN_COLS * cxChar + 2);
        EXPECT_EQ(cyClient, SCREEN_ROWS * cyChar + 2);
    }
}

TEST_F(MainWindow, UnsetPlacementTakesTheShellsAndRecordsIt) {
    const LONG unset[][4] = {
        {POS_UNSET, 10, 500, 300},
        {10, POS_UNSET, 500, 300},
        {10, 10, POS_UNSET, 300},
        {10, 10, 500, POS_UNSET},
    };
    for (const auto &u : unset) {
        xOrigin = u[0];
        yOrigin = u[1];
        cxWindow = u[2];
        cyWindow = u[3];
        fMaximized = 0;
        SWP swpTask{};
        swpTask.x = 33;
        swpTask.y = 44;
        swpTask.cx = 700;
        swpTask.cy = 500;
        swpTask.fl = SWP_MINIMIZE;  // the flags are set anew
        ASSERT_EQ(PlaceMainWindow(&swpTask), 0u);
        fixture::Pump();
        SWP frame = FramePos();
        EXPECT_EQ(frame.x, 33);
        EXPECT_EQ(frame.y + frame.cy, 44 + 500);
        EXPECT_EQ(xOrigin, 33);
        EXPECT_EQ(yOrigin, 44);
        SWP swpStill{};
        EXPECT_TRUE(WinQueryWindowPos(hwndFrame, &swpStill));  // the frame is still there
        EXPECT_EQ(frame.fl & SWP_MINIMIZE, 0u);
    }
}

TEST_F(MainWindow, MaximizedPlacementUsesTheMaximizedRectangle) {
    xOrigin = 12;
    yOrigin = 34;
    cxWindow = 500;
    cyWindow = 400;
    fMaximized = 7;  // any non-zero value from a profile
    SWP swpTask{};
    ASSERT_EQ(PlaceMainWindow(&swpTask), 0u);
    fixture::Pump();
    SWP frame = FramePos();
    SWP swpMax{};
    ASSERT_TRUE(WinGetMaxPosition(hwndFrame, &swpMax));
    EXPECT_TRUE(frame.fl & SWP_MAXIMIZE);
    EXPECT_TRUE(frame.fl & SWP_SHOW) << frame.fl;
    EXPECT_EQ(frame.x, swpMax.x);
    EXPECT_EQ(frame.y + frame.cy, swpMax.y + swpMax.cy);
    EXPECT_EQ(fMaximized, 1u);  // recorded as 0 or 1 by the accepted size

    // Back to a normal placement for the other tests.
    WinSetWindowPos(hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE);
    fixture::Pump();
    RequestClientSize(802, 402);
    EXPECT_EQ(fMaximized, 0u);
}

TEST_F(MainWindow, MinimizedFrameRecordsNothing) {
    RequestClientSize(802, 402);
    const LONG x = xOrigin, y = yOrigin, cx = cxWindow, cy = cyWindow;
    const ULONG fMax = fMaximized;
    WinSetWindowPos(hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_MINIMIZE);
    fixture::Pump();
    bool fMinimized = FramePos().fl & SWP_MINIMIZE;
    if (fMinimized) {
        // A placement the frame does not have: a minimized frame may keep
        // the geometry it had, so only values unlike its own show that
        // nothing was recorded.
        xOrigin = yOrigin = 4321;
        cxWindow = cyWindow = 1234;
        fMaximized = 7;
        ClientWndProc(hwndClient, WM_MOVE, MPVOID, MPVOID);
        ClientWndProc(hwndClient, WM_SIZE, MPVOID, MPFROM2SHORT(802, 402));
        EXPECT_EQ(xOrigin, 4321);
        EXPECT_EQ(yOrigin, 4321);
        EXPECT_EQ(cxWindow, 1234);
        EXPECT_EQ(cyWindow, 1234);
        EXPECT_EQ(fMaximized, 7u);
        xOrigin = x, yOrigin = y, cxWindow = cx, cyWindow = cy, fMaximized = fMax;
    }
    WinSetWindowPos(hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE);
    fixture::Pump();
    RequestClientSize(802, 402);
    if (!fMinimized) GTEST_SKIP() << "the platform did not minimize the frame";
}

TEST_F(MainWindow, DispatchResults) {
    EXPECT_EQ(LONGFROMMR(ClientWndProc(hwndClient, WM_ERASEBACKGROUND, MPVOID, MPVOID)), 1u);
    // A command that nothing handles still returns 0.
    EXPECT_EQ(LONGFROMMR(ClientWndProc(hwndClient, WM_COMMAND, MPFROMLONG(999), MPVOID)), 0u);
    EXPECT_EQ(LONGFROMMR(ClientWndProc(hwndClient, WM_COMMAND, MPFROMLONG(IDM_HELP), MPVOID)), 0u);
    // Anything outside the table goes to the default procedure.
    EXPECT_EQ(ClientWndProc(hwndClient, WM_USER + 77, MPFROMLONG(1), MPFROMLONG(2)),
              WinDefWindowProc(hwndClient, WM_USER + 77, MPFROMLONG(1), MPFROMLONG(2)));
}

TEST_F(MainWindow, CloseFreesTheFontListAndPostsQuit) {
    fixture::Pump();
    ASSERT_NE(pfm, nullptr);
    EXPECT_EQ(LONGFROMMR(ClientWndProc(hwndClient, WM_CLOSE, MPVOID, MPVOID)), 0u);
    EXPECT_EQ(pfm, nullptr);
    EXPECT_TRUE(fixture::QuitPosted());
}
