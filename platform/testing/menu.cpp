// The Qt objects behind a frame's menu bar, and choosing an item as the
// user does.
#include <QAction>
#include <QMenuBar>

#include "platform/pm/menu.h"
#include "platform/testing.h"

namespace pm::testing {

QMenuBar *MenuBarOf(HWND hwndMenu) { return pm::MenuBarOf(hwndMenu); }

QAction *MenuAction(HWND hwndMenu, USHORT id) { return pm::MenuItemAction(hwndMenu, id); }

bool TriggerMenuItem(HWND hwndMenu, USHORT id) {
    QAction *a = MenuAction(hwndMenu, id);
    if (!a || !a->isEnabled()) return false;
    a->trigger();
    return true;
}

}  // namespace pm::testing
