// Dialogs built from templates, their controls, and the resources of
// module 0 with the code page 437 conversion that window texts need.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QString>
#include <QStringDecoder>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pm/internal.h"
#include "platform/testing.h"

namespace {

const RESOURCETABLE *pResourceOverride = nullptr;

// Unicode of every code page 437 byte. 0x00-0x1F and 0x7F are the symbols the
// display shows for those cells.
const char16_t aucCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

namespace platform::testing {
void SetResources(const RESOURCETABLE *table) { pResourceOverride = table; }
}  // namespace platform::testing

namespace pm {

const RESOURCETABLE *Resources() { return pResourceOverride ? pResourceOverride : &resProgram; }

const MENUTEMPLATE *FindMenuTemplate(ULONG id) {
    const RESOURCETABLE *t = Resources();
    for (ULONG i = 0; t->pMenus && i < t->cMenus; i++)
        if (t->pMenus[i].id == id) return &t->pMenus[i];
    return nullptr;
}

const DLGTEMPLATE *FindDialogTemplate(ULONG id) {
    const RESOURCETABLE *t = Resources();
    for (ULONG i = 0; t->pDialogs && i < t->cDialogs; i++)
        if (t->pDialogs[i].id == id) return &t->pDialogs[i];
    return nullptr;
}

const ICONTEMPLATE *FindIconTemplate(ULONG id) {
    const RESOURCETABLE *t = Resources();
    for (ULONG i = 0; t->pIcons && i < t->cIcons; i++)
        if (t->pIcons[i].id == id) return &t->pIcons[i];
    return nullptr;
}

QImage IconImage(ULONG id) {
    const ICONTEMPLATE *icon = FindIconTemplate(id);
    if (!icon || !icon->apszRows || icon->cx == 0 || icon->cy == 0) return QImage();
    // The palette is a run of entries "c#rrggbb"; unknown characters and the
    // blank stay transparent.
    QRgb argb[256] = {};
    for (const char *p = icon->pszPalette; p && p[0] && p[1] == '#';) {
        unsigned value = 0;
        int n = 0;
        while (n < 6 && HexDigit(p[2 + n]) >= 0) value = value * 16 + HexDigit(p[2 + n++]);
        if (n != 6) break;
        if (p[0] != ' ') argb[(unsigned char)p[0]] = 0xFF000000u | value;
        p += 8;
    }
    QImage image(icon->cx, icon->cy, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < icon->cy; y++) {
        const char *row = icon->apszRows[y];
        if (!row) continue;
        for (int x = 0; x < icon->cx && row[x]; x++)
            image.setPixel(x, y, argb[(unsigned char)row[x]]);
    }
    return image;
}

char16_t UnicodeOfCp437(unsigned char b) { return aucCp437[b]; }

QString FromCp437(const std::string &bytes) {
    QString text;
    text.reserve((qsizetype)bytes.size());
    for (unsigned char b : bytes) text.append(QChar(aucCp437[b]));
    return text;
}

QString FromWindowText(const std::string &bytes) {
    bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (!ascii) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8(QByteArrayView(bytes.data(), (qsizetype)bytes.size()));
        if (!utf8.hasError()) return text;
    }
    return FromCp437(bytes);
}

std::string ToCp437(const QString &text) {
    std::string bytes;
    bytes.reserve((size_t)text.size());
    for (QChar c : text) {
        char16_t u = c.unicode();
        int b = -1;
        if (u >= 0x20 && u < 0x7F) {
            b = u;
        } else {
            for (int i = 0; i < 256; i++)
                if (aucCp437[i] == u) { b = i; break; }
        }
        bytes.push_back(b < 0 ? '?' : (char)b);
    }
    return bytes;
}

}  // namespace pm

// ---------------------------------------------------------------------------
// Dialogs and their controls
// ---------------------------------------------------------------------------

