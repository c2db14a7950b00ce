// Message boxes and the standard file and font dialogs, shown for real
// (offscreen) and answered the way a user would.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "platform/platform.h"
#include "platform/pm/windows.h"
#include "platform/testing.h"

namespace {

// One queue handle serves both fixtures in this program. The WinXxx dialog calls below block in an
// event loop of their own, so a test first queues its answer with WhenShown, then makes the call,
// and checks the results once the call has returned.
HAB habTest = 0;

// Runs `act` on the first visible top-level widget of type T once it shows;
// after a few seconds without one, the test fails instead of hanging. Each
// poll schedules a copy of itself, so nothing keeps itself alive.
template <typename T> struct ShownPoll {
    // The tests pass lambdas that hold their locals by reference. This works because the poll runs
    // inside the blocking dialog call, while those locals are still alive.
    std::function<void(T *)> act;
    // An empty fits accepts the first visible T. It is needed when T is as wide as QWidget and the
    // type alone can't pick out the dialog.
    std::function<bool(T *)> fits;
    int tries = 0;
    void operator()() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (T *t = qobject_cast<T *>(w); t && t->isVisible() && (!fits || fits(t)))
                return act(t);
        // 500 waits of 10 ms make about five seconds before the test gives up.
        if (++tries > 500) {
            ADD_FAILURE() << "no dialog appeared";
            // Closing the top-level widgets ends a dialog loop that may still be running, so the
            // blocked call can return and the test can finish as failed.
            for (QWidget *w : QApplication::topLevelWidgets()) w->close();
            return;
        }
        // The copy is made after the increment, so the count carries over from poll to poll.
        QTimer::singleShot(10, *this);
    }
};

// T has to be named at the call, as in WhenShown<QFileDialog>, because it can't be deduced from a
// lambda. Call this before the dialog function: afterwards the dialog would already be blocking
// with nobody to answer it.
template <typename T>
void WhenShown(std::function<void(T *)> act, std::function<bool(T *)> fits = nullptr) {
    // A timer of 0 ms does not run act here. It fires when an event loop next turns, which in
    // these tests is the dialog's own.
    QTimer::singleShot(0, ShownPoll<T>{act, fits});
}

class StandardDialogs : public ::testing::Test {
protected:
    // FileDialog inherits this, so it runs once for each of the two suites. The check on habTest
    // keeps the second run from making another queue.
    static void SetUpTestSuite() {
        if (!habTest) {
            habTest = WinInitialize(0);
            WinCreateMsgQueue(habTest, 0);
        }
    }
    void TearDown() override {
        pm::testing::SetMessageBoxHook(nullptr);
        // Widgets given to deleteLater wait for an event loop, and none runs between tests.
        // Deleting them here keeps an old dialog out of topLevelWidgets when the next test polls.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(StandardDialogs, MessageBoxHookAnswersInsteadOfTheBox) {
    pm::testing::MessageBoxRecord seen{};
    int calls = 0;
    bool fBoxShown = false;
    // The hook refers to this test's locals, so it must not outlive the test; TearDown removes it.
    pm::testing::SetMessageBoxHook([&](const pm::testing::MessageBoxRecord &r) {
        seen = r;
        calls++;
        // Looking from inside the hook catches a box that was shown before the hook was asked,
        // which a look after the call could miss.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible()) fBoxShown = true;
        return (ULONG)MBID_OK;
    });
    ULONG answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Could not get port settings!",
                                 "morvex.exe", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
    EXPECT_EQ(answer, (ULONG)MBID_OK);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.text, "Could not get port settings!");
    EXPECT_EQ(seen.caption, "morvex.exe");
    // The style arrives unchanged: MB_ERROR is 0x0040, MB_MOVEABLE is 0x4000 and MB_OK adds
    // nothing.
    EXPECT_EQ(seen.flStyle, 0x4040u);
    EXPECT_EQ(seen.hwndOwner, HWND_DESKTOP);
    EXPECT_FALSE(fBoxShown);
}

