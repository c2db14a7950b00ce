// Font enumeration, logical fonts and positioned text output.
//
// Every face is offered at a range of pixel sizes with the metrics Qt
// measures for it. Text output keeps an alpha mask per byte and font and
// composes cells straight into the target's scanlines; block and box-drawing
// bytes are drawn geometrically into their cell so that they join whatever
// the font.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QString>

#include "platform/pm/internal.h"

namespace pm {
namespace {

constexpr const char *kSystemFace = "System VIO";
constexpr int kMinPixels = 6;
constexpr int kMaxPixels = 48;
constexpr int kDefaultCellWidth = 10;
constexpr int kDefaultCellHeight = 20;

// ---------------------------------------------------------------------------
// Code page 437 as Unicode, as window texts use it; for cells, 0x00 and 0xFF
// show as blanks.
// ---------------------------------------------------------------------------
const std::array<char32_t, 256> &Cp437Table() {
    static const std::array<char32_t, 256> table = [] {
        std::array<char32_t, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = pm::UnicodeOfCp437((unsigned char)i);
        t[0x00] = t[0xFF] = 0x0020;
        return t;
    }();
    return table;
}

// ---------------------------------------------------------------------------
// Enumeration
// ---------------------------------------------------------------------------
struct FontEntry {
    FONTMETRICS fm;
    QString family;  // the Qt family that renders it
    int pixels;
};

struct Enumeration {
    std::vector<FontEntry> fonts;
    std::map<LONG, size_t> byMatch;
};

void CopyName(char (&dst)[32], const std::string &src) {
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, src.data(), std::min<size_t>(src.size(), sizeof dst - 1));
}

QString SystemFamily() {
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("DejaVu Sans Mono")))
        return QStringLiteral("DejaVu Sans Mono");
    for (const QString &family : families)
        if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family))
            return family;
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

int ScreenDpi() {
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        int dpi = int(std::lround(screen->logicalDotsPerInchY()));
        if (dpi > 0)
            return dpi;
    }
    return 96;
}

void AddFace(Enumeration &e, const std::string &face, const QString &family, int dpi) {
    for (int px = kMinPixels; px <= kMaxPixels; ++px) {
        QFont font(family);
        font.setPixelSize(px);
        QFontMetrics m(font);
        QFontMetricsF mf(font);
        FontEntry entry{};
        FONTMETRICS &fm = entry.fm;
        CopyName(fm.szFacename, face);
        CopyName(fm.szFamilyname, family.toStdString());
        fm.usCodePage = 437;
        fm.lEmHeight = px;
        fm.lXHeight = m.xHeight();
        fm.lMaxAscender = m.ascent();
        fm.lMaxDescender = m.descent();
        fm.lMaxBaselineExt = m.ascent() + m.descent();
        fm.lInternalLeading = std::max(0, fm.lMaxBaselineExt - px);
        fm.lExternalLeading = std::max(0, m.leading());
        fm.lAveCharWidth = std::max<LONG>(1, LONG(std::ceil(mf.horizontalAdvance(QChar('M')) - 0.01)));
        fm.lMaxCharInc = std::max<LONG>(fm.lAveCharWidth, m.maxWidth());
        fm.sXDeviceRes = SHORT(dpi);
        fm.sYDeviceRes = SHORT(dpi);
        fm.sNominalPointSize = SHORT(std::lround(px * 720.0 / dpi));
        fm.fsType = FM_TYPE_FIXED;
        fm.fsDefn = FM_DEFN_OUTLINE;
        fm.lMatch = LONG(e.fonts.size() + 1);
        entry.family = family;
        entry.pixels = px;
        e.byMatch[fm.lMatch] = e.fonts.size();
        e.fonts.push_back(entry);
    }
}

