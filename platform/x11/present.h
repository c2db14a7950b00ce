// Showing a client picture on its own X window without Qt's backing store:
// the picture lives in memory the X server shares, and a frame sends only
// the rectangles that changed. Kept apart from Qt and the layer's headers,
// whose names the X headers would clash with.
#pragma once

namespace pm::x11 {

struct Surface;

// The X display of the running Qt application when pictures can be shown
// this way (the xcb platform, an X server with shared memory), else nullptr.
// `display` and `connection` (its XCB connection, or nullptr) are what Qt's
// X11 native interface gives.
void *UsableDisplay(void *display, void *connection);

// Pixels for a window, width x height, 32 bits each, shared with the server.
// Returns nullptr when the server refuses; *bits and *stride describe them.
Surface *Create(void *display, unsigned long window, int width, int height, unsigned char **bits,
                int *stride);
void Destroy(Surface *s);

// Copies a rectangle of the pixels to the window.
void Put(Surface *s, int srcX, int srcY, int dstX, int dstY, int width, int height);
// Paints a rectangle of the window black.
void Blank(Surface *s, int x, int y, int width, int height);
// Inverts a rectangle of the window (the caret).
void Invert(Surface *s, int x, int y, int width, int height);
// Sends what was asked so far.
void Flush(Surface *s);
// Returns once the server has done everything sent up to the last Flush, so
// that the pixels may be drawn into again; at once when it has told so already.
void Finish(Surface *s);

}  // namespace pm::x11
