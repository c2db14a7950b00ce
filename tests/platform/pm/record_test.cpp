// Recorded drawing against drawing at once: fills and whole-picture scrolls
// recorded and then rasterised must leave the pixels that painting each fill
// and moving the rows right away leaves. Rectangles and scrolls are chosen
// so that ops straddle the index's bands and reach into the rows a scroll
// leaves behind from above and below.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/pm/record.h"

namespace {

constexpr int kW = 96, kH = 240;

// The picture as drawing at once leaves it.
struct Eager {
    QImage image{kW, kH, QImage::Format_RGB32};
    void Fill(const QRect &r, uint32_t rgb) {
        pm::FillPixels(image, r & image.rect(), rgb | 0xFF000000u);
    }
    // Rows that receive pixels take them from s rows above (below when s is
    // negative); the rows left behind keep theirs.
    void Shift(int s) {
        if (s == 0 || s >= kH || -s >= kH) return;
        const QImage old = image.copy();
        for (int y = 0; y < kH; ++y) {
            const int from = y - s;
            if (from < 0 || from >= kH) continue;
            std::memcpy(image.scanLine(y), old.constScanLine(from), size_t(image.bytesPerLine()));
        }
    }
};

// Rows of distinct colours, so that a row shown from the wrong place shows.
void Stripes(QImage &image) {
    for (int y = 0; y < kH; ++y)
        std::fill_n(reinterpret_cast<uint32_t *>(image.scanLine(y)), kW,
                    0xFF000000u | uint32_t(y * 0x010305));
}

// First row where the two differ, or -1.
int FirstDifferentRow(const QImage &a, const QImage &b) {
    for (int y = 0; y < kH; ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(kW) * 4) != 0) return y;
    return -1;
}

struct Case {
    const char *what;
    int rowsPerFill;  // height of the fills, like a row of text cells
    int step;         // the scroll, in rows
    bool wide;        // fills across the whole width, or short runs
};

TEST(RecordedDrawing, EqualsDrawingAtOnceThroughFillsAndScrolls) {
    const Case cases[] = {
        {"text rows scrolled up a row at a time", 20, -20, true},
        {"rows off the bands scrolled up by less than a row", 23, -15, true},
        {"short runs scrolled up", 20, -20, false},
        {"rows scrolled down", 20, 13, true},
        {"short runs of odd height scrolled down", 7, 9, false},
        {"fills taller than a band scrolled up", 40, -18, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QImage image(kW, kH, QImage::Format_RGB32);
        Stripes(image);
        Eager eager;
        eager.image = image.copy();
        pm::Pending pending;
        uint32_t seed = 12345;
        auto next = [&](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        for (int step = 0; step < 300; ++step) {
            // A fill near the rows the scrolls leave behind, or anywhere.
            const int edge = c.step < 0 ? kH - c.rowsPerFill : 0;
            const int row = next(2) ? int(next(kH)) : edge - int(next(uint32_t(c.rowsPerFill)));
            const int x = c.wide ? 0 : int(next(kW - 8)), w = c.wide ? kW : int(8 + next(24));
            const QRect r = QRect(x, row, w, c.rowsPerFill) & image.rect();
            const uint32_t colour = 0x101010u * uint32_t(step % 15) + uint32_t(step);
            pm::DeferFill(&pending, image, r, colour);
            eager.Fill(r, colour);
            if (step % 3 == 2) {
                pm::ShiftRows(&pending, image, c.step);
                eager.Shift(c.step);
            }
            if (step % 23 == 22) {  // now and then shown, as frames do, right after a scroll
                pm::Rasterise(&pending, image);
                ASSERT_EQ(FirstDifferentRow(image, eager.image), -1) << "after step " << step;
            }
        }
        pm::Rasterise(&pending, image);
        EXPECT_EQ(FirstDifferentRow(image, eager.image), -1);
    }
}

}  // namespace
