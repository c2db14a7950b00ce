// Private to the windowing layer: what the message core (msgqueue.cpp)
// offers the rest of it beyond the Win* calls.
#pragma once

#include <functional>

#include "platform/platform.h"
#include "platform/pm/windows.h"

namespace pm {

// Dispatches the calling thread's queue (and Qt's events) until done()
// returns true. When WM_QUIT is taken meanwhile, it is posted again so that
// the outer loop ends too, and the function returns false.
bool RunModalLoop(const std::function<bool()> &done);

// The sending side of the message core.
MRESULT SendTo(Window *w, ULONG msg, MPARAM mp1, MPARAM mp2);
// Posting that ignores the queue limit (WM_QUIT repost, internal notices).
bool PostForced(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace pm