// Built once, on the first query, and kept for the process so that lMatch
// numbers stay valid. Needs the GUI application object.
const Enumeration *Fonts() {
    static std::unique_ptr<Enumeration> cached;
    if (cached)
        return cached.get();
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    auto e = std::make_unique<Enumeration>();
    const int dpi = ScreenDpi();
    AddFace(*e, kSystemFace, SystemFamily(), dpi);
    for (const QString &family : QFontDatabase::families()) {
        if (!QFontDatabase::isFixedPitch(family) || QFontDatabase::isPrivateFamily(family))
            continue;
        std::string name = family.toStdString();
        if (name.empty() || name.size() > 31 || name == kSystemFace)
            continue;
        AddFace(*e, name, family, dpi);
    }
    cached = std::move(e);
    return cached.get();
}

const FontEntry *ByMatch(LONG lMatch) {
    const Enumeration *e = Fonts();
    if (!e)
        return nullptr;
    auto it = e->byMatch.find(lMatch);
    return it == e->byMatch.end() ? nullptr : &e->fonts[it->second];
}

// The largest size of the face whose cell fits cy x cx; the smallest size
// when none fits. An unknown face falls back to "System VIO".
LONG FitFont(const char *face, LONG cy, LONG cx) {
    const Enumeration *e = Fonts();
    if (!e || e->fonts.empty())
        return 0;
    auto pick = [&](const char *name) -> LONG {
        const FontEntry *best = nullptr, *smallest = nullptr;
        for (const FontEntry &f : e->fonts) {
            if (std::strcmp(f.fm.szFacename, name) != 0)
                continue;
            if (!smallest || f.pixels < smallest->pixels)
                smallest = &f;
            if (f.fm.lMaxBaselineExt <= cy && f.fm.lAveCharWidth <= cx &&
                (!best || f.pixels > best->pixels))
                best = &f;
        }
        if (best)
            return best->fm.lMatch;
        return smallest ? smallest->fm.lMatch : 0;
    };
    LONG match = pick(face);
    return match ? match : pick(kSystemFace);
}

// The font that drawing in this space uses now.
const FontEntry *SelectedFont(const PresentationSpace *ps) {
    if (ps->lcid != LCID_DEFAULT) {
        auto it = ps->font->logFonts.find(ps->lcid);
        if (it != ps->font->logFonts.end())
            if (const FontEntry *f = ByMatch(it->second))
                return f;
    }
    LONG cy = FIXEDINT(ps->charBox.cy), cx = FIXEDINT(ps->charBox.cx);
    if (cy <= 0 || cx <= 0) {
        cy = kDefaultCellHeight;
        cx = kDefaultCellWidth;
    }
    return ByMatch(FitFont(kSystemFace, cy, cx));
}

// ---------------------------------------------------------------------------
// Glyph masks. Offsets are relative to the pen position and the baseline
// row in Qt coordinates (the first row below the glyph's ascent).
// ---------------------------------------------------------------------------
struct Mask {
    int dx = 0, dy = 0, w = 0, h = 0;
    std::vector<uint8_t> alpha;
    // Per row, the columns from the first to past the last covered pixel,
    // so that composing skips the empty margins.
    std::vector<int16_t> first, last;
    std::vector<uint8_t> solid;  // the row's span is fully covered
    int stride = 0;  // of `alpha` once padded: rows end in zeros up to a multiple of 4

    void Spans() {
        first.assign(size_t(h), 0);
        last.assign(size_t(h), 0);
        solid.assign(size_t(h), 0);
        for (int y = 0; y < h; ++y) {
            const uint8_t *row = &alpha[size_t(y) * w];
            int a = 0, b = w;
            while (a < w && !row[a]) ++a;
            while (b > a && !row[b - 1]) --b;
            first[size_t(y)] = int16_t(a);
            last[size_t(y)] = int16_t(b);
            solid[size_t(y)] = std::all_of(row + a, row + b, [](uint8_t v) { return v == 255; });
        }
        // Zero padding lets a partly covered run be blended in whole groups
        // of four pixels.
        stride = (w + 3) / 4 * 4 + 4;
        std::vector<uint8_t> padded(size_t(stride) * h, 0);
        for (int y = 0; y < h; ++y)
            std::copy_n(&alpha[size_t(y) * w], w, &padded[size_t(y) * stride]);
        alpha = std::move(padded);
    }
};

