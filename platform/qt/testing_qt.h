// Test seams of the windowing core: reach the Qt objects behind windows.
// Only tests (and the layer itself) include this header.
#pragma once

#include <QAction>
#include <QMenuBar>

#include "platform/platform.h"

namespace pm::testing {

QMenuBar *MenuBarOf(HWND hwndMenu);           // the FID_MENU window's bar
QAction *MenuAction(HWND hwndMenu, USHORT id); // an item or submenu by id
// Chooses an enabled item as the user would; false when missing or disabled.
bool TriggerMenuItem(HWND hwndMenu, USHORT id);

}  // namespace pm::testing