TEST_F(StandardDialogs, MessageBoxShowsWithoutAnyWindowAndIsDismissed) {
    struct Case {
        ULONG flStyle;
        QMessageBox::Icon icon;
        int how;  // 0 click OK, 1 Enter, 2 Escape
    } cases[] = {
        {MB_OK | MB_ERROR | MB_MOVEABLE, QMessageBox::Critical, 0},
        {MB_OK, QMessageBox::NoIcon, 1},
        {MB_OK | MB_WARNING, QMessageBox::Warning, 2},
    };
    for (const Case &c : cases) {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // This runs while WinMessageBox is waiting. Title, text and icon are copied out first,
        // because the click or key that follows dismisses the box.
        WhenShown<QMessageBox>([&](QMessageBox *box) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            if (c.how == 0) {
                box->button(QMessageBox::Ok)->click();
            } else {
                QKeyEvent key(QEvent::KeyPress, c.how == 1 ? Qt::Key_Return : Qt::Key_Escape,
                              Qt::NoModifier);
                QCoreApplication::sendEvent(box, &key);
            }
        });
        ULONG answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Port COM\x9A is invalid",
                                     "morvex.exe", 0, c.flStyle);
        // Escape gives MBID_OK too: OK is the only button, so Qt also takes it as the escape
        // button.
        EXPECT_EQ(answer, (ULONG)MBID_OK) << c.how;
        EXPECT_EQ(title, "morvex.exe");
        // The byte 0x9A is U+00DC in code page 437, so the text must have been converted from the
        // program's code page and not read as Latin-1 or UTF-8.
        EXPECT_EQ(text, QString::fromUtf8("Port COM\u00DC is invalid"));
        EXPECT_EQ(icon, c.icon);
    }
}

// Each test gets an empty temporary directory as its working directory, so relative names such as
// SESSION.LOG resolve there and leave nothing behind.
class FileDialog : public StandardDialogs {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/dlg-filedlg-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        ASSERT_EQ(getcwd(cwd, sizeof cwd), cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        // The old working directory comes back before the temporary one is removed, so the process
        // is never left in a deleted directory.
        ASSERT_EQ(chdir(cwd), 0);
        QDir(QString::fromStdString(dir)).removeRecursively();
        StandardDialogs::TearDown();
    }
    // Builds a save-as record with the other fields zero. szFullFile is both input and output: it
    // holds the start name before the call and the chosen path after an OK.
    FILEDLG Record(const char *pszStart) {
        FILEDLG fd;
        std::memset(&fd, 0, sizeof fd);
        fd.cbSize = sizeof fd;
        fd.fl = FDS_CENTER | FDS_SAVEAS_DIALOG;
        fd.pszTitle = const_cast<PSZ>("Logfile name");
        std::snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", pszStart);
        return fd;
    }
    std::string dir;
    char cwd[4096];
};

TEST_F(FileDialog, RelativeStartNameAndExistingFileNeedNoQuestion) {
    std::FILE *f = std::fopen("SESSION.LOG", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("old", f);
    std::fclose(f);
    FILEDLG fd = Record("SESSION.LOG");
    QString title, directory;
    // Starts as true, so the check below also fails if the lambda never ran.
    bool fNative = true;
    WhenShown<QFileDialog>([&](QFileDialog *d) {
        title = d->windowTitle();
        directory = d->directory().absolutePath();
        fNative = !d->testOption(QFileDialog::DontUseNativeDialog);
        // QFileDialog makes accept protected while QDialog has it public. The cast gets past that,
        // and the virtual call still runs QFileDialog's own version.
        static_cast<QDialog *>(d)->accept();  // the start name, which exists: no overwrite question
    });
    HWND hwnd = WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd);
    EXPECT_NE(hwnd, NULLHANDLE);
    EXPECT_EQ(fd.lReturn, DID_OK);
    EXPECT_EQ(title, "Logfile name");
    EXPECT_FALSE(fNative);
    EXPECT_EQ(directory, QDir(QString::fromStdString(dir)).canonicalPath());
    // Both sides go through canonicalPath, so a temporary directory reached by a symbolic link
    // still compares equal.
    EXPECT_EQ(QDir(QFileInfo(fd.szFullFile).absolutePath()).canonicalPath().toStdString() + "/" +
                  QFileInfo(fd.szFullFile).fileName().toStdString(),
              QDir(QString::fromStdString(dir)).canonicalPath().toStdString() + "/SESSION.LOG");
    EXPECT_EQ(fd.szFullFile[0], '/');
}

