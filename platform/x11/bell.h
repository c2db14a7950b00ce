// The X server's bell at a pitch and for a length of our own. Kept apart
// from Qt and the layer's headers, whose names the X headers would clash with.
#pragma once

namespace pm::x11 {

// Rings the keyboard's bell on `display` (what Qt's X11 native interface
// gives) at `pitch` Hz for `duration` ms, then gives the bell back the pitch
// and length it had, which belong to the user's settings.
void RingBell(void *display, unsigned pitch, unsigned duration);

}  // namespace pm::x11
