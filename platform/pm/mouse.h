// Mouse events of client widgets as the program's messages.
#pragma once

#include "platform/platform.h"

class QMouseEvent;
class QWheelEvent;

namespace pm {

// Sends the message for a press, release, double click or move with a
// button held (msg: the WM_BUTTON1DOWN .. WM_MOUSEMOVE family is chosen
// from the event). Returns false when the event gives no message.
bool DeliverMouse(HWND hwnd, const QMouseEvent *event);
void DeliverWheel(HWND hwnd, const QWheelEvent *event);

}  // namespace pm
