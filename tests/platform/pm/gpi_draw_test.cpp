// Drawing through a presentation space: rectangle fills, block and
// box-drawing cells, glyphs without background, and clipping.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pm/ps.h"
#include "support/gpi_support.h"

namespace {

using gpitest::ImageSpace;
using gpitest::SelectCellFont;

constexpr QRgb kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kMarker = 0x123456;

TEST(GpiFill, FillsExactlyTheRectangleLeftBottomInRightTopOut) {
    const struct {
        RECTL rc;
        int x0, y0, x1, y1;  // expected filled area after clipping, program coordinates
    } cases[] = {
        {{3, 4, 10, 12}, 3, 4, 10, 12},
        {{0, 0, 40, 30}, 0, 0, 40, 30},
        {{-5, -7, 2, 3}, 0, 0, 2, 3},  // cut at the picture's edges
        {{35, 25, 400, 300}, 35, 25, 40, 30},
        {{5, 5, 5, 9}, 0, 0, 0, 0},  // empty
        {{9, 9, 4, 4}, 0, 0, 0, 0},  // inverted
        {{-2000000000, -2000000000, 2000000000, 2000000000}, 0, 0, 40, 30},
    };
    for (const auto &c : cases) {
        ImageSpace s(40, 30, kMarker);
        ASSERT_TRUE(WinFillRect(s.hps, &c.rc, CLR_RED));
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(s.At(x, y), in ? kRed : kMarker)
                    << "rect " << c.rc.xLeft << "," << c.rc.yBottom << "," << c.rc.xRight << ","
                    << c.rc.yTop << " at " << x << "," << y;
            }
    }
}

TEST(GpiFill, ColourTableAndDefaults) {
    const struct {
        LONG clr;
        QRgb rgb;
    } table[] = {
        {CLR_WHITE, kWhite},     {CLR_BLACK, kBlack},       {CLR_BLUE, 0x0000FF},
        {CLR_RED, kRed},         {CLR_YELLOW, 0xFFFF00},    {CLR_DARKBLUE, 0x000080},
        {CLR_DARKRED, 0x800000}, {CLR_DARKGREEN, 0x008000}, {CLR_BROWN, 0x808000},
    };
    for (const auto &t : table)
        EXPECT_EQ(pm::RgbFromColor(t.clr, 0x111111) & 0xFFFFFF, t.rgb) << t.clr;
    EXPECT_EQ(pm::RgbFromColor(CLR_DEFAULT, 0x111111) & 0xFFFFFF, 0x111111u);

    // CLR_DEFAULT fills with the space's background colour.
    ImageSpace s(4, 4, kMarker);
    RECTL all{0, 0, 4, 4};
    GpiSetBackColor(s.hps, CLR_BLUE);
    WinFillRect(s.hps, &all, CLR_DEFAULT);
    EXPECT_EQ(s.At(1, 1), 0x0000FFu);
    EXPECT_FALSE(WinFillRect(0x7FFFFFFF, &all, CLR_RED));
    EXPECT_FALSE(GpiSetColor(0x7FFFFFFF, CLR_RED));
}

// A screen of `rows` rows laid out as the program lays out its client:
// 2 spare pixels at the right and the bottom, rows drawn one pixel below
// their cells with the baseline raised by the font's descender.
struct Grid {
    LONG cx, cy;
    int cols, rows;
    ImageSpace space;
    FONTMETRICS fm;
    Grid(LONG cx_, LONG cy_, int cols_, int rows_)
        : cx(cx_), cy(cy_), cols(cols_), rows(rows_),
          space(int(cols_ * cx_ + 2), int(rows_ * cy_ + 2), kBlack) {
        fm = SelectCellFont(space.hps, cx, cy);
        GpiSetColor(space.hps, CLR_WHITE);
        GpiSetBackColor(space.hps, CLR_BLACK);
    }
    int Height() const { return space.image.height(); }
    void Row(int row, int col, const std::string &bytes) {
        std::vector<LONG> inc(bytes.size(), cx);
        POINTL pt{LONG(col * cx), LONG(Height() - (row + 1) * cy + fm.lMaxDescender - 1)};
        ASSERT_EQ(GpiCharStringPosAt(space.hps, &pt, nullptr, CHS_VECTOR, LONG(bytes.size()),
                                     bytes.data(), inc.data()),
                  GPI_OK);
    }
    // Program y of the lowest pixel row of a row's band.
    int BandBottom(int row) const { return Height() - (row + 1) * int(cy) - 1; }
};

