// The line's signals over the scripted device: the watcher tells the window
// of changed modem inputs, the panel's text follows, DTR, RTS and Break make
// the driver calls they should, the handshake's control block bits, and a
// write held back for want of CTS told and offered away.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "input/send.h"
#include "serial/line.h"
#include "serial/port.h"
#include "serial/signals.h"
#include "support/mainwin_fixture.h"
#include "window/linepanel.h"

namespace {

using dos::testing::SetModemInput;

std::string PanelText() {
    char sz[256];
    LinePanelText(sz, sizeof sz);
    return sz;
}

std::string FirstLine() {
    std::string s = PanelText();
    return s.substr(0, s.find('\n'));
}

std::string Title() {
    char sz[300] = "";
    WinQueryWindowText(hwndTitleBar, sizeof sz, sz);
    return sz;
}

// Waits (with a deadline) for the watcher's post and hands it to the window.
bool SignalsPosted() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        for (QMSG q : fixture::TakePosted(hwndClient)) {
            if (q.msg == UM_LINESIGNALS) {
                WinDispatchMsg(hab, &q);
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::vector<dos::testing::SerialCall> Calls(USHORT function) {
    std::lock_guard<std::mutex> lock(fixture::port->mutex);
    std::vector<dos::testing::SerialCall> found;
    for (const auto &call : fixture::port->calls)
        if (call.function == function) found.push_back(call);
    return found;
}

class Signals : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::EnsureMainWindow();
        fixture::Pump();
        fixture::TakePosted(0);
        fixture::port->noModemLines = false;
        fixture::port->writeRoom = 0xFFFFFFFF;
        InitOpenedPort();  // RTS/CTS and DTR raised, as the classic terminal opens a line
        SetLineSignalsTarget(hwndClient);
        std::lock_guard<std::mutex> lock(fixture::port->mutex);
        fixture::port->calls.clear();
    }
    void TearDown() override { pm::testing::SetMessageBoxHook(nullptr); }
};

TEST_F(Signals, WatcherTellsEachChangeOfTheInputsAndThePanelShowsIt) {
    SetModemInput(*fixture::port, 0);
    StartLineWatcher(hwndClient);
    struct Row {
        BYTE bInput;
        const char *pszShown;
    } rows[] = {
        {CTS_ON | DSR_ON | DCD_ON, "CTS on   DSR on   DCD on   RI off"},
        {CTS_ON, "CTS on   DSR off  DCD off  RI off"},
        {DCD_ON | RI_ON, "CTS off  DSR off  DCD on   RI on "},
        {0, "CTS off  DSR off  DCD off  RI off"},
    };
    for (const Row &row : rows) {
        SetModemInput(*fixture::port, row.bInput);
        ASSERT_TRUE(SignalsPosted()) << row.pszShown;
        EXPECT_EQ(FirstLine(), row.pszShown);
    }
    // The watcher ends at its next wake once nobody listens.
    SetLineSignalsTarget(0);
    SetModemInput(*fixture::port, CTS_ON);
}

TEST_F(Signals, LineWithoutModemLinesSaysSo) {
    fixture::port->noModemLines = true;
    EXPECT_EQ(FirstLine(), "no modem lines");
}

TEST_F(Signals, PanelCountsBytesBothWays) {
    LINESIGNALS before;
    QueryLineSignals(&before);
    ULONG cb = 0;
    ASSERT_EQ(SendBytes((const BYTE *)"hello", 5, &cb), NO_ERROR);
    LINESIGNALS after;
    QueryLineSignals(&after);
    EXPECT_EQ(after.cbSent - before.cbSent, 5u);
    std::string text = PanelText();
    EXPECT_NE(text.find("TX " + std::to_string(after.cbSent)), std::string::npos) << text;
}

TEST_F(Signals, DtrRtsAndBreakReachTheDriver) {
    DtrChosen(hwndClient);
    EXPECT_EQ(fixture::port->modemOutput & DTR_ON, 0);
    EXPECT_EQ(DtrState() & MIA_CHECKED, 0);
    DtrChosen(hwndClient);
    EXPECT_EQ(fixture::port->modemOutput & DTR_ON, DTR_ON);
    EXPECT_EQ(DtrState() & MIA_CHECKED, MIA_CHECKED);

    // Under RTS/CTS the driver has RTS: the item is disabled and does nothing.
    EXPECT_EQ(RtsState() & MIA_DISABLED, MIA_DISABLED);
    RtsChosen(hwndClient);
    EXPECT_TRUE(Calls(ASYNC_SETMODEMCTRL).empty());
    FlowNoneChosen(hwndClient);
    RtsChosen(hwndClient);
    auto sets = Calls(ASYNC_SETMODEMCTRL);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].parm, (std::vector<BYTE>{0x00, (BYTE)~RTS_ON}));
    EXPECT_EQ(RtsState(), 0);
    RtsChosen(hwndClient);
    EXPECT_EQ(RtsState(), MIA_CHECKED);

    ASSERT_TRUE(SendBreak());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Calls(ASYNC_SETBREAKOFF).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto on = Calls(ASYNC_SETBREAKON), off = Calls(ASYNC_SETBREAKOFF);
    ASSERT_EQ(on.size(), 1u);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_GE(off[0].when - on[0].when, std::chrono::milliseconds(250));
    EXPECT_FALSE(fixture::port->breakOn);
    FlowRtsCtsChosen(hwndClient);
}

