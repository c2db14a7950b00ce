// A scaled desktop: the program's pixels are the device's, a frame snapped
// from inside WM_SIZE settles on whole cells at any device size, the client's
// picture fits the pixels that show it, and the mouse lands where it points.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "platform/platform.h"
#include "platform/pm/client.h"
#include "platform/pm/scale.h"
#include "platform/pm/windows.h"

namespace {

// Before the application object exists: 1.5 leaves half pixels everywhere.
const bool bScaled = setenv("QT_SCALE_FACTOR", "1.5", 1) == 0;

HWND hwndFrameScaled = 0;
ULONG lastSize = 0;
MPARAM mpLastClick = 0;
int sizes = 0;

// Snaps the client to 80 x 25 cells plus 2 pixels, as the terminal does.
MRESULT ScaledClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_SIZE: {
        sizes++;
        lastSize = LONGFROMMP(mp2);
        SHORT cx = SHORT1FROMMP(mp2), cy = SHORT2FROMMP(mp2);
        LONG dx = cx - 80 * (cx / 80) - 2, dy = cy - 25 * (cy / 25) - 2;
        if ((dx || dy) && hwndFrameScaled) {
            SWP swp;
            WinQueryWindowPos(WinQueryWindow(hwnd, QW_PARENT), &swp);
            WinSetWindowPos(hwndFrameScaled, HWND_TOP, swp.x, swp.y + dy, swp.cx - dx, swp.cy - dy,
                            swp.fl);
        }
        return 0;
    }
    case WM_BUTTON1DOWN: mpLastClick = mp1; return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Scaled : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bScaled);
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        ASSERT_DOUBLE_EQ(pm::PixelRatio(), 1.5);
        ASSERT_TRUE(WinRegisterClass(hab, "ScaledTest", ScaledClientProc, 0, 0));
        ULONG fl = FCF_TITLEBAR | FCF_SIZEBORDER;
        hwndFrameScaled = 0;
        hwndFrameScaled =
            WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "ScaledTest", "Morvex", 0, 0, 0, &hwndClient);
        ASSERT_NE(hwndFrameScaled, 0u);
        WinShowWindow(hwndFrameScaled, TRUE);
        Pump();
        sizes = 0;
    }
    void TearDown() override {
        if (hwndFrameScaled) WinDestroyWindow(hwndFrameScaled);
        hwndFrameScaled = 0;
        Pump();
    }
    void Pump() {
        QMSG q;
        for (int i = 0; i < 50; i++) {
            QCoreApplication::processEvents();
            while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
        }
    }
    HAB hab = 0;
    HWND hwndClient = 0;
};

TEST_F(Scaled, SnappingSettlesOnWholeCellsAtEveryDeviceSize) {
    // Odd and even client sizes (25 rows of an odd height make an odd one),
    // all on the test screen of 1200 x 800 device pixels.
    const struct {
        int cx, cy;  // client size asked for, device pixels
        int wantCx, wantCy;
    } cases[] = {
        {803, 402, 802, 402}, {1043, 527, 1042, 527}, {969, 478, 962, 477}, {1130, 603, 1122, 602}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cx);
        SWP frame, client;
        WinQueryWindowPos(hwndFrameScaled, &frame);
        WinQueryWindowPos(hwndClient, &client);
        const LONG x = 21, y = 51, cy = frame.cy - client.cy + c.cy;
        ASSERT_TRUE(WinSetWindowPos(hwndFrameScaled, HWND_TOP, x, y, frame.cx - client.cx + c.cx,
                                    cy, SWP_SIZE | SWP_MOVE | SWP_SHOW));
        Pump();
        EXPECT_EQ(lastSize, (ULONG)(c.wantCx | (c.wantCy << 16)));
        WinQueryWindowPos(hwndClient, &client);
        EXPECT_EQ(QSize(client.cx, client.cy), QSize(c.wantCx, c.wantCy));
        QImage *image = pm::BackingImage(hwndClient);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), QSize(c.wantCx, c.wantCy));
        // The picture never outgrows the device pixels of its widget.
        const QSize logical = pm::WidgetOf(hwndClient)->size();
        EXPECT_LE(image->width(), std::ceil(logical.width() * 1.5));
        EXPECT_LE(image->height(), std::ceil(logical.height() * 1.5));
        // The frame is where it was put, its top edge kept by the snap.
        WinQueryWindowPos(hwndFrameScaled, &frame);
        EXPECT_EQ(frame.x, x);
        EXPECT_EQ(frame.y + frame.cy, y + cy);
    }
    EXPECT_LT(sizes, 30);  // no storm
}

TEST_F(Scaled, SystemValuesAndTheScreenAreInDevicePixels) {
    const QSize logical = pm::WidgetOf(hwndFrameScaled)->screen()->availableGeometry().size();
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXFULLSCREEN), std::lround(logical.width() * 1.5));
    SWP max{};
    ASSERT_TRUE(WinGetMaxPosition(hwndFrameScaled, &max));
    EXPECT_EQ(max.cx, WinQuerySysValue(HWND_DESKTOP, SV_CXFULLSCREEN));
}

TEST_F(Scaled, TheMouseReportsTheDevicePixelUnderIt) {
    QWidget *widget = pm::WidgetOf(hwndClient);
    const int height = pm::BackingImage(hwndClient)->height();
    const struct {
        QPointF logical;
        SHORT x, y;  // program coordinates: device pixels from the lower left
    } cases[] = {{{0, 0}, 0, SHORT(height - 1)},
                 {{21, 11}, 31, SHORT(height - 1 - 16)},
                 {{100.5, 40.25}, 150, SHORT(height - 1 - 60)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        QMouseEvent press(QEvent::MouseButtonPress, c.logical, widget->mapToGlobal(c.logical),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
        EXPECT_EQ(SHORT1FROMMP(mpLastClick), c.x);
        EXPECT_EQ(SHORT2FROMMP(mpLastClick), c.y);
        QMouseEvent release(QEvent::MouseButtonRelease, c.logical, widget->mapToGlobal(c.logical),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &release);
    }
}

}  // namespace

namespace {

TEST_F(Scaled, FontsReachTheCellsOfTheScaledScreen) {
    // A cell as large as a maximized window's gets a font that fills it,
    // and the resolution fonts report is the device's.
    HPS hps = WinBeginPaint(hwndClient, 0, nullptr);
    ASSERT_NE(hps, 0u);
    LONG count = 0;
    const LONG total =
        GpiQueryFonts(hps, QF_PUBLIC, "System VIO", &count, sizeof(FONTMETRICS), nullptr);
    ASSERT_GT(total, 0);
    std::vector<FONTMETRICS> fonts(static_cast<size_t>(total));
    count = total;
    ASSERT_EQ(
        GpiQueryFonts(hps, QF_PUBLIC, "System VIO", &count, sizeof(FONTMETRICS), fonts.data()), 0);
    LONG largest = 0;
    for (const FONTMETRICS &fm : fonts) largest = std::max(largest, fm.lEmHeight);
    EXPECT_GE(largest, 72);
    const SHORT dpi =
        SHORT(std::lround(pm::WidgetOf(hwndClient)->screen()->logicalDotsPerInchY() * 1.5));
    EXPECT_EQ(fonts.front().sYDeviceRes, dpi);
    WinEndPaint(hps);
}

}  // namespace