namespace {

struct DialogState;

HWND HwndOfWidgetHandle(const QObject *o) {
    const QVariant v = o ? o->property("hwnd") : QVariant();
    return v.isValid() ? (HWND)v.toUInt() : 0;
}

struct ControlState {
    HWND hwnd = 0;
    HWND hwndDlg = 0;
    ULONG kind = 0;
    ULONG flStyle = 0;
    size_t index = 0;           // position in the template: radio groups follow it
    QWidget *widget = nullptr;  // a child of the dialog's widget
    bool changed = false;       // entry fields: edited since the last EM_QUERYCHANGED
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

std::map<HWND, std::shared_ptr<DialogState>> mapDialogs;

DialogState *Dialog(HWND hwnd) {
    auto it = mapDialogs.find(hwnd);
    return it == mapDialogs.end() ? nullptr : it->second.get();
}

ControlState *Control(HWND hwnd) {
    pm::Window *w = pm::FindWindow(hwnd);
    return w && w->kind == pm::KIND_CONTROL ? static_cast<ControlState *>(w->extra) : nullptr;
}

bool IsRadio(const ControlState *c) {
    ULONG bs = c->flStyle & 0x000F;
    return c->kind == WC_BUTTON && (bs == BS_RADIOBUTTON || bs == BS_AUTORADIOBUTTON);
}

bool IsPushButton(const ControlState *c) { return c->kind == WC_BUTTON && (c->flStyle & 0x000F) == BS_PUSHBUTTON; }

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
        if (q[i] == '&') out += "&&";
        else if (q[i] == '~' && i + 1 < q.size()) out += '&';
        else out += q[i];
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

QAbstractButton *Button(ControlState *c) { return qobject_cast<QAbstractButton *>(c->widget); }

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

void SetCheck(ControlState *c, bool fCheck) {
    QAbstractButton *b = Button(c);
    if (!b) return;
    if (fCheck && IsRadio(c))
        for (ControlState *other : RadioGroup(c))
            if (other != c && Button(other)) Button(other)->setChecked(false);
    b->setChecked(fCheck);
}

void Notify(ControlState *c, USHORT usCode) {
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
    ULONG bs = c->flStyle & 0x000F;
    if (bs == BS_AUTORADIOBUTTON) {
        SetCheck(c, true);  // a second click on a checked radio keeps it checked
    } else if (bs == BS_RADIOBUTTON || bs == BS_CHECKBOX) {
        b->setChecked(!b->isChecked());  // plain buttons leave checking to the dialog
    }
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
            if (Button(r) && Button(r)->isChecked()) { index = i; break; }
            i++;
        }
        *pResult = MRFROMLONG((ULONG)index);
        return true;
    }
    case BM_CLICK:
        if (!b) return false;
        b->click();
        *pResult = 0;
        return true;
    case BM_SETDEFAULT:
        if (QPushButton *p = qobject_cast<QPushButton *>(c->widget)) p->setDefault(SHORT1FROMMP(mp1) != 0);
        *pResult = MRFROMLONG(TRUE);
        return true;
    case EM_SETTEXTLIMIT:
        if (!edit) return false;
        edit->setMaxLength(SHORT1FROMMP(mp1) ? SHORT1FROMMP(mp1) : 1);
        *pResult = MRFROMLONG(TRUE);
        return true;
    case EM_QUERYCHANGED:
        if (!edit) return false;
        *pResult = MRFROMLONG(c->changed ? TRUE : FALSE);
        c->changed = false;
        return true;
    }
    return false;
}

// Dialog units: a quarter of the dialog font's average character width
// across, an eighth of its height up.
struct DialogUnits {
    int cxAve, cyChar;
    int X(int du) const { return (du * cxAve + 2) / 4; }
    int Y(int du) const { return (du * cyChar + 4) / 8; }
};


bool TakesFocus(const ControlState *c, const DialogState *d) {
    return c && c->widget->isVisibleTo(d->widget) && c->widget->isEnabled() &&
           c->widget->focusPolicy() != Qt::NoFocus;
}

