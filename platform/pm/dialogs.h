// Private to the dialogs: the state behind dialogs loaded from templates
// and their controls, shared by the dialog, control and layout parts.
#pragma once

#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QSize>
#include <QString>
#include <QWidget>

#include "platform/platform.h"

namespace pm {

struct DialogState;

struct ControlState {
    HWND hwnd = 0;
    HWND hwndDlg = 0;
    ULONG kind = 0;
    ULONG flStyle = 0;
    size_t index = 0;           // position in the template: radio groups follow it
    QWidget *widget = nullptr;  // a child of the dialog's widget
};

struct DialogState {
    HWND hwnd = 0;
    const DLGTEMPLATE *t = nullptr;
    QWidget *widget = nullptr;
    std::vector<ControlState *> controls;
    bool dismissed = false;
    bool destroyed = false;
    ULONG result = DID_ERROR;
};

DialogState *Dialog(HWND hwnd);    // nullptr unless a dialog
ControlState *Control(HWND hwnd);  // nullptr unless a control of a dialog

// The window handle a widget carries, or 0.
HWND HwndOfWidgetHandle(const QObject *o);

inline bool IsRadio(const ControlState *c) {
    return c->kind == WC_BUTTON && (c->flStyle & 0x000F) == BS_AUTORADIOBUTTON;
}

inline bool IsPushButton(const ControlState *c) {
    return c->kind == WC_BUTTON && (c->flStyle & 0x000F) == BS_PUSHBUTTON;
}

inline QAbstractButton *Button(ControlState *c) {
    return qobject_cast<QAbstractButton *>(c->widget);
}

// The text of a button: "~x" marks the mnemonic.
QString ButtonText(const std::string &text);
// Shows a static control's text (DT_MNEMONIC: "~x" underlines x).
void ShowStaticText(QLabel *label, const std::string &text, ULONG flStyle);
// The radio buttons of c's group, in template order.
std::vector<ControlState *> RadioGroup(ControlState *c);
void PushButtonClicked(ControlState *c);  // WM_COMMAND to the dialog
void ButtonClicked(ControlState *c);      // checks as its style says, BN_CLICKED
// Control messages (BM_*, EM_*): true when handled, with the result stored.
bool ControlBehaviour(ControlState *c, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *pResult);
// The widget of a template item, a child of the dialog's widget.
QWidget *MakeControlWidget(const DLGITEMTEMPLATE &item, QWidget *parent, ControlState *c);

// Dialog units: a quarter of the dialog font's average character width
// across, an eighth of its height up.
struct DialogUnits {
    int cxAve, cyChar;
    int X(int du) const { return (du * cxAve + 2) / 4; }
    int Y(int du) const { return (du * cyChar + 4) / 8; }
};

// WinDlgBox in two halves: the dialog made from its template and shown
// (WM_INITDLG sent), then run modally until dismissed, giving its result;
// the dialog is not destroyed. Tests drive a dialog between the two.
HWND LoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
             PVOID pCreateParams);
ULONG ProcessDlg(HWND hwndDlg);

// Sizes the dialog and places its controls; returns the units used.
DialogUnits LayOut(DialogState *d);
// Places a dialog over its owner, or where its template says.
void PlaceDialog(QWidget *widget, HWND hwndOwner, const DLGTEMPLATE *t, const DialogUnits &du);

}  // namespace pm
