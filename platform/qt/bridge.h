// Private to the windowing core: the state behind client and frame windows,
// the Qt widgets that show them, and the hooks between queue, painting,
// placement and input. Other parts of the layer use internal.h only.
#pragma once

#include <QImage>
#include <QMargins>
#include <QMenuBar>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <chrono>
#include <map>

#include "platform/pm/gpi_internal.h"
#include "platform/pm/internal.h"

class QAction;
class QKeyEvent;
class QStyle;
class QTimer;

namespace pm {

struct Caret {
    bool exists = false;
    bool shown = false;
    LONG x = 0, y = 0, cx = 0, cy = 0;  // lower left corner, program coordinates
};

// Window::extra of a KIND_CLIENT record.
struct ClientState {
    QImage image;          // backing picture, client size
    x11::Surface *surface = nullptr;  // the X server shares `image`'s pixels and shows them
    QRect caretDrawn;      // where the caret was last inverted on the X window
    Pending pending;       // drawing and scrolls not yet applied to `image`
    bool handedOut = false;  // someone holds `image` itself: draw at once from now on
    QRect shown;           // changed since the widget was last told
    bool frameQueued = false;
    QPointer<QTimer> frameTimer;  // the next frame; made once, owned by the widget
    std::chrono::steady_clock::time_point lastFrame{};
    QRect update;          // bounds of the pending update region, Qt coordinates
    Caret caret;
    QSize sizeDelivered;   // client size of the last WM_SIZE
    bool sizing = false;   // inside WM_SIZE delivery
    bool sizeAgain = false;
    bool movePending = false;
    int paintDepth = 0;    // > 0 while a WM_PAINT for it is being handled
    bool paintTaken = false;  // its WM_PAINT was taken from the queue, not yet handled
    bool focused = false;
};

// Window::extra of a KIND_FRAME record.
struct FrameState {
    HWND hwndClient = 0;
    HWND hwndMenu = 0;
    HWND hwndTitleBar = 0;
    QMenuBar *menuBar = nullptr;
    // The window manager's decoration around the frame widget, as it told
    // before the frame was first shown and as Qt reports it since.
    QMargins decoration;
    bool managed = false;  // a window manager places and decorates it
    // While maximized: the outer rectangle the program asked for. The
    // window manager owns the maximized window's size, so the client is
    // laid out in this part of it, and the normal placement stays the one
    // the window comes back to.
    QRect maximizedFrame;
    QRect normalGeometry;  // without a window manager: where restoring goes
};

ClientState *ClientOf(HWND hwnd);  // nullptr unless a client window
FrameState *FrameOf(HWND hwnd);    // nullptr unless a frame
// The client of the thread's first frame that has one, or 0.
HWND FirstFrameClient(HAB hab);

// The widgets. Each carries its window handle in the property "hwnd".
QWidget *NewClientWidget(HWND hwnd, QWidget *parent);
QWidget *NewFrameWidget(HWND hwnd);
// The look of every window: Fusion, with a menu bar title that is chosen
// from the keyboard (Alt alone, arrow keys) shown highlighted, not only one
// whose menu is open.
QStyle *NewLayerStyle();
HWND HwndOfWidget(const QWidget *widget);  // nearest widget with a handle, or 0

// Sends WM_SIZE to a client when its widget's size differs from the size
// it last reported, again until it is stable (the program may resize the
// frame from inside WM_SIZE). Resizes the backing image.
void DeliverSize(HWND hwndClient);
// Sends WM_MOVE to a client whose class asks for it (coalesced: once per
// call from the event loop).
void ScheduleMove(HWND hwndClient);
void ResizeBacking(ClientState *cs, QWidget *widget, const QSize &size);
// Sends a rectangle of a client's picture (and the caret) to its X window,
// when it has one (ClientState::surface).
void PresentThroughX(HWND hwnd, ClientState *cs, const QRect &rect);

// Builds the menu bar of a frame from a template; returns the FID_MENU window.
HWND CreateFrameMenu(HWND hwndFrame, QWidget *frameWidget, ULONG idMenu, QMenuBar **pBar);
void DestroyMenuState(HWND hwndMenu);

// Caret drawing and flashing.
void PaintCaret(HWND hwnd, QPainter &painter);
QRect CaretToShow(HWND hwnd);  // where the caret is drawn now, empty when it is not
void CaretFocusChanged(HWND hwnd);
void DestroyCaretOf(HWND hwnd);

// Key translation: fills WM_CHAR parameters for a key event on a client.
// Returns false when the event gives no WM_CHAR.
struct KeyMessage {
    ULONG mp1 = 0;
    ULONG mp2 = 0;
};
bool TranslateKey(const QKeyEvent *event, KeyMessage *out);
BYTE ScanCodeOfKey(int qtKey);

struct WindowClass {
    PFNWP pfnwp = nullptr;
    ULONG flStyle = 0;
};
bool LookupClass(const char *name, WindowClass *out);
// A client window record with its widget and picture (no messages yet).
Window *NewClient(HWND hwndParent, const std::string &className, const WindowClass &cls,
                  QWidget *parentWidget, ULONG flStyle, ULONG id);

// The sending side of the message core.
MRESULT SendTo(Window *w, ULONG msg, MPARAM mp1, MPARAM mp2);
// Posting that ignores the queue limit (WM_QUIT repost, internal notices).
bool PostForced(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Application object, created on first use by WinInitialize.
void EnsureApplication();
// Creates it; without a display the process ends with one line and exit code 1.
void CreateApplication(int &argc, char **argv);
// From now on a termination signal closes the thread's frame as its Close
// button does (WM_CLOSE to the client); before there is a frame it ends the
// thread's loop (WM_QUIT). Called for the queue of the Qt thread.
void WatchTermination();
HAB ThreadHab();  // the calling thread's anchor block, 0 before WinInitialize

// Forgets a client's pending paint and caret (before its record goes).
void ForgetClient(HWND hwnd);
// Lays the menu bar and the client out inside a frame widget at once.
void LayoutFrame(HWND hwndFrame);
// The window that has the keyboard focus as the layer last saw it.
extern HWND hwndFocus;

// Screen geometry for the program's coordinates (lower left origin).
int ScreenHeight();
// A frame's window state changed (the window manager maximized or restored
// it, or the program did).
void FrameStateChanged(HWND hwndFrame);

}  // namespace pm
