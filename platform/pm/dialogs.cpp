// Dialogs built from templates: loading, the keyboard moving between
// controls and groups, and running them modally.
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pm/cp437.h"
#include "platform/pm/dialogs.h"
#include "platform/pm/modal.h"
#include "platform/pm/queue.h"
#include "platform/pm/resources.h"
#include "platform/pm/windows.h"

namespace pm {

namespace {

// Each state is owned here and also held by shared pointer in LoadDlg and ProcessDlg while they
// run, so a dialog destroyed from inside a message leaves them valid memory to read. An entry goes
// in before the dialog has any controls and comes out in the window's onDestroy, which makes a
// failed lookup the sign that a dialog is gone.
std::map<HWND, std::shared_ptr<DialogState>> mapDialogs;

}  // namespace

// The pointer is borrowed from the map and may dangle once the dialog is destroyed. Code that has
// sent a message should look the handle up again or hold the shared pointer.
DialogState *Dialog(HWND hwnd) {
    auto it = mapDialogs.find(hwnd);
    return it == mapDialogs.end() ? nullptr : it->second.get();
}

// The kind check is what makes the cast valid: a dialog's window keeps a DialogState in the same
// extra field.
ControlState *Control(HWND hwnd) {
    pm::Window *w = pm::FindWindow(hwnd);
    return w && w->kind == pm::KIND_CONTROL ? static_cast<ControlState *>(w->extra) : nullptr;
}

namespace {

// Accepts null because destroyed controls leave empty slots in the controls vector. Visibility is
// asked relative to the dialog's widget, so the answer is the same before the dialog itself has
// been shown.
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
    // For radio buttons RadioGroup decides the membership; only those that cannot take the focus
    // are dropped here.
    if (IsRadio(c)) {
        for (ControlState *r : RadioGroup(c))
            if (TakesFocus(r, d)) mates.push_back(r);
        return mates;
    }
    // Walks back to the nearest WS_GROUP item, passing over empty slots, or to slot 0 when there
    // is none. With WS_GROUP at 0 and 4 and c at 6, the walk goes 6, 5, 4 and stops, and the loop
    // below collects from 4 up to the next WS_GROUP item.
    size_t first = c->index;
    while (first > 0 && !(d->controls[first] && (d->controls[first]->flStyle & WS_GROUP))) first--;
    for (size_t i = first; i < d->controls.size(); i++) {
        ControlState *other = d->controls[i];
        if (!other) continue;
        // The first item usually carries WS_GROUP itself, so without the i > first test the scan
        // would end before collecting anything.
        if (i > first && (other->flStyle & WS_GROUP)) break;
        if (IsPushButton(other) == IsPushButton(c) && TakesFocus(other, d)) mates.push_back(other);
    }
    return mates;
}

// Where Tab stops, in template order: every tab stop, but a radio group
// once, at its checked button (its first one when none is checked).
std::vector<ControlState *> TabStops(DialogState *d) {
    std::vector<ControlState *> stops;
    // Holds the first focusable button of each radio group already handled. GroupMates returns the
    // same front element for every member of a group, so that pointer identifies the group.
    std::vector<ControlState *> groupsSeen;
    for (ControlState *c : d->controls) {
        if (!TakesFocus(c, d) || !(c->flStyle & WS_TABSTOP)) continue;
        if (!IsRadio(c)) {
            stops.push_back(c);
            continue;
        }
        std::vector<ControlState *> group = GroupMates(c);
        if (group.empty() ||
            std::find(groupsSeen.begin(), groupsSeen.end(), group.front()) != groupsSeen.end())
            continue;
        groupsSeen.push_back(group.front());
        // The stop may be a button without WS_TABSTOP: one member with that style is enough to
        // bring the whole group in.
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
    // Stays -1 when nothing has the focus or the focused control is no tab stop. Moving forward
    // then starts at the first stop and moving back at the last.
    int at = -1;
    for (size_t i = 0; i < stops.size() && now; i++) {
        bool same = stops[i] == now;
        // The focus can sit on a radio button that is not its group's stop, for example an
        // unchecked one. It then counts as standing at the stop of its group, so Tab leaves the
        // group instead of starting over.
        if (!same && IsRadio(now) && IsRadio(stops[i])) {
            std::vector<ControlState *> group = GroupMates(now);
            same = !group.empty() && std::find(group.begin(), group.end(), stops[i]) != group.end();
        }
        if (same) at = (int)i;
    }
    const int n = (int)stops.size();
    // Going back adds n - 1 rather than subtracting 1, which keeps the operand of % from being
    // negative. With 4 stops, forward from 3 gives 4 % 4 = 0, and back from 0 gives 3 % 4 = 3.
    const int next = at < 0 ? (forward ? 0 : n - 1) : ((at + (forward ? 1 : n - 1)) % n);
    stops[size_t(next)]->widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// The arrow keys: within the group, and an automatic radio button takes
// the choice along, as a click would.
bool MoveInGroup(ControlState *c, bool forward) {
    // False lets the key go on to the control, so the arrows still move the cursor in an entry
    // field.
    if (!IsRadio(c) && !IsPushButton(c)) return false;
    std::vector<ControlState *> mates = GroupMates(c);
    auto it = std::find(mates.begin(), mates.end(), c);
    // The key counts as used even when there is nowhere to go, so the widget does not act on it by
    // itself.
    if (it == mates.end() || mates.size() < 2) return true;
    const size_t n = mates.size(), at = size_t(it - mates.begin());
    ControlState *target = mates[forward ? (at + 1) % n : (at + n - 1) % n];
    target->widget->setFocus(Qt::OtherFocusReason);
    if (IsRadio(target) && (target->flStyle & 0x000F) == BS_AUTORADIOBUTTON) ButtonClicked(target);
    return true;
}

// LoadDlg installs this widget as event filter on every control, so a key passes eventFilter
// first, then the control, and reaches keyPressEvent only if the control leaves it unaccepted. The
// widget keeps the handle and not the state, and each handler looks the state up anew, because the
// widget can receive events when the state is no longer registered.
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
        // Arrows on the numeric pad carry KeypadModifier and must work like the others. Shift is
        // masked here because each case below judges it separately; combinations with other
        // modifiers go to the control untouched.
        const Qt::KeyboardModifiers mods =
            key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if (mods != Qt::NoModifier) return false;
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Shift+Tab may arrive as Key_Backtab or as Key_Tab with Shift, and both mean
            // backwards.
            MoveTab(d, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        case Qt::Key_Up:
        // With Shift held the arrow is left to the control, so an entry field can extend its
        // selection.
        case Qt::Key_Left: return !(key->modifiers() & Qt::ShiftModifier) && MoveInGroup(c, false);
        case Qt::Key_Down:
        case Qt::Key_Right: return !(key->modifiers() & Qt::ShiftModifier) && MoveInGroup(c, true);
        default: return false;
        }
    }
    // Always answering true keeps Qt from following its own tab chain, which knows nothing of the
    // template's groups.
    bool focusNextPrevChild(bool next) override {
        if (DialogState *d = Dialog(hwnd_)) MoveTab(d, next);
        return true;
    }

    void keyPressEvent(QKeyEvent *event) override {
        DialogState *d = Dialog(hwnd_);
        if (!d) return QWidget::keyPressEvent(event);
        if (event->key() == Qt::Key_Escape) {
            // The procedure decides what cancelling means; WinDefDlgProc dismisses the dialog. The
            // procedure may also destroy the dialog during this call, so d must not be used
            // afterwards.
            WinSendMsg(hwnd_, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                       MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // The focused push button answers Enter, else the default one.
            ControlState *target = nullptr;
            for (ControlState *c : d->controls)
                if (c && IsPushButton(c) && c->widget->hasFocus()) target = c;
            if (!target)
                for (ControlState *c : d->controls)
                    if (c && IsPushButton(c) && (c->flStyle & BS_DEFAULT)) {
                        target = c;
                        break;
                    }
            // A disabled target is not replaced by another button: Enter then falls through to the
            // base class and clicks nothing.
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
        // WinDefDlgProc turns WM_CLOSE into a WM_COMMAND with DID_CANCEL, so closing and Escape
        // end the same way unless the procedure handles them apart.
        if (Dialog(hwnd_)) WinSendMsg(hwnd_, WM_CLOSE, 0, 0);
    }

private:
    HWND hwnd_;
};

}  // namespace

}  // namespace pm

using namespace pm;

// Builds the dialog in a fixed order: state registered, widget, controls, first layout,
// WM_INITDLG, second layout, focus, show. The state has to be registered first because the control
// callbacks and the key handling find it through Dialog(). Returns 0 when there is no such
// template, when no QApplication exists, or when the procedure destroys the dialog during
// WM_INITDLG. The module handle is ignored.
HWND pm::LoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE, ULONG idDlg,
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
    // CustomizeWindowHint switches off Qt's default title bar buttons, so a close button appears
    // only when the template has FCF_SYSMENU.
    widget->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           ((t->flCreate & FCF_SYSMENU)
                                ? Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                                : Qt::WindowFlags()));
    widget->setWindowTitle(pm::FromWindowText(w->text));
    d->widget = widget;
    w->widget = widget;
    widget->setProperty("hwnd", (uint)hwnd);
    w->ownsWidget = true;
    w->onSetText = [widget](const std::string &text) {
        widget->setWindowTitle(pm::FromWindowText(text));
    };
    w->onDestroy = [hwnd]() {
        auto it = mapDialogs.find(hwnd);
        if (it == mapDialogs.end()) return;
        // The flags are set before the entry goes, since a running ProcessDlg shares this state
        // and its loop ends on them. The result is left alone, so a dialog destroyed without being
        // dismissed yields the initial DID_ERROR.
        it->second->destroyed = true;
        it->second->dismissed = true;
        mapDialogs.erase(it);
    };

    d->t = t;
    for (ULONG i = 0; i < t->cItems; i++) {
        const DLGITEMTEMPLATE &item = t->pItems[i];
        pm::Window *cw = pm::NewWindow(pm::KIND_CONTROL);
        // Owned by its window: the onDestroy callback below deletes it, while the controls vector
        // only borrows it.
        ControlState *c = new ControlState;
        c->hwnd = cw->hwnd;
        c->hwndDlg = hwnd;
        c->kind = item.kind;
        c->flStyle = item.flStyle;
        // Equals i, as each pass appends exactly one entry. LayOut pairs controls[i] with
        // pItems[i], so slots must never be removed or reordered.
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
        // A button without WS_TABSTOP can still be focused by a click; any other control without
        // it keeps the focus policy its widget was made with.
        if (item.flStyle & WS_TABSTOP)
            cwidget->setFocusPolicy(Qt::StrongFocus);
        else if (item.kind == WC_BUTTON)
            cwidget->setFocusPolicy(Qt::ClickFocus);

        cw->builtin = [c](ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *pResult) {
            return ControlBehaviour(c, msg, mp1, mp2, pResult);
        };
        cw->onSetText = [c](const std::string &text) {
            if (QLineEdit *e = qobject_cast<QLineEdit *>(c->widget))
                e->setText(pm::FromCp437(text));
            else if (QGroupBox *g = qobject_cast<QGroupBox *>(c->widget))
                g->setTitle(pm::FromWindowText(text));
            else if (QAbstractButton *b = qobject_cast<QAbstractButton *>(c->widget))
                b->setText(ButtonText(text));
            else if (QLabel *l = qobject_cast<QLabel *>(c->widget)) {
                // An icon static keeps its picture; its text must not replace it.
                if ((c->flStyle & 0x000F) != SS_ICON) ShowStaticText(l, text, c->flStyle);
            }
            // A longer text may need larger units.
            if (DialogState *dlg = Dialog(c->hwndDlg); dlg && dlg->t) LayOut(dlg);
        };
        if (item.kind == WC_ENTRYFIELD)
            cw->onQueryText = [c]() {
                // Reads the widget, so what the user typed is included. The cast relies on
                // MakeControlWidget giving a QLineEdit for every WC_ENTRYFIELD item.
                return pm::ToCp437(static_cast<QLineEdit *>(c->widget)->text());
            };
        cwidget->setProperty("hwnd", (uint)cw->hwnd);
        cw->onDestroy = [c]() {
            if (DialogState *dlg = Dialog(c->hwndDlg))
                if (c->index < dlg->controls.size()) dlg->controls[c->index] = nullptr;
            // The callbacks above capture c as a bare pointer, so none of them may run after this.
            // The slot is emptied first, which is why loops over the controls test for null.
            delete c;
        };
    }

    // The layout comes before the placing, because the position is worked out from the widget's
    // final size and these units.
    DialogUnits du = LayOut(d.get());
    PlaceDialog(widget, hwndOwner, t, du);
    pm::OwnModalWindow(widget, hwndOwner);

    // The first tab stop gets the focus unless the procedure chose another.
    HWND hwndFocus = 0;
    // Judged by the template's styles alone. The candidate is handed to the procedure with
    // WM_INITDLG before it receives the focus.
    for (ControlState *c : d->controls)
        if (c && (c->flStyle & WS_TABSTOP) && (c->flStyle & WS_VISIBLE) &&
            !(c->flStyle & WS_DISABLED)) {
            hwndFocus = c->hwnd;
            break;
        }
    const QSize loaded = widget->size();
    MRESULT mr = WinSendMsg(hwnd, WM_INITDLG, MPFROMHWND(hwndFocus), MPFROMP(pCreateParams));
    // If the procedure destroyed the dialog, the shared pointer still keeps the state alive but
    // the widget must not be touched.
    if (!pm::IsValidWindow(hwnd)) return 0;
    // The procedure has put its texts in: laid out for them, and placed
    // again if that changed the size.
    du = LayOut(d.get());
    // A dialog the procedure has already shown keeps its place, so it does not jump on the screen.
    if (widget->size() != loaded && !widget->isVisible()) PlaceDialog(widget, hwndOwner, t, du);
    // A nonzero answer to WM_INITDLG means the procedure set the focus itself. The control is
    // looked up again because the procedure may have destroyed it.
    if (!LONGFROMMR(mr) && hwndFocus) {
        if (ControlState *c = Control(hwndFocus)) {
            c->widget->setFocus(Qt::TabFocusReason);
            // Typing replaces what an entry field offers, as on a desktop.
            if (QLineEdit *e = qobject_cast<QLineEdit *>(c->widget)) e->selectAll();
        }
    }
    // A procedure can dismiss the dialog during WM_INITDLG; it is then never shown, and ProcessDlg
    // returns the stored result without running a loop.
    if ((t->flStyle & WS_VISIBLE) && !d->dismissed) widget->show();
    return hwnd;
}