Mask Crop(const QImage &img, int originX, int originY) {
    int left = img.width(), right = -1, top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(line[x])) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    Mask m;
    if (right < 0)
        return m;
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

bool IsCellGraphic(unsigned char b) { return b >= 0xB0 && b <= 0xDF; }

// Line styles of the four arms of a box-drawing byte: 0 none, 1 single,
// 2 double; in the order left, right, up, down.
struct Arms {
    uint8_t l, r, u, d;
};

Arms BoxArms(unsigned char b) {
    static const Arms table[0xDA - 0xB3 + 1] = {
        {0, 0, 1, 1},  // B3 vertical
        {1, 0, 1, 1},  // B4
        {2, 0, 1, 1},  // B5
        {1, 0, 2, 2},  // B6
        {1, 0, 0, 2},  // B7
        {2, 0, 0, 1},  // B8
        {2, 0, 2, 2},  // B9
        {0, 0, 2, 2},  // BA double vertical
        {2, 0, 0, 2},  // BB
        {2, 0, 2, 0},  // BC
        {1, 0, 2, 0},  // BD
        {2, 0, 1, 0},  // BE
        {1, 0, 0, 1},  // BF
        {0, 1, 1, 0},  // C0
        {1, 1, 1, 0},  // C1
        {1, 1, 0, 1},  // C2
        {0, 1, 1, 1},  // C3
        {1, 1, 0, 0},  // C4 horizontal
        {1, 1, 1, 1},  // C5
        {0, 2, 1, 1},  // C6
        {0, 1, 2, 2},  // C7
        {0, 2, 2, 0},  // C8
        {0, 2, 0, 2},  // C9
        {2, 2, 2, 0},  // CA
        {2, 2, 0, 2},  // CB
        {0, 2, 2, 2},  // CC
        {2, 2, 0, 0},  // CD double horizontal
        {2, 2, 2, 2},  // CE
        {2, 2, 1, 0},  // CF
        {1, 1, 2, 0},  // D0
        {2, 2, 0, 1},  // D1
        {1, 1, 0, 2},  // D2
        {0, 1, 2, 0},  // D3
        {0, 2, 1, 0},  // D4
        {0, 2, 0, 1},  // D5
        {0, 1, 0, 2},  // D6
        {1, 1, 2, 2},  // D7
        {2, 2, 1, 1},  // D8
        {1, 0, 1, 0},  // D9
        {0, 1, 0, 1},  // DA
    };
    return table[b - 0xB3];
}

// A cell-sized coverage grid (w x h, row 0 at the top).
struct Cell {
    int w, h;
    std::vector<uint8_t> a;
    Cell(int w_, int h_) : w(w_), h(h_), a(size_t(w_) * h_, 0) {}
    void Fill(int x0, int y0, int x1, int y1, uint8_t v) {
        x0 = std::max(x0, 0); y0 = std::max(y0, 0);
        x1 = std::min(x1, w); y1 = std::min(y1, h);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                a[size_t(y) * w + x] = v;
    }
};

// Positions of single and double lines across an extent of n pixels.
struct LinePos {
    int c;       // single line
    int o1, o2;  // the two lines of a double line
};

LinePos Lines(int n, int t, int gap) {
    LinePos p;
    p.c = std::max(0, (n - t) / 2);
    if (n >= 2 * t + gap) {
        p.o1 = (n - (2 * t + gap)) / 2;
        p.o2 = p.o1 + t + gap;
    } else {
        p.o1 = 0;
        p.o2 = std::max(0, n - t);
    }
    return p;
}

