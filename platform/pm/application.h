// Private to the windowing layer: the application object and the look and
// the termination of the process's windows.
#pragma once

#include "platform/platform.h"

class QStyle;

namespace pm {

// The look of every window: Fusion, with a menu bar title that is chosen
// from the keyboard (Alt alone, arrow keys) shown highlighted, not only one
// whose menu is open.
QStyle *NewLayerStyle();
// Application object, created on first use by WinInitialize.
void EnsureApplication();
// Creates it; without a display the process ends with one line and exit code 1.
void CreateApplication(int &argc, char **argv);
// From now on a termination signal closes the thread's frame as its Close
// button does (WM_CLOSE to the client); before there is a frame it ends the
// thread's loop (WM_QUIT). Called for the queue of the Qt thread.
void WatchTermination();
HAB ThreadHab();  // the calling thread's anchor block, 0 before WinInitialize

}  // namespace pm
