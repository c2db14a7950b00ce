// The display's bell. On X it rings at the pitch and for the length asked;
// elsewhere Qt's beep is all there is.
#include <QApplication>
#include <QGuiApplication>

#include "platform/pm/bell.h"
#include "platform/x11/bell.h"

namespace pm {

void RingBell(unsigned frequency, unsigned duration) {
    if (!QCoreApplication::instance()) return;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto *x = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x && x->display()) {
            x11::RingBell(x->display(), frequency, duration);
            return;
        }
    }
    QApplication::beep();
}

}  // namespace pm
