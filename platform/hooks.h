// Indirections inside the layer that the program never sets: code linked
// beside the layer (the test seams of testing.h) may put a stand-in for the
// bell, the message box or a standard dialog there, or make allocations
// fail. Empty, each call does its real work.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/platform.h"

namespace dos::hooks {

// Rings in place of the display's bell. Any thread may beep: taken and set
// under gBeepMutex.
extern std::mutex gBeepMutex;
extern std::function<void(ULONG frequency, ULONG duration)> gBeep;

// The next this many DosAllocMem calls fail with ERROR_NOT_ENOUGH_MEMORY.
extern std::atomic<int> gAllocFailures;

}  // namespace dos::hooks

namespace pm::hooks {

// Answer in place of the real box or dialog (window thread only).
extern std::function<ULONG(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption,
                           ULONG idWindow, ULONG flStyle)>
    gMessageBox;
extern std::function<HWND(PFILEDLG)> gFileDlg;
extern std::function<HWND(PFONTDLG)> gFontDlg;

}  // namespace pm::hooks
