// The font side of the graphics part of the layer: the fonts offered, the
// renderer behind each, glyph masks, and the cell graphics of block and
// box-drawing bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <QString>

#include "platform/pm/ps.h"

namespace pm {

constexpr int kDefaultCellWidth = 10;
constexpr int kDefaultCellHeight = 20;

struct FontEntry {
    FONTMETRICS fm;
    QString family;  // the Qt family that renders it
    int pixels;
};

// The font that drawing in this space uses now; nullptr without fonts.
const FontEntry *SelectedFont(const PresentationSpace *ps);

struct RenderFont;
// The renderer of a font (made on first use, kept for the process).
RenderFont *Renderer(const FontEntry *f);
// Whether any of these bytes, drawn by the font as a run draws them (block
// and box bytes as cell graphics when `cells`), inks a row in [top, bottom)
// counted from the baseline row. May answer yes for rows nothing inks.
bool InksRows(const RenderFont *font, const unsigned char *bytes, int count, bool cells, int top,
              int bottom);

// Glyph masks. Offsets are relative to the pen position and the baseline
// row in Qt coordinates (the first row below the glyph's ascent).
struct Mask {
    int dx = 0, dy = 0, w = 0, h = 0;
    std::vector<uint8_t> alpha;
    // Per row, the columns from the first to past the last covered pixel,
    // so that composing skips the empty margins.
    std::vector<int16_t> first, last;
    std::vector<uint8_t> solid;  // the row's span is fully covered
    int stride = 0;              // of `alpha` once padded: rows end in zeros up to a multiple of 4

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

// Block (0xB0-0xB2, 0xDB-0xDF) and box-drawing bytes are drawn into their
// cell rather than taken from the font, so that they join whatever the font.
inline bool IsCellGraphic(unsigned char b) { return b >= 0xB0 && b <= 0xDF; }
// The mask of such a byte for a cell of w x h pixels whose baseline lies
// `descender` rows above its bottom.
Mask CellGraphic(unsigned char b, int w, int h, int descender);

}  // namespace pm
