// Recorded drawing of client pictures. Drawing into a client is recorded
// rather than rasterised (see Pending): a fill drops the earlier operations
// it covers, a whole-picture vertical scroll only moves a row map and the
// recorded operations, and everything is rasterised when the picture is
// shown or someone reads it.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/pm/record.h"
#include "platform/x11/present.h"

namespace pm {

namespace {

// Past this many operations everything is rasterised: the list stays small
// whatever the program draws without ever showing it.
constexpr size_t kMaxOps = 1024;
void ClearBands(Pending *p) {
    for (auto &bucket : p->buckets) bucket.clear();
    p->indexed = 0;
    p->bandShift = 0;
}

int BandOf(const Pending *p, int top) {
    const int row = top - p->bandShift;
    const int band = (row >= 0 ? row : row - (Pending::kBandRows - 1)) / Pending::kBandRows;
    return band;
}

int ColumnOf(int left) { return left >> Pending::kColumnShift; }  // rounds down

std::vector<uint32_t> &Bucket(Pending *p, int band, int column) {
    constexpr int kBands = Pending::kBands, kColumns = Pending::kColumns;
    const int b = ((band % kBands) + kBands) % kBands,
              c = ((column % kColumns) + kColumns) % kColumns;
    return p->buckets[size_t(b * kColumns + c)];
}

void Compact(Pending *p) {
    if (p->ops.size() < 2 * p->live + 64) return;
    p->ops.erase(
        std::remove_if(p->ops.begin(), p->ops.end(), [](const PendingOp &op) { return op.dead; }),
        p->ops.end());
    ClearBands(p);  // the indices moved
}

PendingOp &NewOp(Pending *p) {
    if (p->ops.capacity() == 0) {
        p->ops.reserve(2 * kMaxOps + 128);
        p->runs.reserve(kMaxOps + 1);
        p->runRefs.reserve(kMaxOps + 1);
        p->freeRuns.reserve(kMaxOps + 1);
    }
    p->ops.emplace_back();
    p->live++;
    return p->ops.back();
}

void Kill(Pending *p, PendingOp &op) {
    if (op.dead) return;
    op.dead = true;
    p->live--;
    if (op.text && --p->runRefs[op.run] == 0) p->freeRuns.push_back(op.run);
}

// Kills the recorded operations the fill covers, looking only in the
// buckets an operation inside it can be filed in (by the top left corner of
// its extent).
void KillCovered(Pending *p, const Box &cover) {
    constexpr int kBands = Pending::kBands, kColumns = Pending::kColumns;
    for (; p->indexed < p->ops.size(); ++p->indexed) {
        const PendingOp &op = p->ops[p->indexed];
        if (op.dead) continue;
        Bucket(p, BandOf(p, op.extent.t), ColumnOf(op.extent.l)).push_back(uint32_t(p->indexed));
    }
    const int first = BandOf(p, cover.t), last = BandOf(p, cover.b - 1);
    const int left = ColumnOf(cover.l), right = ColumnOf(cover.r - 1);
    if (last - first + 1 >= kBands) {
        for (PendingOp &op : p->ops)
            if (!op.dead && cover.contains(op.extent)) Kill(p, op);
        return;
    }
    const int columns = std::min(right - left + 1, kColumns);
    for (int band = first; band <= last; ++band) {
        for (int column = left; column < left + columns; ++column) {
            std::vector<uint32_t> &list = Bucket(p, band, column);
            for (size_t i = 0; i < list.size();) {
                PendingOp &op = p->ops[list[i]];
                if (!op.dead && cover.contains(op.extent)) Kill(p, op);
                if (op.dead) {
                    list[i] = list.back();
                    list.pop_back();
                } else {
                    ++i;
                }
            }
        }
    }
}

// Draws the recorded operations, picture row y going to image row
// (y + ring) mod height, and forgets them. What a later fill across the
// whole width paints over is not drawn: walking the list from its end,
// each operation loses the rows at its top and bottom that such fills
// cover (a repaint that overlaps the one before by a row, the usual case
// while lines come in).
void DrawOps(Pending *p, QImage &image, int ring) {
    if (p->live && !image.isNull()) {
        const QRect all = image.rect();
        const int w = all.width(), h = all.height();
        std::vector<char> &hidden = p->covered;  // by a later fill; Present is done with it
        hidden.assign(size_t(h), 0);
        std::vector<Box> &clips = p->drawn;
        clips.resize(p->ops.size());
        for (size_t i = p->ops.size(); i-- > 0;) {
            const PendingOp &op = p->ops[i];
            if (op.dead) continue;
            // Nothing outside the extent is touched: its rows bound the clip.
            Box c = op.clip & Box(all);
            c.t = std::max(c.t, op.extent.t);
            c.b = std::min(c.b, op.extent.b);
            while (c.t < c.b && hidden[size_t(c.t)]) ++c.t;
            while (c.b > c.t && hidden[size_t(c.b - 1)]) --c.b;
            clips[i] = c;
            if (!op.text && op.clip.l <= 0 && op.clip.r >= w)
                std::fill(hidden.begin() + std::clamp(op.clip.t, 0, h),
                          hidden.begin() + std::clamp(op.clip.b, 0, h), 1);
        }
        int box[4];
        QRect parts[2];
        int down[2];
        for (size_t k = 0; k < p->ops.size(); ++k) {
            const PendingOp &op = p->ops[k];
            if (op.dead || clips[k].empty()) continue;
            for (int i = 0, n = RingParts(clips[k].Rect(), h, ring, parts, down); i < n; ++i) {
                const QRect r = parts[i].translated(0, down[i]) & all;
                if (op.text)
                    DrawRun(image, r, p->runs[op.run], box, op.shift + down[i]);
                else
                    FillPixels(image, r, op.colour);
            }
        }
    }
    p->ops.clear();
    ClearBands(p);
    p->live = 0;
    p->runs.clear();
    p->runRefs.clear();
    p->freeRuns.clear();
}

}  // namespace

void DeferFill(Pending *p, const QImage &image, const QRect &area, uint32_t rgb) {
    if (area.isEmpty()) return;
    KillCovered(p, Box(area));
    if (area.contains(image.rect())) p->rowMap.clear();  // no old pixel remains visible
    Compact(p);
    if (p->live >= kMaxOps) Rasterise(p, const_cast<QImage &>(image));
    PendingOp &op = NewOp(p);
    op.text = false;
    op.clip = area;
    op.extent = area;
    op.colour = rgb | 0xFF000000u;
}

PendingOp *DeferText(Pending *p, const QImage &image, int count, TextRun **run) {
    if (count > kRunChars) return nullptr;
    Compact(p);
    if (p->live >= kMaxOps) Rasterise(p, const_cast<QImage &>(image));
    PendingOp &op = NewOp(p);
    op.text = true;
    if (!p->freeRuns.empty()) {
        op.run = p->freeRuns.back();
        p->freeRuns.pop_back();
    } else {
        op.run = uint32_t(p->runs.size());
        p->runs.emplace_back();
        p->runRefs.push_back(0);
    }
    p->runRefs[op.run] = 1;
    *run = &p->runs[op.run];
    return &op;
}

void DropOp(Pending *p, PendingOp &op) { Kill(p, op); }

int RingParts(const QRect &r, int height, int ring, QRect parts[2], int down[2]) {
    const int wrap = height - ring;
    const QRect above = r & QRect(r.left(), 0, r.width(), wrap);
    const QRect below = r & QRect(r.left(), wrap, r.width(), height - wrap);
    int n = 0;
    if (!above.isEmpty()) parts[n] = above, down[n++] = ring;
    if (!below.isEmpty()) parts[n] = below, down[n++] = ring - height;
    return n;
}

void FillPixels(QImage &image, const QRect &r, uint32_t colour) {
    if (r.isEmpty()) return;
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // One row by the pixel, the rest copied from it: the plain loop stays
    // scalar at our optimisation level.
    auto *first = reinterpret_cast<QRgb *>(bits + r.top() * stride) + r.left();
    std::fill_n(first, r.width(), colour);
    for (int y = r.top() + 1; y < r.top() + r.height(); ++y)
        std::memcpy(reinterpret_cast<QRgb *>(bits + y * stride) + r.left(), first,
                    size_t(r.width()) * sizeof(QRgb));
}

// Before pixels the X server shares are drawn into: a server that was sent
// them only just now may not have read them yet. Later than that it has
// (and should it not, the next frame sends what changed again).
static void Settle(Pending *p) {
    if (!p->unread) return;
    if (std::chrono::steady_clock::now() - p->sentAt < std::chrono::milliseconds(4))
        x11::Finish(p->unread);
    p->unread = nullptr;
}

void Rasterise(Pending *p, QImage &image) {
    Settle(p);
    if (!p->rowMap.empty()) {
        if (int(p->rowMap.size()) == image.height() && !image.isNull()) {
            if (p->spare.size() != image.size() || p->spare.format() != image.format())
                p->spare = QImage(image.size(), image.format());
            const qsizetype bpl = image.bytesPerLine();
            const uchar *from = image.constBits();
            uchar *to = p->spare.bits();
            for (int y = 0; y < image.height(); ++y)
                std::memcpy(to + y * bpl, from + p->rowMap[size_t(y)] * bpl, size_t(bpl));
            if (p->fixedPixels)
                std::memcpy(image.bits(), p->spare.constBits(),
                            size_t(bpl) * size_t(image.height()));
            else
                image.swap(p->spare);
        }
        p->rowMap.clear();
    }
    DrawOps(p, image, 0);
}

int Present(Pending *p, QImage &image) {
    Settle(p);
    const int h = image.height();
    if (p->rowMap.empty() || int(p->rowMap.size()) != h || image.isNull()) {
        Rasterise(p, image);
        return 0;
    }
    // The picture stays a ring: row y at image row (y + ring) mod h, so
    // that scrolled rows keep their pixels. Only rows the scrolls left
    // behind, and no fill covers, are copied.
    const int ring = p->rowMap[0];
    std::vector<char> &covered = p->covered;
    covered.assign(size_t(h), 0);
    const int w = image.width();
    for (const PendingOp &op : p->ops)
        if (!op.dead && !op.text && op.clip.l <= 0 && op.clip.r >= w)
            for (int y = std::max(op.clip.t, 0); y < std::min(op.clip.b, h); ++y)
                covered[size_t(y)] = 1;
    const qsizetype bpl = image.bytesPerLine();
    std::vector<int> &moves = p->moves;  // picture rows whose pixels move
    moves.clear();
    for (int y = 0; y < h; ++y)
        if (p->rowMap[size_t(y)] != (y + ring) % h && !covered[size_t(y)]) moves.push_back(y);
    if (!moves.empty()) {
        // Sources and destinations may overlap: gather first.
        p->rowsMoved.resize(moves.size() * size_t(bpl));
        uchar *bits = image.bits();
        for (size_t i = 0; i < moves.size(); ++i)
            std::memcpy(p->rowsMoved.data() + i * size_t(bpl),
                        bits + p->rowMap[size_t(moves[i])] * bpl, size_t(bpl));
        for (size_t i = 0; i < moves.size(); ++i)
            std::memcpy(bits + ((moves[i] + ring) % h) * bpl, p->rowsMoved.data() + i * size_t(bpl),
                        size_t(bpl));
    }
    DrawOps(p, image, ring);
    if (ring == 0)
        p->rowMap.clear();
    else
        for (int y = 0; y < h; ++y) p->rowMap[size_t(y)] = (y + ring) % h;
    return ring;
}

// Moves the whole picture s rows down (up when negative) without touching
// a pixel: rows that receive pixels take their source row in the row map,
// the rows left behind keep theirs, and every pending operation moves with
// the pixels it draws (the part of it in the rows left behind stays too).
void ShiftRows(Pending *pending, QImage &image, int s) {
    Pending &p = *pending;
    const int h = image.height(), w = image.width();
    if (s == 0 || s >= h || -s >= h) return;  // nothing lands inside: no pixel changes
    if (p.rowMap.empty()) {
        p.rowMap.resize(size_t(h));
        std::iota(p.rowMap.begin(), p.rowMap.end(), 0);
    }
    int *map = p.rowMap.data();
    if (s < 0)
        std::memmove(map, map - s, size_t(h + s) * sizeof(int));
    else
        std::memmove(map + s, map, size_t(h - s) * sizeof(int));
    const Box full(QRect(0, 0, w, h));
    const Box strip(s < 0 ? QRect(0, h + s, w, -s) : QRect(0, 0, w, s));
    const size_t n = p.ops.size();
    for (size_t i = 0; i < n; ++i) {
        if (p.ops[i].dead) continue;
        const Box stay = p.ops[i].clip & strip;
        const Box stayExtent = p.ops[i].extent & stay;
        if (!stayExtent.empty()) {
            PendingOp copy = p.ops[i];
            copy.clip = stay;
            copy.extent = stayExtent;
            if (copy.text) p.runRefs[copy.run]++;
            PendingOp &added = NewOp(&p);
            added = copy;
        }
        PendingOp &op = p.ops[i];
        op.clip = op.clip.down(s) & full;
        op.extent = op.extent.down(s) & op.clip;
        op.shift += s;
        if (op.extent.empty()) Kill(&p, op);
    }
    p.bandShift += s;
    Compact(&p);
    if (p.live >= kMaxOps) Rasterise(&p, image);
}

}  // namespace pm