TEST_F(FileDialog, ChosenNameComesBackFullAndCancelLeavesTheRecord) {
    FILEDLG fd = Record("SESSION.LOG");
    WhenShown<QFileDialog>([&](QFileDialog *d) {
        // trace.log does not exist yet, and it differs from the start name, so the result can only
        // come from the choice made here.
        d->selectFile(QString::fromStdString(dir) + "/trace.log");
        static_cast<QDialog *>(d)->accept();
    });
    WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd);
    EXPECT_EQ(fd.lReturn, DID_OK);
    EXPECT_EQ(std::string(fd.szFullFile), dir + "/trace.log");

    FILEDLG fdCancel = Record("start.log");
    WhenShown<QFileDialog>([&](QFileDialog *d) { d->reject(); });
    // A cancelled dialog still returns a handle. Only lReturn tells cancel from OK, so callers
    // have to look at both.
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fdCancel), NULLHANDLE);
    EXPECT_EQ(fdCancel.lReturn, DID_CANCEL);
    EXPECT_STREQ(fdCancel.szFullFile, "start.log");
}

TEST_F(FileDialog, FolderFormShowsFoldersOnlyAndGivesTheFolder) {
    ASSERT_EQ(mkdir("inner", 0755), 0);
    FILEDLG fd = Record(dir.c_str());
    // Replaces the save-as flag that Record set; the folder form is asked for on its own.
    fd.fl = FDS_CENTER | FDS_FOLDER_DIALOG;
    bool fFolders = false, fOpen = false;
    QString directory;
    WhenShown<QFileDialog>([&](QFileDialog *d) {
        fFolders =
            d->fileMode() == QFileDialog::Directory && d->testOption(QFileDialog::ShowDirsOnly);
        fOpen = d->acceptMode() == QFileDialog::AcceptOpen;
        directory = d->directory().absolutePath();
        d->selectFile(QString::fromStdString(dir) + "/inner");
        static_cast<QDialog *>(d)->accept();
    });
    WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd);
    EXPECT_TRUE(fFolders);
    EXPECT_TRUE(fOpen);
    EXPECT_EQ(directory, QDir(QString::fromStdString(dir)).canonicalPath());
    EXPECT_EQ(fd.lReturn, DID_OK);
    EXPECT_EQ(std::string(fd.szFullFile), dir + "/inner");
}

