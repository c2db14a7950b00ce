#!/usr/bin/env python3
"""The bell of a function key without a macro: the X server rings it at
2000 Hz for 50 ms, and the user's own bell settings are back afterwards."""

import ctypes
import ctypes.util
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

XKB_USE_CORE_KBD = 0x0100
XKB_BELL_NOTIFY = 8
XKB_BELL_NOTIFY_MASK = 1 << XKB_BELL_NOTIFY


class _XkbBellNotifyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("time", ctypes.c_ulong), ("xkb_type", ctypes.c_int),
                ("device", ctypes.c_int), ("percent", ctypes.c_int),
                ("pitch", ctypes.c_int), ("duration", ctypes.c_int),
                ("bell_class", ctypes.c_int), ("bell_id", ctypes.c_int),
                ("name", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("event_only", ctypes.c_int)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("bell", _XkbBellNotifyEvent),
                ("pad", ctypes.c_long * 24)]


class _XKeyboardState(ctypes.Structure):
    _fields_ = [("key_click_percent", ctypes.c_int), ("bell_percent", ctypes.c_int),
                ("bell_pitch", ctypes.c_uint), ("bell_duration", ctypes.c_uint),
                ("led_mask", ctypes.c_ulong), ("global_auto_repeat", ctypes.c_int),
                ("auto_repeats", ctypes.c_char * 32)]


class _XKeyboardControl(ctypes.Structure):
    _fields_ = [("key_click_percent", ctypes.c_int), ("bell_percent", ctypes.c_int),
                ("bell_pitch", ctypes.c_int), ("bell_duration", ctypes.c_int),
                ("led", ctypes.c_int), ("led_mode", ctypes.c_int),
                ("key", ctypes.c_int), ("auto_repeat_mode", ctypes.c_int)]


KB_BELL_PITCH, KB_BELL_DURATION = 1 << 2, 1 << 3


class BellWatch:
    """A client of the display that hears every bell the server rings, with
    the pitch and length it rang at (XKB's bell notification)."""

    def __init__(self, display_name):
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XkbQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 5
        lib.XkbSelectEvents.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_ulong,
                                        ctypes.c_ulong]
        lib.XGetKeyboardControl.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XKeyboardState)]
        lib.XChangeKeyboardControl.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                               ctypes.POINTER(_XKeyboardControl)]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib = lib
        self.dpy = lib.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display %s" % display_name)
        opcode, error, major, minor = (ctypes.c_int() for _ in range(4))
        self.event_base = ctypes.c_int()
        major.value, minor.value = 1, 0
        if not lib.XkbQueryExtension(self.dpy, ctypes.byref(opcode), ctypes.byref(self.event_base),
                                     ctypes.byref(error), ctypes.byref(major),
                                     ctypes.byref(minor)):
            raise RuntimeError("the display has no XKB")
        lib.XkbSelectEvents(self.dpy, XKB_USE_CORE_KBD, XKB_BELL_NOTIFY_MASK,
                            XKB_BELL_NOTIFY_MASK)
        lib.XSync(self.dpy, 0)

    def close(self):
        self.lib.XCloseDisplay(self.dpy)

    def settings(self):
        """The keyboard's bell pitch and length as the server holds them."""
        state = _XKeyboardState()
        self.lib.XGetKeyboardControl(self.dpy, ctypes.byref(state))
        return state.bell_pitch, state.bell_duration

    def set(self, pitch, duration):
        control = _XKeyboardControl(bell_pitch=pitch, bell_duration=duration)
        self.lib.XChangeKeyboardControl(self.dpy, KB_BELL_PITCH | KB_BELL_DURATION,
                                        ctypes.byref(control))
        self.lib.XSync(self.dpy, 0)

    def bells(self):
        """(pitch, duration) of each bell rung since the last call."""
        self.lib.XSync(self.dpy, 0)
        rung = []
        event = _XEvent()
        while self.lib.XPending(self.dpy):
            self.lib.XNextEvent(self.dpy, ctypes.byref(event))
            if (event.type == self.event_base.value
                    and event.bell.xkb_type == XKB_BELL_NOTIFY):
                rung.append((event.bell.pitch, event.bell.duration))
        return rung


class BellTest(harness.E2ETestCase):

    def test_an_empty_macro_rings_2000_hz_for_50_ms(self):
        program = self.start_on_line()
        watch = BellWatch(self.display.name)
        self.addCleanup(watch.close)
        # Settings of the user's own, which the ring must leave as they are.
        watch.set(523, 180)
        self.assertEqual(watch.settings(), (523, 180))
        self.assertEqual(watch.bells(), [])

        program.key("F5")  # no macro defined
        rung = harness.poll(watch.bells, 10, 0.02, "the bell")
        self.assertEqual(rung, [(2000, 50)])
        harness.poll(lambda: watch.settings() == (523, 180), 5, 0.02,
                     "the user's bell settings back")
        # The key sent nothing, and the terminal goes on.
        program.key("k")
        self.assertEqual(self.line.read_until(b"k"), b"k")
        self.assertEqual(watch.bells(), [])


if __name__ == "__main__":
    harness.main()
