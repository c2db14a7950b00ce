// Private to the windowing layer: frame windows, the state behind them,
// and their placement among the window manager's decorations.
#pragma once

#include <climits>

#include <QMargins>
#include <QPoint>
#include <QRect>

#include "platform/platform.h"
#include "platform/pm/windows.h"

class QMenuBar;

namespace pm {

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
    // Where the frame stands is the compositor's secret (Wayland): the
    // origin is the one the program last gave, not one Qt makes up, so a
    // saved placement stays what it was.
    bool placeHidden = false;
    QPoint placed{INT_MIN, INT_MIN};  // outer top left asked for; INT_MIN: never
    // The outer rectangle the program last gave (its own coordinates) and
    // whether it holds: on a scaled desktop logical pixels cannot express
    // every size in device pixels, and a frame that is where the program put
    // it reports exactly what it was given.
    LONG askedX = 0, askedY = 0, askedCx = 0, askedCy = 0;
    bool asked = false;
};

// nullptr unless a frame.
inline FrameState *FrameOf(Window *w) {
    return w && w->kind == KIND_FRAME ? static_cast<FrameState *>(w->extra) : nullptr;
}
inline FrameState *FrameOf(HWND hwnd) { return FrameOf(FindWindow(hwnd)); }
// The client of the thread's first frame that has one, or 0.
HWND FirstFrameClient(HAB hab);

QWidget *NewFrameWidget(HWND hwnd);
// Lays the menu bar and the client out inside a frame widget at once.
void LayoutFrame(HWND hwndFrame);
// Screen geometry for the program's coordinates (lower left origin).
int ScreenHeight();
// The decoration a window manager puts around frames, as last told or seen
// (nothing without a window manager), and the parts of it the system values
// report.
QMargins LastDecoration();
int TitleHeight();
int BorderWidth();
// The decoration around a frame's widget: what Qt sees around a shown one,
// else what the window manager said it will put there.
QMargins Decoration(QWidget *widget, FrameState *fs);
// Before a frame is first shown: asks its window manager for the decoration.
void AskDecoration(QWidget *widget, FrameState *fs);
// A frame's rectangle as the program sees it (outer, Qt coordinates).
QRect OuterRect(QWidget *widget, FrameState *fs);
// A frame's window state changed (the window manager maximized or restored
// it, or the program did).
void FrameStateChanged(HWND hwndFrame);

}  // namespace pm
