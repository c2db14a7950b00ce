// Positioned text output: a string of cells recorded for the client it
// draws into, or drawn at once into other targets.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include <QImage>

#include "platform/pm/fonts.h"
#include "platform/pm/ps.h"
#include "platform/pm/scale.h"

using pm::FindPS;
using pm::PresentationSpace;

LONG GpiCharStringPosAt(HPS hps, const POINTL *pptlStart, const RECTL *prclRect, ULONG flOptions,
                        LONG lCount, const char *pchString, const LONG *alAdx) {
    PresentationSpace *ps = FindPS(hps);
    if (!ps || !pptlStart || lCount < 0 || (lCount > 0 && !pchString)) return GPI_ERROR;
    const pm::FontEntry *f = pm::SelectedFont(ps);
    if (!f) return GPI_ERROR;
    QRect clip;
    pm::Pending *pending = nullptr;
    QImage *image = pm::DrawTarget(ps, &clip, &pending);
    if (!image) return GPI_ERROR;
    QImage *deferImage = image;
    const int height = image->height();
    QRect drawn;
    if (prclRect && (flOptions & CHS_CLIP)) clip &= pm::QtRect(*prclRect, height);
    clip = pm::Meet(clip, image->rect());
    // The cell of block and box bytes: the increment wide and the char box
    // high (the font's baseline extent without one), from the descender
    // below the baseline.
    LONG cellH = FIXEDINT(ps->charBox.cy);
    if (cellH <= 0) cellH = f->fm.lMaxBaselineExt;
    cellH = std::min<LONG>(cellH, 4096);
    const bool useAdx = (flOptions & CHS_VECTOR) && alAdx;
    const long long baseline = (long long)height - pptlStart->y;  // Qt row just below the ascent
    const long long reach =
        std::max<long long>(cellH, f->fm.lMaxBaselineExt) + 2LL * f->fm.lMaxCharInc;
    const bool rowVisible = !clip.isEmpty() && baseline + reach > clip.top() &&
                            baseline - reach < clip.top() + clip.height();
    LONG count = lCount;
    pm::PendingOp *op = nullptr;
    pm::TextRun local;
    pm::TextRun *run = &local;
    const auto *bytes = reinterpret_cast<const unsigned char *>(pchString);
    auto incOf = [&](LONG i) {
        return int32_t(useAdx ? std::clamp<LONG>(alAdx[i], -(1 << 20), 1 << 20)
                              : f->fm.lAveCharWidth);
    };
    // The renderer of the font drawn with last, without a look-up.
    static const pm::FontEntry *lastFont = nullptr;
    static pm::RenderFont *lastRenderer = nullptr;
    if (rowVisible && count > 0) {
        if (f != lastFont) {
            lastRenderer = pm::Renderer(f);
            lastFont = f;
        }
        // Increments all alike (as a terminal's are) are told by one
        // comparison of the vector with itself one further on. Only such
        // runs are recorded, and only when they ink a row of the clip: a
        // paint often reaches a pixel line into the next row of text.
        if (pending && count <= pm::kRunChars &&
            (!useAdx || count < 2 ||
             std::memcmp(alAdx + 1, alAdx, size_t(count - 1) * sizeof(LONG)) == 0)) {
            const int top = int(std::clamp<long long>(clip.top() - baseline, -(1 << 20), 1 << 20));
            const int bottom = int(
                std::clamp<long long>(clip.top() + clip.height() - baseline, -(1 << 20), 1 << 20));
            if (!pm::InksRows(lastRenderer, bytes, int(count), incOf(0) > 0 && cellH > 0, top,
                              bottom)) {
                pm::NoteDrawn(ps, drawn);
                return GPI_OK;
            }
            op = pm::DeferText(pending, *image, int(count), &run);
        }
        if (!op && pending) pm::Rasterise(pending, *deferImage);  // what is pending comes first
    }
    if (rowVisible && count > 0) {
        run->font = lastRenderer;
        run->x = int(std::clamp<long long>(pptlStart->x, INT32_MIN / 2, INT32_MAX / 2));
        run->baseline = int(std::clamp<long long>(baseline, INT32_MIN / 2, INT32_MAX / 2));
        run->cellH = int(cellH);
        run->maxInc = int(f->fm.lMaxCharInc);
        run->baselineExt = int(f->fm.lMaxBaselineExt);
        run->colour = pm::RgbFromColor(ps->clrFore, qRgb(0, 0, 0)) | 0xFF000000u;
        if (op) {
            run->count = int(count);
            std::memcpy(run->bytes, bytes, size_t(count));
            run->uniform = true;
            run->step = incOf(0);
            const QRect extent = pm::RunExtent(*run, clip);
            pm::PlaceText(pending, *op, clip, extent);
            drawn = pm::Join(drawn, extent);
        } else {
            // Drawn at once, in pieces of the run's size.
            int box[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            int32_t incs[pm::kRunChars];
            long long x = pptlStart->x;
            for (LONG i = 0; i < count; i += pm::kRunChars) {
                const int n = int(std::min<LONG>(pm::kRunChars, count - i));
                run->x = int(std::clamp<long long>(x, INT32_MIN / 2, INT32_MAX / 2));
                run->count = n;
                std::memcpy(run->bytes, bytes + i, size_t(n));
                run->uniform = false;
                run->inc = incs;
                for (int k = 0; k < n; ++k) {
                    incs[k] = incOf(i + k);
                    x += incs[k];
                }
                pm::DrawRun(*image, clip, *run, box);
            }
            if (box[0] < box[2]) drawn |= QRect(box[0], box[1], box[2] - box[0], box[3] - box[1]);
        }
    }
    pm::NoteDrawn(ps, drawn);
    return GPI_OK;
}
