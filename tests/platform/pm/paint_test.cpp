// Update regions, painting and scrolling of a client picture.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "platform/platform.h"
#include "platform/pm/client.h"
#include "platform/pm/ps.h"
#include "platform/pm/windows.h"
#include "support/gpi_support.h"

namespace {

HAB habTest = 0;
std::vector<RECTL> paints;  // the rectangle WinBeginPaint gave each WM_PAINT

MRESULT PaintProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PAINT) {
        RECTL rcl;
        HPS hps = WinBeginPaint(hwnd, 0, &rcl);
        paints.push_back(rcl);
        WinEndPaint(hps);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Paint : public ::testing::Test {
protected:
    void SetUp() override {
        habTest = WinInitialize(0);
        WinCreateMsgQueue(habTest, 0);
        ASSERT_TRUE(WinRegisterClass(habTest, "PaintTest", PaintProc, 0, 0));
        hwnd = WinCreateWindow(HWND_DESKTOP, "PaintTest", nullptr, 0, 0, 0, 200, 100, 0, HWND_TOP,
                               1, nullptr, nullptr);
        ASSERT_NE(hwnd, 0u);
        Dispatch();
        paints.clear();
    }
    void TearDown() override { WinDestroyWindow(hwnd); }
    // Everything waiting, paints included.
    static void Dispatch() {
        QMSG q;
        while (WinPeekMsg(habTest, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(habTest, &q);
    }
    HWND hwnd = 0;
};

bool Same(const RECTL &a, const RECTL &b) {
    return a.xLeft == b.xLeft && a.yBottom == b.yBottom && a.xRight == b.xRight && a.yTop == b.yTop;
}

TEST_F(Paint, TwoInvalidRectanglesGiveOnePaintOfTheirUnion) {
    RECTL a{10, 20, 30, 40}, b{50, 5, 60, 15};
    EXPECT_TRUE(WinInvalidateRect(hwnd, &a, FALSE));
    EXPECT_TRUE(WinInvalidateRect(hwnd, &b, FALSE));
    Dispatch();
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_TRUE(Same(paints[0], RECTL{10, 5, 60, 40}));
    // Validated: nothing more to paint.
    Dispatch();
    EXPECT_EQ(paints.size(), 1u);
}

TEST_F(Paint, InvalidationIsClippedToTheClient) {
    RECTL beyond{150, 80, 260, 140};
    EXPECT_TRUE(WinInvalidateRect(hwnd, &beyond, TRUE));
    EXPECT_TRUE(WinUpdateWindow(hwnd));  // paints at once
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_TRUE(Same(paints[0], RECTL{150, 80, 200, 100}));
    RECTL outside{300, 300, 310, 310};
    EXPECT_TRUE(WinInvalidateRect(hwnd, &outside, FALSE));  // nothing left, still no error
    EXPECT_TRUE(WinUpdateWindow(hwnd));
    EXPECT_EQ(paints.size(), 1u);
    EXPECT_TRUE(WinInvalidateRect(hwnd, nullptr, FALSE));
    EXPECT_TRUE(WinUpdateWindow(hwnd));
    ASSERT_EQ(paints.size(), 2u);
    EXPECT_TRUE(Same(paints[1], RECTL{0, 0, 200, 100}));
    EXPECT_FALSE(WinInvalidateRect(0x7FFFFFF0u, nullptr, FALSE));
}

TEST_F(Paint, BeginPaintOutsideAPaintCoversAllAndValidatesNothing) {
    RECTL a{0, 0, 10, 10};
    WinInvalidateRect(hwnd, &a, FALSE);
    RECTL rcl;
    HPS hps = WinBeginPaint(hwnd, 0, &rcl);
    ASSERT_NE(hps, 0u);
    EXPECT_TRUE(Same(rcl, RECTL{0, 0, 200, 100}));
    EXPECT_TRUE(pm::FindPS(hps)->painting);
    EXPECT_EQ(pm::FindPS(hps)->clip, QRect(0, 0, 200, 100));
    EXPECT_TRUE(WinEndPaint(hps));
    EXPECT_FALSE(pm::FindPS(hps)->painting);
    Dispatch();
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_TRUE(Same(paints[0], a));
}

// Each pixel row holds its own Qt row number, so a move shows as a number.
void FillRows(QImage *image) {
    for (int y = 0; y < image->height(); y++)
        for (int x = 0; x < image->width(); x++) image->setPixel(x, y, qRgb(y, x % 256, 7));
}

TEST_F(Paint, ScrollMovesPixelsAndPendingRepaintsByExactlyDy) {
    QImage *image = pm::BackingImage(hwnd);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->size(), QSize(200, 100));
    FillRows(image);
    RECTL pending{0, 0, 200, 10};  // the bottom ten pixel rows
    WinInvalidateRect(hwnd, &pending, FALSE);

    const int dy = 16;  // up, in the program's coordinates
    EXPECT_NE(WinScrollWindow(hwnd, 0, dy, nullptr, nullptr, 0, nullptr, 0), 0);
    for (int y = 0; y < 100 - dy; y++) ASSERT_EQ(qRed(image->pixel(3, y)), y + dy) << "row " << y;
    for (int y = 100 - dy; y < 100; y++)  // the strip left behind keeps its pixels
        ASSERT_EQ(qRed(image->pixel(3, y)), y);
    EXPECT_EQ(qGreen(image->pixel(150, 10)), 150);

    // Flags 0 invalidate nothing; the pending rows moved up with their pixels.
    Dispatch();
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_TRUE(Same(paints[0], RECTL{0, dy, 200, 10 + dy}));

    // Sideways and down; the vacated strip it reports is invalidated.
    FillRows(image);
    RECTL update;
    WinScrollWindow(hwnd, -5, -3, nullptr, nullptr, 0, &update, 0);
    WinInvalidateRect(hwnd, &update, FALSE);
    EXPECT_EQ(qRed(image->pixel(10, 50)), 47);
    EXPECT_EQ(qGreen(image->pixel(10, 50)), 15);
    Dispatch();
    ASSERT_EQ(paints.size(), 2u);
    EXPECT_TRUE(Same(paints[1], RECTL{0, 0, 200, 100}));  // bounds of an L-shaped strip

    // A pending repaint across the clip's edge: its part inside moves, the
    // part outside stays.
    RECTL across{0, 40, 200, 60}, lowerHalf{0, 0, 200, 50};
    WinInvalidateRect(hwnd, &across, FALSE);
    WinScrollWindow(hwnd, 0, 5, nullptr, &lowerHalf, 0, nullptr, 0);
    Dispatch();
    ASSERT_EQ(paints.size(), 3u);
    EXPECT_TRUE(Same(paints[2], RECTL{0, 45, 200, 60}));
}

TEST_F(Paint, ResizeKeepsThePixelsThatStillFit) {
    QImage *image = pm::BackingImage(hwnd);
    FillRows(image);
    WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 150, 120, SWP_SIZE);
    image = pm::BackingImage(hwnd);
    ASSERT_EQ(image->size(), QSize(150, 120));
    EXPECT_EQ(qRed(image->pixel(100, 60)), 60);
    EXPECT_EQ(qGreen(image->pixel(100, 60)), 100);
}

// A teletype's pattern: draw the bottom line, scroll a line up, again; the
// widget shows the picture in between, at scroll distances that leave its
// rows wrapped mid-line. What it shows at the end must equal the same lines
// drawn in place without any scroll.
TEST_F(Paint, ScrolledLinesShowAsTheSameLinesDrawnInPlace) {
    constexpr int kCell = 14, kLines = 23;  // 100 is no multiple of 14
    QWidget *widget = pm::WidgetOf(hwnd);
    ASSERT_NE(widget, nullptr);
    widget->resize(200, 100);
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);  // outside a paint: draws anywhere
    gpitest::SelectCellFont(hps, 8, kCell);
    auto drawLine = [](HPS ps, int line, int bottom) {
        RECTL rcl{0, bottom, 200, bottom + kCell};
        WinFillRect(ps, &rcl, line % 2 ? CLR_DARKBLUE : CLR_BLACK);
        GpiSetColor(ps, line % 3 ? CLR_WHITE : CLR_YELLOW);
        char text[32];
        const int n = std::snprintf(text, sizeof text, "line %02d \xDB\xB1 end", line);
        POINTL at{line % 5, bottom + 3};
        GpiCharStringPosAt(ps, &at, nullptr, 0, n, text, nullptr);
    };
    const int bottom = 100 % kCell;  // the lowest whole line
    for (int line = 0; line < kLines; ++line) {
        if (line) WinScrollWindow(hwnd, 0, kCell, nullptr, nullptr, 0, nullptr, 0);
        WinBeginPaint(hwnd, hps, nullptr);
        drawLine(hps, line, bottom);
        WinEndPaint(hps);
        if (line % 3 == 1) widget->grab();  // shown here, rotated from now on
    }
    const QImage shown = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    WinEndPaint(hps);

    gpitest::ImageSpace expect(200, 100, qRgb(0, 0, 0));
    gpitest::SelectCellFont(expect.hps, 8, kCell);
    for (int line = kLines - 1, y = bottom; y < 100; --line, y += kCell)
        drawLine(expect.hps, line, y);
    // Only whole lines are compared: the strip above the top line holds
    // what scrolled up into it.
    const int top = 100 - (bottom + (100 - bottom) / kCell * kCell);
    for (int y = top; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(shown.pixel(x, y) & 0xFFFFFF, expect.image.pixel(x, y) & 0xFFFFFF)
                << "pixel " << x << "," << y;
    // And the picture read back agrees with what was shown.
    QImage *image = pm::BackingImage(hwnd);
    for (int y = top; y < 100; ++y)
        ASSERT_EQ(image->pixel(50, y) & 0xFFFFFF, shown.pixel(50, y) & 0xFFFFFF) << "row " << y;
}

// Repaints that overlap, as lines coming in give them: bands filled across
// the whole width, partly over the band before, texts on each, fills of
// part of the width, a band inside an earlier one. Recorded and shown
// once, the picture must equal the same drawn at once in that order.
TEST_F(Paint, OverlappingRepaintsShowAsDrawnInOrder) {
    QWidget *widget = pm::WidgetOf(hwnd);
    ASSERT_NE(widget, nullptr);
    widget->resize(200, 100);
    widget->grab();  // nothing recorded from here on has been shown
    const struct {
        int x0, y0, x1, y1;  // program coordinates
        LONG colour;
        const char *text;  // drawn at the bottom left of the fill, or nullptr
    } steps[] = {
        {0, 50, 200, 80, CLR_DARKBLUE, "first band \xDB\xB1"},
        {0, 30, 200, 60, CLR_BLACK, "second band, over the first's bottom"},
        {0, 70, 200, 100, CLR_DARKRED, "third, over the first's top"},
        {10, 35, 120, 90, CLR_DARKGREEN, nullptr},  // part of the width hides nothing
        {0, 0, 200, 45, CLR_BLACK, "from the bottom up to the second's middle"},
        {0, 12, 200, 16, CLR_BROWN, nullptr},  // inside the band just drawn
        {0, 2, 200, 12, CLR_BLACK, "low"},
    };
    auto draw = [&](HPS ps) {
        gpitest::SelectCellFont(ps, 8, 14);
        for (const auto &st : steps) {
            RECTL rcl{st.x0, st.y0, st.x1, st.y1};
            WinFillRect(ps, &rcl, st.colour);
            if (!st.text) continue;
            GpiSetColor(ps, CLR_YELLOW);
            POINTL at{st.x0 + 1, st.y0 + 3};
            GpiCharStringPosAt(ps, &at, nullptr, 0, LONG(std::strlen(st.text)), st.text, nullptr);
        }
    };
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);  // outside a paint: draws anywhere
    draw(hps);
    WinEndPaint(hps);
    const QImage shown = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    gpitest::ImageSpace expect(200, 100, qRgb(0, 0, 0));
    draw(expect.hps);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(shown.pixel(x, y) & 0xFFFFFF, expect.image.pixel(x, y) & 0xFFFFFF)
                << "pixel " << x << "," << y;
}

