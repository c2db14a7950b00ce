// Dialogs loaded from the program's templates: the messages their
// procedures see, radio groups, push buttons and keys, the modal loop, and
// entry fields in code page 437.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "platform/pm/dialogs.h"
#include "platform/platform.h"
#include "platform/pm/windows.h"
#include "resources/ids.h"

namespace {

// Opens dialogs from the program's templates and watches them from two sides: the messages their
// procedure gets, and the Qt widgets behind the windows. RecordingDlgProc appends each message to
// vSeen, calls fnOnMessage if a test has set it, and then lets the default procedure act, so a
// hook runs before the default effect. Load opens a dialog without running it. WinDlgBox and
// pm::ProcessDlg block until the dialog ends, so tests arrange a timer beforehand to act from
// inside the loop. The fixture empties the shared lists before each test, and destroys windows and
// drains the queue after it.
struct Seen {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
};

std::vector<Seen> vSeen;
// Runs inside the dialog procedure, for WM_INITDLG too, so it has to be set before the dialog is
// loaded if it is to see that message.
std::function<void(HWND, ULONG, MPARAM, MPARAM)> fnOnMessage;

// Records what it sees and leaves everything to the default procedure.
MRESULT RecordingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    vSeen.push_back({hwnd, msg, mp1, mp2});
    if (fnOnMessage) fnOnMessage(hwnd, msg, mp1, mp2);
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

std::vector<Seen> SeenOf(ULONG msg) {
    std::vector<Seen> v;
    for (const Seen &s : vSeen)
        if (s.msg == msg) v.push_back(s);
    return v;
}

// Counted from WM_USER, so that it does not collide with a message of the system.
#define UM_TICK (WM_USER + 50)
std::vector<ULONG> vOwnerMessages;

// Notes the number carried by each tick in order of arrival, which shows whether the owner's queue
// was served while a dialog was running.
MRESULT OwnerWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == UM_TICK) {
        vOwnerMessages.push_back(LONGFROMMP(mp1));
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HAB habTest = 0;

class Dialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The queue and the window class belong to the process, so they are set up once even if
        // the suite is run repeatedly.
        if (!habTest) {
            habTest = WinInitialize(0);
            WinCreateMsgQueue(habTest, 0);
            WinRegisterClass(habTest, "DlgTestOwner", OwnerWndProc, 0, 0);
        }
    }
    void SetUp() override {
        vSeen.clear();
        vOwnerMessages.clear();
        fnOnMessage = nullptr;
    }
    void TearDown() override {
        // The hooks capture locals of the test body, which are gone by now; a message sent while
        // the windows are destroyed must not reach them.
        fnOnMessage = nullptr;
        // A test may have destroyed the window itself, which leaves an old handle here.
        if (hwndDlg && pm::IsValidWindow(hwndDlg)) WinDestroyWindow(hwndDlg);
        if (hwndOwner && pm::IsValidWindow(hwndOwner)) WinDestroyWindow(hwndOwner);
        // Qt puts off deleteLater until an event loop runs, and no loop runs between tests, so the
        // deletions are forced here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QMSG qmsg;
        // A message left over, such as a WM_QUIT, would otherwise turn up in the next test.
        while (WinPeekMsg(habTest, &qmsg, 0, 0, 0, PM_REMOVE)) {
        }
    }

    void Load(ULONG id, PVOID pCreate = nullptr, HWND hwndOwnerDlg = HWND_DESKTOP) {
        // hwndDlg is assigned when LoadDlg returns, so during WM_INITDLG it still holds 0 or the
        // previous dialog; a hook has to use the handle it is given.
        hwndDlg =
            pm::LoadDlg(HWND_DESKTOP, hwndOwnerDlg, RecordingDlgProc, NULLHANDLE, id, pCreate);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_NE(hwndDlg, NULLHANDLE);
    }
    QAbstractButton *ButtonOf(ULONG id) {
        // Null when the control is no button.
        return qobject_cast<QAbstractButton *>(pm::WidgetOf(WinWindowFromID(hwndDlg, id)));
    }
    bool Checked(ULONG id) {
        return LONGFROMMR(WinSendDlgItemMsg(hwndDlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
    }
    // One digit for each id, both ends included: for 800 to 804, "01000" means that 801 is
    // checked.
    std::string CheckedOf(ULONG first, ULONG last) {
        std::string s;
        for (ULONG id = first; id <= last; id++) s += Checked(id) ? '1' : '0';
        return s;
    }
    HWND MakeOwner() {
        hwndOwner = WinCreateWindow(HWND_DESKTOP, "DlgTestOwner", "", WS_VISIBLE, 0, 0, 200, 100,
                                    NULLHANDLE, HWND_TOP, 7, nullptr, nullptr);
        return hwndOwner;
    }

    HWND hwndDlg = 0;
    HWND hwndOwner = 0;
};

TEST_F(Dialogs, InitDialogCarriesTheCreationParameterAndTheFocusWindow) {
    ULONG idCommand = IDM_F5;
    Load(IDD_MACRO, &idCommand);
    std::vector<Seen> init = SeenOf(WM_INITDLG);
    // Loading must send the message exactly once, or the program's procedures would fill in their
    // controls twice.
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].hwnd, hwndDlg);
    // The pointer arrives as it was passed, so what it points to must live at least until the
    // dialog is loaded.
    EXPECT_EQ(PVOIDFROMMP(init[0].mp2), (PVOID)&idCommand);
    // The first tab stop of template 9 is the entry field.
    EXPECT_EQ(HWNDFROMMP(init[0].mp1), WinWindowFromID(hwndDlg, IDC_MACROTEXT));
    pm::Window *key = pm::FindWindow(WinWindowFromID(hwndDlg, IDC_MACROKEY));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->id, (ULONG)IDC_MACROKEY);
}