// The controls of c's group (from the nearest WS_GROUP item at or before
// it to the next one) that are of c's kind and can take the focus.
std::vector<ControlState *> GroupMates(ControlState *c) {
    std::vector<ControlState *> mates;
    DialogState *d = Dialog(c->hwndDlg);
    if (!d) return mates;
    if (IsRadio(c)) {
        for (ControlState *r : RadioGroup(c))
            if (TakesFocus(r, d)) mates.push_back(r);
        return mates;
    }
    size_t first = c->index;
    while (first > 0 && !(d->controls[first] && (d->controls[first]->flStyle & WS_GROUP))) first--;
    for (size_t i = first; i < d->controls.size(); i++) {
        ControlState *other = d->controls[i];
        if (!other) continue;
        if (i > first && (other->flStyle & WS_GROUP)) break;
        if (IsPushButton(other) == IsPushButton(c) && TakesFocus(other, d)) mates.push_back(other);
    }
    return mates;
}

// Where Tab stops, in template order: every tab stop, but a radio group
// once, at its checked button (its first one when none is checked).
std::vector<ControlState *> TabStops(DialogState *d) {
    std::vector<ControlState *> stops;
    std::vector<ControlState *> groupsSeen;
    for (ControlState *c : d->controls) {
        if (!TakesFocus(c, d) || !(c->flStyle & WS_TABSTOP)) continue;
        if (!IsRadio(c)) {
            stops.push_back(c);
            continue;
        }
        std::vector<ControlState *> group = GroupMates(c);
        if (group.empty() || std::find(groupsSeen.begin(), groupsSeen.end(), group.front()) != groupsSeen.end())
            continue;
        groupsSeen.push_back(group.front());
        ControlState *stop = group.front();
        for (ControlState *r : group)
            if (Button(r) && Button(r)->isChecked()) stop = r;
        stops.push_back(stop);
    }
    return stops;
}

ControlState *FocusedControl(DialogState *d) {
    for (ControlState *c : d->controls)
        if (c && c->widget->hasFocus()) return c;
    return nullptr;
}

