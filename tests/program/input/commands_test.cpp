// Menu commands on a real frame with menu bar 1000: the log commands with
// their menu states and title texts, Test mode, Exit, Clear Screen, DTR drop
// and the ids that do nothing.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "morvex.h"
#include "input/commands.h"
#include "platform/pm/dialogs.h"
#include "platform/testing.h"

namespace {

// Only WM_COMMAND goes to the program's ClientCommand; the rest gets default window handling. The
// menu commands therefore run in a real client window without the drawing, keyboard and line code
// of the main window.
MRESULT TestClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND) return ClientCommand(hwnd, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Each test gets a new frame with its client, menu and title bar, stored in the program's own
// global handles. Command() sends an id and returns once it is handled, so flags, title and menu
// states can be checked on the next line. Posted messages are different: they wait in the queue
// until DrainQueue() takes them.
class Commands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // hab is global to the whole test program, so another suite may already have set up the
        // message queue. Only the first one does it.
        if (hab == NULLHANDLE) {
            hab = WinInitialize(0);
            WinCreateMsgQueue(hab, 0);
        }
        WinRegisterClass(hab, "CommandsTestClient", TestClientProc, 0, 0);
    }
    void SetUp() override {
        // FCF_MENU makes the frame load the menu with the id ID_RESOURCE, and FCF_TITLEBAR gives
        // it a title bar. Without these flags the two lookups by FID_MENU and FID_TITLEBAR below
        // would find no window.
        ULONG flCreate = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER;
        HWND hwnd = NULLHANDLE;
        hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flCreate, "CommandsTestClient", pszAppName,
                                       0, NULLHANDLE, ID_RESOURCE, &hwnd);
        ASSERT_NE(hwndFrame, NULLHANDLE);
        hwndClient = hwnd;
        hwndMenu = WinWindowFromID(hwndFrame, FID_MENU);
        hwndTitleBar = WinWindowFromID(hwndFrame, FID_TITLEBAR);
        ASSERT_NE(hwndMenu, NULLHANDLE);
        ASSERT_NE(hwndTitleBar, NULLHANDLE);
        // These are program globals that outlive a test. LongTitleKeepsFirst255Characters, for
        // one, ends with fLogging at 1, which would put the wrong title into the next test.
        fLogging = 0;
        fLoopback = 0;
        fDropDtr = 0;
        fLogWriteFailed = 0;
        snprintf(szLogFile, sizeof szLogFile, "SESSION.LOG");
        // The process id keeps test runs that overlap from writing to the same file.
        snprintf(szLog, sizeof szLog, "/tmp/morvex-commands-%d.log", (int)getpid());
    }
    void TearDown() override {
        // The hook may hold a pointer to szLog, a member of this fixture, so it has to go before
        // the fixture does.
        pm::testing::SetFileDlgHook(nullptr);
        CloseLogFile();
        unlink(szLog);
        // A WM_CLOSE still waiting here would otherwise be found by a later test.
        DrainQueue();
        WinDestroyWindow(hwndFrame);
        hwndFrame = NULLHANDLE;
        hwndClient = NULLHANDLE;
    }

    // The id fills all 32 bits of the first parameter instead of only the low word. That lets a
    // test send an id with a high word, such as 0x10000 | IDM_EXIT.
    static MRESULT Command(ULONG id) {
        return WinSendMsg(hwndClient, WM_COMMAND, MPFROMLONG(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    }
    static std::string Title() {
        // The buffer is larger than the 255 characters a title may have, so a cut seen by a test
        // comes from the program and not from this query.
        char sz[512] = "";
        WinQueryWindowText(hwndTitleBar, sizeof sz, sz);
        return sz;
    }
    // TRUE makes the menu bar search its submenus too, where the commands are. The answer holds
    // the state bits selected by mask.
    static bool Attr(USHORT id, USHORT mask) {
        return (SHORT1FROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE),
                                        MPFROMSHORT(mask))) &
                mask) != 0;
    }
    static bool Disabled(USHORT id) { return Attr(id, MIA_DISABLED); }
    static bool Checked(USHORT id) { return Attr(id, MIA_CHECKED); }
    // Takes every queued message; counts WM_CLOSE by target.
    static void DrainQueue(int *pcCloseFrame = nullptr, int *pcCloseOther = nullptr) {
        QMSG qmsg;
        // Messages are removed but not dispatched, so a queued WM_CLOSE is counted without closing
        // anything. A null counter means that kind is dropped uncounted.
        while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
            if (qmsg.msg != WM_CLOSE) continue;
            if (qmsg.hwnd == hwndFrame && pcCloseFrame)
                ++*pcCloseFrame;
            else if (qmsg.hwnd != hwndFrame && pcCloseOther)
                ++*pcCloseOther;
        }
    }
    // The file dialog answers with the given name, or is cancelled.
    void AnswerFileDlg(const char *pszName) {
        // The lambda keeps the pointer, not the text, so the name must stay valid as long as the
        // hook is set. Both answers return a nonzero handle; only lReturn tells OK from Cancel.
        pm::testing::SetFileDlgHook([pszName](PFILEDLG pfd) -> HWND {
            if (pszName == nullptr) {
                pfd->lReturn = DID_CANCEL;
                return (HWND)1;
            }
            snprintf(pfd->szFullFile, sizeof pfd->szFullFile, "%s", pszName);
            pfd->lReturn = DID_OK;
            return (HWND)1;
        });
    }
    void ExpectLogItems(bool fOpen) {
        EXPECT_EQ(Disabled(IDM_OPENLOG), fOpen);
        EXPECT_EQ(Disabled(IDM_CLOSELOG), !fOpen);
        EXPECT_EQ(Disabled(IDM_TOGGLELOG), !fOpen);
    }

    char szLog[64];
};

