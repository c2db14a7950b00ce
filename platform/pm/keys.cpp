// Qt key events -> WM_CHAR parameters: mp1 = flags | repeat << 16 |
// scan code << 24, mp2 = character code | virtual key << 16.
#include <set>

#include <QKeyEvent>
#include <QString>

#include "platform/pm/cp437.h"
#include "platform/pm/keys.h"

namespace {

// The byte of a typed character in code page 437, or -1.
int Cp437Byte(QChar c) {
    ushort u = c.unicode();
    if (u >= 0x20 && u < 0x7F) return u;
    for (int i = 0; i < 128; i++)
        if (pm::UnicodeOfCp437((unsigned char)(0x80 + i)) == u) return 0x80 + i;
    return -1;
}

struct VirtualKey {
    int qtKey;
    USHORT vk;
    USHORT code;  // character code, 0 for none
    bool isChar;  // KC_CHAR as well
};

// Keys with a fixed meaning. Only the virtual keys the terminal acts on are
// given; the others stay here so that no text Qt gives for them becomes a
// character.
const VirtualKey kVirtualKeys[] = {
    {Qt::Key_Return, 0, 0x0D, true},       {Qt::Key_Enter, 0, 0x0D, true},
    {Qt::Key_Backspace, 0, 0x08, true},    {Qt::Key_Tab, 0, 0x09, true},
    {Qt::Key_Backtab, 0, 0, false},        {Qt::Key_Escape, VK_ESC, 0x1B, false},
    {Qt::Key_Left, 0, 0, false},           {Qt::Key_Up, 0, 0, false},
    {Qt::Key_Right, 0, 0, false},          {Qt::Key_Down, 0, 0, false},
    {Qt::Key_Home, 0, 0, false},           {Qt::Key_End, 0, 0, false},
    {Qt::Key_PageUp, VK_PAGEUP, 0, false}, {Qt::Key_PageDown, VK_PAGEDOWN, 0, false},
    {Qt::Key_Insert, VK_INSERT, 0, false}, {Qt::Key_Delete, 0, 0, false},
    {Qt::Key_Pause, 0, 0, false},          {Qt::Key_Print, 0, 0, false},
    {Qt::Key_ScrollLock, 0, 0, false},     {Qt::Key_NumLock, 0, 0, false},
    {Qt::Key_CapsLock, 0, 0, false},
};

bool IsModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R: return true;
    default: return false;
    }
}

// The control byte that Ctrl gives with a key, or -1.
int ControlByte(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key - Qt::Key_A + 1;
    switch (key) {
    case Qt::Key_At:
    case Qt::Key_2:
    case Qt::Key_Space: return 0x00;
    case Qt::Key_BracketLeft: return 0x1B;
    case Qt::Key_Backslash: return 0x1C;
    case Qt::Key_BracketRight: return 0x1D;
    case Qt::Key_AsciiCircum:
    case Qt::Key_6: return 0x1E;
    case Qt::Key_Underscore:
    case Qt::Key_Minus: return 0x1F;
    default: return -1;
    }
}

// The virtual keys an extended window gets for keys that give others none.
USHORT ExtendedVirtualKey(int key) {
    switch (key) {
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_F11: return VK_F11;
    case Qt::Key_F12: return VK_F12;
    default: return 0;
    }
}

std::set<HWND> gExtendedWindows;

}  // namespace

BOOL WinSetExtendedKeys(HWND hwnd, BOOL fOn) {
    if (hwnd == NULLHANDLE) return FALSE;
    if (fOn)
        gExtendedWindows.insert(hwnd);
    else
        gExtendedWindows.erase(hwnd);
    return TRUE;
}

