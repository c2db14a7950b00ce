// The macro editor driven through its real template: caret notation both
// ways, the slot chosen from the command id, OK and Cancel, and long texts
// that must never write past a slot.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "platform/pm/dialogs.h"
#include "input/macros.h"
#include "morvex.h"

namespace {

typedef std::vector<BYTE> Bytes;

class MacroDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (hab == NULLHANDLE) {
            hab = WinInitialize(0);
            WinCreateMsgQueue(hab, 0);
        }
    }
    void SetUp() override {
        memset(aszMacro, 0, sizeof aszMacro);
        memset(acbMacro, 0, sizeof acbMacro);
    }
    void TearDown() override {
        if (hwndDlg != NULLHANDLE) WinDestroyWindow(hwndDlg);
    }

    void Open(ULONG idCommand) {
        if (hwndDlg != NULLHANDLE) WinDestroyWindow(hwndDlg);
        ULONG id = idCommand;
        hwndDlg = pm::LoadDlg(HWND_DESKTOP, HWND_DESKTOP, MacroDlgProc, NULLHANDLE, IDD_MACRO, &id);
        ASSERT_NE(hwndDlg, NULLHANDLE);
    }
    std::string ItemText(ULONG id) {
        char sz[512] = "";
        WinQueryWindowText(WinWindowFromID(hwndDlg, id), sizeof sz, sz);
        return sz;
    }
    void Command(USHORT id) {
        MRESULT mr = WinSendMsg(hwndDlg, WM_COMMAND, MPFROM2SHORT(id, CMDSRC_PUSHBUTTON), MPVOID);
        EXPECT_EQ(LONGFROMMR(mr), (ULONG)TRUE);
    }
    // Types the text into the entry field and confirms.
    void Enter(ULONG idCommand, const std::string &text) {
        Open(idCommand);
        WinSetDlgItemText(hwndDlg, IDC_MACROTEXT, text.c_str());
        Command(DID_OK);
    }
    static void Define(int iSlot, const Bytes &bytes) {
        memcpy(aszMacro[iSlot], bytes.data(), bytes.size());
        acbMacro[iSlot] = (ULONG)bytes.size();
    }
    static Bytes Macro(int iSlot) {
        return Bytes(aszMacro[iSlot], aszMacro[iSlot] + acbMacro[iSlot]);
    }

    HWND hwndDlg = NULLHANDLE;
};

TEST_F(MacroDialog, SlotTablesTieKeysMenuItemsAndSlots) {
    for (int i = 0; i < MACRO_SLOTS; i++) {
        ULONG idExpected = i == 0 ? IDM_F10 : (ULONG)(IDM_F1 + i - 1);
        USHORT vkExpected = i == 0 ? VK_F10 : (USHORT)(VK_F1 + i - 1);
        EXPECT_EQ(aidMacroMenu[i], idExpected) << "slot " << i;
        EXPECT_EQ(avkMacroKey[i], vkExpected) << "slot " << i;
    }
}

TEST_F(MacroDialog, CommandIdChoosesSlotAndLabel) {
    struct Row {
        ULONG idCommand;
        int iSlot;
        const char *pszLabel;
    } rows[] = {
        {IDM_F1, 1, "F1"},   {IDM_F5, 5, "F5"}, {IDM_F9, 9, "F9"},
        {IDM_F10, 0, "F10"}, {999, 0, "F10"},  // an id of no slot edits slot 0
    };
    for (const Row &row : rows) {
        Open(row.idCommand);
        EXPECT_EQ(iMacroSlot, row.iSlot) << row.idCommand;
        EXPECT_EQ(ItemText(IDC_MACROKEY), row.pszLabel) << row.idCommand;
    }
}

TEST_F(MacroDialog, EmptySlotOffersPlaceholderThatOkStores) {
    Open(IDM_F5);
    EXPECT_EQ(ItemText(IDC_MACROTEXT), "enter any text here");
    Command(DID_OK);
    Bytes macro = Macro(5);
    std::string stored(macro.begin(), macro.end());
    EXPECT_EQ(stored, "enter any text here");
    EXPECT_EQ(acbMacro[5], 19u);
}

TEST_F(MacroDialog, AtzRoundTrip) {
    Enter(IDM_F3, "ATZ^M");
    EXPECT_EQ(Macro(3), (Bytes{0x41, 0x54, 0x5A, 0x0D}));
    Open(IDM_F3);
    EXPECT_EQ(ItemText(IDC_MACROTEXT), "ATZ^M");
}

