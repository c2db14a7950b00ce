// The controls of dialogs: buttons, entry fields and static controls, and
// the messages they answer.
#include <QAbstractButton>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QProgressBar>
#include <QRadioButton>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pm/cp437.h"
#include "platform/pm/dialogs.h"
#include "platform/pm/resources.h"
#include "platform/pm/windows.h"

namespace pm {

HWND HwndOfWidgetHandle(const QObject *o) {
    const QVariant v = o ? o->property("hwnd") : QVariant();
    return v.isValid() ? (HWND)v.toUInt() : 0;
}

// "~x" marks a mnemonic; Qt buttons mark it with "&" and need a literal
// "&" doubled. Leading blanks are left out: they line texts up in a
// fixed-pitch font, and beside a radio button's circle they only push the
// text away from it.
QString ButtonText(const std::string &text) {
    QString q = pm::FromWindowText(text), out;
    qsizetype first = 0;
    while (first < q.size() && q[first] == ' ') first++;
    q = q.mid(first);
    for (qsizetype i = 0; i < q.size(); i++) {
        if (q[i] == '&')
            out += "&&";
        else if (q[i] == '~' && i + 1 < q.size())
            out += '&';
        else
            out += q[i];
    }
    return out;
}

// Static texts with DT_MNEMONIC underline the letter after "~" and drop the
// "~"; without it the text is shown as it is.
void ShowStaticText(QLabel *label, const std::string &text, ULONG flStyle) {
    QString q = pm::FromWindowText(text);
    if (!(flStyle & DT_MNEMONIC)) {
        label->setTextFormat(Qt::PlainText);
        label->setText(q);
        return;
    }
    QString html;
    for (qsizetype i = 0; i < q.size(); i++) {
        if (q[i] == '~' && i + 1 < q.size()) {
            html += "<u>" + QString(q[i + 1]).toHtmlEscaped() + "</u>";
            i++;
        } else {
            html += QString(q[i]).toHtmlEscaped();
        }
    }
    label->setTextFormat(Qt::RichText);
    label->setText("<span style=\"white-space:pre\">" + html + "</span>");
}

// The radio buttons of c's group: the group starts at the nearest WS_GROUP
// item at or before c and runs to the next WS_GROUP item.
std::vector<ControlState *> RadioGroup(ControlState *c) {
    std::vector<ControlState *> group;
    DialogState *d = Dialog(c->hwndDlg);
    if (!d) return group;
    size_t first = c->index;
    while (first > 0 && !(d->controls[first] && (d->controls[first]->flStyle & WS_GROUP))) first--;
    for (size_t i = first; i < d->controls.size(); i++) {
        ControlState *other = d->controls[i];
        if (!other) continue;
        if (i > first && (other->flStyle & WS_GROUP)) break;
        if (IsRadio(other)) group.push_back(other);
    }
    return group;
}

static void SetCheck(ControlState *c, bool fCheck) {
    QAbstractButton *b = Button(c);
    if (!b) return;
    if (fCheck && IsRadio(c))
        for (ControlState *other : RadioGroup(c))
            if (other != c && Button(other)) Button(other)->setChecked(false);
    b->setChecked(fCheck);
}

static void Notify(ControlState *c, USHORT usCode) {
    WinSendMsg(c->hwndDlg, WM_CONTROL, MPFROM2SHORT(pm::FindWindow(c->hwnd)->id, usCode),
               MPFROMHWND(c->hwnd));
}

void PushButtonClicked(ControlState *c) {
    pm::Window *w = pm::FindWindow(c->hwnd);
    if (!w) return;
    WinSendMsg(c->hwndDlg, WM_COMMAND, MPFROMSHORT(w->id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

void ButtonClicked(ControlState *c) {
    QAbstractButton *b = Button(c);
    // A second click on a checked radio button keeps it checked.
    if (b && (c->flStyle & 0x000F) == BS_AUTORADIOBUTTON) SetCheck(c, true);
    Notify(c, BN_CLICKED);
}

bool ControlBehaviour(ControlState *c, ULONG msg, MPARAM mp1, MPARAM, MRESULT *pResult) {
    QAbstractButton *b = Button(c);
    QLineEdit *edit = qobject_cast<QLineEdit *>(c->widget);
    switch (msg) {
    case BM_SETCHECK:
        if (!b) return false;
        *pResult = MRFROMSHORT(b->isChecked() ? 1 : 0);
        SetCheck(c, SHORT1FROMMP(mp1) != 0);
        return true;
    case BM_QUERYCHECK:
        if (!b) return false;
        *pResult = MRFROMSHORT(b->isChecked() ? 1 : 0);
        return true;
    case BM_QUERYCHECKINDEX: {
        if (!b || !IsRadio(c)) return false;
        LONG index = -1, i = 0;
        for (ControlState *r : RadioGroup(c)) {
            if (Button(r) && Button(r)->isChecked()) {
                index = i;
                break;
            }
            i++;
        }
        *pResult = MRFROMLONG((ULONG)index);
        return true;
    }
    case PBM_SETPOS:
        if (QProgressBar *bar = qobject_cast<QProgressBar *>(c->widget)) {
            bar->setValue((int)std::min<ULONG>(LONGFROMMP(mp1), 1000));
            *pResult = MRFROMLONG(TRUE);
            return true;
        }
        return false;
    case EM_SETTEXTLIMIT:
        if (!edit) return false;
        edit->setMaxLength(SHORT1FROMMP(mp1) ? SHORT1FROMMP(mp1) : 1);
        *pResult = MRFROMLONG(TRUE);
        return true;
    }
    return false;
}

QWidget *MakeControlWidget(const DLGITEMTEMPLATE &item, QWidget *parent, ControlState *c) {
    ULONG low = item.flStyle & 0x000F;
    std::string text = item.pszText ? item.pszText : "";
    if (item.kind == WC_BUTTON) {
        QAbstractButton *b;
        if (low == BS_AUTORADIOBUTTON) {
            QRadioButton *r = new QRadioButton(parent);
            r->setAutoExclusive(false);  // groups follow the template, see RadioGroup
            b = r;
        } else {
            QPushButton *p = new QPushButton(parent);
            p->setAutoDefault(false);
            p->setDefault((item.flStyle & BS_DEFAULT) != 0);
            b = p;
        }
        b->setText(ButtonText(text));
        QObject::connect(b, &QAbstractButton::clicked, b, [hwnd = c->hwnd]() {
            ControlState *cs = Control(hwnd);
            if (!cs) return;
            if (IsPushButton(cs))
                PushButtonClicked(cs);
            else
                ButtonClicked(cs);
        });
        return b;
    }
    if (item.kind == WC_PROGRESS) {
        QProgressBar *bar = new QProgressBar(parent);
        bar->setRange(0, 1000);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setFocusPolicy(Qt::NoFocus);
        return bar;
    }
    if (item.kind == WC_ENTRYFIELD) {
        QLineEdit *e = new QLineEdit(parent);
        e->setMaxLength(128);
        e->setText(pm::FromCp437(text));
        if (!(item.flStyle & ES_MARGIN)) e->setFrame(false);
        return e;
    }
    // WC_STATIC and anything else: text, group box, icon or frame.
    switch (low) {
    case SS_GROUPBOX: {
        QGroupBox *g = new QGroupBox(pm::FromWindowText(text), parent);
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        return g;
    }
    case SS_ICON: {
        QLabel *l = new QLabel(parent);
        ULONG idIcon = item.id;
        if (!text.empty() && text[0] == '#')
            idIcon = (ULONG)std::strtoul(text.c_str() + 1, nullptr, 10);
        QImage image = pm::IconImage(idIcon);
        if (!image.isNull()) l->setPixmap(QPixmap::fromImage(image));
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    }
    case SS_BKGNDFRAME: {
        // A background frame is drawn in the dialog's own background
        // colour: it shows nothing (templates use it to start a group).
        QFrame *f = new QFrame(parent);
        f->setFrameStyle(QFrame::NoFrame);
        f->setAttribute(Qt::WA_TransparentForMouseEvents);
        return f;
    }
    default: {
        QLabel *l = new QLabel(parent);
        ShowStaticText(l, text, item.flStyle);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    }
    }
}

}  // namespace pm
