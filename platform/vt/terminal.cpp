// The terminal screen of vt.h on libvterm: its screen layer keeps the
// cells and merges damage per row; this file turns its callbacks into the
// plain records of vt.h and collects what it writes back.
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <new>

#include <vterm.h>

#include "platform/vt.h"

namespace vt {
namespace {

struct Terminal {
    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    const VTCALLBACKS *pcb = nullptr;
    PVOID pvUser = nullptr;
    std::mutex lock;
    // Where the terminal's output goes now: a key's caller buffer, else
    // the answers gathered while a block is taken.
    BYTE *pbOut = nullptr;
    ULONG cbOutMax = 0, cbOut = 0;
    BYTE abAnswer[256];
    ULONG cbAnswer = 0;
    LONG cRows = 0, cCols = 0;
    // libvterm 0.1 reads and writes out of bounds on some streams (the
    // fuzzer finds them in seconds): string sequences left open or ended
    // oddly, NUL or DEL inside a sequence, long runs of intermediates or
    // leaders, more than 16 arguments, C1 controls in UTF-8. So string
    // sequences (OSC, DCS, APC, PM, SOS) never reach it: from its ESC to
    // its end a string is held here (a lone ESC at the end of a block too,
    // which may start one), cut to kMaxString; a title (OSC 0 and 2) is
    // told, the rest dropped. Escape and control sequences go to it whole
    // and bounded; NUL, DEL and C1 controls in UTF-8 never.
    enum { kText, kC2, kEsc, kCsi, kString, kStringEsc } scan = kText;
    int cIntermediates = 0;  // of the escape or control sequence held
    bool fParams = false;    // the control sequence has a parameter byte
    int cSeparators = 0;     // its ';' and ':' so far
    std::string held;
};

constexpr size_t kMaxString = 1024;
constexpr int kMaxIntermediates = 2;
constexpr size_t kMaxSequence = 128;
// libvterm 0.1 keeps 16 arguments and writes past them: the rest go.
constexpr int kMaxSeparators = 12;

static_assert(VTK_PAGEDOWN == VTERM_KEY_PAGEDOWN && VTK_ENTER == VTERM_KEY_ENTER &&
                  VTK_F(1) == VTERM_KEY_FUNCTION(1),
              "the key numbers are libvterm's");

VTRECT RectOf(VTermRect r) { return VTRECT{r.start_row, r.end_row, r.start_col, r.end_col}; }

void Output(const char *s, size_t len, void *user) {
    Terminal *t = static_cast<Terminal *>(user);
    if (t->pbOut) {
        ULONG n = (ULONG)len;
        if (n > t->cbOutMax - t->cbOut) n = t->cbOutMax - t->cbOut;
        memcpy(t->pbOut + t->cbOut, s, n);
        t->cbOut += n;
        return;
    }
    // Answers are short (a report, the attributes); a flood of requests
    // in one block keeps the first ones that fit.
    ULONG n = (ULONG)len;
    if (n > sizeof t->abAnswer - t->cbAnswer) n = sizeof t->abAnswer - t->cbAnswer;
    memcpy(t->abAnswer + t->cbAnswer, s, n);
    t->cbAnswer += n;
}

// The default text colour (the basic palette's light grey), and bold's.
constexpr ULONG kRgbText = 0xC0C0C0;
constexpr ULONG kRgbBoldText = 0xFFFFFF;

// A colour as 0xRRGGBB: the defaults and true colours as they are, the
// palette's through libvterm; bold brightens the basic colours and the
// default text colour, as xterm and PuTTY show them.
ULONG RgbOf(const Terminal *t, VTermColor col, bool bold, bool isDefault, ULONG rgbDefault) {
    if (isDefault) return bold && rgbDefault == kRgbText ? kRgbBoldText : rgbDefault;
    if (VTERM_COLOR_IS_INDEXED(&col)) {
        if (bold && col.indexed.idx < 8) col.indexed.idx += 8;
        vterm_screen_convert_color_to_rgb(t->screen, &col);
    }
    return (ULONG)col.rgb.red << 16 | (ULONG)col.rgb.green << 8 | col.rgb.blue;
}

// A cell's characters and width.
void FillChars(const VTermScreenCell &c, VTCELL *out) {
    memset(out->aulChars, 0, sizeof out->aulChars);
    // The right half of a wide character holds (uint32_t)-1: no character.
    const bool covered = c.chars[0] == (uint32_t)-1;
    for (int i = 0; !covered && i < VTERM_MAX_CHARS_PER_CELL && i < VT_CHARS && c.chars[i]; i++)
        out->aulChars[i] = c.chars[i] > 0x10FFFF ? 0xFFFD : c.chars[i];
    out->cxWidth = covered ? 0 : c.width;
}

// A cell's pen: its attributes and colours.
void FillPen(const Terminal *t, const VTermScreenCell &c, VTCELL *out) {
    ULONG fl = 0;
    if (c.attrs.bold) fl |= VTA_BOLD;
    if (c.attrs.underline) fl |= VTA_UNDERLINE;
    if (c.attrs.reverse) fl |= VTA_REVERSE;
    if (c.attrs.italic) fl |= VTA_ITALIC;
    if (c.attrs.blink) fl |= VTA_BLINK;
    if (c.attrs.strike) fl |= VTA_STRIKE;
    if (VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) fl |= VTA_DEFFORE;
    if (VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) fl |= VTA_DEFBACK;
    out->rgbFore = RgbOf(t, c.fg, c.attrs.bold, VTERM_COLOR_IS_DEFAULT_FG(&c.fg), kRgbText);
    out->rgbBack = RgbOf(t, c.bg, false, VTERM_COLOR_IS_DEFAULT_BG(&c.bg), 0x000000);
    out->flAttrs = fl;
}

void FillCell(const Terminal *t, const VTermScreenCell &c, VTCELL *out) {
    FillChars(c, out);
    FillPen(t, c, out);
}

// Whether two cells read into the same record have one pen: their bytes
// from the attributes on are alike (what libvterm leaves unwritten stays
// as it was in both).
constexpr size_t kPenAt = offsetof(VTermScreenCell, attrs);
bool SamePen(const VTermScreenCell &a, const VTermScreenCell &b) {
    return memcmp(reinterpret_cast<const char *>(&a) + kPenAt,
                  reinterpret_cast<const char *>(&b) + kPenAt, sizeof a - kPenAt) == 0;
}

int Damage(VTermRect rect, void *user) {
    Terminal *t = static_cast<Terminal *>(user);
    VTRECT rc = RectOf(rect);
    if (t->pcb->pfnDamage) t->pcb->pfnDamage(t->pvUser, &rc);
    return 1;
}

int MoveRect(VTermRect dest, VTermRect src, void *user) {
    Terminal *t = static_cast<Terminal *>(user);
    VTRECT rcDest = RectOf(dest), rcSrc = RectOf(src);
    return t->pcb->pfnMoveRect && t->pcb->pfnMoveRect(t->pvUser, &rcDest, &rcSrc) ? 1 : 0;
}

int MoveCursor(VTermPos pos, VTermPos oldpos, int visible, void *user) {
    (void)oldpos;
    (void)visible;  // told as a property
    Terminal *t = static_cast<Terminal *>(user);
    if (t->pcb->pfnMoveCursor) t->pcb->pfnMoveCursor(t->pvUser, pos.row, pos.col);
    return 1;
}

int SetTermProp(VTermProp prop, VTermValue *val, void *user) {
    Terminal *t = static_cast<Terminal *>(user);
    if (!t->pcb->pfnProp) return 1;
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        t->pcb->pfnProp(t->pvUser, VTP_CURSORVISIBLE, val->boolean, nullptr);
        break;
    case VTERM_PROP_ALTSCREEN:
        t->pcb->pfnProp(t->pvUser, VTP_ALTSCREEN, val->boolean, nullptr);
        break;
    case VTERM_PROP_TITLE:
        t->pcb->pfnProp(t->pvUser, VTP_TITLE, 0, val->string ? val->string : "");
        break;
    default: break;
    }
    return 1;
}

int Bell(void *user) {
    Terminal *t = static_cast<Terminal *>(user);
    if (t->pcb->pfnBell) t->pcb->pfnBell(t->pvUser);
    return 1;
}

int PushLine(int cols, const VTermScreenCell *cells, void *user) {
    Terminal *t = static_cast<Terminal *>(user);
    if (!t->pcb->pfnPushLine || cols <= 0) return 1;
    ULONG aulChars[256];
    if (cols > 256) cols = 256;
    for (int i = 0; i < cols; i++) {
        uint32_t u = cells[i].chars[0];
        aulChars[i] = u == (uint32_t)-1 ? 0 : u > 0x10FFFF ? 0xFFFD : u;
    }
    t->pcb->pfnPushLine(t->pvUser, cols, aulChars);
    return 1;
}

const VTermScreenCallbacks kScreenCallbacks = {
    Damage, MoveRect, MoveCursor, SetTermProp, Bell, nullptr, PushLine, nullptr,
};

// Handles are 32 bits, addresses are not: a handle numbers a slot here.
#define VT_MAX 8
Terminal *gTerminals[VT_MAX];
std::mutex gTableLock;

Terminal *Find(HVT hvt) {
    std::lock_guard<std::mutex> g(gTableLock);
    if (hvt == 0 || hvt > VT_MAX) return nullptr;
    return gTerminals[hvt - 1];
}

void Input(Terminal *t, const char *pch, size_t cch) {
    if (cch > 0) vterm_input_write(t->vt, pch, cch);
}

void InputHeld(Terminal *t) {
    Input(t, t->held.data(), t->held.size());
    t->held.clear();
}

// A whole string sequence, its terminator left out.
void EndString(Terminal *t) {
    const std::string &h = t->held;
    if (h.size() >= 4 && h[1] == ']' && (h[2] == '0' || h[2] == '2') && h[3] == ';' &&
        t->pcb->pfnProp)
        t->pcb->pfnProp(t->pvUser, VTP_TITLE, 0, h.c_str() + 4);
    t->held.clear();
}

// What an escape or control sequence held does with ESC (starts again),
// CAN and SUB (cancel it), other controls (act at once) and bytes beyond
// ASCII (nothing); true when c was one of them.
bool TakeInSequence(Terminal *t, char c, size_t i, size_t *piText) {
    if (c == 0x1B) {
        t->held.assign(1, c);
        t->cIntermediates = 0;
        t->scan = Terminal::kEsc;
        return true;
    }
    if (c == 0x18 || c == 0x1A) {
        t->held.clear();
        *piText = i;
        t->scan = Terminal::kText;
        return true;
    }
    if ((unsigned char)c < 0x20) {
        Input(t, &c, 1);
        return true;
    }
    return (unsigned char)c >= 0x80;
}

// Feeds bytes with the string sequences taken out and every escape whole.
void Feed(Terminal *t, const char *pch, size_t cch) {
    size_t iText = 0;  // start of the bytes that go through as they are
    for (size_t i = 0; i < cch; i++) {
        const char c = pch[i];
        // NUL and DEL are nothing to a terminal, and libvterm 0.1 mishandles
        // them in the middle of a sequence: they never reach it.
        if (c == 0x00 || c == 0x7F) {
            if (t->scan == Terminal::kText) {
                Input(t, pch + iText, i - iText);
                iText = i + 1;
            }
            continue;
        }
        switch (t->scan) {
        case Terminal::kText:
            if (c == 0x1B) {
                Input(t, pch + iText, i - iText);
                TakeInSequence(t, c, i, &iText);
            } else if (c == (char)0xC2) {
                // Perhaps a C1 control in UTF-8, which libvterm 0.1 takes
                // for the wrong thing: held for its second byte.
                Input(t, pch + iText, i - iText);
                t->scan = Terminal::kC2;
            }
            break;
        case Terminal::kC2:
            t->scan = Terminal::kText;
            if ((unsigned char)c >= 0x80 && (unsigned char)c < 0xA0) {
                iText = i + 1;  // U+0080..U+009F: nothing a screen shows
            } else {
                Input(t, "\xC2", 1);
                iText = i;
                i--;  // this byte again, as text
            }
            break;
        case Terminal::kEsc:
            // Held until its final byte: libvterm stays in the escape
            // through intermediates, controls and bytes beyond ASCII, so a
            // string may start after any of them.
            if (TakeInSequence(t, c, i, &iText)) {
                // taken
            } else if (c < 0x30) {
                if (t->cIntermediates++ < kMaxIntermediates) t->held.push_back(c);
            } else if (c == '[' && t->held.size() == 1) {
                t->held.push_back(c);
                t->fParams = false;
                t->cSeparators = 0;
                t->scan = Terminal::kCsi;
            } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
                if (t->held.size() == 1) {
                    t->held.push_back(c);
                    t->scan = Terminal::kString;
                } else {
                    // After intermediates it means nothing we would keep.
                    t->held.clear();
                    iText = i + 1;
                    t->scan = Terminal::kText;
                }
            } else {
                t->held.push_back(c);
                InputHeld(t);
                iText = i + 1;
                t->scan = Terminal::kText;
            }
            break;
        case Terminal::kCsi:
            if (TakeInSequence(t, c, i, &iText)) {
                // taken
            } else if (c >= 0x40) {  // the final byte
                t->held.push_back(c);
                InputHeld(t);
                iText = i + 1;
                t->scan = Terminal::kText;
            } else if (c < 0x30) {
                if (t->cIntermediates++ < kMaxIntermediates) t->held.push_back(c);
            } else if (t->cIntermediates == 0 && t->held.size() < kMaxSequence) {
                // A leader (< = > ?) only before the parameters, once.
                bool fLeader = c >= 0x3C;
                bool fSeparator = c == ';' || c == ':';
                if (fSeparator && t->cSeparators++ >= kMaxSeparators)
                    t->cSeparators = kMaxSeparators + 1;  // and what follows goes too
                else if (t->cSeparators <= kMaxSeparators &&
                         (!fLeader || (!t->fParams && t->held.size() == 2)))
                    t->held.push_back(c);
                if (!fLeader) t->fParams = true;
            }
            break;
        case Terminal::kString:
            if (c == 0x07) {
                EndString(t);
                iText = i + 1;
                t->scan = Terminal::kText;
            } else if (c == 0x1B) {
                t->scan = Terminal::kStringEsc;
            } else if (c == 0x18 || c == 0x1A) {  // CAN and SUB cancel it
                t->held.clear();
                iText = i;
                t->scan = Terminal::kText;
            } else if (t->held.size() < kMaxString) {
                t->held.push_back(c);
            }
            break;
        case Terminal::kStringEsc:
            // ESC \ ends the string; an ESC with anything else ends it too
            // and starts a sequence of its own.
            EndString(t);
            if (c == '\\') {
                iText = i + 1;
                t->scan = Terminal::kText;
            } else {
                t->scan = Terminal::kEsc;
                t->held.assign(1, 0x1B);
                t->cIntermediates = 0;
                i--;  // this byte again, after the ESC
            }
            break;
        }
    }
    if (t->scan == Terminal::kText) Input(t, pch + iText, cch - iText);
}

