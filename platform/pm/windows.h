// Private to the windowing layer: the window table (main thread only,
// except that WinPostMsg may look a handle up from any thread through
// IsValidWindow), the records of windows and of their classes.
#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "platform/platform.h"
#include "platform/pm/fasttable.h"

namespace pm {

enum WindowKind {
    KIND_OBJECT,    // a window of a registered class with no picture
    KIND_CLIENT,    // a window of a registered class with a picture (backing image)
    KIND_FRAME,     // a standard frame (top-level Qt window)
    KIND_TITLEBAR,  // FID_TITLEBAR of a frame: its text is the frame's title
    KIND_MENU,      // FID_MENU of a frame: MM_SETITEMATTR and friends
    KIND_DIALOG,    // a dialog frame loaded from a template
    KIND_CONTROL,   // a control inside a dialog
};

struct Window {
    HWND hwnd = 0;
    WindowKind kind = KIND_OBJECT;
    HAB hab = 0;
    HWND hwndParent = 0;
    HWND hwndOwner = 0;
    ULONG id = 0;
    ULONG flStyle = 0;
    ULONG flClassStyle = 0;
    std::string className;
    std::string text;           // window text, the program's bytes (see FromWindowText)
    PFNWP pfnwp = nullptr;      // window procedure (class, dialog procedure)
    QWidget *widget = nullptr;  // what shows it on screen; null for object windows
    bool ownsWidget = true;     // destroyed with the window
    // Behaviour of built-in kinds (title bar, menu, controls, dialogs):
    // WinDefWindowProc / WinDefDlgProc call it first; it returns true when it
    // handled the message and has stored the result.
    std::function<bool(ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *pResult)> builtin;
    std::function<void(const std::string &)> onSetText;  // after WinSetWindowText stored the text
    std::function<std::string()> onQueryText;            // live text (entry fields)
    std::function<void()> onDestroy;                     // before the record goes away
    void *extra = nullptr;                               // owner-specific state
};

// A new record with a fresh handle; the caller fills it in.
Window *NewWindow(WindowKind kind);

// The first windows made (handles are never reused) are also found in a flat
// table, without a lock or a call: every paint call and every post looks a
// handle up. Later handles go to the map behind the *Slow look-ups.
constexpr HWND kFirstHwnd = 0x10000;  // clear of the well-known handles
using WindowTable = FastTable<Window, HAB, 1u << 16>;
extern WindowTable gFastWindows;
Window *FindWindowSlow(HWND hwnd);
HAB HabOfWindowSlow(HWND hwnd);

// nullptr for an unknown handle.
inline Window *FindWindow(HWND hwnd) {
    const HWND i = hwnd - kFirstHwnd;
    return WindowTable::Covers(i) ? gFastWindows.Find(i) : FindWindowSlow(hwnd);
}
// Any thread.
inline bool IsValidWindow(HWND hwnd) { return FindWindow(hwnd) != nullptr; }
// The anchor block of a window, 0 for a handle that names none (any thread).
inline HAB HabOfWindow(HWND hwnd) {
    const HWND i = hwnd - kFirstHwnd;
    return WindowTable::Covers(i) ? gFastWindows.TagOf(i) : HabOfWindowSlow(hwnd);
}
Window *FindChild(HWND hwndParent, ULONG id);  // first child with that id
void RemoveWindow(HWND hwnd);                  // forget the record (no messages)

// The Qt widget that shows a window, or its nearest ancestor's.
QWidget *WidgetOf(HWND hwnd);
HWND HwndOfWidget(const QWidget *widget);  // nearest widget with a handle, or 0
// The window that has the keyboard focus as the layer last saw it.
extern HWND gHwndFocus;

struct WindowClass {
    PFNWP pfnwp = nullptr;
    ULONG flStyle = 0;
};
bool LookupClass(const char *name, WindowClass *out);

}  // namespace pm
