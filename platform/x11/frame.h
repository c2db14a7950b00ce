// What the window manager puts around a top-level X window, known before
// the window is first shown, so that a frame can be placed and sized with
// its decoration from the start. Kept apart from Qt and the layer's headers,
// whose names the X headers would clash with.
#pragma once

namespace pm::x11 {

struct FrameExtents {
    bool managed = false;  // a window manager runs on the display
    bool known = false;    // it told the decoration below
    int left = 0, right = 0, top = 0, bottom = 0;
};

// Asks the window manager for the decoration it will give `window` (not yet
// mapped) and waits a short, bounded time for the answer. `display` is what
// Qt's X11 native interface gives.
FrameExtents QueryFrameExtents(void *display, unsigned long window);

}  // namespace pm::x11
