// Message boxes: application modal, the thread's queue dispatched meanwhile.
#include <functional>

#include "platform/pm/internal.h"
#include "platform/testing.h"

namespace {
std::function<ULONG(const platform::testing::MessageBoxRecord &)> fnMessageBoxHook;
}

namespace platform::testing {
void SetMessageBoxHook(std::function<ULONG(const MessageBoxRecord &)> hook) {
    fnMessageBoxHook = std::move(hook);
}
}  // namespace platform::testing

ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle) {
    if (fnMessageBoxHook) {
        platform::testing::MessageBoxRecord record{hwndParent, hwndOwner, pszText ? pszText : "",
                                                   pszCaption ? pszCaption : "", idWindow, flStyle};
        return fnMessageBoxHook(record);
    }
    return MBID_ERROR;
}
