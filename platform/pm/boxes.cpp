// Block and box-drawing bytes drawn geometrically into their cell: the
// lines of neighbouring cells meet whatever the font and the cell size.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/pm/fonts.h"

namespace pm {
namespace {

// Line styles of the four arms of a box-drawing byte: 0 none, 1 single,
// 2 double; in the order left, right, up, down.
struct Arms {
    uint8_t l, r, u, d;
};

Arms BoxArms(unsigned char b) {
    static const Arms table[0xDA - 0xB3 + 1] = {
        {0, 0, 1, 1},  // B3 vertical
        {1, 0, 1, 1},  // B4
        {2, 0, 1, 1},  // B5
        {1, 0, 2, 2},  // B6
        {1, 0, 0, 2},  // B7
        {2, 0, 0, 1},  // B8
        {2, 0, 2, 2},  // B9
        {0, 0, 2, 2},  // BA double vertical
        {2, 0, 0, 2},  // BB
        {2, 0, 2, 0},  // BC
        {1, 0, 2, 0},  // BD
        {2, 0, 1, 0},  // BE
        {1, 0, 0, 1},  // BF
        {0, 1, 1, 0},  // C0
        {1, 1, 1, 0},  // C1
        {1, 1, 0, 1},  // C2
        {0, 1, 1, 1},  // C3
        {1, 1, 0, 0},  // C4 horizontal
        {1, 1, 1, 1},  // C5
        {0, 2, 1, 1},  // C6
        {0, 1, 2, 2},  // C7
        {0, 2, 2, 0},  // C8
        {0, 2, 0, 2},  // C9
        {2, 2, 2, 0},  // CA
        {2, 2, 0, 2},  // CB
        {0, 2, 2, 2},  // CC
        {2, 2, 0, 0},  // CD double horizontal
        {2, 2, 2, 2},  // CE
        {2, 2, 1, 0},  // CF
        {1, 1, 2, 0},  // D0
        {2, 2, 0, 1},  // D1
        {1, 1, 0, 2},  // D2
        {0, 1, 2, 0},  // D3
        {0, 2, 1, 0},  // D4
        {0, 2, 0, 1},  // D5
        {0, 1, 0, 2},  // D6
        {1, 1, 2, 2},  // D7
        {2, 2, 1, 1},  // D8
        {1, 0, 1, 0},  // D9
        {0, 1, 0, 1},  // DA
    };
    return table[b - 0xB3];
}

// A cell-sized coverage grid (w x h, row 0 at the top).
struct Cell {
    int w, h;
    std::vector<uint8_t> a;
    Cell(int w_, int h_) : w(w_), h(h_), a(size_t(w_) * h_, 0) {}
    void Fill(int x0, int y0, int x1, int y1, uint8_t v) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, w);
        y1 = std::min(y1, h);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) a[size_t(y) * w + x] = v;
    }
};

// Positions of single and double lines across an extent of n pixels.
struct LinePos {
    int c;       // single line
    int o1, o2;  // the two lines of a double line
};

LinePos Lines(int n, int t, int gap) {
    LinePos p;
    p.c = std::max(0, (n - t) / 2);
    if (n >= 2 * t + gap) {
        p.o1 = (n - (2 * t + gap)) / 2;
        p.o2 = p.o1 + t + gap;
    } else {
        p.o1 = 0;
        p.o2 = std::max(0, n - t);
    }
    return p;
}