TEST_F(Dialogs, TemplatePlacesItemsFromTheLowerLeft) {
    Load(IDD_BITRATE);
    QWidget *dlg = pm::WidgetOf(hwndDlg);
    QWidget *ok = pm::WidgetOf(WinWindowFromID(hwndDlg, DID_OK));
    QWidget *top = pm::WidgetOf(WinWindowFromID(hwndDlg, IDC_RATE_FIRST));         // y 74
    QWidget *bottom = pm::WidgetOf(WinWindowFromID(hwndDlg, IDC_RATE_FIRST + 4));  // y 34
    QWidget *right = pm::WidgetOf(WinWindowFromID(hwndDlg, IDC_RATE_FIRST + 5));   // x 105, y 74
    ASSERT_TRUE(dlg && ok && top && bottom && right);
    EXPECT_EQ(dlg->windowTitle(), "Select Bitrate");
    // Template coordinates count upwards and Qt's count downwards, so the item at y 74 must end
    // with the smaller widget y than the one at y 34.
    EXPECT_LT(top->y(), bottom->y());
    EXPECT_LT(bottom->y(), ok->y());
    EXPECT_EQ(top->y(), right->y());
    EXPECT_GT(right->x(), top->x());
    // 7 units of margin below OK, 30 - 7 - 14 = 9 units between OK and the group box.
    int bottomGap = dlg->height() - ok->geometry().bottom() - 1;
    // QRect::bottom is the last row inside the button, hence the 1 taken off above. The margin is
    // 7 of 103 units, about a fifteenth of the height, so an eighth leaves room for rounding.
    EXPECT_GT(bottomGap, 0);
    EXPECT_LT(bottomGap, dlg->height() / 8);
    // The client is 186 x 103 units: wider than high, in about that ratio.
    double ratio = (double)dlg->width() / dlg->height();
    // A dialog unit is a quarter of the average character width across and an eighth of the
    // character height down. With a font of 8 by 16 pixels, 186 x 103 units are 372 x 206 pixels,
    // a ratio of about 1.81.
    double cxAve = QFontMetrics(dlg->font()).averageCharWidth(),
           cyChar = QFontMetrics(dlg->font()).height();
    EXPECT_NEAR(ratio, (186 * cxAve / 4) / (103 * cyChar / 8), 0.05);
}

