// Qt's mouse events to WM_BUTTONn* / WM_MOUSEMOVE / WM_VSCROLL, and the
// time source that tells clicks apart.
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>

#include "platform/pm/client.h"
#include "platform/pm/mouse.h"
#include "platform/pm/queue.h"
#include "platform/pm/scale.h"
#include "platform/pm/windows.h"

namespace pm {

namespace {

ULONG ButtonMessage(Qt::MouseButton button, QEvent::Type type) {
    int n;
    switch (button) {
    case Qt::LeftButton: n = 0; break;
    case Qt::RightButton: n = 1; break;
    case Qt::MiddleButton: n = 2; break;
    default: return 0;
    }
    ULONG first = WM_BUTTON1DOWN + 3 * (ULONG)n;
    switch (type) {
    case QEvent::MouseButtonPress: return first;
    case QEvent::MouseButtonRelease: return first + 1;
    case QEvent::MouseButtonDblClick: return first + 2;
    default: return 0;
    }
}

USHORT KeyState(Qt::KeyboardModifiers mods) {
    USHORT fs = 0;
    if (mods & Qt::ShiftModifier) fs |= KC_SHIFT;
    if (mods & Qt::ControlModifier) fs |= KC_CTRL;
    if (mods & Qt::AltModifier) fs |= KC_ALT;
    return fs;
}

}  // namespace

bool DeliverMouse(HWND hwnd, const QMouseEvent *e) {
    Window *w = FindWindow(hwnd);
    QWidget *widget = WidgetOf(hwnd);
    if (!w || !widget) return false;
    ULONG msg = e->type() == QEvent::MouseMove ? (e->buttons() ? WM_MOUSEMOVE : 0)
                                               : ButtonMessage(e->button(), e->type());
    if (msg == 0) return false;
    // Program coordinates: device pixels, origin at the lower left, y upward.
    const QPointF p = e->position() * PixelRatio();
    const int height = ClientOf(w) ? ClientSize(w).height() : ToDevice(widget->height());
    SHORT x = (SHORT)std::floor(p.x());
    SHORT y = (SHORT)(height - 1 - (int)std::floor(p.y()));
    SendTo(w, msg, MPFROM2SHORT(x, y), MPFROM2SHORT(0, KeyState(e->modifiers())));
    // The right button asks for the context menu where it was pressed.
    if (msg == WM_BUTTON1DOWN + 3 && FindWindow(hwnd))
        SendTo(FindWindow(hwnd), WM_CONTEXTMENU, MPFROM2SHORT(x, y), MPFROM2SHORT(0, TRUE));
    return true;
}

void DeliverWheel(HWND hwnd, const QWheelEvent *e) {
    Window *w = FindWindow(hwnd);
    if (!w) return;
    // What is left of a notch waits for the next event (touchpads send
    // small steps).
    static int iRest = 0;
    iRest += e->angleDelta().y();
    while (iRest >= 120) {
        iRest -= 120;
        SendTo(w, WM_VSCROLL, 0, MPFROM2SHORT(0, SB_LINEUP));
    }
    while (iRest <= -120) {
        iRest += 120;
        SendTo(w, WM_VSCROLL, 0, MPFROM2SHORT(0, SB_LINEDOWN));
    }
}

}  // namespace pm

ULONG WinGetCurrentTime(HAB) {
    static QElapsedTimer timer;
    if (!timer.isValid()) timer.start();
    return (ULONG)timer.elapsed();
}
