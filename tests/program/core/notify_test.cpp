// The window's handling of the receive thread's notifications, with cells of
// 8 x 16 pixels on a client of 642 x 402.
#include <cstring>

#include <QImage>

#include "platform/pm/calls.h"
#include "core/notify.h"
#include "platform/pm/client.h"
#include "platform/pm/windows.h"
#include "support/mainwin_fixture.h"
#include "window/text.h"

namespace {

std::vector<RECTL> vrclPainted;

// Stands in front of the client window procedure and notes the rectangle
// that each WM_PAINT is given, then lets the real handler paint.
MRESULT RecordingWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PAINT) {
        RECTL rcl{};
        HPS hpsPaint = WinBeginPaint(hwnd, 0, &rcl);
        WinEndPaint(hpsPaint);
        vrclPainted.push_back(rcl);
        // Paint the same region again through the real handler.
        WinInvalidateRect(hwnd, &rcl, FALSE);
        return ClientWndProc(hwnd, msg, mp1, mp2);
    }
    return ClientWndProc(hwnd, msg, mp1, mp2);
}

class Notifications : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::EnsureMainWindow();
        fixture::RequestClientSize(642, 402);
        ASSERT_EQ(cxChar, 8);
        ASSERT_EQ(cyChar, 16);
        WinUpdateWindow(hwndClient);  // nothing left to paint
        pm::FindWindow(hwndClient)->pfnwp = RecordingWndProc;
        vrclPainted.clear();
        recordedBoxes.clear();
        pm::testing::SetMessageBoxHook([this](const pm::testing::MessageBoxRecord &r) {
            recordedBoxes.push_back(r.text);
            return (ULONG)MBID_OK;
        });
    }
    void TearDown() override {
        pm::FindWindow(hwndClient)->pfnwp = ClientWndProc;
        pm::testing::SetMessageBoxHook(nullptr);
    }
    std::vector<std::string> recordedBoxes;
};

bool SameRect(const RECTL &a, const RECTL &b) {
    return a.xLeft == b.xLeft && a.yBottom == b.yBottom && a.xRight == b.xRight && a.yTop == b.yTop;
}

std::string Show(const RECTL &r) {
    return "(" + std::to_string(r.xLeft) + "," + std::to_string(r.yBottom) + ")-(" +
           std::to_string(r.xRight) + "," + std::to_string(r.yTop) + ")";
}

}  // namespace

TEST_F(Notifications, UpdateRunRepaintsItsCellsAtOnce) {
    struct Case {
        USHORT colFirst, colLast, rowTop, rowBottom;
        RECTL rclWant;  // as the window sees it, cut at the client's edges
    } cases[] = {
        {0, 79, 0, 24, {0, 1, 640, 401}},
        {70, 80, 3, 3, {560, 337, 642, 353}},  // beyond the right edge: cut off
        {0, 0, 0, 0, {0, 385, 8, 401}},
        {5, 9, 24, 24, {40, 1, 80, 17}},
    };
    for (const Case &c : cases) {
        vrclPainted.clear();
        EXPECT_EQ(
            LONGFROMMR(WinSendMsg(hwndClient, UM_UPDATERUN, MPFROM2SHORT(c.colFirst, c.colLast),
                                  MPFROM2SHORT(c.rowTop, c.rowBottom))),
            0u);
        // Painted before the handler returned, with exactly that rectangle.
        ASSERT_EQ(vrclPainted.size(), 1u);
        EXPECT_TRUE(SameRect(vrclPainted[0], c.rclWant))
            << Show(vrclPainted[0]) << " wanted " << Show(c.rclWant);
    }
    EXPECT_TRUE(recordedBoxes.empty());
}

TEST_F(Notifications, ScrollUpMovesThePictureAndLeavesTheBottomRowToPaint) {
    QImage *pimg = pm::BackingImage(hwndClient);
    ASSERT_NE(pimg, nullptr);
    ASSERT_EQ(pimg->height(), 402);
    // A marker in row 5 (Qt y grows downward from the top).
    pimg->fill(Qt::black);
    for (int x = 100; x < 110; x++) pimg->setPixel(x, 5 * 16 + 3, qRgb(255, 0, 0));
    // The last pixel line of row 0 (rows are drawn one pixel below the top).
    for (int x = 0; x < 642; x++) pimg->setPixel(x, 16, qRgb(255, 255, 255));

    ScrollScreenUp();  // the grid scrolls before the notification, as on the line
    EXPECT_EQ(LONGFROMMR(WinSendMsg(hwndClient, UM_SCROLLUP, MPVOID, MPVOID)), 0u);
    // Not painted by the handler itself.
    EXPECT_TRUE(vrclPainted.empty());
    EXPECT_EQ(pimg->pixel(105, 4 * 16 + 3), qRgb(255, 0, 0));
    EXPECT_NE(pimg->pixel(105, 5 * 16 + 3), qRgb(255, 0, 0));
    // That line scrolled into the band above row 0, which no repaint
    // reaches: the band shows the background, not the row that went away.
    for (int x : {0, 321, 641}) EXPECT_EQ(pimg->pixel(x, 0), qRgb(0, 0, 0)) << x;

    WinUpdateWindow(hwndClient);
    ASSERT_EQ(vrclPainted.size(), 1u);
    RECTL rclWant = {0, 1, 642, 17};
    EXPECT_TRUE(SameRect(vrclPainted[0], rclWant)) << Show(vrclPainted[0]);
}

