// Standard frames and placement. A frame is one top-level Qt window with
// the menu bar above the client. Screen coordinates are the program's:
// origin at the lower left of the primary screen, y upward; a frame's x, y
// is its lower left corner and cx, cy its outer size.
#include <QGuiApplication>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "platform/pm/internal.h"
#include "platform/pm/menu.h"
#include "platform/x11/frame.h"

namespace {

// What the window manager adds around a frame, as last told or seen
// (nothing without a window manager).
// Told as a border as thick as the side one all round and a title bar in
// the rest of the top (a thicker bottom edge counts as border too, but may
// then not reach past the screen's edge as a border may).
QMargins gDecoration;

int TitleHeight() { return std::max(0, gDecoration.top() - gDecoration.left()); }
int BorderWidth() { return std::max(0, gDecoration.left()); }

void NoteDecoration(const QMargins &m) { gDecoration = m; }

QRect ScreenRect() {
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

QRect AvailableRect() {
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The decoration around a top-level window: what Qt sees around a shown
// one, else what the window manager said it will put there. A program's
// frame rectangle is the outer one, decoration included, both ways: set
// and queried alike, so that a placement read back and set again lands
// exactly where it was.
QMargins Decoration(QWidget *widget, pm::FrameState *fs) {
    const QRect inner = widget->geometry(), outer = widget->frameGeometry();
    if (widget->isVisible() && outer != inner) {
        const QMargins m(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
        if (fs) fs->decoration = m;
        NoteDecoration(m);
        return m;
    }
    // Not shown yet, or Qt has not learnt the decoration yet.
    return fs ? fs->decoration : QMargins();
}

// Before a frame is first shown: what its window manager will put around it.
void AskDecoration(QWidget *widget, pm::FrameState *fs) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto *x = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x) return;
    const pm::x11::FrameExtents e = pm::x11::QueryFrameExtents(x->display(), widget->winId());
    fs->managed = e.managed;
    if (!e.known) return;
    fs->decoration = QMargins(e.left, e.top, e.right, e.bottom);
    NoteDecoration(fs->decoration);
}

// The frame widget's own geometry (inside the decoration), never below 1 x 1.
void SetInner(QWidget *widget, const QRect &inner) {
    widget->setGeometry(QRect(inner.topLeft(), inner.size().expandedTo(QSize(1, 1))));
}

// The frame's rectangle as the program sees it (outer, Qt coordinates).
QRect OuterRect(QWidget *widget, pm::FrameState *fs) {
    if (fs && widget->isMaximized() && fs->maximizedFrame.isValid()) return fs->maximizedFrame;
    return widget->geometry().marginsAdded(Decoration(widget, fs));
}

// One line of a menu bar (an empty bar would be no line high).
int MenuHeight() {
    QMenuBar bar;
    bar.addAction(QStringLiteral("File"));
    return bar.sizeHint().height();
}

}  // namespace

namespace pm {

int ScreenHeight() { return ScreenRect().height(); }

void LayoutFrame(HWND hwndFrame) {
    FrameState *fs = FrameOf(hwndFrame);
    Window *w = FindWindow(hwndFrame);
    if (!fs || !w || !w->widget) return;
    QWidget *frame = w->widget;
    int menuHeight = 0;
    if (fs->menuBar) {
        menuHeight = fs->menuBar->heightForWidth(frame->width());
        if (menuHeight <= 0) menuHeight = fs->menuBar->sizeHint().height();
        fs->menuBar->setGeometry(0, 0, frame->width(), menuHeight);
    }
    // A maximized frame is the window manager's size; the client takes the
    // part of it that the program asked for (the rest shows the frame).
    // That may reach 2 pixels past the frame's edges: a client on whole
    // cells has a strip of 2 pixels beyond them, and the cells still show.
    QSize inside = frame->size();
    if (frame->isMaximized() && fs->maximizedFrame.isValid())
        inside = fs->maximizedFrame.marginsRemoved(Decoration(frame, fs))
                     .size()
                     .boundedTo(inside + QSize(2, 2));
    if (Window *client = FindWindow(fs->hwndClient); client && client->widget)
        client->widget->setGeometry(0, menuHeight, inside.width(), std::max(0, inside.height() - menuHeight));
}

void FrameStateChanged(HWND hwndFrame) {
    FrameState *fs = FrameOf(hwndFrame);
    QWidget *frame = WidgetOf(hwndFrame);
    if (!fs || !frame) return;
    if (frame->isMaximized() || !fs->maximizedFrame.isValid()) return;
    fs->maximizedFrame = QRect();
    // The window manager tells the state before it gives back the normal
    // size: the client follows that size when it comes, and the program
    // must not size the frame meanwhile from the maximized one.
    if (fs->managed) return;
    LayoutFrame(hwndFrame);
    if (fs->hwndClient) DeliverSize(fs->hwndClient);
}

void DeliverSize(HWND hwndClient) {
    ClientState *cs = ClientOf(hwndClient);
    Window *w = FindWindow(hwndClient);
    if (!cs || !w || !w->widget) return;
    if (cs->sizing) {
        // The program resized from inside WM_SIZE: the outer call reports it.
        cs->sizeAgain = true;
        return;
    }
    cs->sizing = true;
    // A program that never settles must not hang the window: a few rounds
    // are all that snapping to whole cells ever needs.
    for (int round = 0; round < 8; round++) {
        QSize now = w->widget->size();
        if (now == cs->sizeDelivered) break;
        QSize old = cs->sizeDelivered;
        cs->sizeDelivered = now;
        cs->sizeAgain = false;
        ResizeBacking(cs, w->widget, now);
        SendTo(w, WM_SIZE, MPFROM2SHORT(old.width(), old.height()),
               MPFROM2SHORT(now.width(), now.height()));
        if (!(cs = ClientOf(hwndClient)) || !(w = FindWindow(hwndClient)) || !w->widget) return;
    }
    cs->sizing = false;
}

void ScheduleMove(HWND hwndClient) {
    ClientState *cs = ClientOf(hwndClient);
    Window *w = FindWindow(hwndClient);
    if (!cs || !w || !(w->flClassStyle & CS_MOVENOTIFY) || cs->movePending) return;
    cs->movePending = true;
    // Coalesced: a drag moves the frame many times between two turns of the loop.
    QTimer::singleShot(0, [hwndClient]() {
        ClientState *c = ClientOf(hwndClient);
        Window *win = FindWindow(hwndClient);
        if (!c || !win) return;
        c->movePending = false;
        // A maximized or minimized frame is not at a place of its own.
        QWidget *frame = WidgetOf(win->hwndParent);
        if (frame && frame->isWindow() && (frame->isMaximized() || frame->isMinimized())) return;
        SendTo(win, WM_MOVE, 0, 0);
    });
}

}  // namespace pm

using namespace pm;

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE, ULONG idResources,
                        PHWND phwndClient) {
    if (phwndClient) *phwndClient = 0;
    if (hwndParent != HWND_DESKTOP) return 0;  // frames are top-level windows only
    ULONG fl = pflCreateFlags ? *pflCreateFlags : 0;
    WindowClass cls;
    if (pszClientClass && !LookupClass(pszClientClass, &cls)) return 0;

    Window *frame = NewWindow(KIND_FRAME);
    HWND hwndFrame = frame->hwnd;
    frame->hwndParent = HWND_DESKTOP;
    frame->flStyle = flStyle & ~WS_VISIBLE;  // shown by placement or WinShowWindow
    frame->text = pszTitle ? pszTitle : "";
    auto *fs = new FrameState;
    frame->extra = fs;
    QWidget *widget = NewFrameWidget(hwndFrame);
    frame->widget = widget;
    widget->setWindowTitle(FromWindowText(frame->text));
    if (fl & FCF_ICON) {
        QImage icon = IconImage(idResources);
        if (!icon.isNull()) widget->setWindowIcon(QPixmap::fromImage(icon));
    }
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (fl & FCF_SYSMENU) flags |= Qt::WindowSystemMenuHint;
    if (fl & FCF_MINBUTTON) flags |= Qt::WindowMinimizeButtonHint;
    if (fl & FCF_MAXBUTTON) flags |= Qt::WindowMaximizeButtonHint;
    widget->setWindowFlags(flags);
    AskDecoration(widget, fs);

    if (fl & FCF_TITLEBAR) {
        Window *title = NewWindow(KIND_TITLEBAR);
        title->hwndParent = hwndFrame;
        title->hwndOwner = hwndFrame;
        title->id = FID_TITLEBAR;
        title->text = frame->text;
        title->onSetText = [hwndFrame](const std::string &text) {
            Window *f = FindWindow(hwndFrame);
            if (!f || !f->widget) return;
            f->text = text;
            f->widget->setWindowTitle(FromWindowText(text));
        };
        fs->hwndTitleBar = title->hwnd;
    }
    if (fl & FCF_MENU) fs->hwndMenu = CreateFrameMenu(hwndFrame, widget, idResources, &fs->menuBar);

    if (pszClientClass) {
        Window *client = NewClient(hwndFrame, pszClientClass, cls, widget, styleClient, FID_CLIENT);
        client->hwndOwner = hwndFrame;
        HWND hwndClient = client->hwnd;
        fs->hwndClient = hwndClient;
        // The program reads its client handle while WM_CREATE runs.
        if (phwndClient) *phwndClient = hwndClient;
        LayoutFrame(hwndFrame);
        if (SendTo(client, WM_CREATE, 0, 0)) {
            WinDestroyWindow(hwndFrame);
            if (phwndClient) *phwndClient = 0;
            return 0;
        }
    }
    return hwndFrame;
}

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
        const int screenHeight = ScreenHeight();
        const Qt::WindowStates before = widget->windowState();
        Qt::WindowStates state = before;
        if (fl & SWP_RESTORE) state &= ~(Qt::WindowMinimized | Qt::WindowMaximized);
        if (fl & SWP_MINIMIZE) state = (state & ~Qt::WindowMaximized) | Qt::WindowMinimized;
        else if (fl & SWP_MAXIMIZE) state = (state & ~Qt::WindowMinimized) | Qt::WindowMaximized;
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
            if (fl & SWP_MOVE) topLeft = QPoint(x, screenHeight - y - size.height());
            else topLeft.setY(outer.bottom() + 1 - size.height());  // the bottom edge stays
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
        if (fl & SWP_HIDE) widget->hide();
        if ((fl & SWP_SHOW) && !widget->isVisible()) {
            widget->show();
            // A decoration that nobody could tell before is known now.
            if (wanted.isValid() && !maximized && Decoration(widget, fs) != m)
                SetInner(widget, wanted.marginsRemoved(Decoration(widget, fs)));
        }
        // The offscreen platform of the tests keeps no stacking order.
        const bool stacking = QGuiApplication::platformName() != "offscreen";
        if ((fl & SWP_ZORDER) && stacking) {
            if (hwndInsertBehind == HWND_BOTTOM) widget->lower();
            else widget->raise();
        }
        if (fl & SWP_ACTIVATE) {
            if (stacking) widget->raise();
            widget->activateWindow();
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
    if (fl & SWP_SIZE) g.setSize(QSize(std::max<LONG>(cx, 0), std::max<LONG>(cy, 0)));
    if (fl & SWP_MOVE) g.moveTopLeft(QPoint(x, parentHeight - y - g.height()));
    widget->setGeometry(g);
    if (fl & SWP_HIDE) widget->hide();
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
        if (widget->isMinimized()) pswp->fl |= SWP_MINIMIZE;
        else if (widget->isMaximized()) pswp->fl |= SWP_MAXIMIZE;
        const QRect outer = OuterRect(widget, FrameOf(hwnd));
        pswp->x = outer.left();
        pswp->y = ScreenHeight() - (outer.top() + outer.height());
        pswp->cx = outer.width();
        pswp->cy = outer.height();
    } else {
        QWidget *parent = widget->parentWidget();
        int parentHeight = parent ? parent->height() : ScreenHeight();
        QRect g = widget->geometry();
        pswp->x = g.left();
        pswp->y = parentHeight - (g.top() + g.height());
        pswp->cx = g.width();
        pswp->cy = g.height();
    }
    return TRUE;
}

