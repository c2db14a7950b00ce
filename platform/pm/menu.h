// The menu bars of frames, made from menu templates, and the Qt objects
// behind them.
#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "platform/platform.h"

namespace pm {

// Builds the menu bar of a frame from a template; returns the FID_MENU window.
HWND CreateFrameMenu(HWND hwndFrame, QWidget *frameWidget, ULONG idMenu, QMenuBar **pBar);
void DestroyMenuState(HWND hwndMenu);
QMenuBar *MenuBarOf(HWND hwndMenu);                 // the FID_MENU window's bar
QMenu *PopupMenuOf(HWND hwndMenu);                  // a popup menu's menu
QAction *MenuItemAction(HWND hwndMenu, USHORT id);  // an item or submenu by id

}  // namespace pm