const struct {
    LONG cx, cy;
} kCells[] = {{10, 20}, {8, 16}, {7, 13}, {9, 18}, {12, 25}, {16, 32}, {5, 8}};

TEST(GpiText, FullBlocksFillExactlyTheirCellsBand) {
    for (const auto &cell : kCells) {
        Grid g(cell.cx, cell.cy, 8, 3);
        g.Row(1, 2, std::string(5, '\xDB'));
        const int yb = g.BandBottom(1);
        for (int y = 0; y < g.Height(); ++y)
            for (int x = 0; x < g.space.image.width(); ++x) {
                bool in = x >= 2 * cell.cx && x < 7 * cell.cx && y >= yb && y < yb + cell.cy;
                ASSERT_EQ(g.space.At(x, y), in ? kWhite : kBlack)
                    << cell.cx << "x" << cell.cy << " at " << x << "," << y;
            }
    }
}

TEST(GpiText, HalfBlocksAndShadesStayInTheirCell) {
    Grid g(10, 20, 8, 1);
    g.Row(0, 0, "\xDC\xDD\xDE\xDF\xB0\xB1\xB2");
    const int yb = g.BandBottom(0);
    auto lit = [&](int col, int dx, int dy) {
        return g.space.At(col * 10 + dx, yb + dy) != kBlack;
    };
    EXPECT_TRUE(lit(0, 5, 0) && lit(0, 5, 9) && !lit(0, 5, 10) && !lit(0, 5, 19));    // lower half
    EXPECT_TRUE(lit(1, 0, 10) && lit(1, 4, 10) && !lit(1, 5, 10) && !lit(1, 9, 10));  // left half
    EXPECT_TRUE(!lit(2, 0, 10) && !lit(2, 4, 10) && lit(2, 5, 10) && lit(2, 9, 10));  // right half
    EXPECT_TRUE(!lit(3, 5, 0) && !lit(3, 5, 9) && lit(3, 5, 10) && lit(3, 5, 19));    // upper half
    // Shades get lighter to darker and nothing leaks out of the band.
    const QRgb light = g.space.At(45, yb + 5), medium = g.space.At(55, yb + 5),
               dark = g.space.At(65, yb + 5);
    EXPECT_LT(qRed(light), qRed(medium));
    EXPECT_LT(qRed(medium), qRed(dark));
    for (int x = 0; x < g.space.image.width(); ++x) {
        EXPECT_EQ(g.space.At(x, yb - 1), kBlack) << x;
        EXPECT_EQ(g.space.At(x, yb + 20), kBlack) << x;
    }
}

// Labels the 8-connected regions of unlit pixels.
std::vector<int> Regions(const ImageSpace &s) {
    const int w = s.image.width(), h = s.image.height();
    std::vector<int> label(size_t(w) * h, -1);
    int next = 0;
    std::vector<std::pair<int, int>> stack;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (label[size_t(y0) * w + x0] >= 0 || s.At(x0, y0) != kBlack) continue;
            stack.push_back({x0, y0});
            label[size_t(y0) * w + x0] = next;
            while (!stack.empty()) {
                auto [x, y] = stack.back();
                stack.pop_back();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        size_t i = size_t(ny) * w + nx;
                        if (label[i] < 0 && s.At(nx, ny) == kBlack) {
                            label[i] = next;
                            stack.push_back({nx, ny});
                        }
                    }
            }
            ++next;
        }
    return label;
}

