// Shared by the graphics tests: the GUI application object, and a
// presentation space that draws into an image the test owns.
#pragma once

#include <QGuiApplication>
#include <QImage>

#include "platform/pm/calls.h"
#include "platform/platform.h"
#include "platform/pm/ps.h"

namespace gpitest {

inline void EnsureGuiApp() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "gpi_test";
        static char *argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
}

// An object-less presentation space drawing into `image`.
struct ImageSpace {
    QImage image;
    HPS hps = 0;
    ImageSpace(int width, int height, QRgb fill) : image(width, height, QImage::Format_RGB32) {
        EnsureGuiApp();
        image.fill(fill);
        hps = GpiCreatePS(0, NULLHANDLE, nullptr, PU_PELS | GPIF_LONG | GPIT_NORMAL);
        pm::SetPSTarget(hps, &image);
    }
    ~ImageSpace() { GpiDestroyPS(hps); }
    // Program coordinates (origin lower left).
    QRgb At(int x, int y) const { return image.pixel(x, image.height() - 1 - y) & 0xFFFFFF; }
};

// Selects "System VIO" at the cell size as the program does for painting.
inline FONTMETRICS SelectCellFont(HPS hps, LONG cx, LONG cy) {
    FATTRS fat{};
    fat.usRecordLength = sizeof fat;
    std::snprintf(fat.szFacename, sizeof fat.szFacename, "%s", "System VIO");
    fat.lMaxBaselineExt = cy;
    fat.lAveCharWidth = cx;
    GpiCreateLogFont(hps, nullptr, LCID_SCREENFONT, &fat);
    GpiSetCharSet(hps, LCID_SCREENFONT);
    SIZEF box{MAKEFIXED(cx, 0), MAKEFIXED(cy, 0)};
    GpiSetCharBox(hps, &box);
    FONTMETRICS fm{};
    GpiQueryFontMetrics(hps, sizeof fm, &fm);
    return fm;
}

}  // namespace gpitest
