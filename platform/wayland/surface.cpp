// Windows on a Wayland compositor: a hidden window's surface is emptied
// before Qt destroys it (see surface.h).
#include "platform/wayland/surface.h"

#include <QGuiApplication>
#include <QObject>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

namespace pm::wayland {

void UnmapWhenHidden(QWindow *window) {
    if (!window || !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    // visibleChanged comes before Qt's platform window is hidden, while the
    // surface is still there.
    QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (visible) return;
        QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
        auto *surface =
            native ? static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window))
                   : nullptr;
        if (!surface) return;
        // A commit without a buffer unmaps the surface at once.
        wl_surface_attach(surface, nullptr, 0, 0);
        wl_surface_commit(surface);
    });
}

}  // namespace pm::wayland
