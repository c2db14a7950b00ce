// Private to the windowing layer (never included by the program): the window
// table and the state behind client and frame windows, the Qt widgets that
// show them, the modal loop, the presentation spaces, resources, and the
// hooks between queue, painting, placement and input.
#pragma once

#include <atomic>
#include <climits>
#include <chrono>
#include <functional>
#include <map>
#include <string>

#include <QImage>
#include <QMargins>
#include <QMenuBar>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include "platform/platform.h"
#include "platform/pm/fasttable.h"
#include "platform/pm/record.h"

class QAction;
class QKeyEvent;
class QStyle;
class QTimer;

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
// A modal window stays over its owner's top-level window, and when hidden
// it leaves the screen at once (a compositor that fades it out would keep
// the keyboard from the owner meanwhile). Creates the native window.
void OwnModalWindow(QWidget *widget, HWND hwndOwner);
HWND BeginModal(HWND hwndOwner);
void EndModal(HWND hwndDisabled);

// The modal run of a standard dialog (file, font) that shows a Qt widget of
// its own. The record: a dialog of the desktop, owned by hwndOwner, that
// owns `widget` and shows the title (the program's text).
HWND NewStandardDialog(HWND hwndOwner, const char *pszTitle, QWidget *widget);
// Centres a window over its owner's top-level window, or on the screen
// when that is not shown.
void CenterOverOwner(QWidget *widget, HWND hwndOwner);
// With the owner's top-level window disabled, `show` puts the dialog up and
// the thread's queue is served until done() or until the dialog's window
// is destroyed. True when it ended by done(); false also when WM_QUIT came.
bool RunStandardDialog(HWND hwnd, HWND hwndOwner, const std::function<void()> &show,
                       const std::function<bool()> &done);
// Takes the dialog off the screen and destroys it, unless it is gone.
void EndStandardDialog(HWND hwnd);

// ---------------------------------------------------------------------------
// Client pictures: every KIND_CLIENT window keeps a backing image of its
// client size (QImage::Format_RGB32). Painting draws into it; the widget
// shows it and draws the caret over it.
// ---------------------------------------------------------------------------
// The program counts in device pixels, Qt's widgets in logical ones (the
// same unless the desktop is scaled). Lengths convert rounded; the covers
// are the smallest rectangles of the other kind that hold the given one.
qreal PixelRatio();
int ToDevice(int logical);
int ToLogical(int device);
int ToLogicalCover(int device);
QRect DeviceCover(const QRect &logical);
QRect LogicalCover(const QRect &device);
QImage *BackingImage(HWND hwnd);  // nullptr when the window has none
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
struct FontState;

