// Message boxes: application modal, the thread's queue dispatched meanwhile
// so that the terminal keeps updating under the box.
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include <functional>
#include <memory>

#include "platform/hooks.h"
#include "platform/pm/cp437.h"
#include "platform/pm/modal.h"
#include "platform/pm/queue.h"

namespace pm::hooks {
std::function<ULONG(HWND, HWND, PCSZ, PCSZ, ULONG, ULONG)> gMessageBox;
}  // namespace pm::hooks

namespace {

QMessageBox::Icon BoxIcon(ULONG flStyle) {
    switch (flStyle & 0x00F0) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle) {
    if (pm::hooks::gMessageBox)
        return pm::hooks::gMessageBox(hwndParent, hwndOwner, pszText, pszCaption, idWindow,
                                      flStyle);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return MBID_ERROR;

    // Parentless, so that it shows even before any window exists; it stays
    // above its owner's window when there is one.
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(pm::FromWindowText(pszCaption ? pszCaption : ""));
    box->setText(pm::FromWindowText(pszText ? pszText : ""));
    box->setTextFormat(Qt::PlainText);
    box->setIcon(BoxIcon(flStyle));
    box->setWindowModality(Qt::ApplicationModal);

    // A box that only tells has OK as its one answer, also to Escape; one
    // that asks has Cancel for Escape.
    const bool fAsks = (flStyle & 0x000F) == MB_OKCANCEL;
    box->setStandardButtons(fAsks ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(fAsks ? QMessageBox::Cancel : QMessageBox::Ok);

    pm::OwnModalWindow(box.get(), hwndOwner);

    bool fAnswered = false;
    ULONG ulAnswer = MBID_OK;
    QObject::connect(box.get(), &QMessageBox::finished, box.get(), [&](int) { fAnswered = true; });
    HWND hwndDisabled = hwndOwner > HWND_BOTTOM ? pm::BeginModal(hwndOwner) : 0;
    box->show();
    if (QGuiApplication::platformName() != "offscreen") box->raise();
    box->activateWindow();
    if (!pm::RunModalLoop([&]() { return fAnswered; }))
        ulAnswer = fAsks ? MBID_CANCEL : MBID_ERROR;
    else if (fAsks && box->clickedButton() != box->button(QMessageBox::Ok))
        ulAnswer = MBID_CANCEL;
    box->hide();
    pm::EndModal(hwndDisabled);
    return ulAnswer;
}