TEST(GpiText, BoxesJoinWithoutGaps) {
    // Two-by-two windows in single and in double lines, drawn one row per
    // call at a range of cell sizes: every window is closed off from the
    // outside and from its neighbours, so no joint leaves a gap, and in the
    // double box the space between the line pairs is closed off too.
    const std::vector<std::string> doubleBox = {"\xC9\xCD\xCB\xCD\xBB", "\xBA \xBA \xBA",
                                                "\xCC\xCD\xCE\xCD\xB9", "\xBA \xBA \xBA",
                                                "\xC8\xCD\xCA\xCD\xBC"};
    const std::vector<std::string> singleBox = {"\xDA\xC4\xC2\xC4\xBF", "\xB3 \xB3 \xB3",
                                                "\xC3\xC4\xC5\xC4\xB4", "\xB3 \xB3 \xB3",
                                                "\xC0\xC4\xC1\xC4\xD9"};
    // Mixed joints: double horizontals on single verticals and back.
    const std::vector<std::string> mixedBox = {"\xD5\xCD\xD1\xCD\xB8", "\xB3 \xB3 \xB3",
                                               "\xC6\xCD\xD8\xCD\xB5", "\xB3 \xB3 \xB3",
                                               "\xD4\xCD\xCF\xCD\xBE"};
    const std::vector<std::string> mixedBox2 = {"\xD6\xC4\xD2\xC4\xB7", "\xBA \xBA \xBA",
                                                "\xC7\xC4\xD7\xC4\xB6", "\xBA \xBA \xBA",
                                                "\xD3\xC4\xD0\xC4\xBD"};
    const std::vector<std::string> *boxes[] = {&doubleBox, &singleBox, &mixedBox, &mixedBox2};
    for (const auto &cell : kCells) {
        if (cell.cx < 7) continue;  // double lines need room for two lines and a gap
        for (const auto *box : boxes) {
            Grid g(cell.cx, cell.cy, 7, 7);
            for (int r = 0; r < 5; ++r) g.Row(r + 1, 1, (*box)[r]);
            std::vector<int> label = Regions(g.space);
            const int w = g.space.image.width();
            auto regionAt = [&](int x, int y) { return label[size_t(y) * w + x]; };
            // Centre of the window cells (grid columns 2 and 4, rows 2 and 4).
            auto centre = [&](int col, int row) {
                int x = col * int(cell.cx) + int(cell.cx) / 2;
                int y = g.BandBottom(row) + int(cell.cy) / 2;
                return regionAt(x, y);
            };
            const int outside = regionAt(0, 0);
            const int windows[4] = {centre(2, 2), centre(4, 2), centre(2, 4), centre(4, 4)};
            std::string what = std::to_string(cell.cx) + "x" + std::to_string(cell.cy) + " box " +
                               std::to_string(box - &doubleBox);
            for (int i = 0; i < 4; ++i) {
                ASSERT_GE(windows[i], 0) << what;
                EXPECT_NE(windows[i], outside) << what << " window " << i;
                for (int j = i + 1; j < 4; ++j)
                    EXPECT_NE(windows[i], windows[j]) << what << " windows " << i << " " << j;
            }
            if (box == &doubleBox) {
                // The channel between the two lines of the top edge.
                int x = 2 * int(cell.cx) + int(cell.cx) / 2;
                int y = g.BandBottom(1);
                int lowest = -1, highest = -1;
                for (int dy = 0; dy < cell.cy; ++dy)
                    if (g.space.At(x, y + dy) != kBlack) {
                        if (lowest < 0) lowest = y + dy;
                        highest = y + dy;
                    }
                int channel = -1;
                for (int yy = lowest + 1; lowest >= 0 && yy < highest && channel < 0; ++yy)
                    if (g.space.At(x, yy) == kBlack) channel = regionAt(x, yy);
                ASSERT_GE(channel, 0) << what << ": no gap between the double lines";
                EXPECT_NE(channel, outside) << what;
                for (int win : windows) EXPECT_NE(channel, win) << what;
            }
        }
    }
}

TEST(GpiText, GlyphsChangeOnlyTheirOwnPixels) {
    // Text has no background of its own: on a red ground, every pixel stays
    // red or moves toward the foreground, and glyphs land in their cells.
    ImageSpace s(100, 30, kRed);
    FONTMETRICS fm = SelectCellFont(s.hps, 10, 20);
    GpiSetColor(s.hps, CLR_BLUE);
    GpiSetBackColor(s.hps, CLR_WHITE);
    const char text[] = "AgW|\x01\x03\xE0\x7F\xFE";
    std::vector<LONG> inc(std::strlen(text), 10);
    POINTL pt{0, 5 + fm.lMaxDescender - 1};
    ASSERT_EQ(
        GpiCharStringPosAt(s.hps, &pt, nullptr, CHS_VECTOR, LONG(inc.size()), text, inc.data()),
        GPI_OK);
    std::vector<int> perCell(inc.size(), 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x) {
            QRgb p = s.At(x, y);
            ASSERT_EQ(qGreen(p), 0) << x << "," << y;
            ASSERT_EQ(qRed(p) + qBlue(p), 255) << x << "," << y;  // a mix of red and blue only
            if (p != kRed && x / 10 < int(perCell.size())) ++perCell[size_t(x / 10)];
        }
    for (size_t i = 0; i < perCell.size(); ++i)
        EXPECT_GT(perCell[i], 3) << "cell " << i << " (byte " << int((unsigned char)text[i]) << ")";
    // Blanks draw nothing at all.
    ImageSpace blank(40, 30, kRed);
    SelectCellFont(blank.hps, 10, 20);
    const char spaces[] = "\x00\x20\xFF";
    ASSERT_EQ(GpiCharStringPosAt(blank.hps, &pt, nullptr, CHS_VECTOR, 3, spaces, inc.data()),
              GPI_OK);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(blank.At(x, y), kRed);
}

