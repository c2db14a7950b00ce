// The main window's placement, apart so that tests can drive it.
#pragma once

#include "morvex.h"

ULONG PlaceMainWindow(PSWP pswpTask);
