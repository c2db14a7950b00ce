// Private to the windowing layer: client windows, the state behind them
// (backing picture, deferred drawing, caret, size), presenting their
// pictures and the caret.
#pragma once

#include <chrono>
#include <string>

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSize>

#include "platform/platform.h"
#include "platform/pm/record.h"
#include "platform/pm/windows.h"

class QPainter;
class QTimer;

namespace pm {

struct Caret {
    bool exists = false;
    bool shown = false;
    LONG x = 0, y = 0, cx = 0, cy = 0;  // lower left corner, program coordinates
};

// Window::extra of a KIND_CLIENT record.
struct ClientState {
    QImage image;                     // backing picture, client size
    x11::Surface *surface = nullptr;  // the X server shares `image`'s pixels and shows them
    QRect caretDrawn;                 // where the caret was last inverted on the X window
    Pending pending;                  // drawing and scrolls not yet applied to `image`
    bool handedOut = false;           // someone holds `image` itself: draw at once from now on
    QRect shown;                      // changed since the widget was last told
    bool frameQueued = false;
    bool frameNow = false;        // the queued frame goes as soon as the loop is idle
    QPointer<QTimer> frameTimer;  // the next frame; made once, owned by the widget
    std::chrono::steady_clock::time_point lastFrame{};
    std::chrono::steady_clock::time_point scrolledAt{};  // the picture last moved
    std::chrono::steady_clock::time_point keyAt{};       // the last key typed into it
    QRect update;  // bounds of the pending update region, Qt coordinates
    Caret caret;
    QSize sizeDelivered;  // client size of the last WM_SIZE
    bool sizing = false;  // inside WM_SIZE delivery
    bool sizeAgain = false;
    bool movePending = false;
    int paintDepth = 0;       // > 0 while a WM_PAINT for it is being handled
    bool paintTaken = false;  // its WM_PAINT was taken from the queue, not yet handled
    bool focused = false;
};

// nullptr unless a client window (for a window already looked up too).
inline ClientState *ClientOf(Window *w) {
    return w && w->kind == KIND_CLIENT ? static_cast<ClientState *>(w->extra) : nullptr;
}
inline ClientState *ClientOf(HWND hwnd) { return ClientOf(FindWindow(hwnd)); }
inline QRect ClientRect(const ClientState *cs) { return QRect(QPoint(0, 0), cs->image.size()); }
// A client's picture (nullptr when the window has none) and the
// rectangle of it (Qt coordinates, y down) that changed and must reach the
// screen.
QImage *BackingImage(HWND hwnd);
void ShowChanged(HWND hwnd, const QRect &rect);
// Presents at once the frames queued for the clients of an anchor block:
// its thread found its queue empty and is about to wait.
void PresentQueuedFrames(HAB hab);

// The widget of a client. Each widget carries its window handle in the
// property "hwnd".
QWidget *NewClientWidget(HWND hwnd, QWidget *parent);
// A client window record with its widget and picture (no messages yet).
Window *NewClient(HWND hwndParent, const std::string &className, const WindowClass &cls,
                  QWidget *parentWidget, ULONG flStyle, ULONG id);

// Sends WM_SIZE to a client when its widget's size differs from the size
// it last reported, again until it is stable (the program may resize the
// frame from inside WM_SIZE). Resizes the backing image.
void DeliverSize(HWND hwndClient);
// A client's size in the program's pixels (that of its picture once
// delivered).
QSize ClientSize(Window *client);
// Sends WM_MOVE to a client whose class asks for it (coalesced: once per
// call from the event loop).
void ScheduleMove(HWND hwndClient);
// Sends the WM_MOVEs that waited for their client's first picture (the
// thread is idle: the picture went out, or none is coming).
void ReleaseMovesAfterPicture();
void ResizeBacking(ClientState *cs, QWidget *widget, const QSize &size);
// Lets a client's shared pixels go (it keeps its image).
void ReleaseSurface(ClientState *cs);
// Sends a rectangle of a client's picture (and the caret) to its X window,
// when it has one (ClientState::surface).
void PresentThroughX(HWND hwnd, ClientState *cs, const QRect &rect);

// Caret drawing and flashing.
void PaintCaret(HWND hwnd, QPainter &painter);
QRect CaretToShow(HWND hwnd);  // where the caret is drawn now, empty when it is not
void CaretFocusChanged(HWND hwnd);
void DestroyCaretOf(HWND hwnd);

// Forgets a client's pending paint and caret (before its record goes).
void ForgetClient(HWND hwnd);
// A client of the anchor block whose update region is not empty and whose
// WM_PAINT was not taken yet (only hwndFilter when non-zero), or 0.
HWND FindDirtyClient(HAB hab, HWND hwndFilter);

}  // namespace pm
