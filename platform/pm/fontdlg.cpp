// The standard font dialog.
#include <functional>

#include "platform/pm/internal.h"
#include "platform/testing.h"

namespace {
std::function<HWND(PFONTDLG)> fnFontDlgHook;
}

namespace platform::testing {
void SetFontDlgHook(std::function<HWND(PFONTDLG)> hook) { fnFontDlgHook = std::move(hook); }
}  // namespace platform::testing

HWND WinFontDlg(HWND, HWND, PFONTDLG pfntdlg) {
    if (!pfntdlg) return 0;
    if (fnFontDlgHook) return fnFontDlgHook(pfntdlg);
    pfntdlg->lReturn = DID_CANCEL;
    return 0;
}