void DrawBox(Cell &cell, Arms arms) {
    const int w = cell.w, h = cell.h;
    const int t = std::max(1, std::min(w, h) / 8);
    const int gap = std::max(t, std::min(w, h) / 5);
    const LinePos X = Lines(w, t, gap), Y = Lines(h, t, gap);
    const uint8_t vs = std::max(arms.u, arms.d);   // style of the vertical
    const uint8_t hs = std::max(arms.l, arms.r);   // style of the horizontal
    const bool vThrough = arms.u && arms.d;
    const bool hThrough = arms.l && arms.r;

    // Where an arm meets the perpendicular line: at the single line, or at
    // the far double line for a corner or branch start and the near one when
    // the perpendicular runs through.
    auto horizontalArm = [&](bool right, uint8_t style) {
        if (!style) return;
        int from, to;  // x range, then extended to the edge
        if (vs == 2)
            from = right ? (vThrough && style == 1 ? X.o2 : X.o1) : (vThrough && style == 1 ? X.o1 + t : X.o2 + t);
        else if (vs == 1)
            from = right ? X.c : X.c + t;
        else
            from = right ? (arms.l ? 0 : X.c) : (arms.r ? w : X.c + t);
        to = right ? w : 0;
        int x0 = std::min(from, to), x1 = std::max(from, to);
        if (style == 1) {
            cell.Fill(x0, Y.c, x1, Y.c + t, 255);
        } else {
            cell.Fill(x0, Y.o1, x1, Y.o1 + t, 255);
            cell.Fill(x0, Y.o2, x1, Y.o2 + t, 255);
        }
    };
    auto verticalArm = [&](bool down, uint8_t style) {
        if (!style) return;
        int from;
        if (hs == 2)
            from = down ? (hThrough && style == 1 ? Y.o2 : Y.o1) : (hThrough && style == 1 ? Y.o1 + t : Y.o2 + t);
        else if (hs == 1)
            from = down ? Y.c : Y.c + t;
        else
            from = down ? (arms.u ? 0 : Y.c) : (arms.d ? h : Y.c + t);
        int to = down ? h : 0;
        int y0 = std::min(from, to), y1 = std::max(from, to);
        if (style == 1) {
            cell.Fill(X.c, y0, X.c + t, y1, 255);
        } else {
            cell.Fill(X.o1, y0, X.o1 + t, y1, 255);
            cell.Fill(X.o2, y0, X.o2 + t, y1, 255);
        }
    };
    horizontalArm(false, arms.l);
    horizontalArm(true, arms.r);
    verticalArm(false, arms.u);
    verticalArm(true, arms.d);

    // Double lines meeting double lines: open the space between the two
    // lines of each double arm through the joint, so that the inner lines
    // turn the corner instead of crossing.
    if (hs == 2 && vs == 2) {
        if (arms.r) cell.Fill(X.o1 + t, Y.o1 + t, w, Y.o2, 0);
        if (arms.l) cell.Fill(0, Y.o1 + t, X.o2, Y.o2, 0);
        if (arms.u) cell.Fill(X.o1 + t, 0, X.o2, Y.o2, 0);
        if (arms.d) cell.Fill(X.o1 + t, Y.o1 + t, X.o2, h, 0);
    }
}

Mask CellGraphic(unsigned char b, int w, int h, int descender) {
    Cell cell(w, h);
    switch (b) {
        case 0xB0: cell.Fill(0, 0, w, h, 64); break;
        case 0xB1: cell.Fill(0, 0, w, h, 128); break;
        case 0xB2: cell.Fill(0, 0, w, h, 192); break;
        case 0xDB: cell.Fill(0, 0, w, h, 255); break;
        case 0xDC: cell.Fill(0, h / 2, w, h, 255); break;
        case 0xDD: cell.Fill(0, 0, w / 2, h, 255); break;
        case 0xDE: cell.Fill(w / 2, 0, w, h, 255); break;
        case 0xDF: cell.Fill(0, 0, w, h / 2, 255); break;
        default: DrawBox(cell, BoxArms(b)); break;
    }
    Mask m;
    m.dx = 0;
    m.dy = descender - h;  // the cell's top row relative to the baseline row
    m.w = w;
    m.h = h;
    m.alpha = std::move(cell.a);
    m.Spans();
    if (std::all_of(m.last.begin(), m.last.end(), [](int16_t v) { return v == 0; }))
        m.w = 0;  // nothing to draw (a cell too small for its lines)
    return m;
}

