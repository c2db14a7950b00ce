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
constexpr int kBands = Pending::kBands;
static_assert((kBands & (kBands - 1)) == 0);

void ClearBands(Pending *p) {
    for (std::vector<uint32_t> &band : p->bands) band.clear();
    p->tall.clear();
    p->indexed = 0;
}

int BandOf(int top) {
    return (top >= 0 ? top : top - (Pending::kBandRows - 1)) / Pending::kBandRows;
}

// Files the ops recorded since the last look.
void File(Pending *p) {
    for (; p->indexed < p->ops.size(); ++p->indexed) {
        const PendingOp &op = p->ops[p->indexed];
        if (op.dead) continue;
        if (op.extent.b - op.extent.t > Pending::kTallRows)
            p->tall.push_back(uint32_t(p->indexed));
        else
            p->bands[BandOf(op.extent.t) & (kBands - 1)].push_back(uint32_t(p->indexed));
    }
}

// The rows of the picture now, in the ops' rows.
struct Rows {
    int t, b;
};
Rows PictureRows(const Pending *p, int height) { return {-p->offset, height - p->offset}; }

// What of the op can still show: its extent less what scrolled out.
Box Showing(const PendingOp &op, Rows in) {
    Box e = op.extent;
    e.t = std::max(e.t, in.t);
    e.b = std::min(e.b, in.b);
    return e;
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

// Cuts every op to the picture, dropping those that scrolled out: after
// it, scrolls may go either way.
void CutToPicture(Pending *p, int height) {
    const Rows in = PictureRows(p, height);
    for (PendingOp &op : p->ops) {
        if (op.dead) continue;
        op.clip.t = std::max(op.clip.t, in.t);
        op.clip.b = std::min(op.clip.b, in.b);
        op.extent = op.extent & op.clip;
        if (op.extent.empty()) Kill(p, op);
    }
    p->direction = 0;
}

// Counts the ops' rows as the picture's again, as drawing them needs.
void ToPicture(Pending *p, int height) {
    if (p->direction == 0 && p->offset == 0) return;
    CutToPicture(p, height);
    for (PendingOp &op : p->ops) {
        if (op.dead) continue;
        op.clip = op.clip.down(p->offset);
        op.extent = op.extent.down(p->offset);
        op.shift += p->offset;
    }
    p->offset = 0;
    ClearBands(p);  // filed by the rows they had
}

// Too many ops: drops those that scrolled out, and when that is not enough
// rasterises everything.
void Crowded(Pending *p, QImage &image) {
    CutToPicture(p, image.height());
    Compact(p);
    if (p->live >= kMaxOps) Rasterise(p, image);
}

// Looks at the live entries of a band (dropping dead ones from it);
// `visit` may kill the op it is given.
template <class Visit> void Scan(Pending *p, std::vector<uint32_t> &list, Visit visit) {
    for (size_t i = 0; i < list.size();) {
        PendingOp &op = p->ops[list[i]];
        if (!op.dead) visit(list[i], op);
        if (op.dead) {
            list[i] = list.back();
            list.pop_back();
        } else {
            ++i;
        }
    }
}

// Calls visit for every live op that may lie in the ops' rows [t, b), and
// maybe others: the bands of ops filed there, those of ops at most
// kTallRows tall that reach into it from above (when fromAbove), and the
// tall ones (when tall).
template <class Visit> void Near(Pending *p, int t, int b, bool fromAbove, bool tall, Visit visit) {
    File(p);
    const int first = BandOf(fromAbove ? t - Pending::kTallRows : t), last = BandOf(b - 1);
    if (last - first + 1 >= kBands) {
        for (size_t i = 0; i < p->ops.size(); ++i)
            if (!p->ops[i].dead) visit(uint32_t(i), p->ops[i]);
        return;
    }
    for (int band = first; band <= last; ++band) Scan(p, p->bands[band & (kBands - 1)], visit);
    if (tall) Scan(p, p->tall, visit);
}

// Kills the recorded operations the fill (picture rows) covers, and those
// that scrolled out, among the ops filed where one inside it would be.
void KillCovered(Pending *p, const Box &area, int height) {
    const Box cover = area.down(-p->offset);
    const Rows in = PictureRows(p, height);
    Near(p, cover.t, cover.b, false, cover.b - cover.t > Pending::kTallRows,
         [&](uint32_t, PendingOp &op) {
             const Box e = Showing(op, in);
             if (e.empty() || cover.contains(e)) Kill(p, op);
         });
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
    const Box box(area);
    KillCovered(p, box, image.height());
    if (box.contains(Box(image.rect()))) p->rowMap.clear();  // no old pixel remains visible
    Compact(p);
    if (p->live >= kMaxOps) Crowded(p, const_cast<QImage &>(image));
    PendingOp &op = NewOp(p);
    op.text = false;
    op.clip = box.down(-p->offset);
    op.extent = op.clip;
    op.colour = rgb | 0xFF000000u;
}

PendingOp *DeferText(Pending *p, const QImage &image, int count, TextRun **run) {
    if (count > kRunChars) return nullptr;
    Compact(p);
    if (p->live >= kMaxOps) Crowded(p, const_cast<QImage &>(image));
    PendingOp &op = NewOp(p);
    op.text = true;
    op.shift = -p->offset;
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

void PlaceText(Pending *p, PendingOp &op, const QRect &clip, const QRect &extent) {
    if (extent.isEmpty()) {
        Kill(p, op);  // nothing of it can show
        return;
    }
    op.clip = Box(clip).down(-p->offset);
    op.extent = Box(extent).down(-p->offset);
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

// Before pixels the X server shares are drawn into: it may not have read
// those of the last frame yet (it usually has, and then this costs nothing).
static void Settle(Pending *p) {
    if (!p->unread) return;
    x11::Finish(p->unread);
    p->unread = nullptr;
}

void Rasterise(Pending *p, QImage &image) {
    Settle(p);
    ToPicture(p, image.height());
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
    ToPicture(p, h);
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
// The ops move by their origin; only those in the rows left behind are
// looked at, to copy that part of them.
void ShiftRows(Pending *pending, QImage &image, int s) {
    Pending &p = *pending;
    const int h = image.height();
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
    const int direction = s < 0 ? -1 : 1;
    if (p.direction != direction) {
        if (p.direction) CutToPicture(&p, h);  // what scrolled out must not come back
        p.direction = direction;
    }
    // The rows left behind, in the ops' rows.
    const Rows in = PictureRows(&p, h);
    const Rows strip = s < 0 ? Rows{in.b + s, in.b} : Rows{in.t, in.t + s};
    std::vector<uint32_t> &found = p.found;
    found.clear();
    Near(&p, strip.t, strip.b, true, true, [&](uint32_t i, PendingOp &op) {
        const Box e = Showing(op, in);
        if (e.empty())
            Kill(&p, op);  // scrolled out before
        else if (e.b > strip.t && e.t < strip.b)
            found.push_back(i);
    });
    std::sort(found.begin(), found.end());  // the copies keep the drawing order
    for (uint32_t i : found) {
        PendingOp copy = p.ops[i];
        copy.clip.t = std::max(copy.clip.t, strip.t);
        copy.clip.b = std::min(copy.clip.b, strip.b);
        copy.extent = copy.extent & copy.clip;
        // These rows stay where they are while the origin moves by s.
        copy.clip = copy.clip.down(-s);
        copy.extent = copy.extent.down(-s);
        copy.shift -= s;
        if (copy.text) p.runRefs[copy.run]++;
        NewOp(&p) = copy;
    }
    p.offset += s;
    Compact(&p);
    if (p.live >= kMaxOps) Crowded(&p, image);
}

}  // namespace pm