void PassAnswers(Terminal *t) {
    if (t->cbAnswer == 0) return;
    ULONG cb = t->cbAnswer;
    t->cbAnswer = 0;
    if (t->pcb->pfnAnswer) t->pcb->pfnAnswer(t->pvUser, t->abAnswer, cb);
}

}  // namespace
}  // namespace vt

using vt::Find;
using vt::Terminal;

HVT VtCreate(LONG cRows, LONG cCols, const VTCALLBACKS *pcb, PVOID pvUser) {
    if (cRows <= 0 || cCols <= 0 || cRows > 1000 || cCols > 1000 || !pcb) return NULLHANDLE;
    std::lock_guard<std::mutex> g(vt::gTableLock);
    int slot = -1;
    for (int i = 0; i < VT_MAX && slot < 0; i++)
        if (!vt::gTerminals[i]) slot = i;
    if (slot < 0) return NULLHANDLE;
    Terminal *t = new (std::nothrow) Terminal;
    if (!t) return NULLHANDLE;
    t->vt = vterm_new(cRows, cCols);
    if (!t->vt) {
        delete t;
        return NULLHANDLE;
    }
    t->pcb = pcb;
    t->pvUser = pvUser;
    t->cRows = cRows;
    t->cCols = cCols;
    vterm_set_utf8(t->vt, 1);
    vterm_output_set_callback(t->vt, vt::Output, t);
    VTermState *state = vterm_obtain_state(t->vt);
    VTermColor fg, bg;
    vterm_color_rgb(&fg, 255, 255, 255);
    vterm_color_rgb(&bg, 0, 0, 0);
    vterm_state_set_default_colors(state, &fg, &bg);
    t->screen = vterm_obtain_screen(t->vt);
    vterm_screen_set_callbacks(t->screen, &vt::kScreenCallbacks, t);
    vterm_screen_enable_altscreen(t->screen, 1);
    vterm_screen_set_damage_merge(t->screen, VTERM_DAMAGE_ROW);
    vterm_screen_reset(t->screen, 1);
    vt::gTerminals[slot] = t;
    return (HVT)(slot + 1);
}