TEST_F(Commands, ToggleLogTitlesWithoutAndWithLog) {
    // No log open (the item is disabled, Alt+L still sends the command).
    ASSERT_EQ(LONGFROMMR(Command(IDM_TOGGLELOG)), 0u);
    EXPECT_EQ(fLogging, 1u);
    EXPECT_EQ(Title(), "Morvex logging to nothing");
    EXPECT_TRUE(Checked(IDM_TOGGLELOG));
    Command(IDM_TOGGLELOG);
    EXPECT_EQ(fLogging, 0u);
    EXPECT_EQ(Title(), "Morvex");
    EXPECT_FALSE(Checked(IDM_TOGGLELOG));

    // A log open: the name shows only while the flag is on.
    AnswerFileDlg(szLog);
    Command(IDM_OPENLOG);
    ASSERT_NE(pLogFile, nullptr);
    EXPECT_EQ(Title(), "Morvex");
    Command(IDM_TOGGLELOG);
    EXPECT_EQ(Title(), std::string("Morvex logging to ") + szLog);
    // Closing the log leaves fLogging on, so the title falls back to the wording for no file.
    Command(IDM_CLOSELOG);
    EXPECT_EQ(Title(), "Morvex logging to nothing");
}

TEST_F(Commands, ToggleLogTakesProfileValueAsFlag) {
    // Flipping only the lowest bit would turn 2 into 3 and leave logging on; the command has to
    // give 0.
    fLogging = 2;  // any nonzero value means on
    Command(IDM_TOGGLELOG);
    EXPECT_EQ(fLogging, 0u);
    EXPECT_EQ(Title(), "Morvex");
}

TEST_F(Commands, LongTitleKeepsFirst255Characters) {
    // The name has 305 characters and the words before it 18, well over the limit of 255. The
    // expected title is built from szLogFile, so a name shortened by that buffer is allowed for.
    std::string name = "/tmp/" + std::string(300, 'n');
    snprintf(szLogFile, sizeof szLogFile, "%s", name.c_str());
    ASSERT_EQ(OpenLogStream("/dev/null"), 1u);
    fLogging = 1;
    UpdateTitleText();
    std::string expected = ("Morvex logging to " + std::string(szLogFile)).substr(0, 255);
    EXPECT_EQ(Title(), expected);
    EXPECT_EQ(Title().size(), 255u);
}

TEST_F(Commands, FailedLogWriteShowsInTitle) {
    // The flag is set by hand, so no write has to fail for the suffix to appear.
    fLogWriteFailed = 1;
    Command(IDM_TOGGLELOG);
    EXPECT_EQ(Title(), "Morvex logging to nothing (log write failed)");
    Command(IDM_TOGGLELOG);
    EXPECT_EQ(Title(), "Morvex (log write failed)");

    // The suffix survives a title that is cut.
    std::string name = "/tmp/" + std::string(300, 'n');
    snprintf(szLogFile, sizeof szLogFile, "%s", name.c_str());
    ASSERT_EQ(OpenLogStream("/dev/null"), 1u);
    fLogging = 1;
    UpdateTitleText();
    EXPECT_EQ(Title().size(), 255u);
    EXPECT_EQ(Title().substr(0, 23), "Morvex logging to /tmp/");
    // The suffix has 19 characters, so the text before it is cut to 236 and the total stays 255.
    EXPECT_EQ(Title().substr(255 - 19), " (log write failed)");
    CloseLogFile();

    // A newly opened log starts without the old failure.
    AnswerFileDlg(szLog);
    Command(IDM_OPENLOG);
    ASSERT_NE(pLogFile, nullptr);
    EXPECT_EQ(fLogWriteFailed, 0u);
    EXPECT_EQ(Title(), std::string("Morvex logging to ") + szLog);
}