struct RenderFont {
    QFont font;
    int ascent = 0, descent = 0, maxInc = 0;
    std::array<Mask, 256> glyphs;
    std::array<bool, 256> built{};
    std::map<std::pair<int, int>, std::array<Mask, 0x30>> graphics;  // (w, h) -> 0xB0..0xDF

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
                glyphs[b] = Crop(img, pad, pad + ascent);
            }
        }
        return glyphs[b];
    }
    const Mask &Graphic(unsigned char b, int w, int h) {
        auto key = std::make_pair(w, h);
        auto it = graphics.find(key);
        if (it == graphics.end()) {
            if (graphics.size() > 16)
                graphics.clear();  // cell sizes come and go with resizes
            it = graphics.emplace(key, std::array<Mask, 0x30>{}).first;
            for (int i = 0; i < 0x30; ++i)
                it->second[i] = CellGraphic(static_cast<unsigned char>(0xB0 + i), w, h, descent);
        }
        return it->second[b - 0xB0];
    }
};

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
    }
    return slot.get();
}

inline uint32_t Blend(uint32_t dst, uint32_t src, uint32_t a) {
    const uint32_t ia = 255 - a;
    uint32_t rb = ((src & 0xFF00FF) * a + (dst & 0xFF00FF) * ia + 0x800080);
    rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    uint32_t g = ((src & 0x00FF00) * a + (dst & 0x00FF00) * ia + 0x008000);
    g = ((g + ((g >> 8) & 0x00FF00)) >> 8) & 0x00FF00;
    return 0xFF000000u | rb | g;
}

// Blends a run of coverage values onto a row: four pixels at a time with
// SSE2 where the machine has it (every x86-64 does).
void BlendRow(uint32_t *dst, const uint8_t *alpha, int n, uint32_t colour) {
    int k = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i c = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), zero);
    const __m128i v255 = _mm_set1_epi16(255), v128 = _mm_set1_epi16(128);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    for (; k + 4 <= n; k += 4) {
        uint32_t a4;
        std::memcpy(&a4, alpha + k, 4);
        if (a4 == 0)
            continue;
        __m128i a = _mm_cvtsi32_si128(int(a4));
        a = _mm_unpacklo_epi8(a, a);
        a = _mm_unpacklo_epi16(a, a);  // each coverage byte on its pixel's four channels
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + k));
        auto mix = [&](__m128i dd, __m128i aa) {
            __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(c, aa),
                                                    _mm_mullo_epi16(dd, _mm_sub_epi16(v255, aa))),
                                      v128);
            return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        };
        const __m128i lo = mix(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(a, zero));
        const __m128i hi = mix(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(a, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + k),
                         _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
#endif
    for (; k < n; ++k)
        dst[k] = Blend(dst[k], colour, alpha[k]);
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
void Compose(const Surface &s, const Mask &m, int x, int y, uint32_t colour, int *drawn) {
    const int x0 = std::max(x, s.cl), x1 = std::min(x + m.w, s.cr);
    const int y0 = std::max(y, s.ct), y1 = std::min(y + m.h, s.cb);
    if (x0 >= x1 || y0 >= y1)
        return;
    drawn[0] = std::min(drawn[0], x0);
    drawn[1] = std::min(drawn[1], y0);
    drawn[2] = std::max(drawn[2], x1);
    drawn[3] = std::max(drawn[3], y1);
    for (int yy = y0; yy < y1; ++yy) {
        const size_t row = size_t(yy - y);
        const int a0 = std::max(x0, x + m.first[row]), a1 = std::min(x1, x + m.last[row]);
        if (a0 >= a1)
            continue;
        uint32_t *dst = reinterpret_cast<uint32_t *>(s.bits + yy * s.stride) + a0;
        const int n = a1 - a0;
        if (m.solid[row]) {
            std::fill_n(dst, n, colour);
            continue;
        }
        // Without per-pixel tests: coverage varies from pixel to pixel and
        // they would mispredict; the blend is exact at 0 and 255.
        const int n4 = (n + 3) & ~3;
        const bool whole = a0 + n4 <= s.cr && a0 - x + n4 <= m.stride;
        BlendRow(dst, m.alpha.data() + row * size_t(m.stride) + (a0 - x), whole ? n4 : n, colour);
    }
}

}  // namespace
}  // namespace pm

