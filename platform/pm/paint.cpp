// Update regions, painting and scrolling of client pictures. Each client
// keeps a backing image; the program draws into it between WinBeginPaint
// and WinEndPaint, and what changed goes to the screen through Qt's
// coalesced repaints.
#include <QPainter>

#include <set>

#include "platform/pm/internal.h"
#include "platform/qt/bridge.h"

namespace {

std::set<HWND> gDirty;  // clients with a non-empty update region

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
    gDirty.erase(hwnd);
    DestroyCaretOf(hwnd);
}

QImage *BackingImage(HWND hwnd) {
    ClientState *cs = ClientOf(hwnd);
    return cs ? &cs->image : nullptr;
}

void ShowChanged(HWND hwnd, const QRect &rect) {
    Window *w = FindWindow(hwnd);
    if (!w || !w->widget || rect.isEmpty()) return;
    w->widget->update(rect);
}

void ResizeBacking(ClientState *cs, const QSize &size) {
    if (cs->image.size() == size) return;
    QImage image(size.expandedTo(QSize(0, 0)), QImage::Format_RGB32);
    image.fill(Qt::black);
    if (!cs->image.isNull() && !image.isNull()) {
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, cs->image);
    }
    cs->image = image;
    cs->update &= ClientRect(cs);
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
        cs->update += r;
        cs->paintTaken = false;
        gDirty.insert(hwnd);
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
        bounds = cs->update.boundingRect() & full;
        cs->update = QRegion();
        gDirty.erase(hwnd);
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
        QImage source = cs->image.copy(area);
        QPainter p(&cs->image);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setClipRect(clip);
        p.drawImage(area.topLeft() + shift, source);
    }
    // Pending repaints travel with the pixels they belong to.
    QRegion inside = cs->update & clip;
    cs->update = (cs->update - clip) | (inside.translated(shift) & clip);
    QRegion exposed = QRegion(clip) - QRegion(area.translated(shift));
    if (rgfsw & SW_INVALIDATERGN) cs->update |= exposed;
    if (!cs->update.isEmpty()) gDirty.insert(hwnd);
    if (prclUpdate) {
        QRect b = exposed.boundingRect();
        *prclUpdate = b.isEmpty() ? RECTL{0, 0, 0, 0} : PmRect(b, h);
    }
    ShowChanged(hwnd, clip);
    return exposed.isEmpty() ? 1 : 2;  // RGN_NULL, RGN_RECT
}
