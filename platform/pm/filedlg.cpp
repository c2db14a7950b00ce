// The standard file dialog.
#include <functional>

#include "platform/pm/internal.h"
#include "platform/testing.h"

namespace {
std::function<HWND(PFILEDLG)> fnFileDlgHook;
}

namespace platform::testing {
void SetFileDlgHook(std::function<HWND(PFILEDLG)> hook) { fnFileDlgHook = std::move(hook); }
}  // namespace platform::testing

HWND WinFileDlg(HWND, HWND, PFILEDLG pfild) {
    if (!pfild) return 0;
    if (fnFileDlgHook) return fnFileDlgHook(pfild);
    pfild->lReturn = DID_CANCEL;
    return 0;
}
