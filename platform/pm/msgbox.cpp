// Message boxes: application modal, the thread's queue dispatched meanwhile
// so that the terminal keeps updating under the box.
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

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
    case MB_ICONASTERISK: return QMessageBox::Information;
    case MB_ICONQUESTION: return QMessageBox::Question;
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

    struct Answer {
        QMessageBox::StandardButton button;
        ULONG id;
    };
    std::vector<Answer> answers;
    switch (flStyle & 0x000F) {
    case MB_OKCANCEL:
        answers = {{QMessageBox::Ok, MBID_OK}, {QMessageBox::Cancel, MBID_CANCEL}};
        break;
    case MB_YESNO: answers = {{QMessageBox::Yes, MBID_YES}, {QMessageBox::No, MBID_NO}}; break;
    default: answers = {{QMessageBox::Ok, MBID_OK}}; break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Answer &a : answers) buttons |= a.button;
    box->setStandardButtons(buttons);
    box->setDefaultButton(answers.front().button);
    box->setEscapeButton(answers.back().button);

    pm::OwnModalWindow(box.get(), hwndOwner);

    bool fAnswered = false;
    ULONG ulAnswer = answers.back().id;
    QObject::connect(box.get(), &QMessageBox::finished, box.get(), [&](int) {
        fAnswered = true;
        QAbstractButton *clicked = box->clickedButton();
        for (const Answer &a : answers)
            if (clicked && clicked == box->button(a.button)) ulAnswer = a.id;
    });
    HWND hwndDisabled = hwndOwner > HWND_BOTTOM ? pm::BeginModal(hwndOwner) : 0;
    box->show();
    if (QGuiApplication::platformName() != "offscreen") box->raise();
    box->activateWindow();
    if (!pm::RunModalLoop([&]() { return fAnswered; })) ulAnswer = MBID_ERROR;
    box->hide();
    pm::EndModal(hwndDisabled);
    return ulAnswer;
}