ULONG pm::ProcessDlg(HWND hwndDlg) {
    auto it = mapDialogs.find(hwndDlg);
    if (it == mapDialogs.end()) return DID_ERROR;
    // This copy keeps the state readable after the map entry is erased, so the result can be
    // returned even if the dialog is destroyed inside the loop.
    std::shared_ptr<DialogState> d = it->second;
    pm::Window *w = pm::FindWindow(hwndDlg);
    if (!d->dismissed) {
        // Modal to the application: the owner's window takes no input while
        // the dialog runs, but its queue keeps being dispatched.
        HWND hwndDisabled =
            w && pm::TopLevelOf(w->hwndOwner) != hwndDlg ? pm::BeginModal(w->hwndOwner) : 0;
        d->widget->show();
        if (QGuiApplication::platformName() != "offscreen") d->widget->raise();
        d->widget->activateWindow();
        bool fEnded = pm::RunModalLoop([d]() { return d->dismissed || d->destroyed; });
        if (!fEnded && !d->dismissed) {
            // WM_QUIT came first: the dialog ends unanswered.
            d->dismissed = true;
            d->result = DID_CANCEL;
            // Once the dialog is destroyed its widget may be gone, so only a living one is hidden.
            if (!d->destroyed) d->widget->hide();
        }
        pm::EndModal(hwndDisabled);
    }
    return d->result;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
    HWND hwnd = pm::LoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
    if (!hwnd) return DID_ERROR;
    ULONG result = pm::ProcessDlg(hwnd);
    // The procedure may have destroyed the dialog itself, hence the check. The result was copied
    // out before this point.
    if (pm::IsValidWindow(hwnd)) WinDestroyWindow(hwnd);
    return result;
}

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
    return pm::LoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
}

// Only records the result and hides the widget. The loop in ProcessDlg notices the flag and
// returns, and destroying the window is left to the caller, as WinDlgBox does. FALSE means the
// handle is no living dialog.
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
    // FALSE tells LoadDlg to put the focus on the first tab stop.
    case WM_INITDLG: return MRFROMLONG(FALSE);
    case WM_COMMAND:
        // A command the procedure passed on ends the dialog with its id.
        WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
        return 0;
    case WM_CLOSE:
        // Sent to the window rather than dismissed here, so the dialog's own procedure sees the
        // cancel command and can refuse it.
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return 0;
    case WM_CONTROL: return 0;
    }
    return WinDefWindowProc(hwndDlg, msg, mp1, mp2);
}

// Returns 0 when the item does not exist, which cannot be told apart from a message that answers
// 0.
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
    // One byte is reserved for the terminator and longer text is cut. With lMaxText 5, "Cancel"
    // gives cb = 4: the buffer holds "Canc" and a zero at index 4, and 4 is returned.
    size_t cb = std::min(text.size(), (size_t)(lMaxText - 1));
    std::memcpy(pszText, text.data(), cb);
    pszText[cb] = 0;
    return (ULONG)cb;
}