void VtDestroy(HVT hvt) {
    Terminal *t = Find(hvt);
    if (!t) return;
    {
        std::lock_guard<std::mutex> g(vt::gTableLock);
        vt::gTerminals[hvt - 1] = nullptr;
    }
    {
        std::lock_guard<std::mutex> g(t->lock);
        vterm_free(t->vt);
    }
    delete t;
}

void VtReset(HVT hvt) {
    Terminal *t = Find(hvt);
    if (!t) return;
    std::lock_guard<std::mutex> g(t->lock);
    t->scan = Terminal::kText;
    t->held.clear();
    t->cIntermediates = 0;
    vterm_screen_reset(t->screen, 1);
    vterm_screen_flush_damage(t->screen);
    vt::PassAnswers(t);
}

void VtWrite(HVT hvt, const BYTE *pb, ULONG cb) {
    Terminal *t = Find(hvt);
    if (!t || !pb) return;
    std::lock_guard<std::mutex> g(t->lock);
    vt::Feed(t, reinterpret_cast<const char *>(pb), cb);
    vterm_screen_flush_damage(t->screen);
    vt::PassAnswers(t);
}

BOOL VtQueryCell(HVT hvt, LONG row, LONG col, PVTCELL pcell) {
    Terminal *t = Find(hvt);
    if (!t || !pcell || row < 0 || col < 0 || row >= t->cRows || col >= t->cCols) return FALSE;
    VTermScreenCell c;
    VTermPos pos{row, col};
    if (!vterm_screen_get_cell(t->screen, pos, &c)) return FALSE;
    vt::FillCell(t, c, pcell);
    return TRUE;
}