// Drawing recorded for later, whole-picture scrolls in both directions and
// frames shown in between must end as the same drawing done at once: a
// later fill covers earlier text, pending drawing moves with its pixels,
// what scrolls out is gone for good, also when the picture scrolls back.
struct Step {
    enum Kind { Fill, Text, Scroll, Show } kind;
    int a = 0, b = 0, c = 0, d = 0;  // fill: the rectangle; text: where, length, clip height
    int colour = 0;                  // scroll: a is the distance up
    int below = 2;                   // text: how far below the baseline the clip starts
    const char *text = nullptr;      // text: its bytes (else a mix of tall and short glyphs)
};

std::vector<Step> RandomSteps(unsigned seed, int n) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i) {
        Step s{};
        switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2: {
            const int x = pick(-10, 200), y = pick(-10, 100);
            s = {Step::Fill, x, y, x + pick(1, 120), y + pick(1, 40), pick(0, 4)};
            if (pick(0, 15) == 0) s = {Step::Fill, 0, 0, 200, 100, pick(0, 4)};
            break;
        }
        case 3:
        case 4:
        case 5:
            s = {Step::Text, pick(-20, 190), pick(-10, 105), pick(1, 30), pick(0, 3), pick(0, 4)};
            break;
        case 6:
        case 7:
        case 8: {
            const int far[] = {99, 100, 150, -99, -100, -150};
            s.kind = Step::Scroll;
            s.a = pick(0, 8) == 0 ? far[pick(0, 5)] : pick(-30, 30);
            break;
        }
        default: s.kind = Step::Show;
        }
        steps.push_back(s);
    }
    return steps;
}