TEST_F(MacroDialog, TextConvertsToBytes) {
    struct Row {
        const char *pszText;
        Bytes bytes;
    } rows[] = {
        {"^m", {0x0D}},
        {"^[", {0x1B}},
        {"^@", {0x00}},
        {"^ ", {0x00}},
        {"^?", {0x1F}},       // not DEL
        {"^^M", {0x0D}},      // a second caret only sets the flag again
        {"AB^", {'A', 'B'}},  // a trailing caret stores nothing
        {"^", {}},            // a lone caret empties the slot
        {"", {}},
        {"a^Jb", {'a', 0x0A, 'b'}},
    };
    for (const Row &row : rows) {
        Define(4, {'o', 'l', 'd'});
        Enter(IDM_F4, row.pszText);
        EXPECT_EQ(Macro(4), row.bytes) << '"' << row.pszText << '"';
    }
}

TEST_F(MacroDialog, BytesShowInCaretNotation) {
    struct Row {
        Bytes bytes;
        const char *pszText;
    } rows[] = {
        {{0x00, 0x0D, 0x1B, 0x1F}, "^@^M^[^_"},
        {{'^', 'x'}, "^x"},  // a caret byte shows as itself
        {{0x7F, 0x20, 'z'}, "\x7f z"},
        {{0x8E, 0xDB}, "\x8e\xdb"},  // code page 437 bytes unchanged
    };
    for (const Row &row : rows) {
        Define(2, row.bytes);
        Open(IDM_F2);
        EXPECT_EQ(ItemText(IDC_MACROTEXT), row.pszText);
    }
}

TEST_F(MacroDialog, CancelKeepsOldMacro) {
    Define(6, {'A', 'T', 'H', 0x0D});
    Open(IDM_F6);
    WinSetDlgItemText(hwndDlg, IDC_MACROTEXT, "something else");
    Command(DID_CANCEL);
    EXPECT_EQ(Macro(6), (Bytes{'A', 'T', 'H', 0x0D}));
}

TEST_F(MacroDialog, ShorterMacroReplacesLongerOne) {
    Define(7, Bytes(40, 'x'));
    Enter(IDM_F7, "ab");
    EXPECT_EQ(Macro(7), (Bytes{'a', 'b'}));
}

// A full slot of control bytes is 128 characters on screen; OK without an
// edit must give back all 64 bytes.
TEST_F(MacroDialog, FullSlotSurvivesOkUnedited) {
    Define(8, Bytes(MACRO_SIZE, 0x0D));
    Open(IDM_F8);
    std::string shown = ItemText(IDC_MACROTEXT);
    EXPECT_EQ(shown.size(), 128u);
    Command(DID_OK);
    EXPECT_EQ(Macro(8), Bytes(MACRO_SIZE, 0x0D));

    // The field takes exactly what a full slot needs.
    Open(IDM_F8);
    WinSetDlgItemText(hwndDlg, IDC_MACROTEXT, std::string(200, 'x').c_str());
    EXPECT_EQ(ItemText(IDC_MACROTEXT).size(), 128u);
}

// Texts that convert to more than a slot keep their first 64 bytes, and the
// neighbouring slot stays as it was.
TEST_F(MacroDialog, LongTextNeverWritesPastSlot) {
    std::string s127;
    for (int i = 0; i < 127; i++) s127 += (char)('A' + i % 26);
    std::string sCarets;
    for (int i = 0; i < 64; i++) sCarets += "^A";
    struct Row {
        std::string text;
        Bytes expected;
    } rows[] = {
        {s127, Bytes(s127.begin(), s127.begin() + MACRO_SIZE)},
        {sCarets, Bytes(MACRO_SIZE, 0x01)},
    };
    for (const Row &row : rows) {
        Define(6, Bytes(MACRO_SIZE, 0xEE));
        Enter(IDM_F5, row.text);
        EXPECT_EQ(acbMacro[5], (ULONG)MACRO_SIZE);
        EXPECT_EQ(Macro(5), row.expected);
        EXPECT_EQ(Macro(6), Bytes(MACRO_SIZE, 0xEE)) << "slot 6 was touched";
    }
}

}  // namespace