TEST_F(Commands, OpenAndCloseLogSwapMenuItems) {
    ExpectLogItems(false);

    // Cancelled: nothing changes.
    AnswerFileDlg(nullptr);
    Command(IDM_OPENLOG);
    EXPECT_EQ(pLogFile, nullptr);
    ExpectLogItems(false);

    // Close with no log: the items stay.
    Command(IDM_CLOSELOG);
    ExpectLogItems(false);

    AnswerFileDlg(szLog);
    Command(IDM_OPENLOG);
    ASSERT_NE(pLogFile, nullptr);
    EXPECT_STREQ(szLogFile, szLog);
    ExpectLogItems(true);
    EXPECT_FALSE(Checked(IDM_TOGGLELOG));  // opening does not set the check mark

    Command(IDM_CLOSELOG);
    EXPECT_EQ(pLogFile, nullptr);
    ExpectLogItems(false);
}

TEST_F(Commands, TestTogglesLoopbackAndCheckMark) {
    Command(IDM_TEST);
    EXPECT_EQ(fLoopback, 1u);
    EXPECT_TRUE(Checked(IDM_TEST));
    Command(IDM_TEST);
    EXPECT_EQ(fLoopback, 0u);
    EXPECT_FALSE(Checked(IDM_TEST));
}

TEST_F(Commands, ExitPostsCloseToFrame) {
    // Removes what creating the window may have queued, so that only messages caused by Exit are
    // counted.
    DrainQueue();
    EXPECT_EQ(LONGFROMMR(Command(IDM_EXIT)), 0u);
    int cFrame = 0, cOther = 0;
    DrainQueue(&cFrame, &cOther);
    EXPECT_EQ(cFrame, 1);
    EXPECT_EQ(cOther, 0);
}

TEST_F(Commands, ClearScreenBlanksGridAndHomesCursor) {
    for (int y = 0; y < SCREEN_ROWS; y++)
        for (int x = 0; x < SCREEN_COLS; x++) achScreen[y][x] = 'X';
    // The cursor starts away from the corner, or the checks for 0 would pass without any move.
    xCursor = 42;
    yCursor = 17;
    Command(IDM_CLEARSCREEN);
    for (int y = 0; y < SCREEN_ROWS; y++)
        for (int x = 0; x < SCREEN_COLS; x++)
            ASSERT_EQ((char)achScreen[y][x], ' ') << x << "," << y;
    EXPECT_EQ((LONG)xCursor, 0);
    EXPECT_EQ((LONG)yCursor, 0);
}

TEST_F(Commands, DtrDropAndIdsWithoutActionReturnZero) {
    EXPECT_EQ(LONGFROMMR(Command(IDM_DTRDROP)), 0u);
    EXPECT_EQ(fDropDtr, 1u);
    // Reset so that the check after the loop shows that none of the ids below sets it.
    fDropDtr = 0;
    for (ULONG id : {0u, (ULONG)IDM_FILE, (ULONG)IDM_CONFIGURE, (ULONG)IDM_OPTIONS, (ULONG)IDM_HELP,
                     (ULONG)IDM_GENERALHELP, (ULONG)IDM_MACROMENU, 200u, 211u, 0x10000u | IDM_EXIT,
                     0xFFFFFFFFu}) {
        EXPECT_EQ(LONGFROMMR(Command(id)), 0u) << id;
    }
    // The id is the whole parameter: a high word makes it unknown.
    int cFrame = 0;
    // If only the low word were compared, 0x10000 | IDM_EXIT would count as Exit and leave a
    // WM_CLOSE for the frame here.
    DrainQueue(&cFrame);
    EXPECT_EQ(cFrame, 0);
    EXPECT_EQ(fLogging, 0u);
    EXPECT_EQ(fLoopback, 0u);
    EXPECT_EQ(fDropDtr, 0u);
    EXPECT_EQ(Title(), "Morvex");
}

TEST_F(Commands, AboutBoxEndsOnOk) {
    // The dialog is loaded without a modal loop, so the test keeps control and can send the OK
    // button's command itself.
    HWND hwndDlg = pm::LoadDlg(HWND_DESKTOP, hwndClient, AboutDlgProc, NULLHANDLE, IDD_ABOUT, NULL);
    ASSERT_NE(hwndDlg, NULLHANDLE);
    MRESULT mr = WinSendMsg(hwndDlg, WM_COMMAND, MPFROM2SHORT(DID_OK, CMDSRC_PUSHBUTTON), MPVOID);
    EXPECT_EQ(LONGFROMMR(mr), (ULONG)TRUE);
    WinDestroyWindow(hwndDlg);
}

}  // namespace
