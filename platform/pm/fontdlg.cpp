// The standard font dialog: the faces of the public fonts, a point size,
// and a preview in the caller's colours. Shown without Qt's modal loop and
// waited for in ours.
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/pm/calls.h"
#include "platform/hooks.h"
#include "platform/pm/cp437.h"
#include "platform/pm/modal.h"
#include "platform/pm/ps.h"
#include "platform/pm/windows.h"

namespace {

// Every public font record, read through the presentation space the caller
// gave (or a temporary one).
std::vector<FONTMETRICS> PublicFonts(HPS hpsScreen) {
    std::vector<FONTMETRICS> fonts;
    HPS hps = hpsScreen;
    if (!hps) {
        SIZEL size{0, 0};
        hps = GpiCreatePS(0, 0, &size, PU_PELS | GPIA_NOASSOC);
    }
    // Without a presentation space the list stays empty, and WinFontDlg then returns 0 before it
    // makes a window.
    if (!hps) return fonts;
    LONG cReq = 0;
    // With no buffer the call only returns how many records match. The second call fills that many
    // and sets cReq to the number copied, which trims the vector so that no blank record is left
    // at its end.
    LONG cFonts = GpiQueryFonts(hps, QF_PUBLIC, nullptr, &cReq, sizeof(FONTMETRICS), nullptr);
    if (cFonts > 0) {
        fonts.resize((size_t)cFonts);
        cReq = cFonts;
        GpiQueryFonts(hps, QF_PUBLIC, nullptr, &cReq, sizeof(FONTMETRICS), fonts.data());
        fonts.resize((size_t)std::clamp<LONG>(cReq, 0, cFonts));
    }
    // Only the temporary space is destroyed; one passed in still belongs to the caller.
    if (!hpsScreen) GpiDestroyPS(hps);
    return fonts;
}

// The length is bounded by the array, so a name that fills it without a terminating zero is not
// read past its end.
std::string FaceOf(const FONTMETRICS &fm) {
    return std::string(fm.szFacename, strnlen(fm.szFacename, sizeof fm.szFacename));
}

// The record of the face whose nominal size is nearest to the chosen one.
const FONTMETRICS *NearestSize(const std::vector<FONTMETRICS> &fonts, const std::string &face,
                               int iPoints) {
    const FONTMETRICS *best = nullptr;
    for (const FONTMETRICS &fm : fonts) {
        if (FaceOf(fm) != face) continue;
        // Nominal sizes are in tenths of a point, hence the factor 10. At 96 dpi the 13 pixel
        // record has 98 and the 14 pixel one 105, so 10 points (100) picks 13 pixels. On a tie the
        // earlier record stays.
        if (!best || std::abs(fm.sNominalPointSize - iPoints * 10) <
                         std::abs(best->sNominalPointSize - iPoints * 10))
            best = &fm;
    }
    return best;
}

QFont PreviewFont(const std::string &face, int iPoints) {
    // A face that is no installed Qt family, as "System VIO" normally is, is previewed in the
    // system's fixed font.
    QFont font = QFontDatabase::families().contains(QString::fromStdString(face))
                     ? QFont(QString::fromStdString(face))
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(std::max(1, iPoints));
    return font;
}

// A plain QWidget has none of QDialog's handling of Enter, Escape and closing, so it is done here.
// Each way out goes through Finish, which only reports the answer and leaves the widget standing.
class FontDialogWidget : public QWidget {
public:
    // Gets true for OK and false for cancel. WinFontDlg sets it to a lambda that refers to its own
    // locals, so it must not be called after that function returns.
    std::function<void(bool)> onDone;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Escape) return Finish(false);
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return Finish(true);
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override {
        // The close is refused and counts as a cancel: the widget has to stay until WinFontDlg's
        // wait has ended.
        event->ignore();
        Finish(false);
    }

public:
    void Finish(bool fOk) {
        if (onDone) onDone(fOk);
    }
};
}  // namespace

namespace pm::hooks {
// When set, it replaces the whole dialog: WinFontDlg returns its result and leaves the record to
// it.
std::function<HWND(PFONTDLG)> gFontDlg;
}  // namespace pm::hooks

