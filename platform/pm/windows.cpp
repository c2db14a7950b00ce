// The window table, window classes and the calls on single windows.
#include <QApplication>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/pm/calls.h"
#include "platform/pm/application.h"
#include "platform/pm/client.h"
#include "platform/pm/cp437.h"
#include "platform/pm/frame.h"
#include "platform/pm/menu.h"
#include "platform/pm/queue.h"
#include "platform/pm/scale.h"
#include "platform/pm/windows.h"

namespace {

// Keeps the map that owns the window records, the registered classes, and the calls that create,
// show, query and destroy single windows. NewWindow enters a record in the map and in the flat
// table, and RemoveWindow takes it out of both. Creation finds the class, builds the record and
// sends WM_CREATE through SendTo; destruction takes the children first, sends WM_DESTROY, then
// frees the state. A window procedure may destroy windows, so creation and destruction look a
// handle up again after a message instead of trusting the old pointer.
std::mutex gTableMutex;  // guards the map's shape (posters look handles up)
// Never destroyed: windows still alive at exit keep their state (and a late
// post from another thread finds a table, not freed memory).
std::map<HWND, std::unique_ptr<pm::Window>> &gWindows =
    *new std::map<HWND, std::unique_ptr<pm::Window>>;
HWND gNextHwnd = pm::kFirstHwnd;
std::map<std::string, pm::WindowClass> gClasses;

}  // namespace

