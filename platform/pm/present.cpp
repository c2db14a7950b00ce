// Presenting client pictures: each client keeps a backing image, and what
// changed in it goes to the screen at most once per display frame, through
// memory shared with the X server when there is one, else Qt's repaints.
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>

#include <chrono>
#include <vector>

#include "platform/pm/client.h"
#include "platform/pm/clock.h"
#include "platform/pm/scale.h"
#include "platform/pm/windows.h"
#include "platform/x11/present.h"

namespace {

// The X display client pictures go to directly, or nullptr (another
// platform, or no shared memory).
void *XDisplay() {
    static void *const display = []() -> void * {
        // Qt's own switch against shared memory on X counts here too.
        if (QGuiApplication::platformName() != QLatin1String("xcb") ||
            qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
            return nullptr;
        auto *x = qApp->nativeInterface<QNativeInterface::QX11Application>();
        return x ? pm::x11::UsableDisplay(x->display()) : nullptr;
    }();
    return display;
}

}  // namespace

namespace pm {

void ReleaseSurface(ClientState *cs) {
    if (!cs->surface) return;
    cs->pending.unread = nullptr;  // the surface waits for the server itself
    x11::Destroy(cs->surface);
    cs->surface = nullptr;
}

namespace {

// Frames are at least this far apart while the picture scrolls: scrolling
// text at 30 frames a second looks no different from 60, and a frame after
// a scroll costs the window and the X server the whole picture, however
// little came. A change after a quiet spell goes to the screen at once;
// within the spacing a frame waits for the first change past it, so that
// it rides on a wakeup the program has anyway. Frames while nothing
// scrolls go as soon as the window's queue runs dry (the line pausing between the
// slices a device sends, a caret's blink), and so do all frames for a
// while after a key was typed: the one byte a person waits for, its echo,
// must not wait for the pace.
constexpr auto kFrame = std::chrono::milliseconds(30);
// How long past the interval a frame waits for more changes before the
// timer wakes the thread for it alone: the stream may have stopped.
constexpr auto kLate = std::chrono::milliseconds(8);
// How long after a key frames go at once: longer than a line and a device
// take to echo it.
constexpr auto kEchoWait = std::chrono::milliseconds(250);

// Clients with a frame queued (a client may have gone since).
std::vector<HWND> gQueued;

void FlushShown(HWND hwnd) {
    ClientState *cs = ClientOf(hwnd);
    Window *w = FindWindow(hwnd);
    if (!cs || !w || !w->widget) return;
    cs->frameQueued = false;
    cs->frameNow = false;
    cs->lastFrame = CoarseNow();
    if (cs->surface)
        PresentThroughX(hwnd, cs, cs->shown);
    else if (!cs->shown.isEmpty())
        w->widget->update(LogicalCover(cs->shown));
    cs->shown = QRect();
}

}  // namespace

QImage *BackingImage(HWND hwnd) {
    ClientState *cs = ClientOf(hwnd);
    if (!cs) return nullptr;
    // Whoever holds the picture may read or write it at any time: it is
    // brought up to date and drawn into at once from now on.
    Rasterise(&cs->pending, cs->image);
    cs->handedOut = true;
    return &cs->image;
}

void ShowChanged(HWND hwnd, const QRect &rect) {
    Window *w = FindWindow(hwnd);
    if (!w || !w->widget || rect.isEmpty()) return;
    ClientState *cs = ClientOf(hwnd);
    if (!cs) {
        w->widget->update(LogicalCover(rect));
        return;
    }
    cs->shown |= rect;
    if (cs->frameNow) return;
    const auto since = CoarseNow() - cs->lastFrame;
    if (cs->frameQueued && since < kFrame) return;  // the timer has it
    if (!cs->frameTimer) {
        // One timer for all frames: a frame allocates nothing.
        cs->frameTimer = new QTimer(w->widget);
        cs->frameTimer->setSingleShot(true);
        cs->frameTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(cs->frameTimer, &QTimer::timeout, [hwnd]() { FlushShown(hwnd); });
    }
    if (!cs->frameQueued) gQueued.push_back(hwnd);
    cs->frameQueued = true;
    if (since >= kFrame) {
        // Once what is queued now has been handled, before the thread sleeps.
        cs->frameNow = true;
        cs->frameTimer->start(0);
        return;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kFrame - since + kLate);
    cs->frameTimer->start(int(wait.count()) + 1);
}

void PresentQueuedFrames(HAB hab) {
    if (gQueued.empty()) return;
    std::vector<HWND> due;
    due.swap(gQueued);
    const auto now = CoarseNow();
    for (HWND hwnd : due) {
        ClientState *cs = ClientOf(hwnd);
        if (!cs || !cs->frameQueued) continue;
        // While lines scroll past, the frames between the scrolls keep the
        // pace too (a line's first characters, before its line end).
        const bool paced = now - cs->scrolledAt < 2 * kFrame && now - cs->lastFrame < kFrame &&
                           now - cs->keyAt >= kEchoWait;
        // Another thread's loop presents its own; a paced one is the timer's.
        if (paced || WinQueryAnchorBlock(hwnd) != hab) {
            gQueued.push_back(hwnd);
            continue;
        }
        if (cs->frameTimer) cs->frameTimer->stop();
        FlushShown(hwnd);
    }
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
        surface =
            x11::Create(XDisplay(), widget->winId(), size.width(), size.height(), &bits, &stride);
        if (surface)
            image = QImage(bits, size.width(), size.height(), stride, QImage::Format_RGB32);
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
        x11::Put(cs->surface, parts[i].x(), parts[i].y() + down[i], parts[i].x(), parts[i].y(),
                 parts[i].width(), parts[i].height());
    // Where the window is larger than the picture (a scaled desktop's
    // logical pixels cannot size it to every device pixel), it shows black.
    const QRect picture = cs->image.rect();
    if (rect.right() > picture.right())
        x11::Blank(cs->surface, picture.width(), rect.top(), rect.right() - picture.right(),
                   rect.height());
    if (rect.bottom() > picture.bottom())
        x11::Blank(cs->surface, rect.left(), picture.height(), rect.width(),
                   rect.bottom() - picture.bottom());
    if (!caret.isEmpty())
        x11::Invert(cs->surface, caret.x(), caret.y(), caret.width(), caret.height());
    cs->caretDrawn = caret;
    x11::Flush(cs->surface);
    cs->pending.unread = cs->surface;
    cs->pending.sentAt = std::chrono::steady_clock::now();
}

}  // namespace pm