namespace pm {

bool WantsExtendedKeys(HWND hwnd) { return gExtendedWindows.count(hwnd) != 0; }

BYTE ScanCodeOfKey(int key) {
    static const char kRow1[] = "1234567890";  // 0x02..0x0B
    static const char kRow2[] = "QWERTYUIOP";  // 0x10..0x19
    static const char kRow3[] = "ASDFGHJKL";   // 0x1E..0x26
    static const char kRow4[] = "ZXCVBNM";     // 0x2C..0x32
    if (key >= Qt::Key_F1 && key <= Qt::Key_F10) return (BYTE)(0x3B + key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape: return 0x01;
    case Qt::Key_Minus: return 0x0C;
    case Qt::Key_Equal: return 0x0D;
    case Qt::Key_Backspace: return 0x0E;
    case Qt::Key_Tab: return 0x0F;
    case Qt::Key_Return: return 0x1C;
    case Qt::Key_Space: return 0x39;
    default: break;
    }
    if (key > 0x7F) return 0;
    char c = (char)key;
    for (int i = 0; kRow1[i]; i++)
        if (kRow1[i] == c) return (BYTE)(0x02 + i);
    for (int i = 0; kRow2[i]; i++)
        if (kRow2[i] == c) return (BYTE)(0x10 + i);
    for (int i = 0; kRow3[i]; i++)
        if (kRow3[i] == c) return (BYTE)(0x1E + i);
    for (int i = 0; kRow4[i]; i++)
        if (kRow4[i] == c) return (BYTE)(0x2C + i);
    return 0;
}

bool TranslateKey(const QKeyEvent *e, KeyMessage *out, bool extended) {
    const int key = e->key();
    if (IsModifierKey(key)) return false;
    const bool release = e->type() == QEvent::KeyRelease;
    // Auto-repeat comes as release/press pairs: the presses are the repeats.
    if (release && e->isAutoRepeat()) return false;
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const BYTE scan = ScanCodeOfKey(key);

    USHORT flags = 0, vk = 0, code = 0;
    bool isChar = false;
    const VirtualKey *v = nullptr;
    for (const VirtualKey &k : kVirtualKeys)
        if (k.qtKey == key) v = &k;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F10) {
        vk = (USHORT)(VK_F1 + (key - Qt::Key_F1));
    } else if (extended && ExtendedVirtualKey(key)) {
        vk = ExtendedVirtualKey(key);
    } else if (v) {
        vk = v->vk;
        code = v->code;
        isChar = v->isChar;
    } else {
        int byte = -1;
        QString text = e->text();
        if (!text.isEmpty() && !ctrl && !alt) byte = Cp437Byte(text.at(0));
        if (byte < 0 && key >= 0x20 && key < 0x7F) {
            // No usable text (modifiers held, or a synthetic event): the key's own character.
            QChar c((ushort)key);
            byte = shift ? c.toUpper().unicode() : c.toLower().unicode();
        }
        if (byte >= 0) {
            code = (USHORT)byte;
            isChar = true;
        } else if (extended && !text.isEmpty() && !ctrl && !alt && text.at(0).unicode() >= 0x80 &&
                   !text.at(0).isSurrogate()) {
            code = text.at(0).unicode();
            isChar = true;
            flags |= KC_UNICODE;
        }
    }

    if (ctrl) {
        flags |= KC_CTRL;
        int cb = ControlByte(key);
        if (cb >= 0) code = (USHORT)cb;
        isChar = false;
    }
    if (alt) {
        flags |= KC_ALT;
        isChar = false;
        code = (USHORT)((code & 0xFF) | (scan << 8));
    }
    if (shift) flags |= KC_SHIFT;
    if (vk) flags |= KC_VIRTUALKEY;
    if (release)
        flags |= KC_KEYUP;
    else if (isChar)
        flags |= KC_CHAR;
    if (!release && e->isAutoRepeat()) flags |= KC_PREVDOWN;
    if (!vk && !isChar && !ctrl && !alt && !release) {
        // A key with neither a character of the code page nor a virtual key.
        if (code == 0) return false;
    }
    out->mp1 = (ULONG)flags | (1u << 16) | ((ULONG)scan << 24);
    out->mp2 = (ULONG)code | ((ULONG)vk << 16);
    return true;
}

}  // namespace pm
