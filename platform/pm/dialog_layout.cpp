// Laying dialogs out: dialog units from the dialog's font, grown where a
// control would not show its text whole, and where the dialog goes.
#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pm/cp437.h"
#include "platform/pm/dialogs.h"
#include "platform/pm/windows.h"

namespace pm {
namespace {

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
        const QRect label =
            style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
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

}  // namespace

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
    while (!fitsAcross(du) && DialogUnits{du.cxAve + 1, du.cyChar}.X(t->cx) <= room.width())
        du.cxAve++;
    while (!fitsUp(du) && DialogUnits{du.cxAve, du.cyChar + 1}.Y(t->cy) <= room.height())
        du.cyChar++;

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

}  // namespace pm
