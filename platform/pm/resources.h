// Private to the windowing layer: the resources of module 0 (the table
// handed over with WinSetResources; resources.cpp).
#pragma once

#include <QImage>

#include "platform/platform.h"

namespace pm {

const RESOURCETABLE *Resources();
const MENUTEMPLATE *FindMenuTemplate(ULONG id);  // nullptr when missing
const DLGTEMPLATE *FindDialogTemplate(ULONG id);
const ICONTEMPLATE *FindIconTemplate(ULONG id);
QImage IconImage(ULONG id);  // ARGB32; null when missing

}  // namespace pm
