// Update regions and painting: which client needs WM_PAINT (the dirty set,
// the only place WM_PAINT comes from), and the calls that invalidate,
// paint and scroll client pictures.
#include <QPainter>

#include <algorithm>
#include <vector>

#include "platform/pm/client.h"
#include "platform/pm/clock.h"
#include "platform/pm/frame.h"
#include "platform/pm/ps.h"
#include "platform/pm/queue.h"
#include "platform/pm/scale.h"
#include "platform/pm/windows.h"

namespace {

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
    if (i.bottom() < a.bottom())
        bounds |= QRect(a.left(), i.bottom() + 1, a.width(), a.bottom() - i.bottom());
    if (i.left() > a.left()) bounds |= QRect(a.left(), i.top(), i.left() - a.left(), i.height());
    if (i.right() < a.right())
        bounds |= QRect(i.right() + 1, i.top(), a.right() - i.right(), i.height());
    return bounds;
}

}  // namespace

namespace pm {

HWND FindDirtyClient(HAB hab, HWND hwndFilter) {
    for (auto it = gDirty.begin(); it != gDirty.end();) {
        ClientState *cs = ClientOf(*it);
        if (!cs || cs->update.isEmpty()) {
            it = gDirty.erase(it);
            continue;
        }
        if (!cs->paintTaken && (!hwndFilter || *it == hwndFilter) &&
            WinQueryAnchorBlock(*it) == hab)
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

}  // namespace pm

using namespace pm;

BOOL WinInvalidateRect(HWND hwnd, const RECTL *prcl, BOOL fIncludeChildren) {
    Window *w = FindWindow(hwnd);
    if (!w) return FALSE;
    ClientState *cs = ClientOf(w);
    if (!cs) {
        // A frame passes it on to its client (the only child that paints).
        if (FrameState *fs = FrameOf(w); fs && fs->hwndClient && (fIncludeChildren || !prcl))
            return WinInvalidateRect(fs->hwndClient, nullptr, FALSE);
        if (w->widget) w->widget->update();
        return TRUE;
    }
    QRect full = ClientRect(cs);
    QRect r = prcl ? QtRect(*prcl, full.height()) & full : full;
    if (!r.isEmpty()) {
        cs->update = Join(cs->update, r);
        cs->paintTaken = false;
        MarkDirty(hwnd);
    }
    return TRUE;
}

BOOL WinUpdateWindow(HWND hwnd) {
    Window *w = FindWindow(hwnd);
    if (!w) return FALSE;
    if (FrameState *fs = FrameOf(w); fs && fs->hwndClient) return WinUpdateWindow(fs->hwndClient);
    ClientState *cs = ClientOf(w);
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
    ClientState *cs = ClientOf(w);
    QRect full = cs ? ClientRect(cs) : (w->widget ? w->widget->rect() : QRect());
    QRect bounds = full;
    if (cs && cs->paintDepth > 0) {
        // Inside WM_PAINT: this paint takes over the update region.
        bounds = Meet(cs->update, full);
        cs->update = QRect();
        MarkClean(hwnd);
    }
    ps->painting = true;
    ps->clip = bounds;
    ps->changed = QRect();
    if (!ps->hwnd) ps->hwnd = hwnd;
    if (prclPaint) {
        if (bounds.isEmpty())
            *prclPaint = RECTL{0, 0, 0, 0};
        else
            *prclPaint = PmRect(bounds, full.height());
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
                     HRGN, PRECTL prclUpdate, ULONG) {
    ClientState *cs = ClientOf(hwnd);
    if (!cs) return 0;  // RGN_ERROR
    QRect full = ClientRect(cs);
    int h = full.height();
    QRect area = prclScroll ? QtRect(*prclScroll, h) & full : full;
    QRect clip = prclClip ? QtRect(*prclClip, h) & area : area;
    QPoint shift(dx, -dy);  // the program's y grows upward
    if (!area.isEmpty() && !shift.isNull()) {
        cs->scrolledAt = CoarseNow();
        if (!cs->handedOut && dx == 0 && area == full && clip == full)
            ShiftRows(&cs->pending, cs->image, -dy);
        else {
            Rasterise(&cs->pending, cs->image);
            QImage source = cs->image.copy(area);
            QPainter p(&cs->image);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.setClipRect(clip);
            p.drawImage(area.topLeft() + shift, source);
        }
    }
    // Pending repaints travel with the pixels they belong to (the update
    // region is kept as its bounding rectangle: a paint takes no more).
    if (!cs->update.isEmpty()) {
        const QRect moved = cs->update.translated(shift) & clip;
        cs->update =
            clip.contains(cs->update) ? moved : BoundsOfDifference(cs->update, clip) | moved;
    }
    const QRect exposed = BoundsOfDifference(clip, area.translated(shift));
    if (!cs->update.isEmpty()) MarkDirty(hwnd);
    if (prclUpdate) *prclUpdate = exposed.isEmpty() ? RECTL{0, 0, 0, 0} : PmRect(exposed, h);
    ShowChanged(hwnd, clip);
    return exposed.isEmpty() ? 1 : 2;  // RGN_NULL, RGN_RECT
}
