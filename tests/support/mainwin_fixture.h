// A real main window for the tests of the window's handlers: created once
// per test binary through CreateMainWindow, offscreen, with a fake serial
// device as the port and no profile beside the "program".
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "morvex.h"
#include "platform/platform.h"
#include "platform/testing.h"

namespace fixture {

inline HMQ hmqTest = 0;
inline std::shared_ptr<dos::testing::FakeSerial> port;

// Dispatches what is waiting in the queue (and lets Qt deliver its events).
inline void Pump() {
    QMSG qmsg;
    for (int i = 0; i < 1000 && WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE); i++) {
        if (qmsg.msg == WM_QUIT) continue;
        WinDispatchMsg(hab, &qmsg);
    }
}

// Takes the posted messages for hwnd (0: any window) out of the queue
// without dispatching them. A paint message is not posted: it stands for an
// update region and comes back until painted, so it ends the taking.
inline std::vector<QMSG> TakePosted(HWND hwnd) {
    std::vector<QMSG> messages;
    QMSG qmsg;
    for (int i = 0; i < 1000 && WinPeekMsg(hab, &qmsg, hwnd, 0, 0, PM_REMOVE); i++) {
        if (qmsg.msg == WM_PAINT) break;
        messages.push_back(qmsg);
    }
    return messages;
}

inline bool QuitPosted() {
    for (const QMSG &q : TakePosted(0))
        if (q.msg == WM_QUIT) return true;
    return false;
}

inline void EnsureMainWindow() {
    if (hwndFrame != 0) return;
    hab = WinInitialize(0);
    hmqTest = WinCreateMsgQueue(hab, 0);
    char szDir[] = "/tmp/morvex-term-XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    snprintf(szProgramPath, sizeof szProgramPath, "%s/MORVEX", szDir);
    // Marked as built here: its profile stays in this directory, out of the
    // user's own configuration.
    fclose(fopen((std::string(szProgramPath) + ".portable").c_str(), "w"));
    port = std::make_shared<dos::testing::FakeSerial>();
    hfPort = dos::testing::InstallFakeSerial(port);
    ASSERT_EQ(CreateMainWindow(), 0u);
    WinShowWindow(hwndFrame, TRUE);
    Pump();
}

inline SWP FramePos() {
    SWP swp{};
    WinQueryWindowPos(hwndFrame, &swp);
    return swp;
}

inline SWP ClientPos() {
    SWP swp{};
    WinQueryWindowPos(hwndClient, &swp);
    return swp;
}

// Sizes the frame so that its client gets cx x cy pixels, as a user would;
// the window's own snapping then runs.
inline void RequestClientSize(LONG cx, LONG cy) {
    SWP frame = FramePos(), client = ClientPos();
    WinSetWindowPos(hwndFrame, HWND_TOP, frame.x, frame.y, frame.cx - client.cx + cx,
                    frame.cy - client.cy + cy, SWP_SIZE | SWP_MOVE);
    Pump();
}

}  // namespace fixture
