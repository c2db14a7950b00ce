// Every dialog of the program, opened by its own procedure with the texts
// it puts in, at the desktop's font and at one half as large again: each
// text shows whole inside its control, and no two controls' texts overlap.
// What a control's text covers is read from the style that draws it.
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/commands.h"
#include "input/macros.h"
#include "morvex.h"
#include "platform/pm/resources.h"
#include "platform/pm/windows.h"
#include "resources/ids.h"
#include "serial/linedlg.h"
#include "session/profile.h"
#include "platform/pm/dialogs.h"

namespace {

struct Text {
    std::string what;  // kind and text, for messages
    QRect shown;       // where the text (and a radio button's circle) is drawn, dialog coordinates
    QRect control;     // the control, dialog coordinates
    bool fits = true;  // the text lies whole inside the part of the control meant for it
    bool frame = false;  // no text: the lines of a drawn frame
};

std::string Describe(QWidget *w, const QString &text) {
    return std::string(w->metaObject()->className()) + " \"" + text.toStdString() + "\"";
}

// The texts of a dialog's controls, as the style draws them. The controls
// are the dialog's child widgets, in the template's order.
std::vector<Text> TextsOf(HWND hwndDlg, const DLGTEMPLATE *t) {
    std::vector<Text> texts;
    QWidget *dialog = pm::WidgetOf(hwndDlg);
    std::vector<QWidget *> controls;
    for (QObject *o : dialog->children())
        if (QWidget *w = qobject_cast<QWidget *>(o); w && w->property("hwnd").isValid())
            controls.push_back(w);
    EXPECT_EQ(controls.size(), (size_t)t->cItems);
    for (size_t i = 0; i < controls.size() && i < t->cItems; i++) {
        QWidget *w = controls[i];
        if (!w->isVisibleTo(dialog)) continue;
        const QPoint at = w->geometry().topLeft();
        const QFontMetrics fm(w->font());
        QStyle *style = w->style();
        Text x;
        x.control = w->geometry();
        if (QPushButton *b = qobject_cast<QPushButton *>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            const QRect inside = style->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
            const QRect text = style->itemTextRect(
                fm, inside, Qt::AlignCenter | Qt::TextShowMnemonic, true, b->text());
            x.what = Describe(w, b->text());
            x.shown = b->rect().translated(at);
            x.fits = inside.contains(text);
        } else if (QAbstractButton *b = qobject_cast<QAbstractButton *>(w)) {
            const bool radio = qobject_cast<QRadioButton *>(w) != nullptr;
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            const QRect inside = style->subElementRect(
                radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, b);
            const QRect mark = style->subElementRect(
                radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, b);
            const QRect text = style->itemTextRect(
                fm, inside, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, true,
                b->text());
            x.what = Describe(w, b->text());
            x.shown = (text | mark).translated(at);
            x.fits = inside.contains(text) && b->rect().contains(mark);
        } else if (QGroupBox *g = qobject_cast<QGroupBox *>(w)) {
            QStyleOptionGroupBox opt;
            opt.initFrom(g);
            opt.text = g->title();
            opt.textAlignment = g->alignment();
            opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect label =
                style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
            x.what = Describe(w, g->title());
            x.shown = label.translated(at);
            x.fits = g->rect().contains(label) && label.width() >= fm.horizontalAdvance(g->title());
        } else if (QLineEdit *e = qobject_cast<QLineEdit *>(w)) {
            QStyleOptionFrame opt;
            opt.initFrom(e);
            opt.lineWidth =
                e->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
            const QRect inside = style->subElementRect(QStyle::SE_LineEditContents, &opt, e);
            x.what = Describe(w, e->text());
            x.shown = e->rect().translated(at);
            // The text scrolls sideways; one line of it must fit the height.
            x.fits = inside.height() >= fm.height();
        } else if (QLabel *l = qobject_cast<QLabel *>(w)) {
            if (!l->pixmap().isNull()) {
                const QRect picture =
                    style->itemPixmapRect(l->contentsRect(), (int)l->alignment(), l->pixmap());
                x.what = "picture";
                x.shown = picture.translated(at);
                x.fits = l->rect().contains(picture);
            } else {
                const QString plain = l->textFormat() == Qt::RichText
                                          ? QTextDocumentFragment::fromHtml(l->text()).toPlainText()
                                          : l->text();
                if (plain.isEmpty()) continue;
                const QRect text =
                    style->itemTextRect(fm, l->contentsRect(), (int)l->alignment(), true, plain);
                x.what = Describe(w, plain);
                x.shown = text.translated(at);
                x.fits = l->rect().contains(text);
            }
        } else if (QFrame *f = qobject_cast<QFrame *>(w)) {
            // A frame that is drawn: its lines must cross no text and no
            // other frame.
            if (f->frameShape() == QFrame::NoFrame) continue;
            x.what = "frame";
            x.frame = true;
            x.shown = f->geometry();
        } else {
            continue;
        }
        texts.push_back(x);
    }
    return texts;
}

HAB habTest = 0;

class DialogLayout : public ::testing::TestWithParam<double> {
protected:
    static void SetUpTestSuite() {
        if (!habTest) {
            habTest = WinInitialize(0);
            WinCreateMsgQueue(habTest, 0);
        }
    }
    void SetUp() override {
        desktop = QApplication::font();
        QFont f = desktop;
        if (f.pointSizeF() > 0)
            f.setPointSizeF(f.pointSizeF() * GetParam());
        else
            f.setPixelSize(int(f.pixelSize() * GetParam() + 0.5));
        QApplication::setFont(f);
        // What the procedures put in: a profile path of a usual length, a
        // rate outside the table (its number joins the group's title), a
        // frame of 7 data bits, a key without a macro.
        snprintf(szIniFile, sizeof szIniFile, "%s",
                 "/home/somebody/.local/share/morvex/bin/MORVEX.INI");
        briCurrent.ulCurrentRate = 14400;
        lcCurrent.bDataBits = 7;
        lcCurrent.bParity = 2;
        lcCurrent.bStopBits = 1;
    }
    void TearDown() override { QApplication::setFont(desktop); }
    QFont desktop;
};

TEST_P(DialogLayout, EveryTextShowsWholeAndApartFromTheOthers) {
    const ULONG idMacro = IDM_F10;
    const struct {
        ULONG id;
        PFNWP pfn;
        PVOID pCreate;
    } dialogs[] = {
        {IDD_ABOUT, AboutDlgProc, nullptr},         {IDD_SAVEPREFS, SavePrefsDlgProc, nullptr},
        {IDD_BITRATE, BitRateDlgProc, nullptr},     {IDD_LINECONTROL, LineControlDlgProc, nullptr},
        {IDD_MACRO, MacroDlgProc, (PVOID)&idMacro},
    };
    for (const auto &dlg : dialogs) {
        const DLGTEMPLATE *t = pm::FindDialogTemplate(dlg.id);
        ASSERT_NE(t, nullptr);
        SCOPED_TRACE(t->pszTitle);
        HWND hwndDlg =
            pm::LoadDlg(HWND_DESKTOP, HWND_DESKTOP, dlg.pfn, NULLHANDLE, dlg.id, dlg.pCreate);
        ASSERT_NE(hwndDlg, NULLHANDLE);
        const QRect inside = pm::WidgetOf(hwndDlg)->rect();
        std::vector<Text> texts = TextsOf(hwndDlg, t);
        EXPECT_GE(texts.size(), 3u);
        for (const Text &x : texts) {
            EXPECT_TRUE(x.fits) << x.what << " is cut";
            EXPECT_TRUE(inside.contains(x.shown)) << x.what << " reaches out of the dialog";
        }
        // Apart, and side by side not touching either (two texts with no
        // gap between them read as one); lines may stand one on another.
        for (size_t a = 0; a < texts.size(); a++)
            for (size_t b = a + 1; b < texts.size(); b++) {
                const Text &one = texts[a], &other = texts[b];
                if (one.frame || other.frame) {
                    const Text &frame = one.frame ? one : other, &x = &frame == &one ? other : one;
                    EXPECT_TRUE(!frame.shown.intersects(x.shown) ||
                                frame.shown.contains(x.shown.adjusted(-1, -1, 1, 1)))
                        << x.what << " crosses a frame";
                    continue;
                }
                EXPECT_FALSE(one.shown.adjusted(-1, 0, 1, 0).intersects(other.shown))
                    << one.what << " runs into " << other.what;
            }
        // What lies in a group box lies below its title and inside its frame.
        for (const Text &box : texts) {
            if (box.what.rfind("QGroupBox", 0) != 0) continue;
            for (const Text &x : texts) {
                if (&x == &box || !box.control.contains(x.control.center())) continue;
                EXPECT_TRUE(box.control.contains(x.shown) && x.shown.top() > box.shown.bottom())
                    << x.what << " is not inside " << box.what;
            }
        }
        WinDestroyWindow(hwndDlg);
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, DialogLayout, ::testing::Values(1.0, 1.5),
                         [](const ::testing::TestParamInfo<double> &info) {
                             return info.param == 1.0 ? std::string("DesktopFont")
                                                      : std::string("HalfAsLargeAgain");
                         });

}  // namespace