void Apply(HWND hwnd, HPS hps, const Step &s) {
    static const LONG colours[] = {CLR_BLACK, CLR_DARKBLUE, CLR_YELLOW, CLR_WHITE, CLR_RED};
    static const LONG incs[40] = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
                                  8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    switch (s.kind) {
    case Step::Fill: {
        RECTL rcl{s.a, s.b, s.c, s.d};
        WinFillRect(hps, &rcl, colours[s.colour]);
        break;
    }
    case Step::Text: {
        std::string text;
        for (int i = 0; i < s.c; ++i)
            text += s.text ? s.text[i] : "Ag\xDB\xB1\xC4q|_"[unsigned(i * 7 + s.a) % 8];
        GpiSetColor(hps, colours[s.colour]);
        POINTL at{s.a, s.b};
        // Clip heights 1 and 2: the string shows only a line or two of itself.
        RECTL clip{s.a - 5, s.b - s.below, s.a + 8 * s.c + 5, s.b - s.below + s.d};
        GpiCharStringPosAt(hps, &at, s.d ? &clip : nullptr, CHS_VECTOR | (s.d ? CHS_CLIP : 0), s.c,
                           text.data(), incs);
        break;
    }
    case Step::Scroll: WinScrollWindow(hwnd, 0, s.a, nullptr, nullptr, 0, nullptr, 0); break;
    case Step::Show: pm::WidgetOf(hwnd)->grab(); break;
    }
}

