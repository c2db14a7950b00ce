// Glyph rendering and compositing: an alpha mask per byte and font, and
// cells composed straight into the target's scanlines.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include "platform/pm/cp437.h"
#include "platform/pm/fonts.h"

namespace pm {
namespace {

// ---------------------------------------------------------------------------
// Code page 437 as Unicode, as cells show it.
// ---------------------------------------------------------------------------
const std::array<char32_t, 256> &Cp437Table() {
    static const std::array<char32_t, 256> table = [] {
        std::array<char32_t, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = pm::UnicodeOfCell((unsigned char)i);
        return t;
    }();
    return table;
}

// The inked part of img within `box`.
Mask Crop(const QImage &img, int originX, int originY, const QRect &box) {
    const QRect in = box & img.rect();
    int left = img.width(), right = -1, top = img.height(), bottom = -1;
    for (int y = in.top(); y <= in.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = in.left(); x <= in.right(); ++x)
            if (qAlpha(line[x])) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    Mask m;
    if (right < 0) return m;
    m.dx = left - originX;
    m.dy = top - originY;
    m.w = right - left + 1;
    m.h = bottom - top + 1;
    m.alpha.resize(size_t(m.w) * m.h);
    for (int y = 0; y < m.h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(top + y));
        for (int x = 0; x < m.w; ++x)
            m.alpha[size_t(y) * m.w + x] = uint8_t(qAlpha(line[left + x]));
    }
    m.Spans();
    return m;
}

// A font's glyphs already blended in one colour over one background: where
// a glyph lands on that background (text on its fill, the common case),
// composing it is a copy.
struct Tinted {
    uint32_t colour = 0, background = 0;
    std::array<std::vector<uint32_t>, 256> pixels;  // laid out as the mask's alpha, padding too
};

inline uint32_t BlendPixel(uint32_t dst, uint32_t src, uint32_t a) {
    const uint32_t ia = 255 - a;
    uint32_t rb = ((src & 0xFF00FF) * a + (dst & 0xFF00FF) * ia + 0x800080);
    rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    uint32_t g = ((src & 0x00FF00) * a + (dst & 0x00FF00) * ia + 0x008000);
    g = ((g + ((g >> 8) & 0x00FF00)) >> 8) & 0x00FF00;
    return 0xFF000000u | rb | g;
}

}  // namespace

struct RenderFont {
    QFont font;
    int ascent = 0, descent = 0, maxInc = 0, inc = 0;
    std::array<Mask, 256> glyphs;
    std::array<bool, 256> built{};
    std::map<std::pair<int, int>, std::array<Mask, 0x30>> graphics;  // (w, h) -> 0xB0..0xDF
    // The rows each glyph inks, bit r + kInkBase for row r of the baseline
    // (all set until known, or when it reaches beyond the 64 rows kept).
    static constexpr int kInkBase = 44;
    std::array<uint64_t, 256> ink = [] {
        std::array<uint64_t, 256> a;
        a.fill(~0ull);
        return a;
    }();
    std::array<bool, 256> inkKnown{};

    const Mask &Glyph(unsigned char b) {
        if (!built[b]) {
            built[b] = true;
            char32_t u = Cp437Table()[b];
            if (u != 0x20) {
                const int pad = std::max(4, ascent / 2);
                QImage img(maxInc + 2 * pad, ascent + descent + 2 * pad,
                           QImage::Format_ARGB32_Premultiplied);
                img.fill(Qt::transparent);
                QPainter p(&img);
                p.setFont(font);
                p.setPen(Qt::white);
                p.drawText(pad, pad + ascent, QString::fromUcs4(&u, 1));
                p.end();
                // A glyph inks nothing outside its cell (the advance wide,
                // ascent and descent high): cells repainted alone must look
                // as in a full repaint, so none may reach into a neighbour.
                glyphs[b] = Crop(img, pad, pad + ascent, QRect(pad, pad, inc, ascent + descent));
            }
        }
        return glyphs[b];
    }
    // A few colour pairs, the least recently used one given up.
    std::array<Tinted, 4> tints;
    std::array<bool, 4> tintUsed{};
    unsigned tintClock = 0;
    std::array<unsigned, 4> tintAge{};