// Tab and Shift+Tab: to the next or previous group or control.
void MoveTab(DialogState *d, bool forward) {
    std::vector<ControlState *> stops = TabStops(d);
    if (stops.empty()) return;
    ControlState *now = FocusedControl(d);
    int at = -1;
    for (size_t i = 0; i < stops.size() && now; i++) {
        bool same = stops[i] == now;
        if (!same && IsRadio(now) && IsRadio(stops[i])) {
            std::vector<ControlState *> group = GroupMates(now);
            same = !group.empty() && std::find(group.begin(), group.end(), stops[i]) != group.end();
        }
        if (same) at = (int)i;
    }
    const int n = (int)stops.size();
    const int next = at < 0 ? (forward ? 0 : n - 1) : ((at + (forward ? 1 : n - 1)) % n);
    stops[size_t(next)]->widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// The arrow keys: within the group, and an automatic radio button takes
// the choice along, as a click would.
bool MoveInGroup(ControlState *c, bool forward) {
    if (!IsRadio(c) && !IsPushButton(c)) return false;
    std::vector<ControlState *> mates = GroupMates(c);
    auto it = std::find(mates.begin(), mates.end(), c);
    if (it == mates.end() || mates.size() < 2) return true;
    const size_t n = mates.size(), at = size_t(it - mates.begin());
    ControlState *target = mates[forward ? (at + 1) % n : (at + n - 1) % n];
    target->widget->setFocus(Qt::OtherFocusReason);
    if (IsRadio(target) && (target->flStyle & 0x000F) == BS_AUTORADIOBUTTON) ButtonClicked(target);
    return true;
}

class DialogWidget : public QWidget {
public:
    explicit DialogWidget(HWND hwnd) : hwnd_(hwnd) {}

protected:
    // Keys for moving around reach the dialog before the control that has
    // the focus: Tab goes from group to group, the arrows within a group.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
        DialogState *d = Dialog(hwnd_);
        ControlState *c = Control(HwndOfWidgetHandle(watched));
        if (!d || !c) return QWidget::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if (mods != Qt::NoModifier) return false;
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            MoveTab(d, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        case Qt::Key_Up:
        case Qt::Key_Left:
            return !(key->modifiers() & Qt::ShiftModifier) && MoveInGroup(c, false);
        case Qt::Key_Down:
        case Qt::Key_Right:
            return !(key->modifiers() & Qt::ShiftModifier) && MoveInGroup(c, true);
        default:
            return false;
        }
    }
    bool focusNextPrevChild(bool next) override {
        if (DialogState *d = Dialog(hwnd_)) MoveTab(d, next);
        return true;
    }

    void keyPressEvent(QKeyEvent *event) override {
        DialogState *d = Dialog(hwnd_);
        if (!d) return QWidget::keyPressEvent(event);
        if (event->key() == Qt::Key_Escape) {
            WinSendMsg(hwnd_, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // The focused push button answers Enter, else the default one.
            ControlState *target = nullptr;
            for (ControlState *c : d->controls)
                if (c && IsPushButton(c) && c->widget->hasFocus()) target = c;
            if (!target)
                for (ControlState *c : d->controls)
                    if (c && IsPushButton(c) && (c->flStyle & BS_DEFAULT)) { target = c; break; }
            if (target && target->widget->isEnabled()) {
                PushButtonClicked(target);
                return;
            }
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override {
        // The system menu's Close goes through the dialog procedure; the
        // dialog ends when the procedure dismisses it.
        event->ignore();
        if (Dialog(hwnd_)) WinSendMsg(hwnd_, WM_CLOSE, 0, 0);
    }

private:
    HWND hwnd_;
};

void PlaceDialog(QWidget *widget, HWND hwndOwner, const DLGTEMPLATE *t, const DialogUnits &du) {
    QWidget *owner = hwndOwner > HWND_BOTTOM ? pm::WidgetOf(hwndOwner) : nullptr;
    if (owner) owner = owner->window();
    if (owner && owner->isVisible()) {
        QRect r = widget->frameGeometry();
        r.moveCenter(owner->frameGeometry().center());
        widget->move(r.topLeft());
        return;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    int cyScreen = screen ? screen->geometry().height() : 768;
    widget->move(du.X(t->x), cyScreen - du.Y(t->y) - widget->height());
}

QWidget *MakeControlWidget(const DLGITEMTEMPLATE &item, QWidget *parent, ControlState *c) {
    ULONG low = item.flStyle & 0x000F;
    std::string text = item.pszText ? item.pszText : "";
    if (item.kind == WC_BUTTON) {
        QAbstractButton *b;
        if (low == BS_RADIOBUTTON || low == BS_AUTORADIOBUTTON) {
            QRadioButton *r = new QRadioButton(parent);
            r->setAutoExclusive(false);  // groups follow the template, see RadioGroup
            b = r;
        } else if (low == BS_CHECKBOX || low == BS_AUTOCHECKBOX) {
            b = new QCheckBox(parent);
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
            if (IsPushButton(cs)) PushButtonClicked(cs);
            else ButtonClicked(cs);
        });
        return b;
    }
    if (item.kind == WC_ENTRYFIELD) {
        QLineEdit *e = new QLineEdit(parent);
        e->setMaxLength(128);
        e->setText(pm::FromCp437(text));
        if (!(item.flStyle & ES_MARGIN)) e->setFrame(false);
        QObject::connect(e, &QLineEdit::textEdited, e, [hwnd = c->hwnd]() {
            ControlState *cs = Control(hwnd);
            if (!cs) return;
            cs->changed = true;
            Notify(cs, EN_CHANGE);
        });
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
        if (!text.empty() && text[0] == '#') idIcon = (ULONG)std::strtoul(text.c_str() + 1, nullptr, 10);
        QImage image = pm::IconImage(idIcon);
        if (!image.isNull()) l->setPixmap(QPixmap::fromImage(image));
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    }
    case SS_BKGNDFRAME:
    case SS_FGNDFRAME: {
        // A background frame is drawn in the dialog's own background
        // colour: it shows nothing (templates use it to start a group).
        QFrame *f = new QFrame(parent);
        f->setFrameStyle(low == SS_FGNDFRAME ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
        f->setAttribute(Qt::WA_TransparentForMouseEvents);
        return f;
    }
    default: {
        QLabel *l = new QLabel(parent);
        ShowStaticText(l, text, item.flStyle);
        Qt::Alignment a = (item.flStyle & DT_CENTER) ? Qt::AlignHCenter
                          : (item.flStyle & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
        a |= (item.flStyle & DT_VCENTER) ? Qt::AlignVCenter
             : (item.flStyle & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
        l->setAlignment(a);
        l->setWordWrap((item.flStyle & DT_WORDBREAK) != 0);
        return l;
    }
    }
}

// The text a static control shows: its window text, without the "~" of a
// mnemonic.
QString ShownStaticText(const ControlState *c) {
    const pm::Window *w = pm::FindWindow(c->hwnd);
    QString q = pm::FromWindowText(w ? w->text : std::string());
    if (!(c->flStyle & DT_MNEMONIC)) return q;
    QString out;
    for (qsizetype i = 0; i < q.size(); i++)
        if (!(q[i] == '~' && i + 1 < q.size())) out += q[i];
    return out;
}

// The smallest size at which a control shows its text (or picture) whole,
// as its style draws it; 0 where it has no such need.
QSize ContentNeed(const ControlState *c) {
    QWidget *w = c->widget;
    QStyle *style = w->style();
    const QFontMetrics fm(w->font());
    const QRect probe(0, 0, 1000, 200);
    if (QPushButton *b = qobject_cast<QPushButton *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.rect = probe;
        opt.text = b->text();
        if (b->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
        const QRect inside = style->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        const QSize text = fm.size(Qt::TextShowMnemonic, b->text());
        // Room for a blank on either side of the text, as buttons have.
        return QSize(text.width() + probe.width() - inside.width() + fm.averageCharWidth(),
                     text.height() + probe.height() - inside.height());
    }
    if (QAbstractButton *b = qobject_cast<QAbstractButton *>(w)) {
        const bool radio = qobject_cast<QRadioButton *>(w) != nullptr;
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.rect = probe;
        opt.text = b->text();
        const QRect inside = style->subElementRect(
            radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, b);
        const QRect mark = style->subElementRect(
            radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, b);
        const QSize text = fm.size(Qt::TextShowMnemonic, b->text());
        // 2 more pixels for the focus frame drawn around the text.
        return QSize(text.width() + probe.width() - inside.width() + 2,
                     std::max(text.height(), mark.height()));
    }
    if (QGroupBox *g = qobject_cast<QGroupBox *>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.rect = probe;
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        opt.textAlignment = g->alignment();
        const QRect label = style->subControlRect(QStyle::CC_GroupBox, &opt,
                                                  QStyle::SC_GroupBoxLabel, g);
        return QSize(label.right() + 1 + label.left(), label.bottom() + 1);
    }
    if (QLineEdit *e = qobject_cast<QLineEdit *>(w)) return QSize(0, e->minimumSizeHint().height());
    if (QLabel *l = qobject_cast<QLabel *>(w)) {
        if (!l->pixmap().isNull()) return l->pixmap().deviceIndependentSize().toSize();
        if (l->wordWrap()) return QSize(0, 0);
        const QString text = ShownStaticText(c);
        return text.isEmpty() ? QSize(0, 0) : fm.size(Qt::TextSingleLine, text);
    }
    return QSize(0, 0);
}

// Dialog units follow the dialog's font, as templates expect; they grow
// where a control would not show its text whole in this font and style, so
// that texts are never cut and neighbours that do not overlap in the
// template do not overlap on the screen. Never beyond the screen.
DialogUnits LayOut(DialogState *d) {
    const DLGTEMPLATE *t = d->t;
    QWidget *dialog = d->widget;
    const QFontMetrics fm(dialog->font());
    DialogUnits du{std::max(1, fm.averageCharWidth()), std::max(1, fm.height())};
    std::vector<QSize> needs(d->controls.size());
    for (size_t i = 0; i < d->controls.size(); i++)
        if (ControlState *c = d->controls[i]; c && i < t->cItems) needs[i] = ContentNeed(c);
    QScreen *screen = QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    auto fitsAcross = [&](const DialogUnits &u) {
        for (size_t i = 0; i < needs.size(); i++) {
            const DLGITEMTEMPLATE &item = t->pItems[i];
            if (needs[i].width() > u.X(item.x + item.cx) - u.X(item.x)) return false;
        }
        return true;
    };
    auto fitsUp = [&](const DialogUnits &u) {
        for (size_t i = 0; i < needs.size(); i++) {
            const DLGITEMTEMPLATE &item = t->pItems[i];
            if (needs[i].height() > u.Y(item.y + item.cy) - u.Y(item.y)) return false;
        }
        return true;
    };
    while (!fitsAcross(du) && DialogUnits{du.cxAve + 1, du.cyChar}.X(t->cx) <= room.width()) du.cxAve++;
    while (!fitsUp(du) && DialogUnits{du.cxAve, du.cyChar + 1}.Y(t->cy) <= room.height()) du.cyChar++;

    const int cxClient = du.X(t->cx), cyClient = du.Y(t->cy);
    dialog->setFixedSize(cxClient, cyClient);
    for (size_t i = 0; i < d->controls.size() && i < t->cItems; i++) {
        ControlState *c = d->controls[i];
        if (!c) continue;
        const DLGITEMTEMPLATE &item = t->pItems[i];
        const int left = du.X(item.x), right = du.X(item.x + item.cx);
        const int top = cyClient - du.Y(item.y + item.cy), bottom = cyClient - du.Y(item.y);
        c->widget->setGeometry(left, top, std::max(1, right - left), std::max(1, bottom - top));
    }
    return du;
}

}  // namespace

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE, ULONG idDlg,
                PVOID pCreateParams) {
    const DLGTEMPLATE *t = pm::FindDialogTemplate(idDlg);
    if (!t || !qobject_cast<QApplication *>(QCoreApplication::instance())) return 0;

    pm::Window *w = pm::NewWindow(pm::KIND_DIALOG);
    HWND hwnd = w->hwnd;
    auto d = std::make_shared<DialogState>();
    d->hwnd = hwnd;
    mapDialogs[hwnd] = d;
    w->hwndParent = hwndParent ? hwndParent : HWND_DESKTOP;
    w->hwndOwner = hwndOwner;
    w->id = t->id;
    w->flStyle = t->flStyle;
    w->text = t->pszTitle ? t->pszTitle : "";
    w->pfnwp = pfnDlgProc ? pfnDlgProc : WinDefDlgProc;
    w->extra = d.get();

    DialogWidget *widget = new DialogWidget(hwnd);
    widget->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           ((t->flCreate & FCF_SYSMENU) ? Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                                                        : Qt::WindowFlags()));
    widget->setWindowTitle(pm::FromWindowText(w->text));
    d->widget = widget;
    w->widget = widget;
    widget->setProperty("hwnd", (uint)hwnd);
    w->ownsWidget = true;
    w->onSetText = [widget](const std::string &text) { widget->setWindowTitle(pm::FromWindowText(text)); };
    w->onDestroy = [hwnd]() {
        auto it = mapDialogs.find(hwnd);
        if (it == mapDialogs.end()) return;
        it->second->destroyed = true;
        it->second->dismissed = true;
        mapDialogs.erase(it);
    };

    d->t = t;
    for (ULONG i = 0; i < t->cItems; i++) {
        const DLGITEMTEMPLATE &item = t->pItems[i];
        pm::Window *cw = pm::NewWindow(pm::KIND_CONTROL);
        ControlState *c = new ControlState;
        c->hwnd = cw->hwnd;
        c->hwndDlg = hwnd;
        c->kind = item.kind;
        c->flStyle = item.flStyle;
        c->index = d->controls.size();
        cw->hwndParent = hwnd;
        cw->hwndOwner = hwnd;
        cw->id = item.id;
        cw->flStyle = item.flStyle;
        cw->text = item.pszText ? item.pszText : "";
        cw->pfnwp = WinDefWindowProc;
        cw->extra = c;
        d->controls.push_back(c);

        QWidget *cwidget = MakeControlWidget(item, widget, c);
        c->widget = cwidget;
        cw->widget = cwidget;
        // Qt deletes the control's widget with the dialog's.
        cw->ownsWidget = false;
        cwidget->installEventFilter(widget);
        if (item.flStyle & WS_DISABLED) cwidget->setEnabled(false);
        cwidget->setVisible((item.flStyle & WS_VISIBLE) != 0);
        if (item.flStyle & WS_TABSTOP) cwidget->setFocusPolicy(Qt::StrongFocus);
        else if (item.kind == WC_BUTTON) cwidget->setFocusPolicy(Qt::ClickFocus);

        cw->builtin = [c](ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *pResult) {
            return ControlBehaviour(c, msg, mp1, mp2, pResult);
        };
        cw->onSetText = [c](const std::string &text) {
            if (QLineEdit *e = qobject_cast<QLineEdit *>(c->widget)) e->setText(pm::FromCp437(text));
            else if (QGroupBox *g = qobject_cast<QGroupBox *>(c->widget)) g->setTitle(pm::FromWindowText(text));
            else if (QAbstractButton *b = qobject_cast<QAbstractButton *>(c->widget)) b->setText(ButtonText(text));
            else if (QLabel *l = qobject_cast<QLabel *>(c->widget)) {
                if ((c->flStyle & 0x000F) != SS_ICON) ShowStaticText(l, text, c->flStyle);
            }
            // A longer text may need larger units.
            if (DialogState *dlg = Dialog(c->hwndDlg); dlg && dlg->t) LayOut(dlg);
        };
        if (item.kind == WC_ENTRYFIELD)
            cw->onQueryText = [c]() { return pm::ToCp437(static_cast<QLineEdit *>(c->widget)->text()); };
        cwidget->setProperty("hwnd", (uint)cw->hwnd);
        cw->onDestroy = [c]() {
            if (DialogState *dlg = Dialog(c->hwndDlg))
                if (c->index < dlg->controls.size()) dlg->controls[c->index] = nullptr;
            delete c;
        };
    }

    DialogUnits du = LayOut(d.get());
    PlaceDialog(widget, hwndOwner, t, du);
    if (QWidget *owner = hwndOwner > HWND_BOTTOM ? pm::WidgetOf(hwndOwner) : nullptr) {
        widget->winId();
        if (owner->window()->windowHandle() && widget->windowHandle())
            widget->windowHandle()->setTransientParent(owner->window()->windowHandle());
    }

    // The first tab stop gets the focus unless the procedure chose another.
    HWND hwndFocus = 0;
    for (ControlState *c : d->controls)
        if (c && (c->flStyle & WS_TABSTOP) && (c->flStyle & WS_VISIBLE) && !(c->flStyle & WS_DISABLED)) {
            hwndFocus = c->hwnd;
            break;
        }
    const QSize loaded = widget->size();
    MRESULT mr = WinSendMsg(hwnd, WM_INITDLG, MPFROMHWND(hwndFocus), MPFROMP(pCreateParams));
    if (!pm::IsValidWindow(hwnd)) return 0;
    // The procedure has put its texts in: laid out for them, and placed
    // again if that changed the size.
    du = LayOut(d.get());
    if (widget->size() != loaded && !widget->isVisible()) PlaceDialog(widget, hwndOwner, t, du);
    if (!LONGFROMMR(mr) && hwndFocus) {
        if (ControlState *c = Control(hwndFocus)) {
            c->widget->setFocus(Qt::TabFocusReason);
            // Typing replaces what an entry field offers, as on a desktop.
            if (QLineEdit *e = qobject_cast<QLineEdit *>(c->widget)) e->selectAll();
        }
    }
    if ((t->flStyle & WS_VISIBLE) && !d->dismissed) widget->show();
    return hwnd;
}

namespace pm {

// The window a modal window disables: the top-level window of its owner.
HWND TopLevelOf(HWND hwnd) {
    Window *w = FindWindow(hwnd);
    while (w && w->hwndParent > HWND_BOTTOM) {
        Window *parent = FindWindow(w->hwndParent);
        if (!parent) break;
        w = parent;
    }
    return w ? w->hwnd : 0;
}

// The widget that had the keyboard in each window a modal window disabled:
// disabling takes it away, and it is given back at the end.
static std::map<HWND, QPointer<QWidget>> mapFocusBefore;

HWND BeginModal(HWND hwndOwner) {
    HWND hwnd = TopLevelOf(hwndOwner);
    if (!hwnd || !WinIsWindowEnabled(hwnd)) return 0;
    QWidget *widget = WidgetOf(hwnd);
    mapFocusBefore[hwnd] = widget ? widget->window()->focusWidget() : nullptr;
    WinEnableWindow(hwnd, FALSE);
    return hwnd;
}

void EndModal(HWND hwndDisabled) {
    // A popup of the modal window (an entry field's completion list) that
    // is still up would keep the keyboard and mouse grabbed, and stay on
    // screen over a window that is gone.
    for (int i = 0; i < 8; i++) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup) break;
        popup->close();
    }
    QPointer<QWidget> focusBefore;
    if (auto it = mapFocusBefore.find(hwndDisabled); it != mapFocusBefore.end()) {
        focusBefore = it->second;
        mapFocusBefore.erase(it);
    }
    if (!hwndDisabled || !IsValidWindow(hwndDisabled)) return;
    WinEnableWindow(hwndDisabled, TRUE);
    if (QWidget *widget = WidgetOf(hwndDisabled)) {
        QWidget *window = widget->window();
        if (focusBefore && focusBefore->window() == window && focusBefore->isEnabled())
            focusBefore->setFocus(Qt::ActiveWindowFocusReason);
        window->raise();
        window->activateWindow();
    }
}

}  // namespace pm

ULONG WinProcessDlg(HWND hwndDlg) {
    auto it = mapDialogs.find(hwndDlg);
    if (it == mapDialogs.end()) return DID_ERROR;
    std::shared_ptr<DialogState> d = it->second;
    pm::Window *w = pm::FindWindow(hwndDlg);
    if (!d->dismissed) {
        // Modal to the application: the owner's window takes no input while
        // the dialog runs, but its queue keeps being dispatched.
        HWND hwndDisabled = w && pm::TopLevelOf(w->hwndOwner) != hwndDlg ? pm::BeginModal(w->hwndOwner) : 0;
        d->widget->show();
        if (QGuiApplication::platformName() != "offscreen") d->widget->raise();
        d->widget->activateWindow();
        bool fEnded = pm::RunModalLoop([d]() { return d->dismissed || d->destroyed; });
        if (!fEnded && !d->dismissed) {
            // WM_QUIT came first: the dialog ends unanswered.
            d->dismissed = true;
            d->result = DID_CANCEL;
            if (!d->destroyed) d->widget->hide();
        }
        pm::EndModal(hwndDisabled);
    }
    return d->result;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
    HWND hwnd = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
    if (!hwnd) return DID_ERROR;
    ULONG result = WinProcessDlg(hwnd);
    if (pm::IsValidWindow(hwnd)) WinDestroyWindow(hwnd);
    return result;
}

BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
    DialogState *d = Dialog(hwndDlg);
    if (!d) return FALSE;
    d->result = usResult;
    d->dismissed = true;
    d->widget->hide();
    return TRUE;
}

MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        return MRFROMLONG(FALSE);
    case WM_COMMAND:
        // A command the procedure passed on ends the dialog with its id.
        WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
        return 0;
    case WM_CLOSE:
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return 0;
    case WM_CONTROL:
        return 0;
    }
    return WinDefWindowProc(hwndDlg, msg, mp1, mp2);
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
    pm::Window *w = pm::FindChild(hwndDlg, idItem);
    return w ? WinSendMsg(w->hwnd, msg, mp1, mp2) : 0;
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
    pm::Window *w = pm::FindChild(hwndDlg, idItem);
    return w ? WinSetWindowText(w->hwnd, pszText) : FALSE;
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG lMaxText, PSZ pszText) {
    if (!pszText || lMaxText <= 0) return 0;
    pszText[0] = 0;
    pm::Window *w = pm::FindChild(hwndDlg, idItem);
    if (!w) return 0;
    std::string text = w->onQueryText ? w->onQueryText() : w->text;
    size_t cb = std::min(text.size(), (size_t)(lMaxText - 1));
    std::memcpy(pszText, text.data(), cb);
    pszText[cb] = 0;
    return (ULONG)cb;
}
