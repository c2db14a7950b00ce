// The decoration a window manager will give a window (see frame.h),
// through the desktop conventions: the window manager names itself on the
// root window, and one that supports it answers a request for the frame
// extents of a window that is not mapped yet. Only X headers here.
#include "platform/x11/frame.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <time.h>

namespace pm::x11 {

namespace {

// The window whose id the root's property names, or 0.
Window WindowProperty(Display *d, Window w, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1)
        found = *reinterpret_cast<Window *>(data);
    if (data) XFree(data);
    return found;
}

bool Supports(Display *d, Window root, Atom wanted) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), 0, 4096, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        type == XA_ATOM && format == 32) {
        const Atom *atoms = reinterpret_cast<Atom *>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
    }
    if (data) XFree(data);
    return found;
}

bool ReadExtents(Display *d, Window w, Atom property, FrameExtents *out) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool ok = false;
    if (XGetWindowProperty(d, w, property, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 4) {
        // Left, right, top, bottom; 32-bit items come as longs.
        const long *v = reinterpret_cast<long *>(data);
        out->left = int(v[0]);
        out->right = int(v[1]);
        out->top = int(v[2]);
        out->bottom = int(v[3]);
        ok = out->left >= 0 && out->right >= 0 && out->top >= 0 && out->bottom >= 0;
    }
    if (data) XFree(data);
    return ok;
}

}  // namespace

FrameExtents QueryFrameExtents(void *display, unsigned long window) {
    FrameExtents result;
    auto *d = static_cast<Display *>(display);
    if (!d || !window) return result;
    const Window root = DefaultRootWindow(d);
    // A running window manager names a window of its own, which names itself.
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const Window wm = WindowProperty(d, root, check);
    if (!wm || WindowProperty(d, wm, check) != wm) return result;
    result.managed = true;

    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    if (ReadExtents(d, window, extents, &result)) {
        result.known = true;
        return result;
    }
    const Atom request = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    if (!Supports(d, root, request)) return result;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = request;
    e.xclient.format = 32;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
    // The answer is a property on the window; a window manager that says it
    // answers does so at once. Never wait long for one that does not.
    for (int tries = 0; tries < 100; ++tries) {
        if (ReadExtents(d, window, extents, &result)) {
            result.known = true;
            return result;
        }
        timespec pause{0, 3 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return result;
}

}  // namespace pm::x11