void DrawBox(Cell &cell, Arms arms) {
    const int w = cell.w, h = cell.h;
    const int t = std::max(1, std::min(w, h) / 8);
    const int gap = std::max(t, std::min(w, h) / 5);
    const LinePos X = Lines(w, t, gap), Y = Lines(h, t, gap);
    const uint8_t vs = std::max(arms.u, arms.d);  // style of the vertical
    const uint8_t hs = std::max(arms.l, arms.r);  // style of the horizontal
    const bool vThrough = arms.u && arms.d;
    const bool hThrough = arms.l && arms.r;

    // Where an arm meets the perpendicular line: at the single line, or at
    // the far double line for a corner or branch start and the near one when
    // the perpendicular runs through.
    auto horizontalArm = [&](bool right, uint8_t style) {
        if (!style) return;
        int from, to;  // x range, then extended to the edge
        if (vs == 2)
            from = right ? (vThrough && style == 1 ? X.o2 : X.o1)
                         : (vThrough && style == 1 ? X.o1 + t : X.o2 + t);
        else if (vs == 1)
            from = right ? X.c : X.c + t;
        else
            from = right ? (arms.l ? 0 : X.c) : (arms.r ? w : X.c + t);
        to = right ? w : 0;
        int x0 = std::min(from, to), x1 = std::max(from, to);
        if (style == 1) {
            cell.Fill(x0, Y.c, x1, Y.c + t, 255);
        } else {
            cell.Fill(x0, Y.o1, x1, Y.o1 + t, 255);
            cell.Fill(x0, Y.o2, x1, Y.o2 + t, 255);
        }
    };
    auto verticalArm = [&](bool down, uint8_t style) {
        if (!style) return;
        int from;
        if (hs == 2)
            from = down ? (hThrough && style == 1 ? Y.o2 : Y.o1)
                        : (hThrough && style == 1 ? Y.o1 + t : Y.o2 + t);
        else if (hs == 1)
            from = down ? Y.c : Y.c + t;
        else
            from = down ? (arms.u ? 0 : Y.c) : (arms.d ? h : Y.c + t);
        int to = down ? h : 0;
        int y0 = std::min(from, to), y1 = std::max(from, to);
        if (style == 1) {
            cell.Fill(X.c, y0, X.c + t, y1, 255);
        } else {
            cell.Fill(X.o1, y0, X.o1 + t, y1, 255);
            cell.Fill(X.o2, y0, X.o2 + t, y1, 255);
        }
    };
    horizontalArm(false, arms.l);
    horizontalArm(true, arms.r);
    verticalArm(false, arms.u);
    verticalArm(true, arms.d);

    // Double lines meeting double lines: open the space between the two
    // lines of each double arm through the joint, so that the inner lines
    // turn the corner instead of crossing.
    if (hs == 2 && vs == 2) {
        if (arms.r) cell.Fill(X.o1 + t, Y.o1 + t, w, Y.o2, 0);
        if (arms.l) cell.Fill(0, Y.o1 + t, X.o2, Y.o2, 0);
        if (arms.u) cell.Fill(X.o1 + t, 0, X.o2, Y.o2, 0);
        if (arms.d) cell.Fill(X.o1 + t, Y.o1 + t, X.o2, h, 0);
    }
}

}  // namespace

Mask CellGraphic(unsigned char b, int w, int h, int descender) {
    Cell cell(w, h);
    switch (b) {
    case 0xB0: cell.Fill(0, 0, w, h, 64); break;
    case 0xB1: cell.Fill(0, 0, w, h, 128); break;
    case 0xB2: cell.Fill(0, 0, w, h, 192); break;
    case 0xDB: cell.Fill(0, 0, w, h, 255); break;
    case 0xDC: cell.Fill(0, h / 2, w, h, 255); break;
    case 0xDD: cell.Fill(0, 0, w / 2, h, 255); break;
    case 0xDE: cell.Fill(w / 2, 0, w, h, 255); break;
    case 0xDF: cell.Fill(0, 0, w, h / 2, 255); break;
    default: DrawBox(cell, BoxArms(b)); break;
    }
    Mask m;
    m.dx = 0;
    m.dy = descender - h;  // the cell's top row relative to the baseline row
    m.w = w;
    m.h = h;
    m.alpha = std::move(cell.a);
    m.Spans();
    if (std::all_of(m.last.begin(), m.last.end(), [](int16_t v) { return v == 0; }))
        m.w = 0;  // nothing to draw (a cell too small for its lines)
    return m;
}

}  // namespace pm
