// Private to the windowing layer: device and logical pixels (scale.cpp),
// and the program's rectangles against Qt's.
#pragma once

#include <QRect>

#include "platform/platform.h"

namespace pm {

// The program counts in device pixels, Qt's widgets in logical ones (the
// same unless the desktop is scaled). Lengths convert rounded; the covers
// are the smallest rectangles of the other kind that hold the given one.
qreal PixelRatio();
int ToDevice(int logical);
int ToLogical(int device);
int ToLogicalCover(int device);
QRect DeviceCover(const QRect &logical);
QRect LogicalCover(const QRect &device);
// Converts between the program's rectangles (origin lower left, y up,
// right and top excluded) and Qt's for a picture of the given height.
inline QRect QtRect(const RECTL &r, int height) {
    return QRect(r.xLeft, height - r.yTop, r.xRight - r.xLeft, r.yTop - r.yBottom);
}
inline RECTL PmRect(const QRect &r, int height) {
    RECTL rc;
    rc.xLeft = r.left();
    rc.xRight = r.left() + r.width();
    rc.yTop = height - r.top();
    rc.yBottom = height - (r.top() + r.height());
    return rc;
}

}  // namespace pm
