// Private to the windowing layer: modal windows (dialogs, message boxes,
// standard dialogs) and the modal run of a standard dialog (modal.cpp).
#pragma once

#include <functional>

#include "platform/platform.h"

class QWidget;

namespace pm {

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

}  // namespace pm