TEST_F(Signals, FlowChoiceWritesTheControlBlock) {
    struct Row {
        void (*pfnChoose)(HWND);
        USHORT (*pfnState)(void);
        BYTE bCtsHandshake, bFlowReplace;  // fbCtlHndShake & 0x08, fbFlowReplace & 0xC3
    } rows[] = {
        {FlowNoneChosen, FlowNoneState, 0x00, MODE_RTS_CONTROL},
        {FlowXonXoffChosen, FlowXonXoffState, 0x00,
         MODE_RTS_CONTROL | MODE_AUTO_TRANSMIT | MODE_AUTO_RECEIVE},
        {FlowRtsCtsChosen, FlowRtsCtsState, MODE_CTS_HANDSHAKE, MODE_RTS_HANDSHAKE},
    };
    for (const Row &row : rows) {
        row.pfnChoose(hwndClient);
        EXPECT_EQ(fixture::port->dcb.fbCtlHndShake & MODE_CTS_HANDSHAKE, row.bCtsHandshake);
        EXPECT_EQ(fixture::port->dcb.fbFlowReplace & 0xC3, row.bFlowReplace);
        EXPECT_EQ(row.pfnState(), MIA_CHECKED);
        // The DTR the classic terminal raised stays.
        EXPECT_EQ(fixture::port->dcb.fbCtlHndShake & 0x03, MODE_DTR_CONTROL);
    }
}

TEST_F(Signals, WriteHeldForCtsIsToldAndTheHandshakeOffered) {
    SetModemInput(*fixture::port, DSR_ON);  // no CTS: a three-wire cable
    fixture::port->writeRoom = 0;
    SetWriteTimeout(10);
    ULONG cb = 0;
    SendBytes((const BYTE *)"x", 1, &cb);
    EXPECT_EQ(cb, 0u);
    EXPECT_TRUE(WaitingForCts());
    fixture::Pump();
    EXPECT_NE(Title().find(" - waiting for CTS"), std::string::npos) << Title();
    EXPECT_NE(PanelText().find("waiting for CTS"), std::string::npos);

    // The context menu asks first; No keeps the handshake.
    int cAsked = 0;
    ULONG ulAnswer = MBID_NO;
    pm::testing::SetMessageBoxHook([&](const pm::testing::MessageBoxRecord &box) {
        cAsked++;
        EXPECT_EQ(box.flStyle & 0x000F, (ULONG)MB_YESNO);
        return ulAnswer;
    });
    EXPECT_TRUE(OfferHandshakeOff());
    EXPECT_EQ(QueryFlow(), (ULONG)FLOW_RTSCTS);
    ulAnswer = MBID_YES;
    EXPECT_TRUE(OfferHandshakeOff());
    EXPECT_EQ(cAsked, 2);
    EXPECT_EQ(QueryFlow(), (ULONG)FLOW_NONE);
    EXPECT_FALSE(WaitingForCts());
    fixture::Pump();
    EXPECT_EQ(Title().find("waiting for CTS"), std::string::npos) << Title();
    // Not waiting, the menu opens as usual.
    EXPECT_FALSE(OfferHandshakeOff());

    // Without RTS/CTS a slow write is no wait for CTS.
    SendBytes((const BYTE *)"x", 1, &cb);
    EXPECT_FALSE(WaitingForCts());
    fixture::port->writeRoom = 0xFFFFFFFF;
    SetModemInput(*fixture::port, CTS_ON | DSR_ON);
}

}  // namespace
