// The hooks of testing.h: each fills an indirection of the layer that the
// program leaves empty.
#include <functional>
#include <mutex>
#include <string>

#include "platform/hooks.h"
#include "platform/testing.h"

namespace dos::testing {

// Stores a test's callbacks and failure count in the globals of dos::hooks and pm::hooks, each
// call replacing what was set before; the beep hook is swapped under gBeepMutex.
void SetBeepHook(std::function<void(ULONG frequency, ULONG duration)> hook) {
    std::lock_guard<std::mutex> lock(dos::hooks::gBeepMutex);
    dos::hooks::gBeep = std::move(hook);
}

// Sets the count, adding nothing to what is left: 3 and then 2 gives 2, and -1 gives 0.
void FailNextAllocs(int n) { dos::hooks::gAllocFailures = n > 0 ? n : 0; }

}  // namespace dos::testing

namespace pm::testing {

void SetMessageBoxHook(std::function<ULONG(const MessageBoxRecord &)> hook) {
    // Wrapped in the lambda below, an empty hook would make gMessageBox look set, and calling it
    // would throw std::bad_function_call.
    if (!hook) {
        pm::hooks::gMessageBox = nullptr;
        return;
    }
    pm::hooks::gMessageBox = [hook = std::move(hook)](HWND hwndParent, HWND hwndOwner, PCSZ pszText,
                                                      PCSZ pszCaption, ULONG idWindow,
                                                      ULONG flStyle) {
        // A null text or caption becomes an empty string, so the hook can read both unchecked.
        return hook(MessageBoxRecord{hwndParent, hwndOwner, pszText ? pszText : "",
                                     pszCaption ? pszCaption : "", idWindow, flStyle});
    };
}

void SetFileDlgHook(std::function<HWND(PFILEDLG)> hook) { pm::hooks::gFileDlg = std::move(hook); }
void SetFontDlgHook(std::function<HWND(PFONTDLG)> hook) { pm::hooks::gFontDlg = std::move(hook); }

}  // namespace pm::testing
