// The caret: a flashing bar the layer draws over a client picture (never
// into it), only while the client has the keyboard focus.
#include <QPainter>
#include <QTimer>

#include <set>

#include "platform/pm/client.h"

namespace {

std::set<HWND> gCarets;  // clients that have a caret
bool gBlinkOn = true;
QTimer *gBlinkTimer = nullptr;

QRect CaretRect(const pm::ClientState *cs) {
    const pm::Caret &c = cs->caret;
    return QRect(c.x, cs->image.height() - c.y - c.cy, c.cx, c.cy);
}

// Shown with the next frame, together with what the program painted.
void Refresh(HWND hwnd, const QRect &r) { pm::ShowChanged(hwnd, r); }

void Blink() {
    gBlinkOn = !gBlinkOn;
    for (HWND h : gCarets)
        if (pm::ClientState *cs = pm::ClientOf(h); cs && cs->caret.shown && cs->focused)
            Refresh(h, CaretRect(cs));
}

void EnsureTimer() {
    if (gBlinkTimer) return;
    gBlinkTimer = new QTimer();
    gBlinkTimer->setInterval(500);
    QObject::connect(gBlinkTimer, &QTimer::timeout, &Blink);
    gBlinkTimer->start();
}

}  // namespace

namespace pm {

QRect CaretToShow(HWND hwnd) {
    ClientState *cs = ClientOf(hwnd);
    if (!cs || !cs->caret.exists || !cs->caret.shown || !cs->focused || !gBlinkOn) return QRect();
    return CaretRect(cs);
}

void PaintCaret(HWND hwnd, QPainter &painter) {
    const QRect caret = CaretToShow(hwnd);
    if (caret.isEmpty()) return;
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(caret, Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void CaretFocusChanged(HWND hwnd) {
    if (ClientState *cs = ClientOf(hwnd); cs && cs->caret.exists) Refresh(hwnd, CaretRect(cs));
}

void DestroyCaretOf(HWND hwnd) { gCarets.erase(hwnd); }

}  // namespace pm

using namespace pm;

BOOL WinCreateCursor(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy, ULONG fs, const RECTL *) {
    ClientState *cs = ClientOf(hwnd);
    if (!cs) return FALSE;
    Caret &c = cs->caret;
    if (fs & CURSOR_SETPOS) {
        if (!c.exists) return FALSE;
        if (c.x == x && c.y == y) return TRUE;
        Refresh(hwnd, CaretRect(cs));
        c.x = x;
        c.y = y;
        gBlinkOn = true;  // a moving caret stays visible while it moves
        Refresh(hwnd, CaretRect(cs));
        return TRUE;
    }
    if (c.exists) Refresh(hwnd, CaretRect(cs));
    c.cx = cx > 0 ? cx : (c.cx > 0 ? c.cx : 1);
    c.cy = cy > 0 ? cy : (c.cy > 0 ? c.cy : 1);
    c.x = x;
    c.y = y;
    c.exists = true;
    c.shown = false;  // a new caret is hidden until WinShowCursor
    gCarets.insert(hwnd);
    EnsureTimer();
    return TRUE;
}

BOOL WinShowCursor(HWND hwnd, BOOL fShow) {
    ClientState *cs = ClientOf(hwnd);
    if (!cs || !cs->caret.exists) return FALSE;
    if (cs->caret.shown != (fShow != FALSE)) {
        cs->caret.shown = fShow != FALSE;
        gBlinkOn = true;
        Refresh(hwnd, CaretRect(cs));
    }
    return TRUE;
}

BOOL WinDestroyCursor(HWND hwnd) {
    ClientState *cs = ClientOf(hwnd);
    if (!cs || !cs->caret.exists) return FALSE;
    Refresh(hwnd, CaretRect(cs));
    cs->caret = Caret{};
    gCarets.erase(hwnd);
    return TRUE;
}
