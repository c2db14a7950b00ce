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

#include "platform/hooks.h"
#include "platform/pm/cp437.h"
#include "platform/pm/modal.h"

namespace pm::hooks {
std::function<HWND(PFILEDLG)> gFileDlg;
}  // namespace pm::hooks

HWND WinFileDlg(HWND, HWND hwndOwner, PFILEDLG pfild) {
    if (!pfild) return 0;
    if (pm::hooks::gFileDlg) return pm::hooks::gFileDlg(pfild);
    pfild->lReturn = DID_CANCEL;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return 0;

    // File names are the system's bytes; a relative start name is taken
    // from the current directory.
    char szStart[CCHMAXPATH];
    std::memcpy(szStart, pfild->szFullFile, CCHMAXPATH);
    szStart[CCHMAXPATH - 1] = 0;
    QString start = QDir::current().absoluteFilePath(QFile::decodeName(szStart));

    QFileDialog *dialog = new QFileDialog;
    const HWND hwnd = pm::NewStandardDialog(hwndOwner, pfild->pszTitle, dialog);

    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    const bool fFolder = (pfild->fl & FDS_FOLDER_DIALOG) != 0;
    if (fFolder) {
        // A folder that is there; files are not shown.
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        // Otherwise a "save as" dialog (the log's); the log appends to an
        // existing file: no overwrite question.
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog->setFileMode(QFileDialog::AnyFile);
    }
    QFileInfo info(start);
    if (szStart[0] == 0 || info.isDir()) {
        dialog->setDirectory(szStart[0] ? start : QDir::currentPath());
    } else {
        dialog->setDirectory(info.absolutePath());
        dialog->selectFile(info.fileName());
    }

    pm::OwnModalWindow(dialog, hwndOwner);
    if (pfild->fl & FDS_CENTER) {
        dialog->adjustSize();
        pm::CenterOverOwner(dialog, hwndOwner);
    }

    bool fDone = false;
    int iResult = QDialog::Rejected;
    QObject::connect(dialog, &QDialog::finished, dialog, [&](int r) {
        fDone = true;
        iResult = r;
    });

    const bool fEnded = pm::RunStandardDialog(
        hwnd, hwndOwner, [dialog]() { dialog->open(); }, [&]() { return fDone; });

    if (fEnded && iResult == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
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
    pfild->lSRC = 0;
    pm::EndStandardDialog(hwnd);
    return hwnd;
}
