// Dialogs built from templates, their controls, and the resources of
// module 0 with the code page 437 conversion that window texts need.
#include <QImage>
#include <QString>

#include <cstring>
#include <string>

#include "platform/pm/internal.h"
#include "platform/testing.h"

namespace {

const RESOURCETABLE *pResourceOverride = nullptr;

// Unicode of every code page 437 byte. 0x00-0x1F and 0x7F are the symbols the
// display shows for those cells.
const char16_t aucCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

namespace platform::testing {
void SetResources(const RESOURCETABLE *table) { pResourceOverride = table; }
}  // namespace platform::testing

namespace pm {

const RESOURCETABLE *Resources() { return pResourceOverride ? pResourceOverride : &resProgram; }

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
        int n = 0;
        while (n < 6 && HexDigit(p[2 + n]) >= 0) value = value * 16 + HexDigit(p[2 + n++]);
        if (n != 6) break;
        if (p[0] != ' ') argb[(unsigned char)p[0]] = 0xFF000000u | value;
        p += 8;
    }
    QImage image(icon->cx, icon->cy, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < icon->cy; y++) {
        const char *row = icon->apszRows[y];
        if (!row) continue;
        for (int x = 0; x < icon->cx && row[x]; x++)
            image.setPixel(x, y, argb[(unsigned char)row[x]]);
    }
    return image;
}

QString FromCp437(const std::string &bytes) {
    QString text;
    text.reserve((qsizetype)bytes.size());
    for (unsigned char b : bytes) text.append(QChar(aucCp437[b]));
    return text;
}

std::string ToCp437(const QString &text) {
    std::string bytes;
    bytes.reserve((size_t)text.size());
    for (QChar c : text) {
        char16_t u = c.unicode();
        int b = -1;
        if (u >= 0x20 && u < 0x7F) {
            b = u;
        } else {
            for (int i = 0; i < 256; i++)
                if (aucCp437[i] == u) { b = i; break; }
        }
        bytes.push_back(b < 0 ? '?' : (char)b);
    }
    return bytes;
}

}  // namespace pm

// ---- Dialogs (first cut: loading fails until the controls land) ----

HWND WinLoadDlg(HWND, HWND, PFNWP, HMODULE, ULONG, PVOID) { return 0; }
ULONG WinProcessDlg(HWND) { return DID_ERROR; }
ULONG WinDlgBox(HWND, HWND, PFNWP, HMODULE, ULONG, PVOID) { return DID_ERROR; }
BOOL WinDismissDlg(HWND, ULONG) { return FALSE; }
MRESULT WinDefDlgProc(HWND, ULONG, MPARAM, MPARAM) { return 0; }
MRESULT WinSendDlgItemMsg(HWND, ULONG, ULONG, MPARAM, MPARAM) { return 0; }
BOOL WinSetDlgItemText(HWND, ULONG, PCSZ) { return FALSE; }
ULONG WinQueryDlgItemText(HWND, ULONG, LONG lMaxText, PSZ pszText) {
    if (pszText && lMaxText > 0) pszText[0] = 0;
    return 0;
}