TEST_F(Paint, RecordedDrawingAndScrollsEndAsDrawingAtOnce) {
    std::vector<Step> outAndBack;  // text that scrolls out, a fill, a frame, and back down
    for (int y = 0; y < 100; y += 14) outAndBack.push_back({Step::Text, 3, y + 3, 20, 0, y % 5});
    outAndBack.push_back({Step::Fill, 0, 40, 120, 60, 1});
    for (int i = 0; i < 6; ++i) outAndBack.push_back({Step::Scroll, 25});
    outAndBack.push_back({Step::Fill, 50, 10, 150, 30, 2});
    outAndBack.push_back({Step::Show});
    for (int i = 0; i < 3; ++i) outAndBack.push_back({Step::Scroll, -25});
    outAndBack.push_back({Step::Text, 60, 50, 10, 0, 3});
    outAndBack.push_back({Step::Scroll, 7});
    outAndBack.push_back({Step::Scroll, -40});
    std::vector<Step> crowded;  // more ops than are ever kept, scrolled on the way
    for (int i = 0; i < 1500; ++i) {
        crowded.push_back({Step::Text, (i * 13) % 180, (i * 7) % 95, 3, 0, i % 5});
        if (i % 97 == 0) crowded.push_back({Step::Scroll, i % 2 ? 9 : -4});
    }
    // Strings the clip leaves one pixel line of, at every line of their
    // cell: block and box bytes ink each one, letters only some, blanks none.
    std::vector<Step> thinLines;
    const char *texts[] = {"\xDB\xB3\xDB", "acemnorsuvwxz", "      ", "Ag|_q", "\xC4\xB3 .:"};
    for (int k = -15; k <= 6; ++k) {
        for (int t = 0; t < 5; ++t) {
            const int x = (k * 41 + t * 37 + 700) % 170, y = 20 + (k + 15) * 3;
            const int n = int(std::strlen(texts[t]));
            thinLines.push_back(
                {Step::Fill, x - 2, y - 10, x + 8 * n + 2, y + 16, (k + 15 + t) % 5});
            thinLines.push_back({Step::Text, x, y, n, 1, (k + 17 + t) % 5, k, texts[t]});
        }
        if (k % 6 == 0) thinLines.push_back({Step::Scroll, k % 12 ? 3 : -5});
        if (k % 7 == 0) thinLines.push_back({Step::Show});
    }
    const struct {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"out and back", outAndBack},      {"crowded", crowded},
        {"thin lines", thinLines},         {"random 1", RandomSteps(1, 400)},
        {"random 2", RandomSteps(2, 400)}, {"random 3", RandomSteps(3, 400)},
    };
    QWidget *widget = pm::WidgetOf(hwnd);
    ASSERT_NE(widget, nullptr);
    widget->resize(200, 100);
    for (const auto &c : cases) {
        HWND ref = WinCreateWindow(HWND_DESKTOP, "PaintTest", nullptr, 0, 0, 0, 200, 100, 0,
                                   HWND_TOP, 2, nullptr, nullptr);
        ASSERT_NE(ref, 0u);
        Dispatch();
        pm::WidgetOf(ref)->resize(200, 100);
        QImage *now = pm::BackingImage(ref);  // handed out: drawn into at once
        ASSERT_NE(now, nullptr);
        HPS hpsRef = WinBeginPaint(ref, 0, nullptr);
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        gpitest::SelectCellFont(hpsRef, 8, 14);
        gpitest::SelectCellFont(hps, 8, 14);
        const RECTL all{0, 0, 200, 100};
        WinFillRect(hps, &all, CLR_BLACK);
        WinFillRect(hpsRef, &all, CLR_BLACK);
        for (const Step &s : c.steps) {
            Apply(hwnd, hps, s);
            if (s.kind != Step::Show) Apply(ref, hpsRef, s);
        }
        const QImage shown = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        WinEndPaint(hps);
        WinEndPaint(hpsRef);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                ASSERT_EQ(shown.pixel(x, y) & 0xFFFFFF, now->pixel(x, y) & 0xFFFFFF)
                    << c.name << ": pixel " << x << "," << y;
        WinDestroyWindow(ref);
    }
    // Read back, the picture agrees too.
    QImage *image = pm::BackingImage(hwnd);
    EXPECT_EQ(image->size(), QSize(200, 100));
}

