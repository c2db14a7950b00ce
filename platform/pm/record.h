// Recorded drawing of client pictures: what the graphics calls record and
// the frames rasterise. Shared by the windowing and graphics parts of the
// layer, and by tests and benchmarks that draw without a window.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <QImage>
#include <QRect>

namespace pm {

namespace x11 {
struct Surface;
}

// ---------------------------------------------------------------------------
// Deferred drawing. Paints into a client picture are recorded and rasterised
// when the picture is shown or read, so that what a later paint covers, or a
// scroll moves out, before the display could show it costs nothing more.
// ---------------------------------------------------------------------------
constexpr int kRunChars = 160;  // longer strings are drawn at once

// A string of cells as GpiCharStringPosAt places it, every value resolved.
// Recorded runs are uniform (one increment for every cell), so that a slot
// is small: the whole pool of them is touched while text streams in.
struct TextRun {
    TextRun() {}                 // bytes are written as far as count before use: not cleared
    const void *font = nullptr;  // the RenderFont of glyphs.cpp
    int x = 0, baseline = 0;     // pen start and the Qt row just below the ascent
    int cellH = 0;               // height of block and box cells
    int maxInc = 0, baselineExt = 0;
    int count = 0;
    uint32_t colour = 0;
    bool uniform = true;  // every increment is `step`
    int32_t step = 0;
    const int32_t *inc = nullptr;  // else the increment of each cell (the caller's)
    unsigned char bytes[kRunChars];
};

// A rectangle as edges (right and bottom excluded), with the few operations
// the recorded list needs inline: it is walked for every scroll.
struct Box {
    int l = 0, t = 0, r = 0, b = 0;
    Box() = default;
    Box(const QRect &q)
        : l(q.left()), t(q.top()), r(q.left() + q.width()), b(q.top() + q.height()) {}
    QRect Rect() const { return empty() ? QRect() : QRect(l, t, r - l, b - t); }
    bool empty() const { return l >= r || t >= b; }
    Box operator&(const Box &o) const {
        Box x;
        x.l = l > o.l ? l : o.l;
        x.t = t > o.t ? t : o.t;
        x.r = r < o.r ? r : o.r;
        x.b = b < o.b ? b : o.b;
        return x;
    }
    bool contains(const Box &o) const { return o.l >= l && o.r <= r && o.t >= t && o.b <= b; }
    // The bounding box of both, where an empty one adds nothing.
    Box operator|(const Box &o) const {
        if (o.empty()) return *this;
        if (empty()) return o;
        Box x;
        x.l = l < o.l ? l : o.l;
        x.t = t < o.t ? t : o.t;
        x.r = r > o.r ? r : o.r;
        x.b = b > o.b ? b : o.b;
        return x;
    }
    Box down(int dy) const {
        Box x = *this;
        x.t += dy;
        x.b += dy;
        return x;
    }
};

struct PendingOp {
    bool text = false;
    bool dead = false;
    // Rows are counted from where the picture stood when the op was recorded
    // (add Pending::offset for the picture's rows, see there).
    Box clip;             // nothing outside it is touched
    Box extent;           // within clip, never empty while live: everything the op may touch
    uint32_t colour = 0;  // of a fill
    int shift = 0;        // rows the text moved down since it was recorded, less Pending::offset
    uint32_t run = 0;     // its text in Pending::runs
};

struct Pending {
    std::vector<PendingOp> ops;  // in drawing order
    size_t live = 0;
    // Texts, shared by the parts of an op a scroll split, and reused.
    std::vector<TextRun> runs;
    std::vector<uint32_t> runRefs;
    std::vector<uint32_t> freeRuns;
    // Row y of the picture shows row rowMap[y] of the image (scrolls not yet
    // applied to the pixels); empty while they agree.
    std::vector<int> rowMap;
    QImage spare;              // where the rows are gathered
    bool fixedPixels = false;  // the image's memory must stay where it is
    // The X server may still be reading the pixels.
    x11::Surface *unread = nullptr;
    // Scratch of Present, kept so that a frame allocates nothing.
    std::vector<char> covered;
    std::vector<int> moves;
    std::vector<uchar> rowsMoved;
    std::vector<Box> drawn;  // of DrawOps: what is left of each op to draw
    // A whole-picture scroll moves no op, it moves their origin: an op's row
    // r shows at picture row r + offset. The scrolls since the ops were last
    // cut to the picture all went one way (direction: -1 up, 1 down), so an
    // op shows only where its rows lie inside the picture now; what scrolled
    // out is cut off when the ops are drawn or swept.
    int offset = 0;
    int direction = 0;
    // Where to look for the operations a fill may cover, or a scroll leaves
    // behind: ops[0, indexed) are filed in bands by the top of their extent
    // (in the ops' rows), kBandRows rows each; ops taller than kTallRows in
    // `tall` instead. Entries are checked when used; every live op of
    // [0, indexed) has one. Filing them by column as well left a fill fewer
    // to look at but drained no faster, mixed or not (bench/compare.py).
    static constexpr int kBandRows = 16, kBands = 64;
    static constexpr int kTallRows = 2 * kBandRows;
    std::vector<uint32_t> bands[kBands];
    std::vector<uint32_t> tall;
    size_t indexed = 0;
    std::vector<uint32_t> found;  // scratch of a scroll
};

void DeferFill(Pending *p, const QImage &image, const QRect &area, uint32_t rgb);
// A slot for a text op and its text (filled in by the caller), or nullptr
// when the string must be drawn at once.
PendingOp *DeferText(Pending *p, const QImage &image, int count, TextRun **run);
// Gives a text op from DeferText what it may touch (picture rows); drops it
// when that is nothing.
void PlaceText(Pending *p, PendingOp &op, const QRect &clip, const QRect &extent);
// Forgets a recorded op (its text too once nothing else shares it).
void DropOp(Pending *p, PendingOp &op);
// Applies everything pending to the image.
void Rasterise(Pending *p, QImage &image);
// The same for showing it: rows scrolled since stay where their pixels are,
// so that the image may end up rotated. Returns the image row that holds
// picture row 0; picture row y is image row (y + result) mod height. The
// row map keeps the rotation, for the next scroll and Rasterise.
int Present(Pending *p, QImage &image);
// Moves the whole picture s rows down (up when negative) without touching
// a pixel: the row map takes the move, and every pending operation moves
// with the pixels it draws.
void ShiftRows(Pending *p, QImage &image, int s);
// Where a rectangle of the picture lies in an image rotated by `ring` rows
// (as Present leaves it): up to two parts, above and below the wrap, each
// as the picture's rectangle and how far down the image holds it. Returns
// how many parts there are.
int RingParts(const QRect &r, int height, int ring, QRect parts[2], int down[2]);
// Fills r (inside the image) with an opaque colour.
void FillPixels(QImage &image, const QRect &r, uint32_t colour);
// Draws a run into an image, clipped; widens box (left, top, right, bottom)
// by what it touched. Defined with the fonts.
void DrawRun(QImage &image, const QRect &clip, const TextRun &run, int *box, int shift = 0);
// A rectangle (within clip) that holds everything the run may touch.
QRect RunExtent(const TextRun &run, const QRect &clip);
// QRect's & and |, inline, for rectangles of positive size or none (both
// give an empty result as a null rectangle).
inline QRect Meet(const QRect &a, const QRect &b) { return (Box(a) & Box(b)).Rect(); }
inline QRect Join(const QRect &a, const QRect &b) { return (Box(a) | Box(b)).Rect(); }

}  // namespace pm