BOOL VtQueryCells(HVT hvt, LONG row, LONG colFirst, LONG colEnd, PVTCELL acell) {
    Terminal *t = Find(hvt);
    if (!t || !acell || row < 0 || row >= t->cRows || colFirst < 0 || colEnd > t->cCols ||
        colFirst > colEnd)
        return FALSE;
    // The cells of a row mostly share a pen: it is converted once per run.
    VTermScreenCell c, cPen;
    memset(&c, 0, sizeof c);
    for (LONG col = colFirst; col < colEnd; col++) {
        VTermPos pos{row, col};
        if (!vterm_screen_get_cell(t->screen, pos, &c)) memset(&c, 0, sizeof c);
        PVTCELL pcell = &acell[col - colFirst];
        if (col > colFirst && vt::SamePen(c, cPen)) {
            vt::FillChars(c, pcell);
            pcell->rgbFore = pcell[-1].rgbFore;
            pcell->rgbBack = pcell[-1].rgbBack;
            pcell->flAttrs = pcell[-1].flAttrs;
        } else {
            vt::FillCell(t, c, pcell);
            cPen = c;
        }
    }
    return TRUE;
}

static VTermModifier ModOf(ULONG fl) {
    int m = VTERM_MOD_NONE;
    if (fl & VTM_SHIFT) m |= VTERM_MOD_SHIFT;
    if (fl & VTM_ALT) m |= VTERM_MOD_ALT;
    if (fl & VTM_CTRL) m |= VTERM_MOD_CTRL;
    return (VTermModifier)m;
}

