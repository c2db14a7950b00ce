// The resources of module 0: the table the program handed over at start.
#include <QImage>

#include <string>

#include "platform/pm/resources.h"

namespace {

// Until a table is handed over, module 0 has no resources.
const RESOURCETABLE resNone = {};
// Never null, so the lookups below read through it unchecked. The table is not copied: it must
// outlive its use here.
const RESOURCETABLE *pResources = &resNone;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A null table puts the empty one back, after which each lookup finds nothing.
BOOL WinSetResources(const RESOURCETABLE *pTable) {
    pResources = pTable ? pTable : &resNone;
    return TRUE;
}

namespace pm {

const RESOURCETABLE *Resources() { return pResources; }

// Searches in table order, so the first of duplicate ids wins. The result points into the table
// itself.
const MENUTEMPLATE *FindMenuTemplate(ULONG id) {
    const RESOURCETABLE *t = Resources();
    for (ULONG i = 0; t->pMenus && i < t->cMenus; i++)
        if (t->pMenus[i].id == id) return &t->pMenus[i];
    return nullptr;
}

const DLGTEMPLATE *FindDialogTemplate(ULONG id) {
    const RESOURCETABLE *t = Resources();
    for (ULONG i = 0; t->pDialogs && i < t->cDialogs; i++)
        if (t->pDialogs[i].id == id) return &t->pDialogs[i];
    return nullptr;
}

const ICONTEMPLATE *FindIconTemplate(ULONG id) {
    const RESOURCETABLE *t = Resources();
    for (ULONG i = 0; t->pIcons && i < t->cIcons; i++)
        if (t->pIcons[i].id == id) return &t->pIcons[i];
    return nullptr;
}

QImage IconImage(ULONG id) {
    const ICONTEMPLATE *icon = FindIconTemplate(id);
    if (!icon || !icon->apszRows || icon->cx == 0 || icon->cy == 0) return QImage();
    // The palette is a run of entries "c#rrggbb"; unknown characters and the
    // blank stay transparent.
    QRgb argb[256] = {};
    for (const char *p = icon->pszPalette; p && p[0] && p[1] == '#';) {
        unsigned value = 0;
        // HexDigit gives -1 for the terminating zero too, so a cut-off entry stops the scan inside
        // the string. Colours read before it are kept.
        int n = 0;
        while (n < 6 && HexDigit(p[2 + n]) >= 0) value = value * 16 + HexDigit(p[2 + n++]);
        if (n != 6) break;
        // The entry "a#0080FF" sets argb['a'] to 0xFF0080FF, fully opaque; the next entry starts 8
        // characters on, with no separator.
        if (p[0] != ' ') argb[(unsigned char)p[0]] = 0xFF000000u | value;
        p += 8;
    }
    QImage image(icon->cx, icon->cy, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; missing or short rows rely on this fill.
    image.fill(Qt::transparent);
    // apszRows must hold cy pointers, top row first.
    for (int y = 0; y < icon->cy; y++) {
        const char *row = icon->apszRows[y];
        if (!row) continue;
        for (int x = 0; x < icon->cx && row[x]; x++)
            image.setPixel(x, y, argb[(unsigned char)row[x]]);
    }
    return image;
}

}  // namespace pm