    Tinted &Tint(uint32_t colour, uint32_t background) {
        ++tintClock;
        int slot = 0;
        for (int i = 0; i < int(tints.size()); ++i) {
            if (tintUsed[i] && tints[i].colour == colour && tints[i].background == background) {
                tintAge[i] = tintClock;
                return tints[i];
            }
            if (!tintUsed[i] || (tintUsed[slot] && tintAge[i] < tintAge[slot])) slot = i;
        }
        Tinted &t = tints[slot];
        t.colour = colour;
        t.background = background;
        for (auto &v : t.pixels) v.clear();
        tintUsed[slot] = true;
        tintAge[slot] = tintClock;
        return t;
    }
    const uint32_t *TintedGlyph(Tinted &t, unsigned char b, const Mask &m) {
        std::vector<uint32_t> &px = t.pixels[b];
        if (px.empty()) {
            px.resize(m.alpha.size());
            for (size_t i = 0; i < px.size(); ++i)
                px[i] = BlendPixel(t.background, t.colour, m.alpha[i]);
        }
        return px.data();
    }

    const Mask &Graphic(unsigned char b, int w, int h) {
        auto key = std::make_pair(w, h);
        auto it = graphics.find(key);
        if (it == graphics.end()) {
            if (graphics.size() > 16) graphics.clear();  // cell sizes come and go with resizes
            it = graphics.emplace(key, std::array<Mask, 0x30>{}).first;
            for (int i = 0; i < 0x30; ++i)
                it->second[i] = CellGraphic(static_cast<unsigned char>(0xB0 + i), w, h, descent);
        }
        return it->second[b - 0xB0];
    }
};

bool InksRows(const RenderFont *font, const unsigned char *bytes, int count, bool cells, int top,
              int bottom) {
    RenderFont &rf = *const_cast<RenderFont *>(font);
    constexpr int base = RenderFont::kInkBase;
    if (top >= bottom) return false;
    if (top + base < 0 || bottom + base > 64) return true;
    const uint64_t want = (bottom + base == 64 ? ~0ull : (1ull << (bottom + base)) - 1) &
                          ~((1ull << (top + base)) - 1);
    for (int i = 0; i < count; ++i) {
        const unsigned char b = bytes[i];
        if (!(rf.ink[b] & want)) continue;
        if (cells && IsCellGraphic(b)) return true;  // fills its cell
        if (!rf.inkKnown[b]) {
            rf.inkKnown[b] = true;
            const Mask &m = rf.Glyph(b);
            uint64_t rows = 0;
            for (int y = 0; y < m.h; ++y) {
                if (m.first[size_t(y)] >= m.last[size_t(y)]) continue;
                const int r = m.dy + y + base;
                if (r < 0 || r >= 64) {
                    rows = ~0ull;
                    break;
                }
                rows |= 1ull << r;
            }
            rf.ink[b] = rows;
            if (!(rows & want)) continue;
        }
        return true;
    }
    return false;
}

RenderFont *Renderer(const FontEntry *f) {
    static std::map<LONG, std::unique_ptr<RenderFont>> renderers;
    auto &slot = renderers[f->fm.lMatch];
    if (!slot) {
        slot = std::make_unique<RenderFont>();
        slot->font = QFont(f->family);
        slot->font.setPixelSize(f->pixels);
        slot->ascent = f->fm.lMaxAscender;
        slot->descent = f->fm.lMaxDescender;
        slot->maxInc = f->fm.lMaxCharInc;
        slot->inc = f->fm.lAveCharWidth;
    }
    return slot.get();
}