using pm::FindPS;
using pm::PresentationSpace;

LONG GpiQueryFonts(HPS hps, ULONG flOptions, PCSZ pszFacename, PLONG plReqFonts, LONG lMetricsLength,
                   PFONTMETRICS afmMetrics) {
    if (!FindPS(hps) || !plReqFonts || lMetricsLength < 0)
        return GPI_ALTERROR;
    const pm::Enumeration *e = pm::Fonts();
    if (!(flOptions & QF_PUBLIC) || !e)
        return afmMetrics ? (*plReqFonts = 0, 0) : 0;
    std::vector<const FONTMETRICS *> matches;
    for (const pm::FontEntry &f : e->fonts)
        if (!pszFacename || !*pszFacename || std::strcmp(f.fm.szFacename, pszFacename) == 0)
            matches.push_back(&f.fm);
    if (!afmMetrics)
        return LONG(matches.size());
    LONG want = std::max<LONG>(0, *plReqFonts);
    LONG n = std::min<LONG>(want, LONG(matches.size()));
    const size_t stride = size_t(lMetricsLength);
    const size_t copy = std::min(stride, sizeof(FONTMETRICS));
    auto *out = reinterpret_cast<unsigned char *>(afmMetrics);
    for (LONG i = 0; i < n; ++i)
        std::memcpy(out + size_t(i) * stride, matches[size_t(i)], copy);
    *plReqFonts = n;
    return LONG(matches.size()) - n;
}

LONG GpiCreateLogFont(HPS hps, const char *pName, LONG lLcid, PFATTRS pfat) {
    (void)pName;
    PresentationSpace *ps = FindPS(hps);
    if (!ps || !pfat || pfat->usRecordLength != sizeof(FATTRS) || lLcid < 1 || lLcid > 254)
        return GPI_ERROR;
    LONG match = 0;
    if (pfat->lMatch != 0 && pm::ByMatch(pfat->lMatch))
        match = pfat->lMatch;
    if (!match) {
        char face[32];
        std::memcpy(face, pfat->szFacename, sizeof face);
        face[31] = 0;
        LONG cy = pfat->lMaxBaselineExt > 0 ? pfat->lMaxBaselineExt : pm::kDefaultCellHeight;
        LONG cx = pfat->lAveCharWidth > 0 ? pfat->lAveCharWidth : pm::kDefaultCellWidth;
        match = pm::FitFont(face, cy, cx);
    }
    if (!match)
        return GPI_ERROR;
    ps->font->logFonts[lLcid] = match;
    return GPI_OK;
}

BOOL GpiSetCharSet(HPS hps, LONG llcid) {
    PresentationSpace *ps = FindPS(hps);
    if (!ps)
        return FALSE;
    if (llcid != LCID_DEFAULT && !ps->font->logFonts.count(llcid))
        return FALSE;
    ps->lcid = llcid;
    return TRUE;
}

BOOL GpiSetCharBox(HPS hps, const SIZEF *psizfxBox) {
    PresentationSpace *ps = FindPS(hps);
    if (!ps || !psizfxBox)
        return FALSE;
    ps->charBox = *psizfxBox;
    return TRUE;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics) {
    PresentationSpace *ps = FindPS(hps);
    if (!ps || !pfmMetrics || lMetricsLength < 0)
        return FALSE;
    const pm::FontEntry *f = pm::SelectedFont(ps);
    if (!f)
        return FALSE;
    std::memcpy(pfmMetrics, &f->fm, std::min<size_t>(size_t(lMetricsLength), sizeof(FONTMETRICS)));
    return TRUE;
}

