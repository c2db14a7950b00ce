// Inside the graphics part of the layer: the font state a presentation space
// carries, shared by gpi.cpp and fonts.cpp, plus a seam for tests and
// benchmarks that draw without a window.
#pragma once

#include <map>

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

}  // namespace pm
