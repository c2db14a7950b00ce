// The bit-rate and line-control dialogs on their real templates, over a
// scripted serial device: what they show, which driver calls OK makes, and
// that the current copies follow only what the device accepted.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "morvex.h"
#include "platform/pm/dialogs.h"
#include "platform/testing.h"
#include "serial/lastline.h"
#include "serial/linedlg.h"
#include "serial/netport.h"

namespace {

using dos::testing::FakeSerial;
using dos::testing::InstallFakeSerial;

// A test runs Device, then Open, Click and Close, and then looks at the device's call log and at
// the current copies. Those copies and the port handle are globals that outlive a test, so a test
// sets them up again through Device.
class LineDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The anchor block and message queue are made once in a process and shared; another suite
        // may already have made them. Windows need the queue before they can be created.
        if (hab == NULLHANDLE) {
            hab = WinInitialize(0);
            WinCreateMsgQueue(hab, 0);
        }
    }
    void TearDown() override {
        // Some tests end with a dialog still open, for instance after checking what a second
        // opening shows; it is destroyed here. Close resets the handle, so a closed dialog is not
        // destroyed twice.
        if (hwndDlg != NULLHANDLE) WinDestroyWindow(hwndDlg);
        // The hooks capture local variables of the test by reference, so none may stay installed
        // once the test body has returned.
        pm::testing::SetMessageBoxHook(nullptr);
    }

    // A device holding the given rate and line control, adopted the way
    // start-up does it.
    void Device(ULONG ulRate, LINECONTROL lc) {
        // The values go into the fake first, because QueryPortSettings reads them from there into
        // briCurrent and lcCurrent, which the dialogs start from.
        device = std::make_shared<FakeSerial>();
        device->bitRate.ulCurrentRate = ulRate;
        device->bitRate.ulMinRate = 300;
        device->bitRate.ulMaxRate = 115200;
        device->lineControl = lc;
        hfPort = InstallFakeSerial(device);
        ASSERT_EQ(QueryPortSettings(), 0u);
        // Drops the calls made by the adoption itself. A later count of zero then means that the
        // dialog has not called the driver at all, not even to query.
        device->calls.clear();
    }
    void Open(PFNWP pfn, ULONG idDlg) {
        // The load returns with the dialog open and does not wait for an answer, so the test can
        // send it clicks and read its controls.
        hwndDlg = pm::LoadDlg(HWND_DESKTOP, HWND_DESKTOP, pfn, NULLHANDLE, idDlg, NULL);
        // A failed assertion in a helper leaves the helper, not the test that called it.
        ASSERT_NE(hwndDlg, NULLHANDLE);
    }
    void Close(USHORT idButton) {
        // Sends what a push button would send, straight to the dialog procedure, and so needs no
        // message loop. The dialog's work for OK is done when the call returns.
        MRESULT mr =
            WinSendMsg(hwndDlg, WM_COMMAND, MPFROM2SHORT(idButton, CMDSRC_PUSHBUTTON), MPVOID);
        EXPECT_EQ(LONGFROMMR(mr), (ULONG)TRUE);
        WinDestroyWindow(hwndDlg);
        hwndDlg = NULLHANDLE;
    }
    void Click(USHORT id) {
        // Tells the dialog of a click without touching the button itself. Any check mark that
        // moves afterwards was moved by the dialog procedure.
        WinSendMsg(hwndDlg, WM_CONTROL, MPFROM2SHORT(id, BN_CLICKED),
                   MPFROMHWND(WinWindowFromID(hwndDlg, id)));
    }
    bool Checked(USHORT id) {
        return LONGFROMMR(WinSendDlgItemMsg(hwndDlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
    }
    // The buttons of a range that show a check mark.
    std::vector<USHORT> CheckedIn(USHORT idFirst, USHORT idLast) {
        // Ids come out in ascending order and the list is empty when nothing is checked. Comparing
        // with a list of one id therefore also proves that no second button of the group is
        // checked.
        std::vector<USHORT> ids;
        for (USHORT id = idFirst; id <= idLast; id++)
            if (Checked(id)) ids.push_back(id);
        return ids;
    }
    std::string ItemText(ULONG id) {
        // Starts out empty, so a control without text gives an empty string.
        char sz[256] = "";
        WinQueryWindowText(WinWindowFromID(hwndDlg, id), sizeof sz, sz);
        return sz;
    }
    std::vector<std::vector<BYTE>> SetCalls(USHORT function) {
        // The log belongs to the fake and has its own mutex. The packets are copied while it is
        // held, so the result stays valid after the lock is gone.
        std::lock_guard<std::mutex> lock(device->mutex);
        std::vector<std::vector<BYTE>> packets;
        for (const auto &call : device->calls)
            if (call.category == IOCTL_ASYNC && call.function == function)
                packets.push_back(call.parm);
        return packets;
    }
    size_t CallCount() {
        std::lock_guard<std::mutex> lock(device->mutex);
        // Counts whatever the device logged, queries as well as sets, where SetCalls picks out a
        // single function.
        return device->calls.size();
    }

    // Shared with the installed fake, so a test can change its answers and read its log while the
    // port is in use. Device puts a new one here, with an empty log and no refusals.
    std::shared_ptr<FakeSerial> device;
    HWND hwndDlg = NULLHANDLE;
};

// In order: data bits, parity, stop bits, break flag. Parity 0 is none and stop 0 is one stop bit,
// hence "n,8,1" in the box.
const LINECONTROL lc8N1 = {8, 0, 0, 0};

TEST_F(LineDialog, BitRateBoxShowsRateOutsideTable) {
    struct Row {
        ULONG ulRate;
        const char *pszBox;
        std::vector<USHORT> checked;
    } rows[] = {
        {9600, "DTE-DCE Bitrate", {906}},   {300, "DTE-DCE Bitrate", {901}},
        {115200, "DTE-DCE Bitrate", {910}}, {14400, "DTE-DCE Bitrate 14400", {}},
        {0, "DTE-DCE Bitrate 0", {}},
    };
    // A rate with a button gets its check mark and the plain caption; 14400 and 0 have no button,
    // so the number goes into the caption and nothing is checked.
    for (const Row &row : rows) {
        Device(row.ulRate, lc8N1);
        Open(BitRateDlgProc, IDD_BITRATE);
        EXPECT_EQ(ItemText(IDC_RATEGROUP), row.pszBox) << row.ulRate;
        EXPECT_EQ(CheckedIn(901, 910), row.checked) << row.ulRate;
        // The value -1 means that no rate has been clicked yet. Zero would not do for this, as it
        // can be a rate the device reports, as in the last row.
        EXPECT_EQ(ulPendingRate, (ULONG)-1);
        Close(DID_CANCEL);
    }
}

TEST_F(LineDialog, BitRateOkWithoutClickCallsNothing) {
    Device(9600, lc8N1);
    Open(BitRateDlgProc, IDD_BITRATE);
    Close(DID_OK);
    // Not even a query goes out: without a click there is no pending rate to apply.
    EXPECT_EQ(CallCount(), 0u);
    EXPECT_EQ(briCurrent.ulCurrentRate, 9600u);
}

TEST_F(LineDialog, BitRateOkAppliesClickedRateOnce) {
    // Starts from a rate without a button, so the check mark seen later comes from the clicks
    // alone.
    Device(14400, lc8N1);
    Open(BitRateDlgProc, IDD_BITRATE);
    Click(903);
    Click(908);  // the last click counts
    EXPECT_EQ(CheckedIn(901, 910), (std::vector<USHORT>{908}));
    Close(DID_OK);
    // Two clicks but one set: a click just replaces the pending rate, and OK sends what is pending
    // then, 38400 for button 908.
    auto sets = SetCalls(ASYNC_EXTSETBAUDRATE);
    ASSERT_EQ(sets.size(), 1u);
    BITRATEPARM parm;
    // The packet size is asserted before the copy, so that a short packet is not read past its
    // end.
    ASSERT_EQ(sets[0].size(), sizeof parm);
    memcpy(&parm, sets[0].data(), sizeof parm);
    EXPECT_EQ(parm.ulRate, 38400u);
    EXPECT_EQ(briCurrent.ulCurrentRate, 38400u);
    EXPECT_EQ((ULONG)device->bitRate.ulCurrentRate, 38400u);  // a packed field: compare a copy

    // The next opening starts from the accepted rate.
    Open(BitRateDlgProc, IDD_BITRATE);
    // The number is gone from the caption, because 38400 has a button of its own.
    EXPECT_EQ(ItemText(IDC_RATEGROUP), "DTE-DCE Bitrate");
    EXPECT_EQ(CheckedIn(901, 910), (std::vector<USHORT>{908}));
}

TEST_F(LineDialog, BitRateClickOnCheckedButtonSendsAgain) {
    Device(9600, lc8N1);
    Open(BitRateDlgProc, IDD_BITRATE);
    // Button 906 is 9600, the rate already held. The click still counts as a choice: OK goes by
    // whether a rate is pending, not by whether it differs from the current one.
    Click(906);
    Close(DID_OK);
    EXPECT_EQ(SetCalls(ASYNC_EXTSETBAUDRATE).size(), 1u);
}

TEST_F(LineDialog, BitRateRefusedOrCancelledKeepsCurrentRate) {
    // Refused by the device.
    Device(9600, lc8N1);
    // Keyed by function: the device answers this set with the given error, while other functions
    // go on working.
    device->refuse[ASYNC_EXTSETBAUDRATE] = ERROR_GEN_FAILURE;
    Open(BitRateDlgProc, IDD_BITRATE);
    Click(910);
    Close(DID_OK);
    EXPECT_EQ(briCurrent.ulCurrentRate, 9600u);
    Open(BitRateDlgProc, IDD_BITRATE);
    // The check mark is back on 9600 and not on the refused 115200, since an opening starts from
    // briCurrent.
    EXPECT_EQ(CheckedIn(901, 910), (std::vector<USHORT>{906}));
    Close(DID_CANCEL);

    // Accepted, but the device keeps its rate: one box, nothing changes.
    Device(9600, lc8N1);
    // The set succeeds here, so the return code alone does not show that the rate stayed at 9600;
    // the rate has to be read back after the set.
    device->lockedRate = 9600;
    int cBoxes = 0;
    pm::testing::SetMessageBoxHook([&](const pm::testing::MessageBoxRecord &box) {
        cBoxes++;
        EXPECT_EQ(box.text, "COM port seems to be locked at fixed bitrate");
        // The value returned by the hook stands for the button the user pressed.
        return (ULONG)MBID_OK;
    });
    Open(BitRateDlgProc, IDD_BITRATE);
    Click(901);
    Close(DID_OK);
    EXPECT_EQ(cBoxes, 1);
    EXPECT_EQ(briCurrent.ulCurrentRate, 9600u);

    // Cancel after clicks touches nothing.
    Device(9600, lc8N1);
    Open(BitRateDlgProc, IDD_BITRATE);
    Click(901);
    Click(905);
    Close(DID_CANCEL);
    // Clicks change just the pending rate and the check marks, so there is nothing to undo at the
    // device.
    EXPECT_EQ(CallCount(), 0u);
    EXPECT_EQ(briCurrent.ulCurrentRate, 9600u);
}

// A rate typed into the line panel: any whole one, on a device that takes
// 3 Mbaud as USB adapters do; what it refuses is told in the title.
TEST_F(LineDialog, ChosenRateIsSetOrToldRefused) {
    // The rows run in order on one device and build on each other: "zero" expects 230400 to be
    // still held because the row before it set that. Moving a row changes the expected rates.
    struct Case {
        const char *what;
        ULONG ulRate;
        APIRET rcDevice;  // what the device answers the set with
        BOOL fTaken;
        ULONG ulHeld;          // the rate the line holds after
        const char *pszTitle;  // the title's refusal part
        size_t cSets;          // set calls that reached the device
    } cases[] = {
        {"above the device's range", 4000000, NO_ERROR, FALSE, 9600, "4000000 refused", 0},
        {"a rate above the ten", 230400, NO_ERROR, TRUE, 230400, "", 1},
        {"zero", 0, NO_ERROR, FALSE, 230400, "0 refused", 0},
        {"the device's top", 3000000, NO_ERROR, TRUE, 3000000, "", 1},
        {"in range, the driver refuses", 921600, ERROR_GEN_FAILURE, FALSE, 3000000,
         "921600 refused", 1},
    };
    Device(9600, lc8N1);
    device->bitRate.ulMinRate = 50;
    device->bitRate.ulMaxRate = 3000000;
    // Device has already adopted the range 300 to 115200, so the wider one must be read again.
    // With the old range, 230400 would be refused before reaching the device.
    ASSERT_EQ(QueryPortSettings(), 0u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves the calls of this row alone in the log, so cSets is a count for one row. It is 0
        // for 4000000 and for 0, which lie outside 50 to 3000000 and are turned down without
        // asking the driver.
        device->calls.clear();
        // The refusal map outlives a row, so a row that expects success has to take out an entry
        // left by an earlier one.
        if (c.rcDevice != NO_ERROR)
            device->refuse[ASYNC_EXTSETBAUDRATE] = c.rcDevice;
        else
            device->refuse.erase(ASYNC_EXTSETBAUDRATE);
        EXPECT_EQ(ChooseBitRate(HWND_DESKTOP, c.ulRate), c.fTaken);
        EXPECT_EQ((ULONG)briCurrent.ulCurrentRate, c.ulHeld);
        EXPECT_EQ((ULONG)device->bitRate.ulCurrentRate, c.ulHeld);
        char szPart[64] = "";
        // A rate that is taken also wipes the earlier refusal: "4000000 refused" from the first
        // row is gone after 230400.
        RefusedTitlePart(szPart, sizeof szPart);
        EXPECT_EQ(std::string(szPart), c.pszTitle);
        EXPECT_EQ(SetCalls(ASYNC_EXTSETBAUDRATE).size(), c.cSets);
    }
}

TEST_F(LineDialog, LineControlBoxAndChecks) {
    struct Row {
        LINECONTROL lc;
        const char *pszBox;
        std::vector<USHORT> parity, data, stop;
    } rows[] = {
        {{8, 0, 0, 0}, "Line Control n,8,1", {800}, {808}, {809}},
        {{7, 2, 2, 0}, "Line Control e,7,2", {802}, {807}, {811}},
        {{5, 4, 1, 0}, "Line Control s,5,1.5", {804}, {805}, {810}},
        {{0, 0, 0, 0}, "Line Control n,?,1", {800}, {}, {809}},  // the query failed at start
        {{9, 7, 3, 0}, "Line Control ?,?,?", {}, {}, {}},
    };
    // Button ids follow the values: 800 plus parity, 800 plus data bits, 809 plus the stop code.
    // So {7, 2, 2, 0} checks 802, 807 and 811. A value outside its range shows "?" and checks
    // nothing.
    for (const Row &row : rows) {
        Device(9600, row.lc);
        memcpy(&lcCurrent, &row.lc, sizeof lcCurrent);  // the device may not hold such values
        Open(LineControlDlgProc, IDD_LINECONTROL);
        EXPECT_EQ(ItemText(IDC_LINEGROUP), row.pszBox);
        EXPECT_EQ(CheckedIn(800, 804), row.parity) << row.pszBox;
        EXPECT_EQ(CheckedIn(805, 808), row.data) << row.pszBox;
        EXPECT_EQ(CheckedIn(809, 811), row.stop) << row.pszBox;
        // Setting the check marks while the dialog opens must not count as a click, or a bare OK
        // would send a set.
        EXPECT_EQ(fLineChanged, 0u);
        Close(DID_CANCEL);
    }
}

// 1.5 stop bits go with 5 data bits only.
TEST_F(LineDialog, DataBitsAndStopBitsAreCoupled) {
    struct Row {
        const char *pszName;
        LINECONTROL lcStart;
        std::vector<USHORT> clicks;
        LINECONTROL lcSent;
        USHORT idData, idStop;
    } rows[] = {
        {"1.5 stop forces 5 data", {8, 0, 0, 0}, {810}, {5, 0, 1, 0}, 805, 810},
        {"8 data after 1.5 stop gives 1 stop", {8, 0, 0, 0}, {810, 808}, {8, 0, 0, 0}, 808, 809},
        {"5 data turns 2 stop into 1.5", {7, 0, 2, 0}, {805}, {5, 0, 1, 0}, 805, 810},
        {"2 stop with 5 data stays", {5, 0, 1, 0}, {811}, {5, 0, 2, 0}, 805, 811},
        {"6 data keeps 2 stop", {8, 0, 2, 0}, {806}, {6, 0, 2, 0}, 806, 811},
        {"parity alone", {8, 0, 0, 1}, {803}, {8, 3, 0, 1}, 808, 809},  // break flag kept
    };
    for (const Row &row : rows) {
        Device(9600, row.lcStart);
        Open(LineControlDlgProc, IDD_LINECONTROL);
        // The order of clicks matters: from 8 data bits, 810 picks 1.5 stop bits and pulls the
        // data bits down to 5; 808 then goes back to 8 and drops the stop bits to one.
        for (USHORT id : row.clicks) Click(id);
        EXPECT_EQ(CheckedIn(805, 808), (std::vector<USHORT>{row.idData})) << row.pszName;
        EXPECT_EQ(CheckedIn(809, 811), (std::vector<USHORT>{row.idStop})) << row.pszName;
        Close(DID_OK);
        auto sets = SetCalls(ASYNC_SETLINECTRL);
        // One set for each OK, even where two groups changed or two buttons were clicked.
        ASSERT_EQ(sets.size(), 1u) << row.pszName;
        // Compares the four raw bytes, so the parity and the break flag, which the coupling must
        // leave alone, are checked along with data and stop bits.
        std::vector<BYTE> expected((const BYTE *)&row.lcSent, (const BYTE *)&row.lcSent + 4);
        EXPECT_EQ(sets[0], expected) << row.pszName;
        EXPECT_EQ(memcmp(&lcCurrent, &row.lcSent, 4), 0) << row.pszName;
    }
}

TEST_F(LineDialog, LineControlOkAppliesOnlyAfterClick) {
    // No click: no driver call.
    Device(9600, {7, 2, 0, 0});
    // The three parts below share this one device, so its call log runs on: still empty after the
    // cancel, one set after the refusal.
    Open(LineControlDlgProc, IDD_LINECONTROL);
    Close(DID_OK);
    EXPECT_EQ(CallCount(), 0u);

    // Cancel after clicks: nothing.
    Open(LineControlDlgProc, IDD_LINECONTROL);
    Click(800);
    Click(808);
    Close(DID_CANCEL);
    EXPECT_EQ(CallCount(), 0u);
    EXPECT_EQ(lcCurrent.bDataBits, 7);

    // Refused: the current copy stays and the next opening shows it.
    device->refuse[ASYNC_SETLINECTRL] = ERROR_GEN_FAILURE;
    Open(LineControlDlgProc, IDD_LINECONTROL);
    Click(808);
    Close(DID_OK);
    EXPECT_EQ(SetCalls(ASYNC_SETLINECTRL).size(), 1u);
    EXPECT_EQ(lcCurrent.bDataBits, 7);
    Open(LineControlDlgProc, IDD_LINECONTROL);
    // The box shows the 7 data bits still held, not the 8 that were clicked: an opening starts
    // from lcCurrent and forgets the choice that failed.
    EXPECT_EQ(ItemText(IDC_LINEGROUP), "Line Control e,7,1");
}

TEST_F(LineDialog, RefusalsAreToldOverTheNetworkOnly) {
    // The same refusal: silent on a local port, as the dialogs always were;
    // told over the network, and the current copy stays.
    struct Case {
        ULONG ulNetwork;
        APIRET rcRefused;
        const char *pszText;  // nullptr: no box
    } cases[] = {
        {NET_NONE, ERROR_GEN_FAILURE, nullptr},
        {NET_RFC2217, ERROR_BAD_COMMAND,
         "The server refused the setting; the port keeps the one it had."},
        {NET_RFC2217, ERROR_NOT_SUPPORTED, "Unavailable: a raw TCP port has no serial settings."},
        {NET_TCP, ERROR_NOT_SUPPORTED, "Unavailable: a raw TCP port has no serial settings."},
    };
    // The address is expected back as the caption of the boxes.
    strcpy(szNetAddress, "rfc2217://lab:2001");
    for (const Case &c : cases) {
        // Packs both numbers into one, so a failure names the network kind and the error code of
        // its row.
        SCOPED_TRACE(c.ulNetwork * 1000 + c.rcRefused);
        fPortNetwork = c.ulNetwork;
        std::vector<pm::testing::MessageBoxRecord> boxes;
        pm::testing::SetMessageBoxHook([&](const pm::testing::MessageBoxRecord &box) {
            boxes.push_back(box);
            return (ULONG)MBID_OK;
        });
        Device(9600, lc8N1);
        // Set after Device, which brings in a fresh fake without refusals; set earlier, it would
        // be lost with the old one.
        device->refuse[ASYNC_SETLINECTRL] = c.rcRefused;
        Open(LineControlDlgProc, IDD_LINECONTROL);
        Click(807);  // 7 data bits
        Close(DID_OK);
        EXPECT_EQ(lcCurrent.bDataBits, 8);
        device->refuse[ASYNC_EXTSETBAUDRATE] = c.rcRefused;
        Open(BitRateDlgProc, IDD_BITRATE);
        Click(910);
        Close(DID_OK);
        EXPECT_EQ(briCurrent.ulCurrentRate, 9600u);
        // On a local port the refusal shows just in the current copies, which were checked above;
        // there is no box to look at.
        if (!c.pszText) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 2u) << "one box for each dialog";
        for (const auto &box : boxes) {
            // The text follows the error code, not the kind of network: ERROR_NOT_SUPPORTED gives
            // the same words in the last two rows.
            EXPECT_EQ(box.text, c.pszText);
            EXPECT_EQ(box.caption, "rfc2217://lab:2001");
        }
    }
    // These globals outlive the fixture. Left set, a later test that refuses a setting would get a
    // message box where it expects a local port's silence.
    fPortNetwork = NET_NONE;
    szNetAddress[0] = '\0';
}

}  // namespace
