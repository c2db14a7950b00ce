// A test suite whose grid notifications go to an object window of the real
// message core (the interpreter posts to hwndClient), read back or dropped
// from the test thread's own queue.
#pragma once

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "morvex.h"

class GridSinkTest : public ::testing::Test {
protected:
    static MRESULT SinkProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    static void SetUpTestSuite() {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_TRUE(WinRegisterClass(hab, "GridSink", SinkProc, 0, 0));
        hwndClient = WinCreateWindow(HWND_OBJECT, "GridSink", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1,
                                     nullptr, nullptr);
        ASSERT_NE((HWND)hwndClient, 0u);
    }
    static void TearDownTestSuite() {
        WinDestroyWindow(hwndClient);
        hwndClient = 0;
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    static inline HMQ hmq;
};