namespace pm {

// Never destroyed: a late post from another thread finds the table.
WindowTable gFastWindows;

HWND gHwndFocus = 0;

Window *NewWindow(WindowKind kind) {
    auto w = std::make_unique<Window>();
    w->kind = kind;
    w->hab = ThreadHab();
    std::lock_guard<std::mutex> lock(gTableMutex);
    w->hwnd = gNextHwnd++;
    Window *p = w.get();
    gWindows[p->hwnd] = std::move(w);
    // The slot is the handle's distance from kFirstHwnd: 0x10000 goes to slot 0, 0x10005 to slot
    // 5. FindWindow subtracts the same base. Readers of this table take no lock, so kind, hab and
    // hwnd are set before the record is published.
    gFastWindows.Publish(p->hwnd - kFirstHwnd, p, p->hab);
    return p;
}

// The lock covers only the search. The pointer stays good until RemoveWindow runs for that handle.
Window *FindWindowSlow(HWND hwnd) {
    std::lock_guard<std::mutex> lock(gTableMutex);
    auto it = gWindows.find(hwnd);
    return it == gWindows.end() ? nullptr : it->second.get();
}

HAB HabOfWindowSlow(HWND hwnd) {
    std::lock_guard<std::mutex> lock(gTableMutex);
    auto it = gWindows.find(hwnd);
    return it == gWindows.end() ? 0 : it->second->hab;
}

// The map is ordered by handle and handles only count up, so among children sharing an id the
// oldest is found.
Window *FindChild(HWND hwndParent, ULONG id) {
    std::lock_guard<std::mutex> lock(gTableMutex);
    for (auto &[h, w] : gWindows)
        if (w->hwndParent == hwndParent && w->id == id) return w.get();
    return nullptr;
}

void RemoveWindow(HWND hwnd) {
    // Declared outside the locked block so that the record is destroyed after the mutex is
    // released. Its callbacks may hold objects whose destructors look windows up, and this mutex
    // cannot be locked twice by one thread.
    std::unique_ptr<Window> doomed;
    {
        std::lock_guard<std::mutex> lock(gTableMutex);
        auto it = gWindows.find(hwnd);
        if (it == gWindows.end()) return;
        doomed = std::move(it->second);
        gWindows.erase(it);
        gFastWindows.Withdraw(hwnd - kFirstHwnd);
    }
    if (gHwndFocus == hwnd) gHwndFocus = 0;
}

// Climbs from parent to parent until a record has a widget. A handle without a record ends the
// climb with nullptr, and the limit of 64 steps ends it if the parent links ever form a ring.
QWidget *WidgetOf(HWND hwnd) {
    for (int depth = 0; hwnd && depth < 64; depth++) {
        Window *w = FindWindow(hwnd);
        if (!w) return nullptr;
        if (w->widget) return w->widget;
        hwnd = w->hwndParent;
    }
    return nullptr;
}

HWND FirstFrameClient(HAB hab) {
    std::lock_guard<std::mutex> lock(gTableMutex);
    for (auto &[h, w] : gWindows) {
        if (w->kind != KIND_FRAME || w->hab != hab || !w->extra) continue;
        HWND client = static_cast<FrameState *>(w->extra)->hwndClient;
        // Asks the map directly because the mutex is already held; IsValidWindow could take it a
        // second time through FindWindowSlow.
        if (client && gWindows.count(client)) return client;
    }
    return 0;
}

// A widget without the property reads as 0, and so does one whose window was destroyed, so the
// walk goes on to its parent.
HWND HwndOfWidget(const QWidget *widget) {
    for (; widget; widget = widget->parentWidget()) {
        HWND h = widget->property("hwnd").toUInt();
        if (h && IsValidWindow(h)) return h;
    }
    return 0;
}

MRESULT SendTo(Window *w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND hwnd = w->hwnd;
    if (w->pfnwp) return w->pfnwp(hwnd, msg, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Creates a client window record with its widget and picture.
Window *NewClient(HWND hwndParent, const std::string &className, const WindowClass &cls,
                  QWidget *parentWidget, ULONG flStyle, ULONG id) {
    Window *w = NewWindow(KIND_CLIENT);
    w->hwndParent = hwndParent;
    w->hwndOwner = hwndParent;
    w->className = className;
    w->pfnwp = cls.pfnwp;
    w->flClassStyle = cls.flStyle;
    w->flStyle = flStyle;
    w->id = id;
    w->extra = new ClientState;
    w->widget = NewClientWidget(w->hwnd, parentWidget);
    return w;
}

bool LookupClass(const char *name, WindowClass *out) {
    if (!name) return false;
    auto it = gClasses.find(name);
    if (it == gClasses.end()) return false;
    *out = it->second;
    return true;
}

}  // namespace pm

using namespace pm;

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG) {
    if (!pszClassName || !*pszClassName || !pfnWndProc) return FALSE;
    // Registering a name again replaces the entry. Existing windows keep their old procedure and
    // class style, since both were copied into their records at creation.
    gClasses[pszClassName] = WindowClass{pfnWndProc, flStyle};
    return TRUE;
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window *w = FindWindow(hwnd);
    if (!w) return 0;
    if (w->builtin) {
        MRESULT result = 0;
        if (w->builtin(msg, mp1, mp2, &result)) return result;
    }
    switch (msg) {
    case WM_CLOSE:
        // A frame leaves the decision to its client, whose close handling
        // ends the program (or not); a window without one ends the loop.
        if (FrameState *fs = FrameOf(w); fs && fs->hwndClient && IsValidWindow(fs->hwndClient))
            return WinSendMsg(fs->hwndClient, WM_CLOSE, mp1, mp2);
        // Also reached when a client's own procedure passes WM_CLOSE on: a client is no frame, so
        // there is nobody to forward to.
        WinPostMsg(hwnd, WM_QUIT, 0, 0);
        return 0;
    case WM_PAINT:
        if (w->kind == KIND_CLIENT) {
            // Nobody draws: still validate, or the paint would come back for ever.
            HPS hps = WinBeginPaint(hwnd, 0, nullptr);
            if (hps) WinEndPaint(hps);
        }
        return 0;
    case WM_ERASEBACKGROUND: return (MRESULT)FALSE;
    default: return 0;
    }
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND, ULONG id, PVOID pCtlData, PVOID) {
    WindowClass cls;
    if (!LookupClass(pszClass, &cls)) return 0;
    Window *w;
    if (hwndParent == HWND_OBJECT) {
        w = NewWindow(KIND_OBJECT);
        w->hwndParent = HWND_OBJECT;
        w->className = pszClass;
        w->pfnwp = cls.pfnwp;
        w->flClassStyle = cls.flStyle;
        w->flStyle = flStyle;
        w->id = id;
    } else {
        // Checked before a record is made, so a stale parent handle leaves nothing to clean up.
        if (hwndParent != HWND_DESKTOP && !IsValidWindow(hwndParent)) return 0;
        QWidget *parentWidget = hwndParent == HWND_DESKTOP ? nullptr : WidgetOf(hwndParent);
        w = NewClient(hwndParent, pszClass, cls, parentWidget, flStyle, id);
        int parentHeight = parentWidget ? parentWidget->height() : ScreenHeight();
        const int height = ToLogicalCover(std::max<LONG>(cy, 0));
        // The program measures y upwards from the parent's bottom edge, Qt downwards from its top.
        // Without scaling, a parent 600 high with y = 100 and cy = 200 gives a Qt top of 600 - 100
        // - 200 = 300.
        w->widget->setGeometry(ToLogical(x), parentHeight - ToLogical(y) - height,
                               ToLogicalCover(std::max<LONG>(cx, 0)), height);
    }
    // Replaces the owner that NewClient preset to the parent.
    w->hwndOwner = hwndOwner;
    if (pszName) w->text = pszName;
    HWND hwnd = w->hwnd;
    // A non-zero answer to WM_CREATE refuses the window. It then goes through the full
    // destruction, WM_DESTROY included.
    if (SendTo(w, WM_CREATE, pCtlData, 0)) {
        WinDestroyWindow(hwnd);
        return 0;
    }
    if (FindWindow(hwnd) && FindWindow(hwnd)->kind == KIND_CLIENT) {
        if (cx > 0 && cy > 0) DeliverSize(hwnd);
        // Looked up again because the WM_SIZE handler may have destroyed the window.
        if ((flStyle & WS_VISIBLE) && FindWindow(hwnd)) FindWindow(hwnd)->widget->show();
    }
    return hwnd;
}

BOOL WinDestroyWindow(HWND hwnd) {
    Window *w = FindWindow(hwnd);
    if (!w) return FALSE;
    // Children first, newest first.
    std::vector<HWND> children;
    {
        // Handles are collected first because destroying a child erases map entries and takes this
        // mutex again.
        std::lock_guard<std::mutex> lock(gTableMutex);
        for (auto &[h, c] : gWindows)
            if (c->hwndParent == hwnd) children.push_back(h);
    }
    std::reverse(children.begin(), children.end());
    for (HWND child : children) WinDestroyWindow(child);

    // A child's WM_DESTROY handler may already have destroyed this window; that still counts as
    // success.
    w = FindWindow(hwnd);
    if (!w) return TRUE;
    SendTo(w, WM_DESTROY, 0, 0);
    w = FindWindow(hwnd);
    if (!w) return TRUE;
    // Runs while the widget and the extra state still exist.
    if (w->onDestroy) w->onDestroy();
    if (w->kind == KIND_CLIENT) {
        ForgetClient(hwnd);
        delete static_cast<ClientState *>(w->extra);
        w->extra = nullptr;
    } else if (w->kind == KIND_FRAME) {
        delete static_cast<FrameState *>(w->extra);
        w->extra = nullptr;
    } else if (w->kind == KIND_MENU) {
        DestroyMenuState(hwnd);
    }
    if (w->widget) {
        // deleteLater lets the widget outlive the record, so its handle is cleared for
        // HwndOfWidget to skip it. A widget the window does not own loses only this link.
        w->widget->setProperty("hwnd", 0u);
        if (w->ownsWidget) {
            // It may be the very widget whose event is being handled now.
            w->widget->hide();
            w->widget->deleteLater();
        }
    }
    RemoveWindow(hwnd);
    return TRUE;
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
    Window *w = FindWindow(hwnd);
    if (!w) return FALSE;
    if (fShow)
        w->flStyle |= WS_VISIBLE;
    else
        w->flStyle &= ~WS_VISIBLE;
    if (!w->widget) return TRUE;
    w->widget->setVisible(fShow != FALSE);
    if (FrameState *fs = FrameOf(hwnd)) {
        LayoutFrame(hwnd);
        if (fs->hwndClient) DeliverSize(fs->hwndClient);
    }
    return TRUE;
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
    Window *w = FindWindow(hwnd);
    if (!w) return FALSE;
    if (fEnable)
        w->flStyle &= ~WS_DISABLED;
    else
        w->flStyle |= WS_DISABLED;
    if (w->widget) w->widget->setEnabled(fEnable != FALSE);
    return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd) {
    Window *w = FindWindow(hwnd);
    if (!w) return FALSE;
    if (w->flStyle & WS_DISABLED) return FALSE;
    // Qt also reports a widget as disabled when an ancestor widget is, so a window can be disabled
    // without carrying WS_DISABLED itself.
    return (!w->widget || w->widget->isEnabled()) ? TRUE : FALSE;
}

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
    Window *w = FindChild(hwndParent, id);
    return w ? w->hwnd : 0;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
    Window *w = FindWindow(hwnd);
    if (!w) return 0;
    switch (cmd) {
    case QW_PARENT: return w->hwndParent;
    default: return 0;
    }
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
    Window *w = FindWindow(hwnd);
    if (!w) return FALSE;
    std::string text = pszText ? pszText : "";
    if (FrameState *fs = FrameOf(hwnd)) {
        // A frame's text is its title bar's.
        w->text = text;
        // Goes one level deep: the title bar is no frame, so the nested call stores the text and
        // runs onSetText.
        if (fs->hwndTitleBar) return WinSetWindowText(fs->hwndTitleBar, pszText);
        if (w->widget) w->widget->setWindowTitle(FromWindowText(text));
        return TRUE;
    }
    w->text = text;
    if (w->onSetText) w->onSetText(text);
    return TRUE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) {
    Window *w = FindWindow(hwnd);
    if (!w || !pchBuffer || cchBufferMax <= 0) return 0;
    if (FrameState *fs = FrameOf(hwnd); fs && fs->hwndTitleBar)
        return WinQueryWindowText(fs->hwndTitleBar, cchBufferMax, pchBuffer);
    std::string text = w->onQueryText ? w->onQueryText() : w->text;
    // One byte is kept for the terminator: with a buffer of 10 and a text of 12 bytes, 9 are
    // copied, pchBuffer[9] becomes 0 and 9 is returned.
    size_t n = std::min<size_t>(text.size(), (size_t)cchBufferMax - 1);
    memcpy(pchBuffer, text.data(), n);
    pchBuffer[n] = 0;
    return (LONG)n;
}

HAB WinQueryAnchorBlock(HWND hwnd) {
    if (hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT) return ThreadHab();
    return HabOfWindow(hwnd);
}
