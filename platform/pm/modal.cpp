// Modality: a modal window (dialog, message box, standard dialog) takes the
// input away from its owner's top-level window while it runs.
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <map>

#include "platform/pm/calls.h"
#include "platform/pm/cp437.h"
#include "platform/pm/modal.h"
#include "platform/pm/queue.h"
#include "platform/pm/windows.h"
#include "platform/wayland/surface.h"

namespace pm {

// The window a modal window disables: the top-level window of its owner.
HWND TopLevelOf(HWND hwnd) {
    Window *w = FindWindow(hwnd);
    while (w && w->hwndParent > HWND_BOTTOM) {
        Window *parent = FindWindow(w->hwndParent);
        if (!parent) break;
        w = parent;
    }
    return w ? w->hwnd : 0;
}

void OwnModalWindow(QWidget *widget, HWND hwndOwner) {
    QWidget *owner = hwndOwner > HWND_BOTTOM ? WidgetOf(hwndOwner) : nullptr;
    if (!owner && !widget->isWindow()) return;
    widget->winId();
    QWindow *window = widget->windowHandle();
    if (!window) return;
    if (owner && owner->window()->windowHandle())
        window->setTransientParent(owner->window()->windowHandle());
    wayland::UnmapWhenHidden(window);
}

// The widget that had the keyboard in each window a modal window disabled:
// disabling takes it away, and it is given back at the end.
static std::map<HWND, QPointer<QWidget>> mapFocusBefore;

HWND BeginModal(HWND hwndOwner) {
    HWND hwnd = TopLevelOf(hwndOwner);
    if (!hwnd || !WinIsWindowEnabled(hwnd)) return 0;
    QWidget *widget = WidgetOf(hwnd);
    mapFocusBefore[hwnd] = widget ? widget->window()->focusWidget() : nullptr;
    WinEnableWindow(hwnd, FALSE);
    return hwnd;
}

void EndModal(HWND hwndDisabled) {
    // A popup of the modal window (an entry field's completion list) that
    // is still up would keep the keyboard and mouse grabbed, and stay on
    // screen over a window that is gone.
    for (int i = 0; i < 8; i++) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup) break;
        popup->close();
    }
    QPointer<QWidget> focusBefore;
    if (auto it = mapFocusBefore.find(hwndDisabled); it != mapFocusBefore.end()) {
        focusBefore = it->second;
        mapFocusBefore.erase(it);
    }
    if (!hwndDisabled || !IsValidWindow(hwndDisabled)) return;
    WinEnableWindow(hwndDisabled, TRUE);
    if (QWidget *widget = WidgetOf(hwndDisabled)) {
        QWidget *window = widget->window();
        if (focusBefore && focusBefore->window() == window && focusBefore->isEnabled())
            focusBefore->setFocus(Qt::ActiveWindowFocusReason);
        window->raise();
        window->activateWindow();
    }
}

HWND NewStandardDialog(HWND hwndOwner, const char *pszTitle, QWidget *widget) {
    Window *w = NewWindow(KIND_DIALOG);
    w->hwndParent = HWND_DESKTOP;
    w->hwndOwner = hwndOwner;
    w->text = pszTitle ? pszTitle : "";
    w->pfnwp = WinDefWindowProc;
    w->widget = widget;
    w->ownsWidget = true;
    widget->setWindowTitle(FromWindowText(w->text));
    return w->hwnd;
}

void CenterOverOwner(QWidget *widget, HWND hwndOwner) {
    QWidget *owner = hwndOwner > HWND_BOTTOM ? WidgetOf(hwndOwner) : nullptr;
    QRect r = widget->frameGeometry();
    if (owner && owner->window()->isVisible())
        r.moveCenter(owner->window()->frameGeometry().center());
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        r.moveCenter(screen->availableGeometry().center());
    widget->move(r.topLeft());
}

bool RunStandardDialog(HWND hwnd, HWND hwndOwner, const std::function<void()> &show,
                       const std::function<bool()> &done) {
    const HWND hwndDisabled = BeginModal(hwndOwner);
    show();
    const bool fEnded = RunModalLoop([&]() { return done() || !IsValidWindow(hwnd); });
    EndModal(hwndDisabled);
    return fEnded && done();
}

void EndStandardDialog(HWND hwnd) {
    Window *w = FindWindow(hwnd);
    if (!w) return;
    if (w->widget) w->widget->hide();
    WinDestroyWindow(hwnd);
}

}  // namespace pm
