// Placement of frames and windows. Screen coordinates are the program's:
// origin at the lower left of the primary screen, y upward; a frame's x, y
// is its lower left corner and cx, cy its outer size.
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "platform/pm/application.h"
#include "platform/pm/client.h"
#include "platform/pm/frame.h"
#include "platform/pm/scale.h"
#include "platform/pm/windows.h"

namespace {

QRect ScreenRect() {
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

QRect AvailableRect() {
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The frame widget's own geometry (inside the decoration), never below 1 x 1.
void SetInner(QWidget *widget, const QRect &inner) {
    widget->setGeometry(QRect(inner.topLeft(), inner.size().expandedTo(QSize(1, 1))));
}

// One line of a menu bar (an empty bar would be no line high).
int MenuHeight() {
    QMenuBar bar;
    bar.addAction(QStringLiteral("File"));
    return bar.sizeHint().height();
}

// The screen's height in the program's pixels.
int DeviceScreenHeight() { return pm::ToDevice(pm::ScreenHeight()); }

// The outer rectangle (Qt's coordinates) for one the program gives in its
// own: the top left corner where it says, the size enough to hold it.
QRect LogicalOuter(LONG x, LONG y, LONG cx, LONG cy) {
    const int top = pm::ToLogical(DeviceScreenHeight() - y - cy);
    return QRect(pm::ToLogical(x), top, pm::ToLogicalCover(cx), pm::ToLogicalCover(cy));
}

// Whether a frame still is where the program last put it. On a scaled
// desktop the window manager's answer comes back through Qt's rounding and
// may be a logical pixel off on any edge: that is still the program's place.
bool AskedHolds(QWidget *widget, pm::FrameState *fs) {
    if (!fs || !fs->asked) return false;
    const QRect asked = LogicalOuter(fs->askedX, fs->askedY, fs->askedCx, fs->askedCy);
    const QRect outer = pm::OuterRect(widget, fs);
    if (pm::PixelRatio() == 1) return asked == outer;
    const QMargins off(outer.left() - asked.left(), outer.top() - asked.top(),
                       outer.right() - asked.right(), outer.bottom() - asked.bottom());
    return std::abs(off.left()) <= 1 && std::abs(off.top()) <= 1 && std::abs(off.right()) <= 1 &&
           std::abs(off.bottom()) <= 1;
}

// A top-level window's outer rectangle in the program's coordinates.
void ProgramOuter(QWidget *widget, pm::FrameState *fs, PSWP pswp) {
    if (AskedHolds(widget, fs)) {
        pswp->x = fs->askedX;
        pswp->y = fs->askedY;
        pswp->cx = fs->askedCx;
        pswp->cy = fs->askedCy;
        return;
    }
    const QRect outer = pm::OuterRect(widget, fs);
    pswp->x = pm::ToDevice(outer.left());
    pswp->cx = pm::ToDevice(outer.width());
    pswp->cy = pm::ToDevice(outer.height());
    pswp->y = DeviceScreenHeight() - pm::ToDevice(outer.top()) - pswp->cy;
}

}  // namespace

namespace pm {

int ScreenHeight() { return ScreenRect().height(); }

QSize ClientSize(Window *client) {
    const QSize logical = client->widget->size();
    Window *frame = FindWindow(client->hwndParent);
    FrameState *fs = FrameOf(frame);
    if (fs && fs->hwndClient == client->hwnd && frame->widget && AskedHolds(frame->widget, fs)) {
        // What the program gave the frame less what the frame puts around
        // the client, counted generously so that the picture does not
        // outgrow the pixels that show it (unless the window manager took
        // a logical pixel back: then its last device pixel row or column,
        // blank margin, is not seen).
        const QSize around = OuterRect(frame->widget, fs).size() - logical;
        const qreal r = PixelRatio();
        return QSize(fs->askedCx - int(std::ceil(around.width() * r - 1e-9)),
                     fs->askedCy - int(std::ceil(around.height() * r - 1e-9)))
            .expandedTo(QSize(0, 0));
    }
    return QSize(ToDevice(logical.width()), ToDevice(logical.height()));
}

}  // namespace pm

using namespace pm;

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    Window *w = FindWindow(hwnd);
    if (!w) return FALSE;
    QWidget *widget = w->widget;
    if (!widget) return w->kind == KIND_OBJECT ? FALSE : TRUE;
    FrameState *fs = FrameOf(hwnd);

    // Far beyond any screen, and never near overflowing the sums below.
    constexpr LONG kFar = 1 << 24;
    x = std::clamp<LONG>(x, -kFar, kFar);
    y = std::clamp<LONG>(y, -kFar, kFar);
    cx = std::clamp<LONG>(cx, -kFar, kFar);
    cy = std::clamp<LONG>(cy, -kFar, kFar);

    if (widget->isWindow()) {
        // The program's rectangle, what it leaves out filled in as it is now.
        SWP now{};
        if (fs) ProgramOuter(widget, fs, &now);
        const LONG askedX = (fl & SWP_MOVE) ? x : now.x, askedY = (fl & SWP_MOVE) ? y : now.y;
        const LONG askedCx = (fl & SWP_SIZE) ? cx : now.cx, askedCy = (fl & SWP_SIZE) ? cy : now.cy;
        {
            const QRect logical = LogicalOuter(x, y, cx, cy);
            x = logical.left();
            cx = logical.width();
            cy = logical.height();
            y = ScreenHeight() - logical.top() - cy;
        }
        const int screenHeight = ScreenHeight();
        const Qt::WindowStates before = widget->windowState();
        Qt::WindowStates state = before;
        if (fl & SWP_RESTORE) state &= ~(Qt::WindowMinimized | Qt::WindowMaximized);
        if (fl & SWP_MINIMIZE)
            state = (state & ~Qt::WindowMaximized) | Qt::WindowMinimized;
        else if (fl & SWP_MAXIMIZE)
            state = (state & ~Qt::WindowMinimized) | Qt::WindowMaximized;
        const bool maximized = state & Qt::WindowMaximized, minimized = state & Qt::WindowMinimized;
        const bool managed = fs && fs->managed;
        // Without a window manager the layer maximizes, and restores to
        // where the frame was before.
        if (fs && !managed && maximized && !(before & Qt::WindowMaximized))
            fs->normalGeometry = widget->geometry();
        QRect wanted;  // the outer rectangle given to the widget, if any
        QMargins m;
        if ((fl & (SWP_SIZE | SWP_MOVE)) && !minimized) {
            m = Decoration(widget, fs);
            const QRect outer = OuterRect(widget, fs);
            const QSize size = (fl & SWP_SIZE) ? QSize(cx, cy) : outer.size();
            QPoint topLeft = outer.topLeft();
            if (fl & SWP_MOVE)
                topLeft = QPoint(x, screenHeight - y - size.height());
            else
                topLeft.setY(outer.bottom() + 1 - size.height());  // the bottom edge stays
            if (fs && fs->placeHidden && !maximized) fs->placed = topLeft;
            if (maximized && managed) {
                // The window manager's maximized window keeps its size, and
                // the normal placement it restores to stays untouched.
                fs->maximizedFrame = QRect(topLeft, size);
            } else {
                if (fs) fs->maximizedFrame = QRect();
                wanted = QRect(topLeft, size);
                SetInner(widget, wanted.marginsRemoved(m));
            }
        }
        // After the geometry: Qt takes a new geometry as the end of a
        // maximized state.
        if (state != widget->windowState()) {
            if (fs && !maximized) fs->maximizedFrame = QRect();
            widget->setWindowState(state);
            if (fs && !managed && !maximized && !minimized && (before & Qt::WindowMaximized) &&
                fs->normalGeometry.isValid() && !wanted.isValid())
                SetInner(widget, fs->normalGeometry);
        }
        if ((fl & SWP_SHOW) && !widget->isVisible()) {
            widget->show();
            // A decoration that nobody could tell before is known now.
            if (wanted.isValid() && !maximized && Decoration(widget, fs) != m)
                SetInner(widget, wanted.marginsRemoved(Decoration(widget, fs)));
        }
        // The offscreen platform of the tests keeps no stacking order.
        const bool stacking = QGuiApplication::platformName() != "offscreen";
        if ((fl & SWP_ZORDER) && stacking) {
            if (hwndInsertBehind == HWND_BOTTOM)
                widget->lower();
            else
                widget->raise();
        }
        if (fl & SWP_ACTIVATE) {
            if (stacking) widget->raise();
            widget->activateWindow();
        }
        if (fs && (fl & (SWP_SIZE | SWP_MOVE)) && !minimized) {
            fs->askedX = askedX;
            fs->askedY = askedY;
            fs->askedCx = askedCx;
            fs->askedCy = askedCy;
            fs->asked = true;
        }
        if (fs) {
            if (fl & SWP_SHOW) w->flStyle |= WS_VISIBLE;
            LayoutFrame(hwnd);
            if (fs->hwndClient) {
                DeliverSize(fs->hwndClient);
                if (fl & SWP_MOVE) ScheduleMove(fs->hwndClient);
            }
        } else if (ClientOf(hwnd)) {
            DeliverSize(hwnd);
        }
        return TRUE;
    }

    // A child: relative to its parent widget.
    QWidget *parent = widget->parentWidget();
    int parentHeight = parent ? parent->height() : ScreenHeight();
    QRect g = widget->geometry();
    if (fl & SWP_SIZE)
        g.setSize(
            QSize(ToLogicalCover(std::max<LONG>(cx, 0)), ToLogicalCover(std::max<LONG>(cy, 0))));
    if (fl & SWP_MOVE)
        g.moveTopLeft(QPoint(ToLogical(x), parentHeight - ToLogical(y) - g.height()));
    widget->setGeometry(g);
    if (fl & SWP_SHOW) widget->show();
    if (fl & SWP_ZORDER) widget->raise();
    if (ClientOf(hwnd)) DeliverSize(hwnd);
    return TRUE;
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
    Window *w = FindWindow(hwnd);
    if (!w || !pswp) return FALSE;
    *pswp = SWP{};
    pswp->hwnd = hwnd;
    pswp->hwndInsertBehind = HWND_TOP;
    QWidget *widget = w->widget;
    if (!widget) return TRUE;
    // The flags describe the window as it is and can be handed back to
    // WinSetWindowPos to change its size or place.
    pswp->fl = SWP_SIZE | SWP_MOVE;
    if (widget->isVisible()) pswp->fl |= SWP_SHOW;
    if (widget->isWindow()) {
        if (widget->isMinimized())
            pswp->fl |= SWP_MINIMIZE;
        else if (widget->isMaximized())
            pswp->fl |= SWP_MAXIMIZE;
        ProgramOuter(widget, FrameOf(hwnd), pswp);
    } else {
        QWidget *parent = widget->parentWidget();
        int parentHeight = parent ? parent->height() : ScreenHeight();
        QRect g = widget->geometry();
        pswp->x = ToDevice(g.left());
        pswp->y = ToDevice(parentHeight - (g.top() + g.height()));
        if (ClientOf(w)) {
            const QSize size = ClientSize(w);
            pswp->cx = size.width();
            pswp->cy = size.height();
        } else {
            pswp->cx = ToDevice(g.width());
            pswp->cy = ToDevice(g.height());
        }
    }
    return TRUE;
}

LONG WinQuerySysValue(HWND, LONG iSysValue) {
    pm::EnsureApplication();
    QRect avail = AvailableRect();
    switch (iSysValue) {
    case SV_CXFULLSCREEN: return ToDevice(avail.width());
    case SV_CYFULLSCREEN: return ToDevice(std::max(0, avail.height() - TitleHeight()));
    case SV_CYTITLEBAR: return ToDevice(TitleHeight());
    case SV_CXSIZEBORDER: return ToDevice(BorderWidth());
    case SV_CYSIZEBORDER: return ToDevice(BorderWidth());
    default: return 0;
    }
}

ULONG WinQueryTaskSizePos(HAB, ULONG, PSWP pswp) {
    if (!pswp) return 1;
    pm::EnsureApplication();
    static bool probed = false;
    if (!probed) {
        // The suggestion is asked for before any frame exists: a window that
        // is never shown learns what the window manager adds around one.
        probed = true;
        QWidget probe(nullptr, Qt::Window);
        FrameState fs;
        AskDecoration(&probe, &fs);
    }
    QRect avail = AvailableRect();
    int screenHeight = ScreenHeight();
    // Room for 80 x 25 cells of about 10 x 20 pixels, the menu and the borders.
    int cx = 80 * 10 + 2 + LastDecoration().left() + LastDecoration().right();
    int cy = 25 * 20 + 2 + MenuHeight() + LastDecoration().top() + LastDecoration().bottom();
    int left = avail.left() + avail.width() / 10;
    int top = avail.top() + avail.height() / 10;
    cx = std::min(cx, avail.width());
    cy = std::min(cy, avail.height());
    left = std::min(left, avail.right() + 1 - cx);
    top = std::min(top, avail.bottom() + 1 - cy);
    *pswp = SWP{};
    pswp->fl = SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE;
    pswp->x = ToDevice(left);
    pswp->cx = ToDevice(cx);
    pswp->cy = ToDevice(cy);
    pswp->y = ToDevice(screenHeight) - ToDevice(top) - pswp->cy;
    pswp->hwndInsertBehind = HWND_TOP;
    return 0;
}

BOOL WinGetMaxPosition(HWND hwnd, PSWP pswp) {
    if (!pswp || !IsValidWindow(hwnd)) return FALSE;
    QRect avail = AvailableRect();
    pswp->fl |= SWP_SIZE | SWP_MOVE;
    pswp->x = ToDevice(avail.left());
    pswp->cx = ToDevice(avail.width());
    pswp->cy = ToDevice(avail.height());
    pswp->y = DeviceScreenHeight() - ToDevice(avail.top()) - pswp->cy;
    pswp->hwnd = hwnd;
    return TRUE;
}
