// Private to the windowing layer: presentation spaces and the font state
// they carry (owned by the graphics part of the layer), and where their
// drawing goes.
#pragma once

#include <map>

#include <QImage>
#include <QRect>

#include "platform/platform.h"
#include "platform/pm/record.h"

namespace pm {

struct FontState;

struct PresentationSpace {
    HPS hps = 0;
    HWND hwnd = 0;  // window of the associated device context, or 0
    // While WinBeginPaint .. WinEndPaint runs: drawing is clipped to this
    // rectangle (Qt coordinates of the backing image) and collected in
    // `changed`; WinEndPaint hands `changed` to ShowChanged.
    bool painting = false;
    QRect clip;
    QRect changed;
    LONG clrFore = CLR_DEFAULT;
    LONG clrBack = CLR_DEFAULT;
    LONG lcid = LCID_DEFAULT;
    SIZEF charBox{};
    FontState *font = nullptr;
};

PresentationSpace *FindPS(HPS hps);
// A presentation space for a window, as WinBeginPaint makes one when it is
// given none (a cached micro presentation space).
HPS CreateWindowPS(HWND hwnd);
// The default colour table; CLR_DEFAULT means the given fallback.
QRgb RgbFromColor(LONG lColor, QRgb rgbDefault);

// The font state a presentation space carries, shared by the graphics calls
// and the fonts.
struct FontEntry;
struct FontState {
    std::map<LONG, LONG> logFonts;  // local id -> lMatch of the font made for it
    QImage *target = nullptr;       // drawing target set through SetPSTarget
    // The font last selected, and for which local id and char box.
    const FontEntry *selected = nullptr;
    LONG selectedLcid = 0;
    SIZEF selectedBox{};
};

// Makes the presentation space draw into `image` (Format_RGB32) instead of a
// window's backing image; nullptr returns it to its window.
void SetPSTarget(HPS hps, QImage *image);

// Where drawing of the presentation space goes and the rectangle it is
// clipped to (Qt coordinates of that image). Returns nullptr when the space
// draws nowhere. With `pending`, also the deferred drawing of the client
// whose picture that is, or nullptr when the space must draw at once (an
// offscreen target, a picture handed out).
QImage *DrawTarget(PresentationSpace *ps, QRect *clip, Pending **pending = nullptr);
// Reports the pixels drawn (Qt coordinates): collected while painting,
// shown at once otherwise.
void NoteDrawn(PresentationSpace *ps, const QRect &rect);

}  // namespace pm