namespace {

// Blends a run of coverage values onto a row, pixel by pixel. Four at a
// time with SSE2 drew a screen of text in about half the time
// (bench/text_bench), but that is a small part of a frame: the drain and
// its CPU per MB, at 80 x 25 and full screen, were the same within the
// spread of the rounds (bench/compare.py, bench/drain_bench.py).
__attribute__((always_inline)) inline void BlendRow(uint32_t *dst, const uint8_t *alpha, int n,
                                                    uint32_t colour) {
    for (int k = 0; k < n; ++k) dst[k] = BlendPixel(dst[k], colour, alpha[k]);
}

// The same where the row still shows `background`: the glyph's pixels
// blended over it beforehand are copied (`tinted`, laid out as `alpha`).
__attribute__((always_inline)) inline void CopyRow(uint32_t *dst, const uint8_t *alpha,
                                                   const uint32_t *tinted, int n, uint32_t colour,
                                                   uint32_t background) {
    for (int k = 0; k < n; ++k)
        dst[k] = dst[k] == background ? tinted[k] : BlendPixel(dst[k], colour, alpha[k]);
}

// The picture drawn into, fetched once per call (scanLine() checks for a
// detach on every use).
struct Surface {
    uint8_t *bits;
    qsizetype stride;
    int cl, ct, cr, cb;  // clip: left, top, right and bottom, exclusive
};

// Composes a mask with its top left at (x, y) (Qt coordinates), clipped;
// widens `drawn` by the rectangle touched.
__attribute__((always_inline)) inline void Compose(const Surface &s, const Mask &m, int x, int y,
                                                   uint32_t colour, int *drawn,
                                                   const uint32_t *tinted = nullptr,
                                                   uint32_t background = 0) {
    const int x0 = std::max(x, s.cl), x1 = std::min(x + m.w, s.cr);
    const int y0 = std::max(y, s.ct), y1 = std::min(y + m.h, s.cb);
    if (x0 >= x1 || y0 >= y1) return;
    drawn[0] = std::min(drawn[0], x0);
    drawn[1] = std::min(drawn[1], y0);
    drawn[2] = std::max(drawn[2], x1);
    drawn[3] = std::max(drawn[3], y1);
    for (int yy = y0; yy < y1; ++yy) {
        const size_t row = size_t(yy - y);
        const int a0 = std::max(x0, x + m.first[row]), a1 = std::min(x1, x + m.last[row]);
        if (a0 >= a1) continue;
        uint32_t *dst = reinterpret_cast<uint32_t *>(s.bits + yy * s.stride) + a0;
        const int n = a1 - a0;
        if (m.solid[row]) {
            std::fill_n(dst, n, colour);
            continue;
        }
        // Without per-pixel tests: coverage varies from pixel to pixel and
        // they would mispredict; the blend is exact at 0 and 255.
        const size_t at = row * size_t(m.stride) + size_t(a0 - x);
        if (tinted)
            CopyRow(dst, m.alpha.data() + at, tinted + at, n, colour, background);
        else
            BlendRow(dst, m.alpha.data() + at, n, colour);
    }
}

}  // namespace

void DrawRun(QImage &image, const QRect &clipIn, const TextRun &run, int *box, int shift) {
    const QRect clip = clipIn & image.rect();
    if (clip.isEmpty()) return;
    RenderFont *rf = static_cast<RenderFont *>(const_cast<void *>(run.font));
    Surface surface{image.bits(), image.bytesPerLine(),       clip.left(),
                    clip.top(),   clip.left() + clip.width(), clip.top() + clip.height()};
    const long long slack = 4LL * run.maxInc + 4096;
    long long x = run.x;
    const int baseline = run.baseline + shift;
    // Text is mostly drawn onto the fill just made for it: its top left
    // pixel is taken for the background, and glyphs blended over that are
    // kept.
    const uint32_t background =
        reinterpret_cast<const uint32_t *>(surface.bits + surface.ct * surface.stride)[surface.cl];
    Tinted &tint = rf->Tint(run.colour, background);
    for (int i = 0; i < run.count; ++i) {
        const int inc = run.uniform ? run.step : run.inc[i];
        if (x > surface.cr + slack && inc >= 0) break;  // everything further lies right of the clip
        if (x > surface.cl - slack && x < surface.cr + slack) {
            const unsigned char b = run.bytes[i];
            if (IsCellGraphic(b) && inc > 0 && run.cellH > 0) {
                const Mask &m = rf->Graphic(b, std::min(inc, 4096), run.cellH);
                if (m.w) Compose(surface, m, int(x) + m.dx, baseline + m.dy, run.colour, box);
            } else if (const Mask &m = rf->Glyph(b); m.w) {
                Compose(surface, m, int(x) + m.dx, baseline + m.dy, run.colour, box,
                        rf->TintedGlyph(tint, b, m), background);
            }
        }
        x += inc;
    }
}

QRect RunExtent(const TextRun &run, const QRect &clip) {
    // Glyphs reach at most a few increments beyond their pen position and
    // the larger of cell and baseline extent above and below the baseline.
    long long lo = run.x, hi = run.x, x = run.x;
    if (run.uniform) {  // the pen moves one way: its ends bound it
        const long long end = run.x + (long long)run.step * run.count;
        lo = std::min(lo, end);
        hi = std::max(hi, end);
    }
    for (int i = 0; !run.uniform && i < run.count; ++i) {
        x += run.inc[i];
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    const long long pad = 4LL * run.maxInc + 8;
    const long long reach = std::max(run.cellH, run.baselineExt) + 2LL * run.maxInc + 2;
    auto cut = [](long long v) { return int(std::clamp<long long>(v, -(1 << 24), 1 << 24)); };
    const int l = cut(lo - pad), r = cut(hi + pad), t = cut(run.baseline - reach),
              b = cut(run.baseline + reach);
    return Meet(QRect(l, t, r - l, b - t), clip);
}

}  // namespace pm
