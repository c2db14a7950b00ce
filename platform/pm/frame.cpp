// Standard frames: one top-level Qt window with the menu bar above the
// client, the decoration a window manager puts around it, and the client's
// WM_SIZE and WM_MOVE.
#include <QGuiApplication>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "platform/pm/client.h"
#include "platform/pm/cp437.h"
#include "platform/pm/frame.h"
#include "platform/pm/menu.h"
#include "platform/pm/queue.h"
#include "platform/pm/resources.h"
#include "platform/pm/scale.h"
#include "platform/pm/windows.h"
#include "platform/x11/frame.h"

namespace {

// What the window manager adds around a frame, as last told or seen
// (nothing without a window manager).
// Told as a border as thick as the side one all round and a title bar in
// the rest of the top (a thicker bottom edge counts as border too, but may
// then not reach past the screen's edge as a border may).
QMargins gDecoration;

}  // namespace

namespace pm {

int TitleHeight() { return std::max(0, gDecoration.top() - gDecoration.left()); }
int BorderWidth() { return std::max(0, gDecoration.left()); }

QMargins LastDecoration() { return gDecoration; }

static void NoteDecoration(const QMargins &m) { gDecoration = m; }

// The decoration around a top-level window: what Qt sees around a shown
// one, else what the window manager said it will put there. A program's
// frame rectangle is the outer one, decoration included, both ways: set
// and queried alike, so that a placement read back and set again lands
// exactly where it was.
QMargins Decoration(QWidget *widget, FrameState *fs) {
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
void AskDecoration(QWidget *widget, FrameState *fs) {
    // A Wayland compositor places the frame and sizes it when maximized,
    // and ends a client that gives a maximized window another size.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        fs->managed = fs->placeHidden = true;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto *x = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x) return;
    const x11::FrameExtents e = x11::QueryFrameExtents(x->display(), widget->winId());
    fs->managed = e.managed;
    if (!e.known) return;
    // X counts in device pixels, Qt's geometry in logical ones.
    fs->decoration =
        QMargins(ToLogical(e.left), ToLogical(e.top), ToLogical(e.right), ToLogical(e.bottom));
    NoteDecoration(fs->decoration);
}

// The frame's rectangle as the program sees it (outer, Qt coordinates).
QRect OuterRect(QWidget *widget, FrameState *fs) {
    if (fs && widget->isMaximized() && fs->maximizedFrame.isValid()) return fs->maximizedFrame;
    QRect outer = widget->geometry().marginsAdded(Decoration(widget, fs));
    if (fs && fs->placeHidden && fs->placed.x() != INT_MIN) outer.moveTopLeft(fs->placed);
    return outer;
}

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
        client->widget->setGeometry(0, menuHeight, inside.width(),
                                    std::max(0, inside.height() - menuHeight));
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
        QSize now = ClientSize(w);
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

namespace {

// Clients whose first WM_MOVE waits for their first picture.
std::vector<HWND> gMovesAfterPicture;

void QueueMove(HWND hwndClient) {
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

}  // namespace

void ScheduleMove(HWND hwndClient) {
    ClientState *cs = ClientOf(hwndClient);
    Window *w = FindWindow(hwndClient);
    if (!cs || !w || !(w->flClassStyle & CS_MOVENOTIFY) || cs->movePending) return;
    cs->movePending = true;
    // The frame placed as it opens: the program may take its time over the
    // move (a pause, the placement recorded), and the window shows nothing
    // until its first picture; that goes first.
    if (cs->lastFrame == std::chrono::steady_clock::time_point{}) {
        gMovesAfterPicture.push_back(hwndClient);
        return;
    }
    QueueMove(hwndClient);
}

void ReleaseMovesAfterPicture() {
    if (gMovesAfterPicture.empty()) return;
    std::vector<HWND> waiting;
    waiting.swap(gMovesAfterPicture);
    for (HWND hwnd : waiting) QueueMove(hwnd);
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