// Runs a key through the terminal with its output caught in pb.
template <typename F> static ULONG Catch(HVT hvt, BYTE *pb, ULONG cbMax, F press) {
    Terminal *t = Find(hvt);
    if (!t || !pb) return 0;
    std::lock_guard<std::mutex> g(t->lock);
    t->pbOut = pb;
    t->cbOutMax = cbMax;
    t->cbOut = 0;
    press(t);
    t->pbOut = nullptr;
    return t->cbOut;
}

ULONG VtKey(HVT hvt, ULONG ulKey, ULONG flMods, BYTE *pb, ULONG cbMax) {
    bool known =
        (ulKey >= VTK_ENTER && ulKey <= VTK_PAGEDOWN) || (ulKey >= VTK_F(1) && ulKey <= VTK_F(12));
    if (!known) return 0;
    return Catch(hvt, pb, cbMax,
                 [&](Terminal *t) { vterm_keyboard_key(t->vt, (VTermKey)ulKey, ModOf(flMods)); });
}

ULONG VtChar(HVT hvt, ULONG ulCodePoint, ULONG flMods, BYTE *pb, ULONG cbMax) {
    if (ulCodePoint == 0 || ulCodePoint > 0x10FFFF) return 0;
    return Catch(hvt, pb, cbMax,
                 [&](Terminal *t) { vterm_keyboard_unichar(t->vt, ulCodePoint, ModOf(flMods)); });
}
