// The standard file dialog: Qt's own (not the desktop's) file dialog, shown
// without Qt's modal loop and waited for in ours, so the terminal keeps
// updating while it is open.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cstring>
#include <functional>
#include <string>

#include "platform/pm/internal.h"
#include "platform/testing.h"

namespace {
std::function<HWND(PFILEDLG)> fnFileDlgHook;

}  // namespace

namespace pm::testing {
void SetFileDlgHook(std::function<HWND(PFILEDLG)> hook) { fnFileDlgHook = std::move(hook); }
}  // namespace pm::testing

HWND WinFileDlg(HWND, HWND hwndOwner, PFILEDLG pfild) {
    if (!pfild) return 0;
    if (fnFileDlgHook) return fnFileDlgHook(pfild);
    pfild->lReturn = DID_CANCEL;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return 0;

    // File names are the system's bytes; a relative start name is taken
    // from the current directory.
    char szStart[CCHMAXPATH];
    std::memcpy(szStart, pfild->szFullFile, CCHMAXPATH);
    szStart[CCHMAXPATH - 1] = 0;
    QString start = QDir::current().absoluteFilePath(QFile::decodeName(szStart));

    pm::Window *w = pm::NewWindow(pm::KIND_DIALOG);
    HWND hwnd = w->hwnd;
    w->hwndParent = HWND_DESKTOP;
    w->hwndOwner = hwndOwner;
    w->text = pfild->pszTitle ? pfild->pszTitle : "";
    w->pfnwp = WinDefWindowProc;
    QFileDialog *dialog = new QFileDialog(nullptr, pm::FromWindowText(w->text));
    w->widget = dialog;
    w->ownsWidget = true;

    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // Always a "save as" dialog (the log's); the log appends to an existing
    // file: no overwrite question.
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog->setFileMode(QFileDialog::AnyFile);
    QFileInfo info(start);
    if (szStart[0] == 0 || info.isDir()) {
        dialog->setDirectory(szStart[0] ? start : QDir::currentPath());
    } else {
        dialog->setDirectory(info.absolutePath());
        dialog->selectFile(info.fileName());
    }

    QWidget *owner = hwndOwner > HWND_BOTTOM ? pm::WidgetOf(hwndOwner) : nullptr;
    pm::OwnModalWindow(dialog, hwndOwner);
    if (pfild->fl & FDS_CENTER) {
        dialog->adjustSize();
        QRect r = dialog->frameGeometry();
        if (owner && owner->window()->isVisible())
            r.moveCenter(owner->window()->frameGeometry().center());
        else if (QScreen *screen = QGuiApplication::primaryScreen())
            r.moveCenter(screen->availableGeometry().center());
        dialog->move(r.topLeft());
    }

    bool fDone = false;
    int iResult = QDialog::Rejected;
    QObject::connect(dialog, &QDialog::finished, dialog, [&](int r) {
        fDone = true;
        iResult = r;
    });

    HWND hwndDisabled = pm::BeginModal(hwndOwner);
    dialog->open();
    bool fEnded = pm::RunModalLoop([&]() { return fDone || !pm::IsValidWindow(hwnd); });
    pm::EndModal(hwndDisabled);

    if (fEnded && fDone && iResult == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        std::string name =
            QFile::encodeName(QFileInfo(dialog->selectedFiles().first()).absoluteFilePath())
                .toStdString();
        // A name that does not fit the record is not returned cut short:
        // that would be another file.
        if (name.size() < CCHMAXPATH) {
            std::memset(pfild->szFullFile, 0, CCHMAXPATH);
            std::memcpy(pfild->szFullFile, name.data(), name.size());
            pfild->lReturn = DID_OK;
        }
    }
    if (pm::IsValidWindow(hwnd)) {
        dialog->hide();
        WinDestroyWindow(hwnd);
    }
    return hwnd;
}