TEST_F(Dialogs, SetCheckUnchecksTheRestOfItsGroupOnly) {
    Load(IDD_LINECONTROL);
    // The steps build on each other: each checks one button, and the strings of the two other
    // groups must stay as the step before left them.
    struct Step {
        ULONG id;
        const char *parity, *data, *stop;
    } steps[] = {
        {IDC_LINEPARITY_FIRST + 1, "01000", "0000", "000"},
        {IDC_LINEDATA_FIRST + 3, "01000", "0001", "000"},
        {IDC_LINESTOP_FIRST + 0, "01000", "0001", "100"},
        {IDC_LINEPARITY_FIRST + 4, "00001", "0001", "100"},
        {IDC_LINEDATA_FIRST + 0, "00001", "1000", "100"},
        {IDC_LINESTOP_FIRST + 1, "00001", "1000", "010"},
    };
    for (const Step &s : steps) {
        WinSendDlgItemMsg(hwndDlg, s.id, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
        SCOPED_TRACE(s.id);
        EXPECT_EQ(CheckedOf(800, 804), s.parity);
        EXPECT_EQ(CheckedOf(805, 808), s.data);
        EXPECT_EQ(CheckedOf(809, 811), s.stop);
    }
    // Unchecking touches only that button.
    WinSendDlgItemMsg(hwndDlg, IDC_LINESTOP_FIRST + 1, BM_SETCHECK, MPFROMSHORT(0), MPVOID);
    // A group may end with no button checked at all; nothing else is chosen in its place.
    EXPECT_EQ(CheckedOf(809, 811), "000");
    EXPECT_EQ(CheckedOf(805, 808), "1000");
    // The ten rates of template 7 are one group.
    WinDestroyWindow(hwndDlg);
    // Load overwrites hwndDlg, and TearDown destroys only the dialog it names, so the first one
    // had to be destroyed before this.
    Load(IDD_BITRATE);
    WinSendDlgItemMsg(hwndDlg, IDC_RATE_FIRST + 2, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    WinSendDlgItemMsg(hwndDlg, IDC_RATE_FIRST + 8, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    EXPECT_EQ(CheckedOf(901, 910), "0000000010");
    // The message goes to the first button but answers for the whole group, with an index from 0:
    // the ninth button gives 8.
    EXPECT_EQ(
        LONGFROMMR(WinSendDlgItemMsg(hwndDlg, IDC_RATE_FIRST, BM_QUERYCHECKINDEX, MPVOID, MPVOID)),
        8u);
}

TEST_F(Dialogs, ClickedRadioNotifiesAndKeepsItsGroupConsistent) {
    Load(IDD_LINECONTROL);
    WinSendDlgItemMsg(hwndDlg, IDC_LINEDATA_FIRST + 3, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    std::vector<std::string> groupsAtNotify;
    // Reads the buttons from inside the notification, before the default procedure sees it, since
    // a look after the click could not tell when the group changed.
    fnOnMessage = [&](HWND, ULONG msg, MPARAM, MPARAM) {
        if (msg == WM_CONTROL)
            groupsAtNotify.push_back(CheckedOf(800, 804) + "/" + CheckedOf(805, 808));
    };
    // The same button comes twice at the end, to show that a click on a checked button notifies
    // again without unchecking it.
    ULONG clicks[] = {IDC_LINEPARITY_FIRST + 2, IDC_LINEPARITY_FIRST + 4, IDC_LINEPARITY_FIRST + 4};
    for (ULONG id : clicks) ButtonOf(id)->click();

    std::vector<Seen> notes = SeenOf(WM_CONTROL);
    ASSERT_EQ(notes.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(SHORT1FROMMP(notes[i].mp1), clicks[i]);
        EXPECT_EQ(SHORT2FROMMP(notes[i].mp1), BN_CLICKED);
    }
    // The group is already consistent when the procedure hears of the
    // click, and a second click on the checked button keeps it checked.
    EXPECT_EQ(groupsAtNotify[0], "00100/0001");
    EXPECT_EQ(groupsAtNotify[1], "00001/0001");
    EXPECT_EQ(groupsAtNotify[2], "00001/0001");
    // Radio buttons report by WM_CONTROL alone; a WM_COMMAND would have dismissed the dialog.
    EXPECT_TRUE(SeenOf(WM_COMMAND).empty());
}

TEST_F(Dialogs, PushButtonsSendCommandsAndPassedCommandsDismiss) {
    Load(IDD_LINECONTROL);
    ButtonOf(DID_CANCEL)->click();
    std::vector<Seen> commands = SeenOf(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(SHORT1FROMMP(commands[0].mp1), DID_CANCEL);
    EXPECT_EQ(SHORT1FROMMP(commands[0].mp2), CMDSRC_PUSHBUTTON);
    EXPECT_EQ(SHORT2FROMMP(commands[0].mp2), FALSE);
    // The default procedure dismissed the dialog with the command's id.
    EXPECT_FALSE(pm::WidgetOf(hwndDlg)->isVisible());
    // The dialog was dismissed before this call, so it returns at once with the stored result.
    // Dismissing hides the window but does not destroy it, so the handle still serves.
    EXPECT_EQ(pm::ProcessDlg(hwndDlg), (ULONG)DID_CANCEL);
}

TEST_F(Dialogs, KeysAnswerAsDefaultButtonAndCancel) {
    struct Case {
        int key;
        ULONG result;
    } cases[] = {{Qt::Key_Return, DID_OK}, {Qt::Key_Enter, DID_OK}, {Qt::Key_Escape, DID_CANCEL}};
    for (const Case &c : cases) {
        vSeen.clear();
        fnOnMessage = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) {
            if (msg != WM_INITDLG) return;
            // WM_INITDLG comes before the modal loop starts; a timer of 0 ms fires once that loop
            // runs, so the key finds a dialog that is ready to be dismissed. The handle and the
            // key are captured by value because the lambda outlives the hook's call.
            QTimer::singleShot(0, [hwnd, key = c.key]() {
                // Into the focused radio button: unhandled keys go up to the dialog.
                QWidget *target = pm::WidgetOf(WinWindowFromID(hwnd, IDC_RATE_FIRST));
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QCoreApplication::sendEvent(target, &press);
            });
        };
        ULONG result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, NULLHANDLE,
                                 IDD_BITRATE, nullptr);
        EXPECT_EQ(result, c.result) << c.key;
        std::vector<Seen> commands = SeenOf(WM_COMMAND);
        // Exactly one, so the key is not answered a second time on its way from the button up to
        // the dialog.
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(SHORT1FROMMP(commands[0].mp1), c.result);
    }
}

// Radio groups as on a desktop: Tab goes from control to control and from
// group to group (into a group at its checked button), the arrow keys move
// the choice within a group, as clicks do.
TEST_F(Dialogs, TabMovesBetweenGroupsAndArrowsMoveTheChoiceWithin) {
    Load(IDD_LINECONTROL);
    // Every group needs a checked button first, since Tab enters a group there; the data group is
    // entered at its last button for that reason.
    for (ULONG id : {IDC_LINEPARITY_FIRST + 0, IDC_LINEDATA_FIRST + 3, IDC_LINESTOP_FIRST + 0})
        WinSendDlgItemMsg(hwndDlg, id, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    QWidget *dialog = pm::WidgetOf(hwndDlg);
    dialog->show();
    // Qt gives the keyboard focus to a widget of the active window, and the activation arrives as
    // events, which the next line lets through.
    dialog->activateWindow();
    QApplication::processEvents();
    // Leads from the focused Qt widget by its hwnd property back to the control's id, or 0 when
    // nothing known has the focus.
    auto focused = [&]() -> ULONG {
        QWidget *w = QApplication::focusWidget();
        pm::Window *pw = w ? pm::FindWindow(w->property("hwnd").toUInt()) : nullptr;
        return pw ? pw->id : 0;
    };
    ASSERT_EQ(focused(), (ULONG)DID_OK);  // the first tab stop
    // Each step starts from the focus and the choices the one before left. An arrow wraps within
    // its group: Down from the last of four data buttons goes to the first, and Up goes back to
    // the last. Tab wraps round the dialog in the same way, from the stop buttons to OK.
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        ULONG focus;          // the control with the focus afterwards
        const char *checked;  // parity / data / stop buttons afterwards
    } steps[] = {
        {Qt::Key_Tab, Qt::NoModifier, DID_CANCEL, "10000/0001/100"},
        {Qt::Key_Tab, Qt::NoModifier, IDC_LINEPARITY_FIRST + 0, "10000/0001/100"},
        {Qt::Key_Down, Qt::NoModifier, IDC_LINEPARITY_FIRST + 1, "01000/0001/100"},
        {Qt::Key_Right, Qt::NoModifier, IDC_LINEPARITY_FIRST + 2, "00100/0001/100"},
        {Qt::Key_Tab, Qt::NoModifier, IDC_LINEDATA_FIRST + 3, "00100/0001/100"},
        {Qt::Key_Down, Qt::NoModifier, IDC_LINEDATA_FIRST + 0,
         "00100/1000/100"},  // round the group
        {Qt::Key_Up, Qt::NoModifier, IDC_LINEDATA_FIRST + 3, "00100/0001/100"},
        {Qt::Key_Tab, Qt::NoModifier, IDC_LINESTOP_FIRST + 0, "00100/0001/100"},
        {Qt::Key_Left, Qt::NoModifier, IDC_LINESTOP_FIRST + 2, "00100/0001/001"},
        {Qt::Key_Tab, Qt::NoModifier, DID_OK, "00100/0001/001"},  // round the dialog
        {Qt::Key_Backtab, Qt::ShiftModifier, IDC_LINESTOP_FIRST + 2, "00100/0001/001"},
        {Qt::Key_Backtab, Qt::ShiftModifier, IDC_LINEDATA_FIRST + 3, "00100/0001/001"},
        {Qt::Key_Backtab, Qt::ShiftModifier, IDC_LINEPARITY_FIRST + 2, "00100/0001/001"},
        {Qt::Key_Backtab, Qt::ShiftModifier, DID_CANCEL, "00100/0001/001"},
        {Qt::Key_Left, Qt::NoModifier, DID_OK, "00100/0001/001"},  // the buttons are a group too
    };
    for (const Step &step : steps) {
        // vSeen grows over the whole table, so each step is judged by how many notifications it
        // adds.
        const ULONG before = SeenOf(WM_CONTROL).size();
        QKeyEvent press(QEvent::KeyPress, step.key, step.mods);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
        QApplication::processEvents();
        SCOPED_TRACE(::testing::Message()
                     << "key " << std::hex << step.key << " to " << std::dec << step.focus);
        EXPECT_EQ(focused(), step.focus);
        EXPECT_EQ(CheckedOf(800, 804) + "/" + CheckedOf(805, 808) + "/" + CheckedOf(809, 811),
                  step.checked);
        // A choice moved by an arrow is told like a click.
        std::vector<Seen> notes = SeenOf(WM_CONTROL);
        // Only an arrow that lands on a radio button makes a choice. The comparison with
        // DID_CANCEL leaves out the last step, where the arrow moves between the push buttons,
        // whose ids lie below those of the radio buttons.
        if (step.key != Qt::Key_Tab && step.key != Qt::Key_Backtab && step.focus > DID_CANCEL) {
            ASSERT_EQ(notes.size(), before + 1);
            EXPECT_EQ(SHORT1FROMMP(notes.back().mp1), step.focus);
            EXPECT_EQ(SHORT2FROMMP(notes.back().mp1), BN_CLICKED);
        } else {
            EXPECT_EQ(notes.size(), before);
        }
    }
    // Moving the focus over OK and Cancel must not press them.
    EXPECT_TRUE(SeenOf(WM_COMMAND).empty());
}

// An entry field that gets the focus when its dialog opens has its text
// selected, so that typing replaces it; the text itself is unchanged.
TEST_F(Dialogs, EntryFieldTextIsSelectedWhenTheDialogOpens) {
    fnOnMessage = [](HWND hwnd, ULONG msg, MPARAM, MPARAM) {
        // Uses the handle passed to the hook, as Load has not yet stored it in hwndDlg.
        if (msg == WM_INITDLG) WinSetDlgItemText(hwnd, IDC_MACROTEXT, "enter any text here");
    };
    Load(IDD_MACRO);
    QLineEdit *edit =
        qobject_cast<QLineEdit *>(pm::WidgetOf(WinWindowFromID(hwndDlg, IDC_MACROTEXT)));
    ASSERT_NE(edit, nullptr);
    // The text was put in during WM_INITDLG, so a selection made before that message would not
    // cover it.
    EXPECT_EQ(edit->selectedText(), "enter any text here");
    char sz[64];
    WinQueryDlgItemText(hwndDlg, IDC_MACROTEXT, sizeof sz, sz);
    EXPECT_STREQ(sz, "enter any text here");
}

TEST_F(Dialogs, ProcessDialogRunsUntilDismissedWhileTheQueueIsServed) {
    MakeOwner();
    ASSERT_NE(hwndOwner, NULLHANDLE);
    Load(IDD_ABOUT, nullptr, hwndOwner);
    // Starts as true, so the check below also fails if the timer that reads the state does not
    // run.
    bool fOwnerEnabledDuring = true;
    // The timers are set before ProcessDlg because that call blocks. They run in a chain: tick 1,
    // 20 ms later a look at the owner and tick 2, another 20 ms later the dismissal, which leaves
    // the loop time to deliver each posted tick.
    QTimer::singleShot(0, [&]() {
        WinPostMsg(hwndOwner, UM_TICK, MPFROMLONG(1), MPVOID);
        QTimer::singleShot(20, [&]() {
            fOwnerEnabledDuring = WinIsWindowEnabled(hwndOwner);
            WinPostMsg(hwndOwner, UM_TICK, MPFROMLONG(2), MPVOID);
            QTimer::singleShot(20, [&]() { WinDismissDlg(hwndDlg, 42); });
        });
    });
    // 42 is no button's id, so it can come only from WinDismissDlg.
    EXPECT_EQ(pm::ProcessDlg(hwndDlg), 42u);
    EXPECT_EQ(vOwnerMessages, (std::vector<ULONG>{1, 2}));
    EXPECT_FALSE(fOwnerEnabledDuring);
    // The owner was disabled while the dialog ran and must be usable again by the time ProcessDlg
    // returns.
    EXPECT_TRUE(WinIsWindowEnabled(hwndOwner));
    EXPECT_TRUE(pm::IsValidWindow(hwndDlg));  // ProcessDlg does not destroy
}

TEST_F(Dialogs, QuitDuringDialogBoxEndsItAndStaysQueued) {
    HWND hwndSeen = 0;
    fnOnMessage = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) {
        if (msg != WM_INITDLG) return;
        // WinDlgBox destroys the dialog before it returns and gives out no handle, so it is kept
        // here for the check that the window is gone.
        hwndSeen = hwnd;
        QTimer::singleShot(0, []() { WinPostMsg(NULLHANDLE, WM_QUIT, MPVOID, MPVOID); });
    };
    ULONG result =
        WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, NULLHANDLE, IDD_SAVEPREFS, nullptr);
    EXPECT_NE(result, (ULONG)DID_OK);
    EXPECT_FALSE(pm::IsValidWindow(hwndSeen));
    QMSG qmsg;
    // The dialog's loop ends on WM_QUIT but must leave it in the queue, or the program's main loop
    // would not learn that it has to end.
    ASSERT_TRUE(WinPeekMsg(habTest, &qmsg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(qmsg.msg, (ULONG)WM_QUIT);
}

TEST_F(Dialogs, AClosedDialogIsGoneAfterTheNextTurnOfTheLoop) {
    // The program's own loop is the only one that runs: it must let go of
    // what a dialog leaves behind, or every dialog opened stays in memory.
    QPointer<QWidget> pWidget;
    fnOnMessage = [&](HWND hwnd, ULONG msg, MPARAM, MPARAM) {
        if (msg != WM_INITDLG) return;
        // The QPointer turns null by itself when Qt deletes the widget, which makes the moment of
        // deletion visible.
        pWidget = pm::WidgetOf(hwnd);
        QTimer::singleShot(0, [hwnd]() { WinDismissDlg(hwnd, DID_OK); });
    };
    EXPECT_EQ(
        WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, NULLHANDLE, IDD_BITRATE, nullptr),
        (ULONG)DID_OK);
    ASSERT_FALSE(pWidget.isNull());  // its deletion may wait until the loop runs
    QMSG qmsg;
    // PM_NOREMOVE takes no message out: looking at the queue must by itself be enough to carry out
    // the pending deletions.
    WinPeekMsg(habTest, &qmsg, 0, 0, 0, PM_NOREMOVE);
    EXPECT_TRUE(pWidget.isNull());
}

TEST_F(Dialogs, EntryFieldTextIsCodePage437) {
    Load(IDD_MACRO);
    HWND hwndEntry = WinWindowFromID(hwndDlg, IDC_MACROTEXT);
    QLineEdit *edit = qobject_cast<QLineEdit *>(pm::WidgetOf(hwndEntry));
    ASSERT_NE(edit, nullptr);

    // Mixes letters, box characters and 0x7F, which code page 437 shows as a small house (U+2302)
    // and not as a control character. The ^M is two plain characters and must stay so.
    const char *pszBytes = "\x82t\x9A ^M \xB0\xDB\x7F";
    EXPECT_TRUE(WinSetDlgItemText(hwndDlg, IDC_MACROTEXT, pszBytes));
    EXPECT_EQ(edit->text(), QString::fromUtf8("\u00E9t\u00DC ^M \u2591\u2588\u2302"));
    char sz[128];
    // The length counts code page bytes, one for each character shown, not the longer UTF-8 form.
    EXPECT_EQ(WinQueryDlgItemText(hwndDlg, IDC_MACROTEXT, sizeof sz, sz), std::strlen(pszBytes));
    EXPECT_STREQ(sz, pszBytes);

    // What the user types comes back as code page 437 bytes too.
    edit->setText(QString::fromUtf8("\u00C7a\u00A3"));
    // Three characters give three bytes, though the same text takes five in UTF-8.
    EXPECT_EQ(WinQueryWindowText(hwndEntry, sizeof sz, sz), 3);
    // The literal is split because an a right after \x80 would be read as a further hex digit of
    // the escape.
    EXPECT_STREQ(sz, "\x80"
                     "a\x9C");

    // A short buffer gets lMaxText - 1 bytes and the terminator.
    WinSetDlgItemText(hwndDlg, IDC_MACROTEXT, "ABCDEFGH");
    // Filled with a known letter, so that a write past the given size shows: with 5 bytes, ABCD
    // and the terminator take sz[0] to sz[4] and sz[5] must keep its x.
    std::memset(sz, 'x', sizeof sz);
    EXPECT_EQ(WinQueryDlgItemText(hwndDlg, IDC_MACROTEXT, 5, sz), 4u);
    EXPECT_STREQ(sz, "ABCD");
    EXPECT_EQ(sz[5], 'x');
}

TEST_F(Dialogs, EntryFieldHoldsAFullMacroAndHonoursItsLimit) {
    Load(IDD_MACRO);
    std::string full(128, 'A');
    // Makes 64 pairs of ^A, 128 characters, which the field must hold without any limit being set
    // first.
    for (size_t i = 0; i < full.size(); i += 2) full[i] = '^';
    WinSetDlgItemText(hwndDlg, IDC_MACROTEXT, full.c_str());
    char sz[300];
    EXPECT_EQ(WinQueryDlgItemText(hwndDlg, IDC_MACROTEXT, sizeof sz, sz), 128u);
    EXPECT_EQ(std::string(sz), full);

    // The limit is raised before the longer text goes in, as text is cut to the limit in force
    // when it is set.
    WinSendDlgItemMsg(hwndDlg, IDC_MACROTEXT, EM_SETTEXTLIMIT, MPFROMSHORT(200), MPVOID);
    std::string longer(200, 'b');
    WinSetDlgItemText(hwndDlg, IDC_MACROTEXT, longer.c_str());
    EXPECT_EQ(WinQueryDlgItemText(hwndDlg, IDC_MACROTEXT, sizeof sz, sz), 200u);
    WinSendDlgItemMsg(hwndDlg, IDC_MACROTEXT, EM_SETTEXTLIMIT, MPFROMSHORT(10), MPVOID);
    WinSetDlgItemText(hwndDlg, IDC_MACROTEXT, longer.c_str());
    // The limit holds for text set by the program as well as for typing: of 200 characters the
    // first 10 stay.
    EXPECT_EQ(WinQueryDlgItemText(hwndDlg, IDC_MACROTEXT, sizeof sz, sz), 10u);
}

TEST_F(Dialogs, ControlTextsChangeThroughTheirWindows) {
    Load(IDD_BITRATE);
    HWND hwndGroup = WinWindowFromID(hwndDlg, IDC_RATEGROUP);
    EXPECT_TRUE(WinSetWindowText(hwndGroup, "DTE-DCE Bitrate 14400"));
    char sz[64];
    WinQueryWindowText(hwndGroup, sizeof sz, sz);
    EXPECT_STREQ(sz, "DTE-DCE Bitrate 14400");
    EXPECT_EQ(qobject_cast<QWidget *>(pm::WidgetOf(hwndGroup))->property("title").toString(),
              "DTE-DCE Bitrate 14400");
    WinSetWindowText(hwndDlg, "Other title");
    EXPECT_EQ(pm::WidgetOf(hwndDlg)->windowTitle(), "Other title");
    EXPECT_EQ(WinWindowFromID(hwndDlg, 4711), NULLHANDLE);
    EXPECT_EQ(WinQueryDlgItemText(hwndDlg, 4711, sizeof sz, sz), 0u);
    // sz held the group's title before the call, so an unknown id must empty the buffer and not
    // leave the old text standing.
    EXPECT_STREQ(sz, "");

    // A static text showing a path: the path's bytes are the system's UTF-8,
    // and they come back as they were given.
    WinDestroyWindow(hwndDlg);
    Load(IDD_SAVEPREFS);
    const char *pszSave = "Save values in /home/j\xC3\xBCrgen/\xE6\x97\xA5/MORVEX.INI";
    // The same call that reads code page 437 for an entry field has to take UTF-8 for this static
    // text.
    EXPECT_TRUE(WinSetDlgItemText(hwndDlg, IDC_SAVETEXT, pszSave));
    QLabel *label = qobject_cast<QLabel *>(pm::WidgetOf(WinWindowFromID(hwndDlg, IDC_SAVETEXT)));
    ASSERT_NE(label, nullptr);
    // The ü and the 日 must appear as characters: read as code page 437, their five bytes would
    // show as five signs.
    EXPECT_TRUE(label->text().contains(QString::fromUtf8("/home/jürgen/日/MORVEX.INI")))
        << label->text().toStdString();
    char szBack[128];
    WinQueryDlgItemText(hwndDlg, IDC_SAVETEXT, sizeof szBack, szBack);
    EXPECT_STREQ(szBack, pszSave);
}

TEST_F(Dialogs, UnknownTemplateLoadsNothing) {
    // An unknown template gives no window from LoadDlg and DID_ERROR from WinDlgBox, which a
    // caller can tell from the id of a button.
    EXPECT_EQ(pm::LoadDlg(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, NULLHANDLE, 4711, nullptr),
              NULLHANDLE);
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, RecordingDlgProc, NULLHANDLE, 4711, nullptr),
              (ULONG)DID_ERROR);
    // The template is looked up before the procedure gets any message, so a failed load leaves it
    // with nothing to undo.
    EXPECT_TRUE(vSeen.empty());
}

}  // namespace