TEST_F(StandardDialogs, FontDialogListsPublicFacesAndReturnsTheChoice) {
    SIZEL size{0, 0};
    HPS hps = GpiCreatePS(habTest, 0, &size, PU_PELS | GPIA_NOASSOC);
    LONG cReq = 0;
    // With a count of 0 and no buffer the call only returns how many fonts there are. The second
    // call then fills a vector of just that size.
    LONG cFonts = GpiQueryFonts(hps, QF_PUBLIC, nullptr, &cReq, sizeof(FONTMETRICS), nullptr);
    ASSERT_GT(cFonts, 0);
    std::vector<FONTMETRICS> fonts((size_t)cFonts);
    cReq = cFonts;
    GpiQueryFonts(hps, QF_PUBLIC, nullptr, &cReq, sizeof(FONTMETRICS), fonts.data());

    // The dialog reads the starting face from this buffer and writes the chosen one back, so it is
    // a writable array whose size goes along in usFamilyBufLen.
    char szFamily[32] = "System VIO";
    char szSizes[] = "10";
    FONTDLG fd;
    std::memset(&fd, 0, sizeof fd);
    fd.cbSize = sizeof fd;
    fd.hpsScreen = hps;
    fd.pszTitle = const_cast<PSZ>("Select Font for Morvex");
    fd.pszPreview = const_cast<PSZ>("ABCXYZabcxyz");
    fd.pszPtSizeList = szSizes;
    fd.pszFamilyname = szFamily;
    fd.usFamilyBufLen = sizeof szFamily;
    fd.fxPointSize = MAKEFIXED(10, 0);
    fd.fl = FNTS_CENTER;
    fd.clrFore = CLR_WHITE;
    fd.clrBack = CLR_BLACK;
    fd.fAttrs.usCodePage = 437;

    QStringList faces;
    QString start, preview, title;
    QColor fore, back;
    WhenShown<QWidget>(
        [&](QWidget *d) {
            title = d->windowTitle();
            QListWidget *list = d->findChild<QListWidget *>();
            for (int i = 0; list && i < list->count(); i++) faces << list->item(i)->text();
            // The starting selection has to be read before setCurrentRow moves it to the last
            // face.
            if (list && list->currentItem()) start = list->currentItem()->text();
            // The preview label is found by its text, the string given in pszPreview. Its palette
            // then shows whether clrFore and clrBack arrived.
            for (QLabel *l : d->findChildren<QLabel *>())
                if (l->text() == "ABCXYZabcxyz") {
                    preview = l->text();
                    fore = l->palette().color(QPalette::WindowText);
                    back = l->palette().color(QPalette::Window);
                }
            // Pick the last face and confirm.
            if (list) list->setCurrentRow(list->count() - 1);
            for (QPushButton *b : d->findChildren<QPushButton *>())
                if (b->text() == "OK") b->click();
        },
        [](QWidget *d) { return d->findChild<QListWidget *>() != nullptr; });
    // The lambda above is matched on QWidget, so its second argument picks the dialog by the list
    // it contains.
    HWND hwnd = WinFontDlg(HWND_DESKTOP, HWND_DESKTOP, &fd);
    EXPECT_NE(hwnd, NULLHANDLE);
    EXPECT_EQ(title, "Select Font for Morvex");
    EXPECT_TRUE(faces.contains("System VIO"));
    EXPECT_EQ(start, "System VIO");
    EXPECT_EQ(preview, "ABCXYZabcxyz");
    EXPECT_EQ(fore, QColor(Qt::white));
    EXPECT_EQ(back, QColor(Qt::black));
    ASSERT_EQ(fd.lReturn, DID_OK);
    ASSERT_FALSE(faces.isEmpty());
    EXPECT_EQ(QString(szFamily), faces.last());
    EXPECT_STREQ(fd.fAttrs.szFacename, szFamily);
    EXPECT_EQ(fd.fAttrs.usRecordLength, 56);
    EXPECT_EQ(fd.fAttrs.usCodePage, 437);
    // MAKEFIXED(10, 0) keeps the whole points in the high word, and FIXEDINT reads them back as
    // 10.
    EXPECT_EQ(FIXEDINT(fd.fxPointSize), 10);
    // The attributes are those of a real record of that face.
    bool fFound = false;
    // One face can have several records, one per size, so the name alone is not enough: lMatch
    // picks the record whose height and width the attributes must repeat.
    for (const FONTMETRICS &fm : fonts)
        if (std::strcmp(fm.szFacename, szFamily) == 0 && fm.lMatch == fd.fAttrs.lMatch)
            fFound = fm.lMaxBaselineExt == fd.fAttrs.lMaxBaselineExt &&
                     fm.lAveCharWidth == fd.fAttrs.lAveCharWidth;
    EXPECT_TRUE(fFound);
    GpiDestroyPS(hps);
}

TEST_F(StandardDialogs, FontDialogCancelChangesNothing) {
    SIZEL size{0, 0};
    HPS hps = GpiCreatePS(habTest, 0, &size, PU_PELS | GPIA_NOASSOC);
    char szFamily[32] = "System VIO";
    FONTDLG fd;
    std::memset(&fd, 0, sizeof fd);
    // The title, preview and size list stay null from the memset, so the dialog must also open
    // without them.
    fd.hpsScreen = hps;
    fd.pszFamilyname = szFamily;
    fd.usFamilyBufLen = sizeof szFamily;
    fd.fAttrs.usCodePage = 437;
    // Taken before the call, so the comparison of fAttrs at the end covers every byte of it, the
    // code page included.
    FONTDLG before = fd;
    WhenShown<QWidget>(
        [&](QWidget *d) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(d, &key);
        },
        [](QWidget *d) { return d->findChild<QListWidget *>() != nullptr; });
    EXPECT_NE(WinFontDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), NULLHANDLE);
    EXPECT_EQ(fd.lReturn, DID_CANCEL);
    EXPECT_STREQ(szFamily, "System VIO");
    EXPECT_EQ(std::memcmp(&fd.fAttrs, &before.fAttrs, sizeof(FATTRS)), 0);
    GpiDestroyPS(hps);
}

}  // namespace
