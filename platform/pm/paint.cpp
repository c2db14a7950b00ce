// Update regions, painting and scrolling of client pictures. Each client
// keeps a backing image; the program draws into it between WinBeginPaint
// and WinEndPaint, and what changed goes to the screen through Qt's
// repaints, at most once per display frame.
//
// Drawing into a client is recorded rather than rasterised (see Pending):
// a fill drops the earlier operations it covers, a whole-picture vertical
// scroll only moves a row map and the recorded operations, and everything
// is rasterised when the widget shows the picture or someone reads it.
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/pm/internal.h"
#include "platform/x11/present.h"

namespace {

// The X display client pictures go to directly, or nullptr (another
// platform, or no shared memory).
void *XDisplay() {
    static void *const display = []() -> void * {
        // Qt's own switch against shared memory on X counts here too.
        if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
            return nullptr;
        auto *x = qApp->nativeInterface<QNativeInterface::QX11Application>();
        return x ? pm::x11::UsableDisplay(x->display()) : nullptr;
    }();
    return display;
}

void ReleaseSurface(pm::ClientState *cs) {
    if (!cs->surface) return;
    cs->pending.unread = nullptr;  // the surface waits for the server itself
    pm::x11::Destroy(cs->surface);
    cs->surface = nullptr;
}

// Clients with a non-empty update region, in handle order. A sorted vector:
// a client turns dirty and clean again for every block the line brings.
std::vector<HWND> gDirty;

void MarkDirty(HWND hwnd) {
    auto it = std::lower_bound(gDirty.begin(), gDirty.end(), hwnd);
    if (it == gDirty.end() || *it != hwnd) gDirty.insert(it, hwnd);
}

void MarkClean(HWND hwnd) {
    auto it = std::lower_bound(gDirty.begin(), gDirty.end(), hwnd);
    if (it != gDirty.end() && *it == hwnd) gDirty.erase(it);
}

// The bounding rectangle of a minus b.
QRect BoundsOfDifference(const QRect &a, const QRect &b) {
    const QRect i = a & b;
    if (i.isEmpty()) return a;
    QRect bounds;
    if (i.top() > a.top()) bounds |= QRect(a.left(), a.top(), a.width(), i.top() - a.top());
    if (i.bottom() < a.bottom()) bounds |= QRect(a.left(), i.bottom() + 1, a.width(), a.bottom() - i.bottom());
    if (i.left() > a.left()) bounds |= QRect(a.left(), i.top(), i.left() - a.left(), i.height());
    if (i.right() < a.right()) bounds |= QRect(i.right() + 1, i.top(), a.right() - i.right(), i.height());
    return bounds;
}

// Past this many operations everything is rasterised: the list stays small
// whatever the program draws without ever showing it.
constexpr size_t kMaxOps = 1024;
// The display's frame: the widget is told what changed at most this often.
constexpr auto kFrame = std::chrono::milliseconds(16);

void ClearBands(pm::Pending *p) {
    for (auto &bucket : p->buckets) bucket.clear();
    p->indexed = 0;
    p->bandShift = 0;
}

int BandOf(const pm::Pending *p, int top) {
    const int row = top - p->bandShift;
    const int band = (row >= 0 ? row : row - (pm::Pending::kBandRows - 1)) / pm::Pending::kBandRows;
    return band;
}

int ColumnOf(int left) { return left >> pm::Pending::kColumnShift; }  // rounds down

std::vector<uint32_t> &Bucket(pm::Pending *p, int band, int column) {
    constexpr int kBands = pm::Pending::kBands, kColumns = pm::Pending::kColumns;
    const int b = ((band % kBands) + kBands) % kBands, c = ((column % kColumns) + kColumns) % kColumns;
    return p->buckets[size_t(b * kColumns + c)];
}

void Compact(pm::Pending *p) {
    if (p->ops.size() < 2 * p->live + 64) return;
    p->ops.erase(std::remove_if(p->ops.begin(), p->ops.end(),
                                [](const pm::PendingOp &op) { return op.dead; }),
                 p->ops.end());
    ClearBands(p);  // the indices moved
}


pm::PendingOp &NewOp(pm::Pending *p) {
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

void Kill(pm::Pending *p, pm::PendingOp &op) {
    if (op.dead) return;
    op.dead = true;
    p->live--;
    if (op.text && --p->runRefs[op.run] == 0) p->freeRuns.push_back(op.run);
}

// Kills the recorded operations the fill covers, looking only in the
// buckets an operation inside it can be filed in (by the top left corner of
// its extent).
void KillCovered(pm::Pending *p, const pm::Box &cover) {
    constexpr int kBands = pm::Pending::kBands, kColumns = pm::Pending::kColumns;
    for (; p->indexed < p->ops.size(); ++p->indexed) {
        const pm::PendingOp &op = p->ops[p->indexed];
        if (op.dead) continue;
        Bucket(p, BandOf(p, op.extent.t), ColumnOf(op.extent.l)).push_back(uint32_t(p->indexed));
    }
    const int first = BandOf(p, cover.t), last = BandOf(p, cover.b - 1);
    const int left = ColumnOf(cover.l), right = ColumnOf(cover.r - 1);
    if (last - first + 1 >= kBands) {
        for (pm::PendingOp &op : p->ops)
            if (!op.dead && cover.contains(op.extent)) Kill(p, op);
        return;
    }
    const int columns = std::min(right - left + 1, kColumns);
    for (int band = first; band <= last; ++band) {
        for (int column = left; column < left + columns; ++column) {
            std::vector<uint32_t> &list = Bucket(p, band, column);
            for (size_t i = 0; i < list.size();) {
                pm::PendingOp &op = p->ops[list[i]];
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

void FlushShown(HWND hwnd) {
    pm::ClientState *cs = pm::ClientOf(hwnd);
    pm::Window *w = pm::FindWindow(hwnd);
    if (!cs || !w || !w->widget) return;
    cs->frameQueued = false;
    cs->lastFrame = std::chrono::steady_clock::now();
    if (cs->surface) PresentThroughX(hwnd, cs, cs->shown);
    else if (!cs->shown.isEmpty()) w->widget->update(cs->shown);
    cs->shown = QRect();
}

QRect ClientRect(const pm::ClientState *cs) { return QRect(QPoint(0, 0), cs->image.size()); }

}  // namespace

namespace pm {

HWND FindDirtyClient(HAB hab, HWND hwndFilter) {
    for (auto it = gDirty.begin(); it != gDirty.end();) {
        ClientState *cs = ClientOf(*it);
        if (!cs || cs->update.isEmpty()) {
            it = gDirty.erase(it);
            continue;
        }
        if (!cs->paintTaken && (!hwndFilter || *it == hwndFilter) && WinQueryAnchorBlock(*it) == hab)
            return *it;
        ++it;
    }
    return 0;
}

void ForgetClient(HWND hwnd) {
    MarkClean(hwnd);
    if (ClientState *cs = ClientOf(hwnd)) ReleaseSurface(cs);
    DestroyCaretOf(hwnd);
}

QImage *BackingImage(HWND hwnd) {
    ClientState *cs = ClientOf(hwnd);
    if (!cs) return nullptr;
    // Whoever holds the picture may read or write it at any time: it is
    // brought up to date and drawn into at once from now on.
    Rasterise(&cs->pending, cs->image);
    cs->handedOut = true;
    return &cs->image;
}

QImage *PictureOf(HWND hwnd) {
    ClientState *cs = ClientOf(hwnd);
    return cs ? &cs->image : nullptr;
}

Pending *PendingOf(PresentationSpace *ps, QImage **image) {
    if (ps->font->target || !ps->hwnd) return nullptr;
    ClientState *cs = ClientOf(ps->hwnd);
    if (!cs || cs->handedOut || cs->image.isNull()) return nullptr;
    *image = &cs->image;
    return &cs->pending;
}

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

namespace {

// Draws the recorded operations, picture row y going to image row
// (y + ring) mod height, and forgets them.
void DrawOps(Pending *p, QImage &image, int ring) {
    if (p->live && !image.isNull()) {
        const QRect all = image.rect();
        int box[4];
        QRect parts[2];
        int down[2];
        for (const PendingOp &op : p->ops) {
            if (op.dead) continue;
            for (int i = 0, n = RingParts(op.clip.Rect() & all, all.height(), ring, parts, down); i < n; ++i) {
                const QRect r = parts[i].translated(0, down[i]) & all;
                if (op.text) DrawRun(image, r, p->runs[op.run], box, op.shift + down[i]);
                else FillPixels(image, r, op.colour);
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

// Before pixels the X server shares are drawn into: a server that was sent
// them only just now may not have read them yet. Later than that it has
// (and should it not, the next frame sends what changed again).
void Settle(Pending *p) {
    if (!p->unread) return;
    if (std::chrono::steady_clock::now() - p->sentAt < std::chrono::milliseconds(4)) x11::Finish(p->unread);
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
            if (p->fixedPixels) std::memcpy(image.bits(), p->spare.constBits(), size_t(bpl) * size_t(image.height()));
            else image.swap(p->spare);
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
            for (int y = std::max(op.clip.t, 0); y < std::min(op.clip.b, h); ++y) covered[size_t(y)] = 1;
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
            std::memcpy(p->rowsMoved.data() + i * size_t(bpl), bits + p->rowMap[size_t(moves[i])] * bpl,
                        size_t(bpl));
        for (size_t i = 0; i < moves.size(); ++i)
            std::memcpy(bits + ((moves[i] + ring) % h) * bpl, p->rowsMoved.data() + i * size_t(bpl),
                        size_t(bpl));
    }
    DrawOps(p, image, ring);
    if (ring == 0) p->rowMap.clear();
    else
        for (int y = 0; y < h; ++y) p->rowMap[size_t(y)] = (y + ring) % h;
    return ring;
}

void ShowChanged(HWND hwnd, const QRect &rect) {
    Window *w = FindWindow(hwnd);
    if (!w || !w->widget || rect.isEmpty()) return;
    ClientState *cs = ClientOf(hwnd);
    if (!cs) {
        w->widget->update(rect);
        return;
    }
    cs->shown |= rect;
    if (cs->frameQueued) return;
    cs->frameQueued = true;
    const auto since = std::chrono::steady_clock::now() - cs->lastFrame;
    const int wait = since >= kFrame ? 0
        : int(std::chrono::duration_cast<std::chrono::milliseconds>(kFrame - since).count());
    if (!cs->frameTimer) {
        // One timer for all frames: a frame allocates nothing.
        cs->frameTimer = new QTimer(w->widget);
        cs->frameTimer->setSingleShot(true);
        cs->frameTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(cs->frameTimer, &QTimer::timeout, [hwnd]() { FlushShown(hwnd); });
    }
    cs->frameTimer->start(wait);
}

void ResizeBacking(ClientState *cs, QWidget *widget, const QSize &size) {
    if (cs->image.size() == size) return;
    Rasterise(&cs->pending, cs->image);
    QImage image;
    x11::Surface *surface = nullptr;
    if (widget && !size.isEmpty() && XDisplay()) {
        // The widget gets an X window of its own (winId makes one).
        uchar *bits = nullptr;
        int stride = 0;
        surface = x11::Create(XDisplay(), widget->winId(), size.width(), size.height(), &bits, &stride);
        if (surface) image = QImage(bits, size.width(), size.height(), stride, QImage::Format_RGB32);
    }
    if (image.isNull()) image = QImage(size.expandedTo(QSize(0, 0)), QImage::Format_RGB32);
    image.fill(Qt::black);
    if (!cs->image.isNull() && !image.isNull()) {
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, cs->image);
    }
    cs->image = image;
    ReleaseSurface(cs);
    cs->surface = surface;
    // Without shared pixels (the server refused them) Qt shows the picture.
    if (widget) widget->setAttribute(Qt::WA_PaintOnScreen, surface != nullptr);
    cs->caretDrawn = QRect();
    // Pixels the server shares must stay where they are.
    cs->pending.fixedPixels = surface != nullptr;
    cs->update &= ClientRect(cs);
}

void PresentThroughX(HWND hwnd, ClientState *cs, const QRect &rect) {
    if (!cs->surface) return;
    const int ring = Present(&cs->pending, cs->image);
    const QRect caret = CaretToShow(hwnd) & cs->image.rect();
    // The caret is inverted on the window: where it was, the picture goes
    // again first.
    const QRect r = (rect | cs->caretDrawn | caret) & cs->image.rect();
    QRect parts[2];
    int down[2];
    for (int i = 0, n = RingParts(r, cs->image.height(), ring, parts, down); i < n; ++i)
        x11::Put(cs->surface, parts[i].x(), parts[i].y() + down[i], parts[i].x(), parts[i].y(), parts[i].width(),
                 parts[i].height());
    if (!caret.isEmpty()) x11::Invert(cs->surface, caret.x(), caret.y(), caret.width(), caret.height());
    cs->caretDrawn = caret;
    x11::Flush(cs->surface);
    cs->pending.unread = cs->surface;
    cs->pending.sentAt = std::chrono::steady_clock::now();
}

// Moves the whole picture s rows down (up when negative) without touching
// a pixel: rows that receive pixels take their source row in the row map,
// the rows left behind keep theirs, and every pending operation moves with
// the pixels it draws (the part of it in the rows left behind stays too).
void ShiftRows(ClientState *cs, int s) {
    Pending &p = cs->pending;
    const int h = cs->image.height(), w = cs->image.width();
    if (s == 0 || s >= h || -s >= h) return;  // nothing lands inside: no pixel changes
    if (p.rowMap.empty()) {
        p.rowMap.resize(size_t(h));
        std::iota(p.rowMap.begin(), p.rowMap.end(), 0);
    }
    int *map = p.rowMap.data();
    if (s < 0) std::memmove(map, map - s, size_t(h + s) * sizeof(int));
    else std::memmove(map + s, map, size_t(h - s) * sizeof(int));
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
    if (p.live >= kMaxOps) Rasterise(&p, cs->image);
}

}  // namespace pm

using namespace pm;

BOOL WinInvalidateRect(HWND hwnd, const RECTL *prcl, BOOL fIncludeChildren) {
    Window *w = FindWindow(hwnd);
    if (!w) return FALSE;
    ClientState *cs = ClientOf(hwnd);
    if (!cs) {
        // A frame passes it on to its client (the only child that paints).
        if (FrameState *fs = FrameOf(hwnd); fs && fs->hwndClient && (fIncludeChildren || !prcl))
            return WinInvalidateRect(fs->hwndClient, nullptr, FALSE);
        if (w->widget) w->widget->update();
        return TRUE;
    }
    QRect full = ClientRect(cs);
    QRect r = prcl ? QtRect(*prcl, full.height()) & full : full;
    if (!r.isEmpty()) {
        cs->update |= r;
        cs->paintTaken = false;
        MarkDirty(hwnd);
    }
    return TRUE;
}

BOOL WinUpdateWindow(HWND hwnd) {
    Window *w = FindWindow(hwnd);
    if (!w) return FALSE;
    if (FrameState *fs = FrameOf(hwnd); fs && fs->hwndClient) return WinUpdateWindow(fs->hwndClient);
    ClientState *cs = ClientOf(hwnd);
    if (!cs || cs->update.isEmpty()) return TRUE;
    cs->paintDepth++;
    SendTo(w, WM_PAINT, 0, 0);
    if ((cs = ClientOf(hwnd))) {
        cs->paintDepth--;
        cs->paintTaken = false;
    }
    return TRUE;
}

HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint) {
    Window *w = FindWindow(hwnd);
    if (!w) return 0;
    if (!hps) hps = CreateWindowPS(hwnd);
    PresentationSpace *ps = FindPS(hps);
    if (!ps) return 0;
    ClientState *cs = ClientOf(hwnd);
    QRect full = cs ? ClientRect(cs) : (w->widget ? w->widget->rect() : QRect());
    QRect bounds = full;
    if (cs && cs->paintDepth > 0) {
        // Inside WM_PAINT: this paint takes over the update region.
        bounds = cs->update & full;
        cs->update = QRect();
        MarkClean(hwnd);
    }
    ps->painting = true;
    ps->clip = bounds;
    ps->changed = QRect();
    if (!ps->hwnd) ps->hwnd = hwnd;
    if (prclPaint) {
        if (bounds.isEmpty()) *prclPaint = RECTL{0, 0, 0, 0};
        else *prclPaint = PmRect(bounds, full.height());
    }
    return hps;
}

BOOL WinEndPaint(HPS hps) {
    PresentationSpace *ps = FindPS(hps);
    if (!ps) return FALSE;
    ps->painting = false;
    if (ps->hwnd && !ps->changed.isEmpty()) ShowChanged(ps->hwnd, ps->changed);
    ps->changed = QRect();
    return TRUE;
}

LONG WinScrollWindow(HWND hwnd, LONG dx, LONG dy, const RECTL *prclScroll, const RECTL *prclClip,
                     HRGN, PRECTL prclUpdate, ULONG rgfsw) {
    ClientState *cs = ClientOf(hwnd);
    if (!cs) return 0;  // RGN_ERROR
    QRect full = ClientRect(cs);
    int h = full.height();
    QRect area = prclScroll ? QtRect(*prclScroll, h) & full : full;
    QRect clip = prclClip ? QtRect(*prclClip, h) & area : area;
    QPoint shift(dx, -dy);  // the program's y grows upward
    if (!area.isEmpty() && !shift.isNull()) {
        if (!cs->handedOut && dx == 0 && area == full && clip == full)
            ShiftRows(cs, -dy);
        else {
            Rasterise(&cs->pending, cs->image);
            QImage source = cs->image.copy(area);
            QPainter p(&cs->image);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.setClipRect(clip);
            p.drawImage(area.topLeft() + shift, source);
        }
    }
    // Pending repaints travel with the pixels they belong to.
    // Pending repaints travel with the pixels they belong to (the update
    // region is kept as its bounding rectangle: a paint takes no more).
    if (!cs->update.isEmpty()) {
        const QRect moved = cs->update.translated(shift) & clip;
        cs->update = clip.contains(cs->update) ? moved : BoundsOfDifference(cs->update, clip) | moved;
    }
    const QRect exposed = BoundsOfDifference(clip, area.translated(shift));
    if (rgfsw & SW_INVALIDATERGN) cs->update |= exposed;
    if (!cs->update.isEmpty()) MarkDirty(hwnd);
    if (prclUpdate) *prclUpdate = exposed.isEmpty() ? RECTL{0, 0, 0, 0} : PmRect(exposed, h);
    ShowChanged(hwnd, clip);
    return exposed.isEmpty() ? 1 : 2;  // RGN_NULL, RGN_RECT
}
