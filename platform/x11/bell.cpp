// The core protocol's bell rings with the keyboard's pitch and length, so
// they are set for the one ring and put back in the same burst of requests:
// the server handles them in order, and a bell of another client rings
// with the user's settings before and after ours. Only X headers here.
#include "platform/x11/bell.h"

#include <X11/Xlib.h>

namespace pm::x11 {

void RingBell(void *display, unsigned pitch, unsigned duration) {
    Display *d = static_cast<Display *>(display);
    // Both travel as 16-bit signed values; 0 would mean "no sound".
    auto fit = [](unsigned v) { return int(v < 1 ? 1 : v > 32767 ? 32767 : v); };
    XKeyboardState before;
    XGetKeyboardControl(d, &before);
    XKeyboardControl ring;
    ring.bell_pitch = fit(pitch);
    ring.bell_duration = fit(duration);
    XChangeKeyboardControl(d, KBBellPitch | KBBellDuration, &ring);
    XBell(d, 0);
    XKeyboardControl back;
    back.bell_pitch = int(before.bell_pitch);
    back.bell_duration = int(before.bell_duration);
    XChangeKeyboardControl(d, KBBellPitch | KBBellDuration, &back);
    XFlush(d);
}

}  // namespace pm::x11