LONG GpiCharStringPosAt(HPS hps, const POINTL *pptlStart, const RECTL *prclRect, ULONG flOptions,
                        LONG lCount, const char *pchString, const LONG *alAdx) {
    PresentationSpace *ps = FindPS(hps);
    if (!ps || !pptlStart || lCount < 0 || (lCount > 0 && !pchString))
        return GPI_ERROR;
    const pm::FontEntry *f = pm::SelectedFont(ps);
    if (!f)
        return GPI_ERROR;
    QRect clip;
    QImage *image = pm::DrawTarget(ps, &clip);
    if (!image)
        return GPI_ERROR;
    QImage *deferImage = nullptr;
    pm::Pending *pending = pm::PendingOf(ps, &deferImage);
    const int height = image->height();
    QRect drawn;
    if (prclRect && (flOptions & (CHS_CLIP | CHS_OPAQUE))) {
        QRect r = pm::QtRect(*prclRect, height);
        if (flOptions & CHS_OPAQUE) {
            QRgb back = pm::RgbFromColor(ps->clrBack, qRgb(255, 255, 255));
            QRect fill = r & clip;
            if (pending) {
                pm::DeferFill(pending, *image, fill, back);
            } else {
                for (int y = fill.top(); y < fill.top() + fill.height(); ++y) {
                    QRgb *line = reinterpret_cast<QRgb *>(image->scanLine(y));
                    for (int x = fill.left(); x < fill.left() + fill.width(); ++x)
                        line[x] = back;
                }
            }
            drawn |= fill;
        }
        if (flOptions & CHS_CLIP)
            clip &= r;
    }
    clip &= image->rect();
    // The cell of block and box bytes: the increment wide and the char box
    // high (the font's baseline extent without one), from the descender
    // below the baseline.
    LONG cellH = FIXEDINT(ps->charBox.cy);
    if (cellH <= 0)
        cellH = f->fm.lMaxBaselineExt;
    cellH = std::min<LONG>(cellH, 4096);
    const bool useAdx = (flOptions & CHS_VECTOR) && alAdx;
    const long long baseline = (long long)height - pptlStart->y;  // Qt row just below the ascent
    const long long reach = std::max<long long>(cellH, f->fm.lMaxBaselineExt) + 2LL * f->fm.lMaxCharInc;
    const bool rowVisible = !clip.isEmpty() && baseline + reach > clip.top() &&
                            baseline - reach < clip.top() + clip.height();
    pm::PendingOp *op = nullptr;
    pm::TextRun local;
    pm::TextRun *run = &local;
    LONG count = lCount;
    if (rowVisible && count > 0) {
        if (pending && count <= pm::kRunChars && (op = pm::DeferText(pending, *image, int(count), &run)))
            ;
        else if (pending)
            pm::Rasterise(pending, *deferImage);  // what is pending comes first
    }
    if (rowVisible && count > 0) {
        run->font = pm::Renderer(f);
        run->x = int(std::clamp<long long>(pptlStart->x, INT32_MIN / 2, INT32_MAX / 2));
        run->baseline = int(std::clamp<long long>(baseline, INT32_MIN / 2, INT32_MAX / 2));
        run->cellH = int(cellH);
        run->maxInc = int(f->fm.lMaxCharInc);
        run->baselineExt = int(f->fm.lMaxBaselineExt);
        run->colour = pm::RgbFromColor(ps->clrFore, qRgb(0, 0, 0)) | 0xFF000000u;
        const auto *bytes = reinterpret_cast<const unsigned char *>(pchString);
        if (op) {
            run->count = int(count);
            std::memcpy(run->bytes, bytes, size_t(count));
            run->uniform = true;
            run->inc[0] = useAdx ? int32_t(std::clamp<LONG>(alAdx[0], -(1 << 20), 1 << 20))
                                 : int32_t(f->fm.lAveCharWidth);
            for (LONG i = 1; useAdx && i < count; ++i) {
                run->inc[i] = int32_t(std::clamp<LONG>(alAdx[i], -(1 << 20), 1 << 20));
                run->uniform = run->uniform && run->inc[i] == run->inc[0];
            }
            const QRect extent = pm::RunExtent(*run, clip);
            op->clip = clip;
            op->extent = extent;
            if (extent.isEmpty()) {  // nothing of it can show
                op->dead = true;
                pending->live--;
                pending->runRefs[op->run] = 0;
                pending->freeRuns.push_back(op->run);
            }
            drawn |= extent;
        } else {
            // Drawn at once, in pieces of the run's size.
            int box[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            long long x = pptlStart->x;
            for (LONG i = 0; i < count; i += pm::kRunChars) {
                const int n = int(std::min<LONG>(pm::kRunChars, count - i));
                run->x = int(std::clamp<long long>(x, INT32_MIN / 2, INT32_MAX / 2));
                run->count = n;
                std::memcpy(run->bytes, bytes + i, size_t(n));
                run->uniform = false;
                for (int k = 0; k < n; ++k) {
                    const LONG inc = useAdx ? std::clamp<LONG>(alAdx[i + k], -(1 << 20), 1 << 20)
                                            : f->fm.lAveCharWidth;
                    run->inc[k] = int32_t(inc);
                    x += inc;
                }
                pm::DrawRun(*image, clip, *run, box);
            }
            if (box[0] < box[2])
                drawn |= QRect(box[0], box[1], box[2] - box[0], box[3] - box[1]);
        }
    }
    pm::NoteDrawn(ps, drawn);
    return GPI_OK;
}

namespace pm {

void DrawRun(QImage &image, const QRect &clipIn, const TextRun &run, int *box, int shift) {
    const QRect clip = clipIn & image.rect();
    if (clip.isEmpty())
        return;
    RenderFont *rf = static_cast<RenderFont *>(const_cast<void *>(run.font));
    Surface surface{image.bits(), image.bytesPerLine(), clip.left(), clip.top(),
                    clip.left() + clip.width(), clip.top() + clip.height()};
    const long long slack = 4LL * run.maxInc + 4096;
    long long x = run.x;
    const int baseline = run.baseline + shift;
    for (int i = 0; i < run.count; ++i) {
        const int inc = run.uniform ? run.inc[0] : run.inc[i];
        if (x > surface.cr + slack && inc >= 0)
            break;  // everything further lies right of the clip
        if (x > surface.cl - slack && x < surface.cr + slack) {
            const unsigned char b = run.bytes[i];
            const Mask *m;
            if (IsCellGraphic(b) && inc > 0 && run.cellH > 0)
                m = &rf->Graphic(b, std::min(inc, 4096), run.cellH);
            else
                m = &rf->Glyph(b);
            if (m->w)
                Compose(surface, *m, int(x) + m->dx, baseline + m->dy, run.colour, box);
        }
        x += inc;
    }
}

QRect RunExtent(const TextRun &run, const QRect &clip) {
    // Glyphs reach at most a few increments beyond their pen position and
    // the larger of cell and baseline extent above and below the baseline.
    long long lo = run.x, hi = run.x, x = run.x;
    for (int i = 0; i < run.count; ++i) {
        x += run.uniform ? run.inc[0] : run.inc[i];
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    const long long pad = 4LL * run.maxInc + 8;
    const long long reach = std::max(run.cellH, run.baselineExt) + 2LL * run.maxInc + 2;
    auto cut = [](long long v) { return int(std::clamp<long long>(v, -(1 << 24), 1 << 24)); };
    const int l = cut(lo - pad), r = cut(hi + pad), t = cut(run.baseline - reach), b = cut(run.baseline + reach);
    return QRect(l, t, r - l, b - t) & clip;
}

}  // namespace pm