TEST(GpiText, EachPixelBlendsWithWhatItShowedBefore) {
    // A glyph's pixel depends only on the pixel under it, whatever the rest
    // of the ground shows: one colour, or that colour sprinkled with another
    // (where the first pixel is either).
    const char text[] = "AgW|@#%&$mMxq~";
    const int count = int(std::strlen(text));
    auto draw = [&](const std::vector<QRgb> &ground) {
        ImageSpace s(150, 30, kWhite);
        for (int i = 0; i < 150 * 30; ++i) s.image.setPixel(i % 150, i / 150, ground[size_t(i)]);
        FONTMETRICS fm = SelectCellFont(s.hps, 10, 20);
        GpiSetColor(s.hps, CLR_BLUE);
        std::vector<LONG> inc(size_t(count), 10);
        POINTL pt{2, 5 + fm.lMaxDescender - 1};
        EXPECT_EQ(GpiCharStringPosAt(s.hps, &pt, nullptr, CHS_VECTOR, count, text, inc.data()),
                  GPI_OK);
        return s.image;
    };
    const std::vector<QRgb> white(150 * 30, 0xFF000000u | kWhite),
        red(150 * 30, 0xFF000000u | kRed);
    const QImage onWhite = draw(white), onRed = draw(red);
    for (int phase : {0, 1, 3}) {
        for (int step : {2, 5, 7, 61}) {
            std::vector<QRgb> mixed = white;
            for (size_t i = size_t(phase); i < mixed.size(); i += size_t(step))
                mixed[i] = 0xFF000000u | kRed;
            const QImage got = draw(mixed);
            for (int i = 0; i < 150 * 30; ++i) {
                const int x = i % 150, y = i / 150;
                const QImage &want = mixed[size_t(i)] == red[0] ? onRed : onWhite;
                ASSERT_EQ(got.pixel(x, y), want.pixel(x, y))
                    << "phase " << phase << " step " << step << " at " << x << "," << y;
            }
        }
    }
}

TEST(GpiText, ClippedToThePaintRectangleAndTheImage) {
    Grid g(10, 20, 8, 3);
    pm::PresentationSpace *ps = pm::FindPS(g.space.hps);
    ASSERT_NE(ps, nullptr);
    ps->painting = true;
    ps->clip = QRect(13, 7, 30, 20);  // Qt coordinates
    for (int r = 0; r < 3; ++r) g.Row(r, 0, std::string(8, '\xDB'));
    RECTL all{0, 0, 82, 62};
    WinFillRect(g.space.hps, &all, CLR_RED);
    for (int y = 0; y < g.space.image.height(); ++y)
        for (int x = 0; x < g.space.image.width(); ++x) {
            bool in = ps->clip.contains(x, y);
            ASSERT_EQ(g.space.image.pixel(x, y) & 0xFFFFFF, in ? kRed : kBlack) << x << "," << y;
        }
    EXPECT_TRUE(ps->clip.contains(ps->changed));
    EXPECT_FALSE(ps->changed.isEmpty());

    // Text far outside the picture, and huge increments, touch nothing.
    ps->painting = false;
    const LONG incs[4] = {10, 2000000000, -2000000000, 10};
    const POINTL far[] = {{-1000000, 10}, {100000, 10}, {0, -100000}, {0, 100000}, {-5, 61}};
    for (const POINTL &pt : far)
        EXPECT_EQ(
            GpiCharStringPosAt(g.space.hps, &pt, nullptr, CHS_VECTOR, 4, "\xDB\xDB\xDB\xDB", incs),
            GPI_OK);
    EXPECT_EQ(GpiCharStringPosAt(g.space.hps, &far[0], nullptr, CHS_VECTOR, -1, "x", incs),
              GPI_ERROR);
}

}  // namespace
