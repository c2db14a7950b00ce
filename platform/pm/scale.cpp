// The program's pixels are the screen's own: on a scaled desktop Qt counts
// in larger logical pixels, but cells, fonts, the caret and the mouse are
// the device's, so that text is drawn sharp and fills the client.
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

#include "platform/pm/scale.h"

namespace pm {

qreal PixelRatio() {
    QScreen *s = QGuiApplication::primaryScreen();
    const qreal r = s ? s->devicePixelRatio() : 1.0;
    return r > 0 ? r : 1.0;
}

int ToDevice(int logical) { return int(std::lround(logical * PixelRatio())); }

int ToLogical(int device) { return int(std::lround(device / PixelRatio())); }

int ToLogicalCover(int device) { return int(std::ceil(device / PixelRatio() - 1e-9)); }

QRect DeviceCover(const QRect &logical) {
    if (logical.isEmpty()) return QRect();
    const qreal r = PixelRatio();
    const int left = int(std::floor(logical.left() * r)), top = int(std::floor(logical.top() * r));
    const int right = int(std::ceil((logical.left() + logical.width()) * r));
    const int bottom = int(std::ceil((logical.top() + logical.height()) * r));
    return QRect(left, top, right - left, bottom - top);
}

QRect LogicalCover(const QRect &device) {
    if (device.isEmpty()) return QRect();
    const qreal r = PixelRatio();
    const int left = int(std::floor(device.left() / r)), top = int(std::floor(device.top() / r));
    const int right = int(std::ceil((device.left() + device.width()) / r));
    const int bottom = int(std::ceil((device.top() + device.height()) / r));
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace pm
