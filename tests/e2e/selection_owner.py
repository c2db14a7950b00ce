#!/usr/bin/env python3
"""A tiny X selection owner whose text changes from one request to the next,
which xclip cannot do: `selection_owner.py DISPLAY SELECTION HEX...` owns
SELECTION (CLIPBOARD, PRIMARY) and answers the first request for text with
the first HEX-encoded UTF-8 text, each later one with the next, the last
one for ever after. It prints "owned" once it holds the selection and then
one line "served N" per text it handed out. libX11 through ctypes."""

import ctypes
import ctypes.util
import sys

Window = Atom = Time = ctypes.c_ulong


class XSelectionRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("owner", Window), ("requestor", Window), ("selection", Atom),
                ("target", Atom), ("property", Atom), ("time", Time)]


class XSelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("requestor", Window), ("selection", Atom), ("target", Atom),
                ("property", Atom), ("time", Time)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xselectionrequest", XSelectionRequestEvent),
                ("xselection", XSelectionEvent), ("pad", ctypes.c_long * 24)]


SELECTION_CLEAR, SELECTION_REQUEST, SELECTION_NOTIFY = 29, 30, 31
PROP_MODE_REPLACE = 0
XA_ATOM = 4


def main():
    display_name, selection_name = sys.argv[1], sys.argv[2]
    answers = [bytes.fromhex(h) for h in sys.argv[3:]]
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = Window
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = Window
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window] + [ctypes.c_int] * 2 + \
        [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    x.XInternAtom.restype = Atom
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, Atom, Window, Time]
    x.XGetSelectionOwner.restype = Window
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, Atom]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, Window, Atom, Atom, ctypes.c_int,
                                  ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]

    dpy = x.XOpenDisplay(display_name.encode())
    if not dpy:
        sys.exit("cannot open display %s" % display_name)
    window = x.XCreateSimpleWindow(dpy, x.XDefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0)

    def atom(name):
        return x.XInternAtom(dpy, name.encode(), 0)

    selection = atom(selection_name)
    targets, utf8, string, text = atom("TARGETS"), atom("UTF8_STRING"), atom("STRING"), \
        atom("TEXT")
    x.XSetSelectionOwner(dpy, selection, window, 0)  # CurrentTime
    if x.XGetSelectionOwner(dpy, selection) != window:
        sys.exit("could not own %s" % selection_name)
    print("owned", flush=True)

    served = 0
    event = XEvent()
    while True:
        x.XNextEvent(dpy, ctypes.byref(event))
        if event.type == SELECTION_CLEAR:
            return
        if event.type != SELECTION_REQUEST:
            continue
        req = event.xselectionrequest
        prop = req.property or req.target  # an obsolete requestor names none
        if req.target == targets:
            offered = (Atom * 4)(targets, utf8, string, text)
            x.XChangeProperty(dpy, req.requestor, prop, XA_ATOM, 32, PROP_MODE_REPLACE,
                              ctypes.cast(offered, ctypes.c_char_p), 4)
        elif req.target in (utf8, string, text):
            data = answers[min(served, len(answers) - 1)]
            served += 1
            x.XChangeProperty(dpy, req.requestor, prop, utf8 if req.target != string
                              else string, 8, PROP_MODE_REPLACE, data, len(data))
            print("served %d" % served, flush=True)
        else:
            prop = 0  # refused
        reply = XEvent()
        note = reply.xselection
        note.type = SELECTION_NOTIFY
        note.display = dpy
        note.requestor = req.requestor
        note.selection = req.selection
        note.target = req.target
        note.property = prop
        note.time = req.time
        x.XSendEvent(dpy, req.requestor, 0, 0, ctypes.byref(reply))
        x.XFlush(dpy)


if __name__ == "__main__":
    main()