// The record is both input and output. Its face, size, colours and texts set up the widgets; the
// chosen font is written back only on OK, while lReturn and lSRC are set either way.
HWND WinFontDlg(HWND, HWND hwndOwner, PFONTDLG pfntdlg) {
    if (!pfntdlg) return 0;
    if (pm::hooks::gFontDlg) return pm::hooks::gFontDlg(pfntdlg);
    pfntdlg->lReturn = DID_CANCEL;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return 0;

    std::vector<FONTMETRICS> fonts = PublicFonts(pfntdlg->hpsScreen);
    std::vector<std::string> faces;
    // A face has one record for each of its sizes, so its name is kept only the first time it
    // turns up.
    for (const FONTMETRICS &fm : fonts)
        if (std::find(faces.begin(), faces.end(), FaceOf(fm)) == faces.end())
            faces.push_back(FaceOf(fm));
    std::sort(faces.begin(), faces.end(), [](const std::string &a, const std::string &b) {
        return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) <
               0;
    });
    // currentFace falls back to faces.front(), so the list must not be empty from here on.
    if (faces.empty()) return 0;

    FontDialogWidget *dialog = new FontDialogWidget;
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    const HWND hwnd = pm::NewStandardDialog(hwndOwner, pfntdlg->pszTitle, dialog);

    QListWidget *list = new QListWidget;
    for (const std::string &face : faces) list->addItem(QString::fromStdString(face));
    QComboBox *sizes = new QComboBox;
    sizes->setEditable(true);
    std::string sizeList = pfntdlg->pszPtSizeList ? pfntdlg->pszPtSizeList : "8 10 12 14 18 24";
    // Splits at spaces and skips empty pieces: "8  10" gives "8" at i = 0, nothing at i = 2, and
    // "10" at i = 3.
    for (size_t i = 0; i < sizeList.size();) {
        size_t j = sizeList.find(' ', i);
        if (j == std::string::npos) j = sizeList.size();
        if (j > i) sizes->addItem(QString::fromStdString(sizeList.substr(i, j - i)));
        i = j + 1;
    }
    // Only whole points count: 10.5 starts as 10, and anything below 1 becomes 10.
    int iStartPoints = FIXEDINT(pfntdlg->fxPointSize) > 0 ? FIXEDINT(pfntdlg->fxPointSize) : 10;
    sizes->setCurrentText(QString::number(iStartPoints));
    QLabel *preview = new QLabel(pm::FromCp437(pfntdlg->pszPreview ? pfntdlg->pszPreview : ""));
    preview->setAutoFillBackground(true);
    preview->setAlignment(Qt::AlignCenter);
    preview->setMinimumHeight(60);
    QPalette pal = preview->palette();
    pal.setColor(QPalette::Window,
                 QColor::fromRgb(pm::RgbFromColor(pfntdlg->clrBack, qRgb(255, 255, 255))));
    pal.setColor(QPalette::WindowText,
                 QColor::fromRgb(pm::RgbFromColor(pfntdlg->clrFore, qRgb(0, 0, 0))));
    preview->setPalette(pal);

    QPushButton *ok = new QPushButton("OK");
    QPushButton *cancel = new QPushButton("Cancel");
    ok->setDefault(true);
    QVBoxLayout *layout = new QVBoxLayout(dialog);
    QHBoxLayout *top = new QHBoxLayout;
    QVBoxLayout *faceColumn = new QVBoxLayout;
    faceColumn->addWidget(new QLabel("Name:"));
    faceColumn->addWidget(list);
    QVBoxLayout *sizeColumn = new QVBoxLayout;
    sizeColumn->addWidget(new QLabel("Size:"));
    sizeColumn->addWidget(sizes);
    sizeColumn->addStretch();
    top->addLayout(faceColumn, 3);
    top->addLayout(sizeColumn, 1);
    layout->addLayout(top);
    layout->addWidget(new QLabel("Sample:"));
    layout->addWidget(preview);
    QHBoxLayout *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // These lambdas refer to locals of this function, so the signals that call them must not fire
    // after it returns.
    auto currentFace = [&]() {
        return list->currentItem() ? list->currentItem()->text().toStdString() : faces.front();
    };
    auto currentPoints = [&]() {
        // Text that is no positive whole number, such as "", "0" or "10.5", counts as the start
        // size, so the preview holds while a size is being typed.
        int n = sizes->currentText().trimmed().toInt();
        return n > 0 ? n : iStartPoints;
    };
    auto updatePreview = [&]() { preview->setFont(PreviewFont(currentFace(), currentPoints())); };
    std::string startFace = pfntdlg->pszFamilyname ? pfntdlg->pszFamilyname : "";
    auto itStart = std::find(faces.begin(), faces.end(), startFace);
    // The rows were added in the order of `faces`, so an index there is also a row. An unknown
    // start face selects the first row.
    list->setCurrentRow(itStart == faces.end() ? 0 : (int)(itStart - faces.begin()));
    // Called by hand because the signals are connected only below.
    updatePreview();
    QObject::connect(list, &QListWidget::currentRowChanged, dialog, [&](int) { updatePreview(); });
    QObject::connect(sizes, &QComboBox::currentTextChanged, dialog,
                     [&](const QString &) { updatePreview(); });

    bool fDone = false, fOk = false;
    dialog->onDone = [&](bool f) {
        fDone = true;
        fOk = f;
    };
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog]() { dialog->Finish(true); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog]() { dialog->Finish(false); });
    QObject::connect(list, &QListWidget::itemDoubleClicked, dialog,
                     [dialog]() { dialog->Finish(true); });

    pm::OwnModalWindow(dialog, hwndOwner);
    dialog->adjustSize();
    if (pfntdlg->fl & FNTS_CENTER) pm::CenterOverOwner(dialog, hwndOwner);

    const bool fEnded = pm::RunStandardDialog(
        hwnd, hwndOwner,
        [dialog]() {
            dialog->show();
            if (QGuiApplication::platformName() != "offscreen") dialog->raise();
            dialog->activateWindow();
        },
        [&]() { return fDone; });

    // The choice is read from the child widgets, so the window must still exist after the wait.
    if (fEnded && fOk && pm::IsValidWindow(hwnd)) {
        std::string face = currentFace();
        int iPoints = currentPoints();
        pfntdlg->lReturn = DID_OK;
        if (pfntdlg->pszFamilyname) {
            // A length of 0 means 32 bytes. A longer name is cut to leave room for the zero: with
            // a length of 8, "DejaVu Sans Mono" becomes "DejaVu ".
            USHORT cb = pfntdlg->usFamilyBufLen ? pfntdlg->usFamilyBufLen : 32;
            size_t n = std::min(face.size(), (size_t)cb - 1);
            std::memcpy(pfntdlg->pszFamilyname, face.data(), n);
            pfntdlg->pszFamilyname[n] = 0;
        }
        // The same size in two units: 12 points are 12 * 65536 in fixed point and 120 in tenths.
        pfntdlg->fxPointSize = MAKEFIXED(iPoints, 0);
        pfntdlg->sNominalPointSize = (SHORT)(iPoints * 10);
        FATTRS &fat = pfntdlg->fAttrs;
        fat.usRecordLength = sizeof(FATTRS);
        fat.fsSelection = 0;
        std::memset(fat.szFacename, 0, sizeof fat.szFacename);
        std::memcpy(fat.szFacename, face.data(), std::min(face.size(), sizeof fat.szFacename - 1));
        // With lMatch 0, GpiCreateLogFont picks a size by face name and cell; the number of a
        // listed record selects exactly that one.
        fat.lMatch = 0;
        if (const FONTMETRICS *fm = NearestSize(fonts, face, iPoints)) {
            fat.lMatch = fm->lMatch;
            fat.lMaxBaselineExt = fm->lMaxBaselineExt;
            fat.lAveCharWidth = fm->lAveCharWidth;
            pfntdlg->lEmHeight = fm->lEmHeight;
            pfntdlg->lXHeight = fm->lXHeight;
            pfntdlg->lExternalLeading = fm->lExternalLeading;
        }
    }
    pfntdlg->lSRC = 0;
    pm::EndStandardDialog(hwnd);
    // The handle is returned after a cancel too, so callers must look at lReturn to tell the
    // outcomes apart.
    return hwnd;
}
