// Shared-memory pictures on X windows (see present.h). Only X headers
// here: they define names (None, Bool, Status) the rest of the layer uses.
#include "platform/x11/present.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>

namespace pm::x11 {

struct Surface {
    Display *display = nullptr;
    Window window = 0;
    GC gc = nullptr, invert = nullptr;
    XImage *image = nullptr;
    XShmSegmentInfo shm{};
    // A request sent after the last picture: its reply says the server is
    // done with the pixels, without a round trip of our own to wait for.
    xcb_connection_t *connection = nullptr;
    unsigned int fence = 0;
    bool fenced = false;
};

namespace {

// Attaching fails with an X error on a server that cannot reach the
// segment (another host); the error must not end the program.
bool gAttachFailed = false;
int NoteAttachError(Display *, XErrorEvent *) {
    gAttachFailed = true;
    return 0;
}

// The XCB connection under the display (the same one: requests keep their order).
xcb_connection_t *gConnection = nullptr;

// Forgets a fence whose reply nobody needs any more.
void DropFence(Surface *s) {
    if (s->fenced) xcb_discard_reply(s->connection, s->fence);
    s->fenced = false;
}

}  // namespace

void *UsableDisplay(void *display, void *connection) {
    auto *d = static_cast<Display *>(display);
    if (!d || !XShmQueryExtension(d)) return nullptr;
    gConnection = static_cast<xcb_connection_t *>(connection);
    // A server on another host has the extension but cannot attach our
    // memory: try once.
    unsigned char *bits = nullptr;
    int stride = 0;
    Surface *trial = Create(d, DefaultRootWindow(d), 1, 1, &bits, &stride);
    if (!trial) return nullptr;
    Destroy(trial);
    return d;
}

Surface *Create(void *display, unsigned long window, int width, int height, unsigned char **bits,
                int *stride) {
    auto *d = static_cast<Display *>(display);
    if (!d || !window || width <= 0 || height <= 0) return nullptr;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, window, &attrs) || attrs.depth != 24 || !attrs.visual)
        return nullptr;
    auto *s = new Surface;
    s->display = d;
    s->window = window;
    s->connection = gConnection;
    s->image = XShmCreateImage(d, attrs.visual, unsigned(attrs.depth), ZPixmap, nullptr, &s->shm,
                               unsigned(width), unsigned(height));
    if (!s->image || s->image->bits_per_pixel != 32 || s->image->byte_order != LSBFirst) {
        if (s->image) XDestroyImage(s->image);
        delete s;
        return nullptr;
    }
    const size_t size = size_t(s->image->bytes_per_line) * size_t(height);
    s->shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (s->shm.shmid < 0) {
        XDestroyImage(s->image);
        delete s;
        return nullptr;
    }
    s->shm.shmaddr = s->image->data = static_cast<char *>(shmat(s->shm.shmid, nullptr, 0));
    s->shm.readOnly = True;
    XSync(d, False);
    gAttachFailed = false;
    int (*old)(Display *, XErrorEvent *) = XSetErrorHandler(NoteAttachError);
    const bool attached = s->shm.shmaddr != reinterpret_cast<char *>(-1) && XShmAttach(d, &s->shm);
    XSync(d, False);
    XSetErrorHandler(old);
    // Marked for removal now: it goes when both sides have let go, even if
    // the program is killed.
    shmctl(s->shm.shmid, IPC_RMID, nullptr);
    if (!attached || gAttachFailed) {
        if (s->shm.shmaddr != reinterpret_cast<char *>(-1)) shmdt(s->shm.shmaddr);
        s->image->data = nullptr;
        XDestroyImage(s->image);
        delete s;
        return nullptr;
    }
    s->gc = XCreateGC(d, window, 0, nullptr);  // its foreground is black
    XSetGraphicsExposures(d, s->gc, False);
    XGCValues values;
    values.function = GXxor;
    values.foreground = 0xFFFFFF;
    values.graphics_exposures = False;
    s->invert = XCreateGC(d, window, GCFunction | GCForeground | GCGraphicsExposures, &values);
    *bits = reinterpret_cast<unsigned char *>(s->image->data);
    *stride = s->image->bytes_per_line;
    return s;
}

void Destroy(Surface *s) {
    if (!s) return;
    DropFence(s);
    XShmDetach(s->display, &s->shm);
    XSync(s->display, False);  // the server lets go before the memory does
    shmdt(s->shm.shmaddr);
    s->image->data = nullptr;
    XDestroyImage(s->image);
    XFreeGC(s->display, s->gc);
    XFreeGC(s->display, s->invert);
    delete s;
}

void Put(Surface *s, int srcX, int srcY, int dstX, int dstY, int width, int height) {
    if (width <= 0 || height <= 0) return;
    XShmPutImage(s->display, s->window, s->gc, s->image, srcX, srcY, dstX, dstY, unsigned(width),
                 unsigned(height), False);
}

void Blank(Surface *s, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    XFillRectangle(s->display, s->window, s->gc, x, y, unsigned(width), unsigned(height));
}

void Invert(Surface *s, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    XFillRectangle(s->display, s->window, s->invert, x, y, unsigned(width), unsigned(height));
}

void Flush(Surface *s) {
    if (!s->connection) {
        XFlush(s->display);
        return;
    }
    DropFence(s);
    // Queued behind what Xlib holds; one write sends both.
    s->fence = xcb_get_input_focus(s->connection).sequence;
    s->fenced = true;
    xcb_flush(s->connection);
}

void Finish(Surface *s) {
    if (!s->connection) {
        XSync(s->display, False);
        return;
    }
    if (!s->fenced) return;
    // Usually the reply came while the next changes were being made.
    void *reply = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (!xcb_poll_for_reply(s->connection, s->fence, &reply, &error))
        reply = xcb_wait_for_reply(s->connection, s->fence, &error);
    std::free(reply);
    std::free(error);
    s->fenced = false;
}

}  // namespace pm::x11