struct PresentationSpace {
    HPS hps = 0;
    HWND hwnd = 0;  // window of the associated device context, or 0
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

// The font state a presentation space carries, shared by the graphics calls
// and the fonts.
struct FontEntry;
struct FontState {
    std::map<LONG, LONG> logFonts;  // local id -> lMatch of the font made for it
    QImage *target = nullptr;       // drawing target set through SetPSTarget
    // The font last selected, and for which local id and char box.
    const FontEntry *selected = nullptr;
    LONG selectedLcid = 0;
    SIZEF selectedBox{};
};

// Makes the presentation space draw into `image` (Format_RGB32) instead of a
// window's backing image; nullptr returns it to its window.
void SetPSTarget(HPS hps, QImage *image);

// Where drawing of the presentation space goes and the rectangle it is
// clipped to (Qt coordinates of that image). Returns nullptr when the space
// draws nowhere. With `pending`, also the deferred drawing of the client
// whose picture that is, or nullptr when the space must draw at once (an
// offscreen target, a picture handed out).
QImage *DrawTarget(PresentationSpace *ps, QRect *clip, Pending **pending = nullptr);
// Reports the pixels drawn (Qt coordinates): collected while painting,
// shown at once otherwise.
void NoteDrawn(PresentationSpace *ps, const QRect &rect);

// ---------------------------------------------------------------------------
// Resources of module 0 (the program's resProgram, or the table a test set
// with pm::testing::SetResources; resources.cpp) and code page 437
// text (cp437.cpp).
// ---------------------------------------------------------------------------
const RESOURCETABLE *Resources();
const MENUTEMPLATE *FindMenuTemplate(ULONG id);  // nullptr when missing
const DLGTEMPLATE *FindDialogTemplate(ULONG id);
const ICONTEMPLATE *FindIconTemplate(ULONG id);
QImage IconImage(ULONG id);  // ARGB32; null when missing
// Window texts are code page 437 bytes; Qt wants Unicode.
char16_t UnicodeOfCp437(unsigned char b);  // 0x00-0x1F and 0x7F as their display symbols
// What a terminal cell holding b shows: its code page 437 glyph, with 0x00
// and 0xFF blank.
char16_t UnicodeOfCell(unsigned char b);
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
char Cp437OfUnicode(char16_t u);

// ---------------------------------------------------------------------------
// Client and frame windows, their widgets, and the hooks between queue,
// painting, placement and input.
// ---------------------------------------------------------------------------
struct Caret {
    bool exists = false;
    bool shown = false;
    LONG x = 0, y = 0, cx = 0, cy = 0;  // lower left corner, program coordinates
};

// Window::extra of a KIND_CLIENT record.
struct ClientState {
    QImage image;                     // backing picture, client size
    x11::Surface *surface = nullptr;  // the X server shares `image`'s pixels and shows them
    QRect caretDrawn;                 // where the caret was last inverted on the X window
    Pending pending;                  // drawing and scrolls not yet applied to `image`
    bool handedOut = false;           // someone holds `image` itself: draw at once from now on
    QRect shown;                      // changed since the widget was last told
    bool frameQueued = false;
    bool frameNow = false;        // the queued frame goes as soon as the loop is idle
    QPointer<QTimer> frameTimer;  // the next frame; made once, owned by the widget
    std::chrono::steady_clock::time_point lastFrame{};
    QRect update;  // bounds of the pending update region, Qt coordinates
    Caret caret;
    QSize sizeDelivered;  // client size of the last WM_SIZE
    bool sizing = false;  // inside WM_SIZE delivery
    bool sizeAgain = false;
    bool movePending = false;
    int paintDepth = 0;       // > 0 while a WM_PAINT for it is being handled
    bool paintTaken = false;  // its WM_PAINT was taken from the queue, not yet handled
    bool focused = false;
};

// Window::extra of a KIND_FRAME record.
struct FrameState {
    HWND hwndClient = 0;
    HWND hwndMenu = 0;
    HWND hwndTitleBar = 0;
    QMenuBar *menuBar = nullptr;
    // The window manager's decoration around the frame widget, as it told
    // before the frame was first shown and as Qt reports it since.
    QMargins decoration;
    bool managed = false;  // a window manager places and decorates it
    // While maximized: the outer rectangle the program asked for. The
    // window manager owns the maximized window's size, so the client is
    // laid out in this part of it, and the normal placement stays the one
    // the window comes back to.
    QRect maximizedFrame;
    QRect normalGeometry;  // without a window manager: where restoring goes
    // Where the frame stands is the compositor's secret (Wayland): the
    // origin is the one the program last gave, not one Qt makes up, so a
    // saved placement stays what it was.
    bool placeHidden = false;
    QPoint placed{INT_MIN, INT_MIN};  // outer top left asked for; INT_MIN: never
    // The outer rectangle the program last gave (its own coordinates) and
    // whether it holds: on a scaled desktop logical pixels cannot express
    // every size in device pixels, and a frame that is where the program put
    // it reports exactly what it was given.
    LONG askedX = 0, askedY = 0, askedCx = 0, askedCy = 0;
    bool asked = false;
};

// nullptr unless a client window (for a window already looked up too).
inline ClientState *ClientOf(Window *w) {
    return w && w->kind == KIND_CLIENT ? static_cast<ClientState *>(w->extra) : nullptr;
}
inline ClientState *ClientOf(HWND hwnd) { return ClientOf(FindWindow(hwnd)); }
inline QRect ClientRect(const ClientState *cs) { return QRect(QPoint(0, 0), cs->image.size()); }
// nullptr unless a frame.
inline FrameState *FrameOf(Window *w) {
    return w && w->kind == KIND_FRAME ? static_cast<FrameState *>(w->extra) : nullptr;
}
inline FrameState *FrameOf(HWND hwnd) { return FrameOf(FindWindow(hwnd)); }
// The client of the thread's first frame that has one, or 0.
HWND FirstFrameClient(HAB hab);

// The widgets. Each carries its window handle in the property "hwnd".
QWidget *NewClientWidget(HWND hwnd, QWidget *parent);
QWidget *NewFrameWidget(HWND hwnd);
// The look of every window: Fusion, with a menu bar title that is chosen
// from the keyboard (Alt alone, arrow keys) shown highlighted, not only one
// whose menu is open.
QStyle *NewLayerStyle();
HWND HwndOfWidget(const QWidget *widget);  // nearest widget with a handle, or 0

// Sends WM_SIZE to a client when its widget's size differs from the size
// it last reported, again until it is stable (the program may resize the
// frame from inside WM_SIZE). Resizes the backing image.
void DeliverSize(HWND hwndClient);
// A client's size in the program's pixels (that of its picture once
// delivered).
QSize ClientSize(Window *client);
// Sends WM_MOVE to a client whose class asks for it (coalesced: once per
// call from the event loop).
void ScheduleMove(HWND hwndClient);
void ResizeBacking(ClientState *cs, QWidget *widget, const QSize &size);
// Lets a client's shared pixels go (it keeps its image).
void ReleaseSurface(ClientState *cs);
// Sends a rectangle of a client's picture (and the caret) to its X window,
// when it has one (ClientState::surface).
void PresentThroughX(HWND hwnd, ClientState *cs, const QRect &rect);

// Caret drawing and flashing.
void PaintCaret(HWND hwnd, QPainter &painter);
QRect CaretToShow(HWND hwnd);  // where the caret is drawn now, empty when it is not
void CaretFocusChanged(HWND hwnd);
void DestroyCaretOf(HWND hwnd);

// Key translation: fills WM_CHAR parameters for a key event on a client.
// Returns false when the event gives no WM_CHAR.
struct KeyMessage {
    ULONG mp1 = 0;
    ULONG mp2 = 0;
};
bool TranslateKey(const QKeyEvent *event, KeyMessage *out);
BYTE ScanCodeOfKey(int qtKey);

struct WindowClass {
    PFNWP pfnwp = nullptr;
    ULONG flStyle = 0;
};
bool LookupClass(const char *name, WindowClass *out);
// A client window record with its widget and picture (no messages yet).
Window *NewClient(HWND hwndParent, const std::string &className, const WindowClass &cls,
                  QWidget *parentWidget, ULONG flStyle, ULONG id);

// The sending side of the message core.
MRESULT SendTo(Window *w, ULONG msg, MPARAM mp1, MPARAM mp2);
// Posting that ignores the queue limit (WM_QUIT repost, internal notices).
bool PostForced(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Application object, created on first use by WinInitialize.
void EnsureApplication();
// Creates it; without a display the process ends with one line and exit code 1.
void CreateApplication(int &argc, char **argv);
// From now on a termination signal closes the thread's frame as its Close
// button does (WM_CLOSE to the client); before there is a frame it ends the
// thread's loop (WM_QUIT). Called for the queue of the Qt thread.
void WatchTermination();
HAB ThreadHab();  // the calling thread's anchor block, 0 before WinInitialize

// Forgets a client's pending paint and caret (before its record goes).
void ForgetClient(HWND hwnd);
// A client of the anchor block whose update region is not empty and whose
// WM_PAINT was not taken yet (only hwndFilter when non-zero), or 0.
HWND FindDirtyClient(HAB hab, HWND hwndFilter);
// Lays the menu bar and the client out inside a frame widget at once.
void LayoutFrame(HWND hwndFrame);
// The window that has the keyboard focus as the layer last saw it.
extern HWND gHwndFocus;

// Screen geometry for the program's coordinates (lower left origin).
int ScreenHeight();
// The decoration a window manager puts around frames, as last told or seen
// (nothing without a window manager), and the parts of it the system values
// report.
QMargins LastDecoration();
int TitleHeight();
int BorderWidth();
// The decoration around a frame's widget: what Qt sees around a shown one,
// else what the window manager said it will put there.
QMargins Decoration(QWidget *widget, FrameState *fs);
// Before a frame is first shown: asks its window manager for the decoration.
void AskDecoration(QWidget *widget, FrameState *fs);
// A frame's rectangle as the program sees it (outer, Qt coordinates).
QRect OuterRect(QWidget *widget, FrameState *fs);
// A frame's window state changed (the window manager maximized or restored
// it, or the program did).
void FrameStateChanged(HWND hwndFrame);

}  // namespace pm