LONG WinQuerySysValue(HWND, LONG iSysValue) {
    pm::EnsureApplication();
    QRect screen = ScreenRect(), avail = AvailableRect();
    switch (iSysValue) {
    case SV_CXSCREEN: return screen.width();
    case SV_CYSCREEN: return screen.height();
    case SV_CXFULLSCREEN: return avail.width();
    case SV_CYFULLSCREEN: return std::max(0, avail.height() - TitleHeight());
    case SV_CYTITLEBAR: return TitleHeight();
    case SV_CXSIZEBORDER: return BorderWidth();
    case SV_CYSIZEBORDER: return BorderWidth();
    case SV_CYMENU: return MenuHeight();
    case SV_CXICON:
    case SV_CYICON: return 32;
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
    int cx = 80 * 10 + 2 + gDecoration.left() + gDecoration.right();
    int cy = 25 * 20 + 2 + MenuHeight() + gDecoration.top() + gDecoration.bottom();
    int left = avail.left() + avail.width() / 10;
    int top = avail.top() + avail.height() / 10;
    cx = std::min(cx, avail.width());
    cy = std::min(cy, avail.height());
    left = std::min(left, avail.right() + 1 - cx);
    top = std::min(top, avail.bottom() + 1 - cy);
    *pswp = SWP{};
    pswp->fl = SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE;
    pswp->x = left;
    pswp->y = screenHeight - (top + cy);
    pswp->cx = cx;
    pswp->cy = cy;
    pswp->hwndInsertBehind = HWND_TOP;
    return 0;
}

BOOL WinGetMaxPosition(HWND hwnd, PSWP pswp) {
    if (!pswp || !IsValidWindow(hwnd)) return FALSE;
    QRect avail = AvailableRect();
    pswp->fl |= SWP_SIZE | SWP_MOVE;
    pswp->x = avail.left();
    pswp->y = ScreenHeight() - (avail.top() + avail.height());
    pswp->cx = avail.width();
    pswp->cy = avail.height();
    pswp->hwnd = hwnd;
    return TRUE;
}