TEST_F(Notifications, SetCursorPutsTheCaretOnTheCursorCell) {
    struct Case {
        LONG col, row, x, y;
    } cases[] = {{10, 5, 80, 306}, {0, 0, 0, 386}, {79, 24, 632, 2}};
    // The caret exists while the window has the focus.
    ClientWndProc(hwndClient, WM_SETFOCUS, MPFROMHWND(hwndClient), MPFROMSHORT(TRUE));
    for (const Case &c : cases) {
        xCursor = c.col;
        yCursor = c.row;
        EXPECT_EQ(LONGFROMMR(WinSendMsg(hwndClient, UM_SETCURSOR, MPVOID, MPVOID)), 0u);
        pm::ClientState *pcs = pm::ClientOf(hwndClient);
        ASSERT_NE(pcs, nullptr);
        EXPECT_TRUE(pcs->caret.exists);
        EXPECT_TRUE(pcs->caret.shown);
        EXPECT_EQ(pcs->caret.x, c.x);
        EXPECT_EQ(pcs->caret.y, c.y);
        // Only the position changes: the caret stays a cell wide, 2 high.
        EXPECT_EQ(pcs->caret.cx, 8);
        EXPECT_EQ(pcs->caret.cy, 2);
    }
    xCursor = 0;
    yCursor = 0;
}

TEST_F(Notifications, FailedRepaintIsFatal) {
    // A window that is gone cannot be invalidated nor updated.
    HWND hwndSaved = hwndClient;
    hwndClient = 0xDEAD;
    ClientUpdateRun(hwndSaved, MPFROM2SHORT(0, 1), MPFROM2SHORT(0, 0));
    hwndClient = hwndSaved;
    ASSERT_EQ(recordedBoxes.size(), 2u);
    EXPECT_EQ(recordedBoxes[0], "error invalidating rect");
    EXPECT_EQ(recordedBoxes[1], "error updating window");
    EXPECT_TRUE(fixture::QuitPosted());
}

TEST_F(Notifications, FailedLogWriteIsToldOnceInTitleAndBox) {
    char szTitle[256];
    fLogWriteFailed = 1;
    ClientUpdateRun(hwndClient, MPFROM2SHORT(0, 1), MPFROM2SHORT(0, 0));
    ClientUpdateRun(hwndClient, MPFROM2SHORT(0, 1), MPFROM2SHORT(1, 1));
    ASSERT_EQ(recordedBoxes.size(), 1u);
    EXPECT_NE(recordedBoxes[0].find("log"), std::string::npos);
    WinQueryWindowText(hwndTitleBar, sizeof szTitle, szTitle);
    EXPECT_NE(std::string(szTitle).find("log write failed"), std::string::npos);

    // Once the failure is cleared (a new log), a later one is told again.
    fLogWriteFailed = 0;
    TellLogFailure();
    fLogWriteFailed = 1;
    TellLogFailure();
    EXPECT_EQ(recordedBoxes.size(), 2u);
    fLogWriteFailed = 0;
    TellLogFailure();
    UpdateTitleText();
}

TEST_F(Notifications, RowsPaintedBehindTheGridAreRepaintedOnceCaughtUp) {
    // The grid runs two scrolls ahead of the window: the rows painted
    // meanwhile (row 24 twice) show contents that belong further up, so once
    // the window has caught up, the rows those pixels moved to (22 and 23)
    // are painted again, together with the new bottom row.
    WinUpdateWindow(hwndClient);
    vrclPainted.clear();
    ScrollScreenUp();
    ScrollScreenUp();
    ClientUpdateRun(hwndClient, MPFROM2SHORT(0, 9), MPFROM2SHORT(24, 24));
    ClientScrollUp(hwndClient);
    WinUpdateWindow(hwndClient);
    vrclPainted.clear();
    ClientScrollUp(hwndClient);  // caught up
    WinUpdateWindow(hwndClient);
    ASSERT_EQ(vrclPainted.size(), 1u);
    // The rows' own band: not the lowest pixel line of row 21 above them.
    RECTL rclStale = {0, 1, 642, 402 - 22 * 16 - 1};
    EXPECT_TRUE(SameRect(vrclPainted[0], rclStale)) << Show(vrclPainted[0]);

    // In step again: a scroll handled right behind its grid scroll repaints
    // only the new bottom row.
    vrclPainted.clear();
    ScrollScreenUp();
    ClientScrollUp(hwndClient);
    WinUpdateWindow(hwndClient);
    ASSERT_EQ(vrclPainted.size(), 1u);
    RECTL rclBottom = {0, 1, 642, 17};
    EXPECT_TRUE(SameRect(vrclPainted[0], rclBottom)) << Show(vrclPainted[0]);
}
