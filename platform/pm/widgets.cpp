// The Qt widgets behind frames and clients: they show the backing image
// and the caret, and turn Qt's events into the program's messages.
#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTimer>
#include <QWidget>

#include "platform/pm/application.h"
#include "platform/pm/client.h"
#include "platform/pm/clock.h"
#include "platform/pm/frame.h"
#include "platform/pm/keys.h"
#include "platform/pm/mouse.h"
#include "platform/pm/queue.h"
#include "platform/pm/scale.h"
#include "platform/pm/windows.h"

namespace {

using namespace pm;

bool IsAltAlone(const QKeyEvent *e) {
    return e->key() == Qt::Key_Alt && (e->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier;
}

class ClientWidget : public QWidget {
public:
    ClientWidget(HWND hwnd, QWidget *parent) : QWidget(parent), hwnd_(hwnd) {
        setProperty("hwnd", (uint)hwnd);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_InputMethodEnabled, false);
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(false);
    }

    // While its picture goes to its X window directly, Qt paints nothing here.
    QPaintEngine *paintEngine() const override {
        ClientState *cs = ClientOf(hwnd_);
        return cs && cs->surface ? nullptr : QWidget::paintEngine();
    }

protected:
    bool event(QEvent *e) override {
        switch (e->type()) {
        case QEvent::ShortcutOverride:
            // Alt alone goes on to the frame, where the menu bar watches for
            // it: pressed and released with no other key, it puts the bar in
            // keyboard mode (first title highlighted, nothing opened).
            if (IsAltAlone(static_cast<QKeyEvent *>(e))) {
                e->ignore();
                return false;
            }
            // Every other key is the terminal's: no menu mnemonic or shortcut may take it.
            e->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            Key(static_cast<QKeyEvent *>(e));
            return true;  // Tab included: there is no focus chain here
        default: return QWidget::event(e);
        }
    }

    void paintEvent(QPaintEvent *e) override {
        ClientState *cs = ClientOf(hwnd_);
        // The picture is in device pixels: so is what is painted here. A
        // scaled desktop's logical pixels may end between device pixels, so
        // one more of them is taken.
        const qreal ratio = PixelRatio();
        QRect r = DeviceCover(e->rect());
        if (ratio != 1) r.adjust(0, 0, 1, 1);
        if (cs && cs->surface) {
            PresentThroughX(hwnd_, cs, r);
            return;
        }
        QPainter p(this);
        if (!cs) {
            p.fillRect(e->rect(), Qt::black);
            return;
        }
        p.scale(1 / ratio, 1 / ratio);
        // Whatever the program drew is rasterised now, at the display's frame.
        const int ring = Present(&cs->pending, cs->image);
        QRect inside = r & cs->image.rect();
        QRect parts[2];
        int down[2];
        for (int i = 0, n = RingParts(inside, cs->image.height(), ring, parts, down); i < n; ++i)
            p.drawImage(parts[i].topLeft(), cs->image, parts[i].translated(0, down[i]));
        // Between a resize and the program's answer the widget may be larger.
        QRegion rest = QRegion(r) - QRegion(cs->image.rect());
        for (const QRect &x : rest) p.fillRect(x, Qt::black);
        PaintCaret(hwnd_, p);
    }

    void resizeEvent(QResizeEvent *) override {
        if (sizeQueued_) return;
        sizeQueued_ = true;
        HWND hwnd = hwnd_;
        // Reported from the loop, never from inside Qt's resize handling.
        QTimer::singleShot(0, this, [this, hwnd]() {
            sizeQueued_ = false;
            DeliverSize(hwnd);
        });
    }

    void focusInEvent(QFocusEvent *) override { Focus(true); }
    void focusOutEvent(QFocusEvent *) override { Focus(false); }

    void mousePressEvent(QMouseEvent *e) override {
        setFocus(Qt::MouseFocusReason);
        DeliverMouse(hwnd_, e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override { DeliverMouse(hwnd_, e); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { DeliverMouse(hwnd_, e); }
    void mouseMoveEvent(QMouseEvent *e) override { DeliverMouse(hwnd_, e); }
    void wheelEvent(QWheelEvent *e) override { DeliverWheel(hwnd_, e); }

private:
    void Focus(bool gaining) {
        ClientState *cs = ClientOf(hwnd_);
        Window *w = FindWindow(hwnd_);
        if (!cs || !w || cs->focused == gaining) return;
        cs->focused = gaining;
        HWND other = 0;
        if (gaining) {
            other = gHwndFocus != hwnd_ ? gHwndFocus : 0;
            gHwndFocus = hwnd_;
        } else {
            if (QWidget *next = QApplication::focusWidget()) other = HwndOfWidget(next);
            if (gHwndFocus == hwnd_) gHwndFocus = 0;
        }
        CaretFocusChanged(hwnd_);
        SendTo(w, WM_SETFOCUS, MPFROMHWND(other), MPFROM2SHORT(gaining ? TRUE : FALSE, 0));
    }

    void Key(QKeyEvent *e) {
        ClientState *cs = ClientOf(hwnd_);
        Window *w = FindWindow(hwnd_);
        if (!cs || !w) return;
        // Shift+F10 and the Menu key ask for the context menu instead.
        const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
        if (e->key() == Qt::Key_Menu || (e->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
            if (e->type() == QEvent::KeyPress) SendTo(w, WM_CONTEXTMENU, 0, MPFROM2SHORT(0, FALSE));
            return;
        }
        KeyMessage m;
        if (!TranslateKey(e, &m, WantsExtendedKeys(hwnd_))) return;
        if (e->type() == QEvent::KeyPress) cs->keyAt = CoarseNow();
        SendTo(w, WM_CHAR, MPFROMLONG(m.mp1), MPFROMLONG(m.mp2));
    }

    HWND hwnd_;
    bool sizeQueued_ = false;
};

class FrameWidget : public QWidget {
public:
    explicit FrameWidget(HWND hwnd) : QWidget(nullptr), hwnd_(hwnd) {
        setProperty("hwnd", (uint)hwnd);
        setAttribute(Qt::WA_QuitOnClose, false);
    }

protected:
    void paintEvent(QPaintEvent *e) override {
        // Where the client does not reach (a maximized frame not on whole
        // cells), the frame shows the terminal's black.
        QPainter(this).fillRect(e->rect(), Qt::black);
    }

    void resizeEvent(QResizeEvent *e) override {
        LayoutFrame(hwnd_);
        // The program's origin is the frame's lower left corner, which a new
        // height moves even with the top edge in place (the bottom edge
        // dragged, a snap to whole cells). And a window manager may give a
        // restored frame its place before its size: the move alone was told
        // with the maximized height.
        if (e->size().height() != e->oldSize().height())
            if (FrameState *fs = FrameOf(hwnd_); fs && fs->hwndClient) ScheduleMove(fs->hwndClient);
    }

    void changeEvent(QEvent *e) override {
        if (e->type() == QEvent::WindowStateChange) FrameStateChanged(hwnd_);
        QWidget::changeEvent(e);
    }

    void moveEvent(QMoveEvent *) override {
        if (FrameState *fs = FrameOf(hwnd_); fs && fs->hwndClient) ScheduleMove(fs->hwndClient);
    }

    void closeEvent(QCloseEvent *e) override {
        // The program decides whether and how to end: the close button goes
        // the way of a posted WM_CLOSE, through the frame to its client.
        e->ignore();
        if (Window *frame = FindWindow(hwnd_)) SendTo(frame, WM_CLOSE, 0, 0);
    }

    void focusInEvent(QFocusEvent *) override {
        // The frame itself takes no keys; its client does.
        if (FrameState *fs = FrameOf(hwnd_); fs && fs->hwndClient)
            if (QWidget *c = WidgetOf(fs->hwndClient)) c->setFocus(Qt::OtherFocusReason);
    }

private:
    HWND hwnd_;
};

class LayerStyle : public QProxyStyle {
public:
    LayerStyle() : QProxyStyle("Fusion") {}

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
        if (element == CE_MenuBarItem && (option->state & State_Selected) &&
            !(option->state & State_Sunken)) {
            if (auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
                QStyleOptionMenuItem chosen(*item);
                chosen.state |= State_Sunken;
                QProxyStyle::drawControl(element, &chosen, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    // Every menu bar asks for the button that shows items it has no room
    // for. Fusion reads it from image files, which loads every image format
    // plugin before the first window appears; a chevron drawn here does.
    QIcon standardIcon(StandardPixmap sp, const QStyleOption *option,
                       const QWidget *widget) const override {
        if (sp != SP_ToolBarHorizontalExtensionButton)
            return QProxyStyle::standardIcon(sp, option, widget);
        QPixmap chevron(8, 10);
        chevron.fill(Qt::transparent);
        QPainter p(&chevron);
        p.setPen(QPen(widget ? widget->palette().color(QPalette::ButtonText) : Qt::black, 1));
        for (int x : {0, 4})
            p.drawPolyline(QPolygon({QPoint(x, 1), QPoint(x + 3, 4), QPoint(x, 7)}));
        return QIcon(chevron);
    }
};

}  // namespace

namespace pm {

QStyle *NewLayerStyle() { return new LayerStyle; }

QWidget *NewClientWidget(HWND hwnd, QWidget *parent) { return new ClientWidget(hwnd, parent); }

QWidget *NewFrameWidget(HWND hwnd) { return new FrameWidget(hwnd); }

}  // namespace pm
