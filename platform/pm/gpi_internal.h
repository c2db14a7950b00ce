// Inside the graphics part of the layer: the font state a presentation space
// carries, shared by gpi.cpp and fonts.cpp, plus a seam for tests and
// benchmarks that draw without a window.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <QImage>
#include <QRect>

#include "platform/pm/internal.h"

namespace pm {

struct FontState {
    std::map<LONG, LONG> logFonts;  // local id -> lMatch of the font made for it
    QImage *target = nullptr;       // drawing target set through SetPSTarget
};

// Makes the presentation space draw into `image` (Format_RGB32) instead of a
// window's backing image; nullptr returns it to its window.
void SetPSTarget(HPS hps, QImage *image);

// Where drawing of the presentation space goes and the rectangle it is
// clipped to (Qt coordinates of that image). Returns nullptr when the space
// draws nowhere.
QImage *DrawTarget(PresentationSpace *ps, QRect *clip);
// Reports the pixels drawn (Qt coordinates): collected while painting,
// shown at once otherwise.
void NoteDrawn(PresentationSpace *ps, const QRect &rect);

// ---------------------------------------------------------------------------
// Deferred drawing. Paints into a client picture are recorded and rasterised
// when the picture is shown or read, so that what a later paint covers, or a
// scroll moves out, before the display could show it costs nothing more.
// ---------------------------------------------------------------------------
constexpr int kRunChars = 160;  // longer strings are drawn at once

// A string of cells as GpiCharStringPosAt places it, every value resolved.
struct TextRun {
    const void *font = nullptr;  // the renderer of fonts.cpp
    int x = 0, baseline = 0;     // pen start and the Qt row just below the ascent
    int cellH = 0;               // height of block and box cells
    int maxInc = 0, baselineExt = 0;
    int count = 0;
    uint32_t colour = 0;
    int32_t inc[kRunChars];
    unsigned char bytes[kRunChars];
};

struct PendingOp {
    bool text = false;
    bool dead = false;
    QRect clip;    // nothing outside it is touched
    QRect extent;  // within clip: everything the op may touch
    uint32_t colour = 0;  // of a fill
    TextRun run;
};

struct Pending {
    std::vector<PendingOp> ops;  // in drawing order
    size_t live = 0;
    // Row y of the picture shows row rowMap[y] of the image (scrolls not yet
    // applied to the pixels); empty while they agree.
    std::vector<int> rowMap;
    QImage spare;  // where the rows are gathered
};

// The deferred drawing of the client a space draws into, or nullptr when the
// space must draw at once (an offscreen target, a picture handed out).
Pending *PendingOf(PresentationSpace *ps, QImage **image);
void DeferFill(Pending *p, const QImage &image, const QRect &area, uint32_t rgb);
// A slot for a text op (filled in by the caller), or nullptr when the string
// must be drawn at once.
PendingOp *DeferText(Pending *p, const QImage &image, int count);
// A client's picture as it is stored, without applying what is pending.
QImage *PictureOf(HWND hwnd);
// Applies everything pending to the image.
void Rasterise(Pending *p, QImage &image);
// Draws a run into an image, clipped; widens box (left, top, right, bottom)
// by what it touched. Defined with the fonts.
void DrawRun(QImage &image, const QRect &clip, const TextRun &run, int *box);
// A rectangle (within clip) that holds everything the run may touch.
QRect RunExtent(const TextRun &run, const QRect &clip);

}  // namespace pm
