// The menu bars of frames, made from menu templates; and test seams that
// reach the Qt objects behind them (only tests and the layer use those).
#pragma once

#include <QAction>
#include <QMenuBar>

#include "platform/platform.h"

namespace pm {

// Builds the menu bar of a frame from a template; returns the FID_MENU window.
HWND CreateFrameMenu(HWND hwndFrame, QWidget *frameWidget, ULONG idMenu, QMenuBar **pBar);
void DestroyMenuState(HWND hwndMenu);

}  // namespace pm

namespace pm::testing {

QMenuBar *MenuBarOf(HWND hwndMenu);             // the FID_MENU window's bar
QAction *MenuAction(HWND hwndMenu, USHORT id);  // an item or submenu by id
// Chooses an enabled item as the user would; false when missing or disabled.
bool TriggerMenuItem(HWND hwndMenu, USHORT id);

}  // namespace pm::testing
