// Unicode text in cells: stretches that code page 437 holds go the cell
// bytes' fast way (so box drawing joins as it does there), other
// characters are drawn at once from the font, Qt finding a fallback face
// for what the font lacks.
#include <algorithm>
#include <climits>
#include <unordered_map>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include "platform/pm/cp437.h"
#include "platform/pm/fonts.h"
#include "platform/pm/ps.h"
#include "platform/pm/record.h"

namespace {

// The cell byte that shows code point u, or -1. Byte 0x00 and 0xFF show
// blank and stand for nothing; the blank is 0x20.
int CellByteOf(ULONG u) {
    if (u == 0) return 0x20;
    if (u >= 0x20 && u < 0x7F) return (int)u;
    static const std::unordered_map<ULONG, int> table = [] {
        std::unordered_map<ULONG, int> t;
        for (int b = 0x01; b < 0xFF; ++b)
            if (b < 0x20 || b >= 0x7F) t.emplace((ULONG)pm::UnicodeOfCell((unsigned char)b), b);
        return t;
    }();
    auto it = table.find(u);
    return it == table.end() ? -1 : it->second;
}

// Draws one character that code page 437 lacks into its cell, at once.
void DrawOther(pm::PresentationSpace *ps, const POINTL &ptl, LONG cx, ULONG u) {
    const pm::FontEntry *f = pm::SelectedFont(ps);
    if (!f) return;
    QRect clip;
    pm::Pending *pending = nullptr;
    QImage *image = pm::DrawTarget(ps, &clip, &pending);
    if (!image) return;
    if (pending) pm::Rasterise(pending, *image);  // what is pending lies under it
    const int baseline = image->height() - (int)std::clamp<LONG>(ptl.y, -(1 << 20), 1 << 20);
    const int x = (int)std::clamp<LONG>(ptl.x, -(1 << 20), 1 << 20);
    const int w = (int)std::clamp<LONG>(cx, 1, 4096);
    const QRect cell(x, baseline - f->fm.lMaxAscender, w, f->fm.lMaxBaselineExt);
    const QRect area = pm::Meet(cell, clip);
    if (area.isEmpty()) return;
    static QFont font;
    static QString family;
    static int pixels = 0;
    if (family != f->family || pixels != f->pixels) {
        font = QFont(f->family);
        font.setPixelSize(f->pixels);
        family = f->family;
        pixels = f->pixels;
    }
    char32_t c = (char32_t)u;
    QPainter p(image);
    p.setClipRect(area);
    p.setFont(font);
    p.setPen(QColor::fromRgb(pm::RgbFromColor(ps->clrFore, qRgb(0, 0, 0))));
    p.drawText(QPoint(x, baseline), QString::fromUcs4(&c, 1));
    p.end();
    pm::NoteDrawn(ps, area);
}

}  // namespace

CHAR VtCellByte(ULONG ulChar) {
    int b = CellByteOf(ulChar);
    return b < 0 ? '?' : (CHAR)b;
}

ULONG VtCharOfCellByte(BYTE b) { return pm::UnicodeOfCell(b); }

LONG GpiCharStringPosAtU(HPS hps, const POINTL *pptlStart, ULONG flOptions, LONG lCount,
                         const ULONG *aulChars, const LONG *alAdx) {
    pm::PresentationSpace *ps = pm::FindPS(hps);
    if (!ps || !pptlStart || lCount < 0 || (lCount > 0 && !aulChars)) return GPI_ERROR;
    const pm::FontEntry *f = pm::SelectedFont(ps);
    if (!f) return GPI_ERROR;
    const bool useAdx = (flOptions & CHS_VECTOR) && alAdx;
    auto incOf = [&](LONG i) { return useAdx ? alAdx[i] : f->fm.lAveCharWidth; };
    // ASCII, most of what is shown, is its own byte: no lookup.
    auto ByteOf = [](ULONG u) { return u >= 0x20 && u < 0x7F ? (int)u : CellByteOf(u); };
    char achBytes[256];
    POINTL ptl = *pptlStart;
    for (LONG i = 0; i < lCount;) {
        // A stretch of cells that have bytes, drawn as the byte cells are.
        LONG n = 0;
        int b;
        while (i + n < lCount && n < (LONG)sizeof achBytes && (b = ByteOf(aulChars[i + n])) >= 0)
            achBytes[n++] = (char)b;
        if (n > 0) {
            if (GpiCharStringPosAt(hps, &ptl, NULL, flOptions, n, achBytes,
                                   useAdx ? alAdx + i : NULL) == GPI_ERROR)
                return GPI_ERROR;
            for (LONG k = 0; k < n; k++) ptl.x += incOf(i + k);
            i += n;
            continue;
        }
        DrawOther(ps, ptl, incOf(i), aulChars[i]);
        ptl.x += incOf(i);
        ++i;
    }
    return GPI_OK;
}
