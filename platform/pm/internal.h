// Inside the windowing layer: the window table, the modal loop and the
// presentation spaces, shared by the parts of the layer (never by the program).
#pragma once

#include <functional>
#include <string>

#include <QImage>
#include <QRect>
#include <QWidget>

#include "platform/platform.h"

namespace pm {

// ---------------------------------------------------------------------------
// Window table (main thread only, except that WinPostMsg may look a handle up
// from any thread through IsValidWindow).
// ---------------------------------------------------------------------------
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
    std::string text;              // window text, the program's bytes (see FromWindowText)
    PFNWP pfnwp = nullptr;         // window procedure (class, dialog procedure)
    QWidget *widget = nullptr;     // what shows it on screen; null for object windows
    bool ownsWidget = true;        // destroyed with the window
    // Behaviour of built-in kinds (title bar, menu, controls, dialogs):
    // WinDefWindowProc / WinDefDlgProc call it first; it returns true when it
    // handled the message and has stored the result.
    std::function<bool(ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *pResult)> builtin;
    std::function<void(const std::string &)> onSetText;   // after WinSetWindowText stored the text
    std::function<std::string()> onQueryText;             // live text (entry fields)
    std::function<void()> onDestroy;                      // before the record goes away
    void *extra = nullptr;                                // owner-specific state
};

// A new record with a fresh handle; the caller fills it in.
Window *NewWindow(WindowKind kind);
Window *FindWindow(HWND hwnd);                 // nullptr for an unknown handle
bool IsValidWindow(HWND hwnd);                 // any thread
Window *FindChild(HWND hwndParent, ULONG id);  // first child with that id
void RemoveWindow(HWND hwnd);                  // forget the record (no messages)

// The Qt widget that shows a window, or its nearest ancestor's.
QWidget *WidgetOf(HWND hwnd);

// Dispatches the calling thread's queue (and Qt's events) until done()
// returns true. When WM_QUIT is taken meanwhile, it is posted again so that
// the outer loop ends too, and the function returns false.
bool RunModalLoop(const std::function<bool()> &done);

// Modal windows (dialogs, message boxes, standard dialogs) take the input
// away from their owner's top-level window while they run: BeginModal
// disables it and returns it (0 when there is none or it was disabled
// already); EndModal enables it again and gives it back the keyboard, so
// that typing goes on where it was without a window manager's help.
HWND TopLevelOf(HWND hwnd);
HWND BeginModal(HWND hwndOwner);
void EndModal(HWND hwndDisabled);

// ---------------------------------------------------------------------------
// Client pictures: every KIND_CLIENT window keeps a backing image of its
// client size (QImage::Format_RGB32). Painting draws into it; the widget
// shows it and draws the caret over it.
// ---------------------------------------------------------------------------
QImage *BackingImage(HWND hwnd);               // nullptr when the window has none
// The rectangle (Qt coordinates of the backing image, y down) changed and
// must reach the screen.
void ShowChanged(HWND hwnd, const QRect &rect);

// Converts between the program's rectangles (origin lower left, y up,
// right and top excluded) and Qt's for a picture of the given height.
inline QRect QtRect(const RECTL &r, int height) {
    return QRect(r.xLeft, height - r.yTop, r.xRight - r.xLeft, r.yTop - r.yBottom);
}
inline RECTL PmRect(const QRect &r, int height) {
    RECTL rc;
    rc.xLeft = r.left();
    rc.xRight = r.left() + r.width();
    rc.yTop = height - r.top();
    rc.yBottom = height - (r.top() + r.height());
    return rc;
}

// ---------------------------------------------------------------------------
// Presentation spaces (owned by the graphics part of the layer).
// ---------------------------------------------------------------------------
struct FontState;  // private to the graphics part

struct PresentationSpace {
    HPS hps = 0;
    HWND hwnd = 0;               // window of the associated device context, or 0
    // While WinBeginPaint .. WinEndPaint runs: drawing is clipped to this
    // rectangle (Qt coordinates of the backing image) and collected in
    // `changed`; WinEndPaint hands `changed` to ShowChanged.
    bool painting = false;
    QRect clip;
    QRect changed;
    LONG clrFore = CLR_DEFAULT;
    LONG clrBack = CLR_DEFAULT;
    LONG lcid = LCID_DEFAULT;
    SIZEF charBox{};
    FontState *font = nullptr;
};

PresentationSpace *FindPS(HPS hps);
// A presentation space for a window, as WinBeginPaint makes one when it is
// given none (a cached micro presentation space).
HPS CreateWindowPS(HWND hwnd);
// The default colour table; CLR_DEFAULT means the given fallback.
QRgb RgbFromColor(LONG lColor, QRgb rgbDefault);

// ---------------------------------------------------------------------------
// Resources of module 0 (the program's resProgram, or the table a test set
// with platform::testing::SetResources) and code page 437 text. Defined with
// the dialogs.
// ---------------------------------------------------------------------------
const RESOURCETABLE *Resources();
const MENUTEMPLATE *FindMenuTemplate(ULONG id);     // nullptr when missing
const DLGTEMPLATE *FindDialogTemplate(ULONG id);
const ICONTEMPLATE *FindIconTemplate(ULONG id);
QImage IconImage(ULONG id);                         // ARGB32; null when missing
// Window texts are code page 437 bytes; Qt wants Unicode.
char16_t UnicodeOfCp437(unsigned char b);  // 0x00-0x1F and 0x7F as their display symbols
QString FromCp437(const std::string &bytes);
// Texts that windows show (titles, static texts, buttons, boxes). The
// program's own texts are ASCII or code page 437, but the names it got from
// the system and puts into them (file names, paths) are the system's UTF-8:
// a text that is valid UTF-8 with bytes beyond ASCII is read as UTF-8, any
// other as code page 437. Entry fields hold bytes for the line and stay
// code page 437 (FromCp437).
QString FromWindowText(const std::string &bytes);
// Characters without a code page 437 byte become '?'.
std::string ToCp437(const QString &text);

}  // namespace pm