// When a change reaches the screen: as soon as the thread has nothing left
// to do, unless it scrolled the picture within the frame spacing (then the
// frame timer sends it), and even then at once just after a key.
TEST_F(Paint, FramesGoWhenIdleExceptScrollsWithinThePace) {
    const struct {
        const char *name;
        bool scrolledFrame;  // the frame before scrolled the picture
        bool key, scroll;
        bool paced;  // left for the frame timer
    } cases[] = {
        {"a change right after a frame", false, false, false, false},
        {"a scroll right after a frame", false, false, true, true},
        {"a scroll right after a key", false, true, true, false},
        {"a change right after a frame that scrolled", true, false, false, true},
    };
    QWidget *widget = pm::WidgetOf(hwnd);
    ASSERT_NE(widget, nullptr);
    auto change = [&](bool scroll) {
        if (scroll) {
            WinScrollWindow(hwnd, 0, 10, nullptr, nullptr, 0, nullptr, 0);
            return;
        }
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        RECTL r{0, 0, 10, 10};
        WinFillRect(hps, &r, CLR_WHITE);
        WinEndPaint(hps);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pm::ClientState *cs = pm::ClientOf(hwnd);
        ASSERT_NE(cs, nullptr);
        // A frame has just gone out.
        const auto started = std::chrono::steady_clock::now();
        change(c.scrolledFrame);
        for (Dispatch(); cs->frameQueued &&
                         std::chrono::steady_clock::now() - started < std::chrono::seconds(2);) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            Dispatch();
        }
        ASSERT_FALSE(cs->frameQueued);
        const auto framed = std::chrono::steady_clock::now();
        if (c.key) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QCoreApplication::sendEvent(widget, &press);
        }
        change(c.scroll);
        ASSERT_TRUE(cs->frameQueued);
        Dispatch();
        // The spacing is 30 ms: a machine that stalled past it says nothing.
        const auto now = std::chrono::steady_clock::now();
        if (now - framed < std::chrono::milliseconds(20) &&
            now - started < std::chrono::milliseconds(55)) {
            EXPECT_EQ(cs->frameQueued, c.paced);
        }
        // A paced frame is not lost: the timer sends it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (cs->frameQueued && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            Dispatch();
        }
        EXPECT_FALSE(cs->frameQueued);
        // Past the key's grace and the scroll's pace.
        cs->keyAt = cs->scrolledAt = {};
    }
}

}  // namespace
