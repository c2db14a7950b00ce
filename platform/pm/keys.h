// Private to the windowing layer: key events as WM_CHAR (keys.cpp).
#pragma once

#include "platform/platform.h"

class QKeyEvent;

namespace pm {

// Key translation: fills WM_CHAR parameters for a key event on a client.
// Returns false when the event gives no WM_CHAR.
struct KeyMessage {
    ULONG mp1 = 0;
    ULONG mp2 = 0;
};
// Extended: the keys and characters of a window that asked for them
// (WinSetExtendedKeys) too.
bool TranslateKey(const QKeyEvent *event, KeyMessage *out, bool extended = false);
bool WantsExtendedKeys(HWND hwnd);
BYTE ScanCodeOfKey(int qtKey);

}  // namespace pm
