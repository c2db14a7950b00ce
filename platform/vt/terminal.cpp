// The terminal screen of vt.h on libvterm: its state layer parses and
// keeps the modes, the cursor and the pen; the cells are kept here, as rows
// of ready-made VTCELL pens. libvterm's own screen layer moved every cell
// of the screen on each line feed and built each cell anew when read; it
// held the ANSI mode's drain to about a third of the grid's. Here a scroll
// of whole rows turns a table of row indices, and a row is read as it is.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <new>
#include <vector>

#include <vterm.h>

#include "platform/vt.h"

namespace vt {
namespace {

// A cell as kept: its characters (kCovered in the first for the right half
// of a wide one; they end at the first 0), its pen as told, and whether a
// selective erase leaves it (DECSCA).
constexpr uint32_t kCovered = (uint32_t)-1;
struct Cell {
    uint32_t chars[VT_CHARS];
    ULONG rgbFore, rgbBack, flAttrs;
    bool fProtected;
};

// The pen as libvterm sets it.
struct Pen {
    bool fBold = false, fItalic = false, fBlink = false, fReverse = false, fStrike = false;
    int underline = 0;
    VTermColor fg, bg;
};

struct Terminal {
    VTerm *vt = nullptr;
    VTermState *state = nullptr;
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
    // The main and the alternate screen: cRows rows of cCols cells each;
    // screen row r is kept in row aiRow[b][r] of buffer b.
    std::vector<Cell> aCells[2];
    std::vector<int> aiRow[2];
    int iBuffer = 0;
    bool fReverseScreen = false;  // DECSCNM: every cell shown reversed
    Pen pen;
    Cell cellGlyph;  // a written character's pen (no characters)
    Cell cellBlank;  // an erased cell
    // Changed columns [first, end) of each screen row, told at the next
    // flush; first >= end for none.
    std::vector<LONG> acolDirtyFirst, acolDirtyEnd;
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
    // libvterm 0.1 loops for ever on a repeat (CSI b) after a combining
    // character that had nothing to join, or before any character: a
    // repeat never reaches it, the last character's bytes go again instead.
    BYTE abLast[4];
    int cbLast = 0;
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
        vterm_state_convert_color_to_rgb(t->state, &col);
    }
    return (ULONG)col.rgb.red << 16 | (ULONG)col.rgb.green << 8 | col.rgb.blue;
}

// The pens of written and of erased cells, converted once per change of
// the pen: an erased cell takes the whole pen, as libvterm's screen did.
void PenChanged(Terminal *t) {
    const Pen &p = t->pen;
    ULONG fl = 0;
    if (p.fBold) fl |= VTA_BOLD;
    if (p.underline) fl |= VTA_UNDERLINE;
    if (p.fReverse) fl |= VTA_REVERSE;
    if (p.fItalic) fl |= VTA_ITALIC;
    if (p.fBlink) fl |= VTA_BLINK;
    if (p.fStrike) fl |= VTA_STRIKE;
    const bool defFore = VTERM_COLOR_IS_DEFAULT_FG(&p.fg),
               defBack = VTERM_COLOR_IS_DEFAULT_BG(&p.bg);
    if (defFore) fl |= VTA_DEFFORE;
    if (defBack) fl |= VTA_DEFBACK;
    Cell &c = t->cellGlyph;
    memset(c.chars, 0, sizeof c.chars);
    c.rgbFore = RgbOf(t, p.fg, p.fBold, defFore, kRgbText);
    c.rgbBack = RgbOf(t, p.bg, false, defBack, 0x000000);
    c.flAttrs = fl;
    c.fProtected = false;
    t->cellBlank = c;
}

Cell *RowOf(Terminal *t, LONG row) {
    return &t->aCells[t->iBuffer][(size_t)t->aiRow[t->iBuffer][row] * (size_t)t->cCols];
}

void MarkDirty(Terminal *t, LONG row, LONG colFirst, LONG colEnd) {
    if (colFirst < t->acolDirtyFirst[row]) t->acolDirtyFirst[row] = colFirst;
    if (colEnd > t->acolDirtyEnd[row]) t->acolDirtyEnd[row] = colEnd;
}

void MarkAllDirty(Terminal *t) {
    for (LONG row = 0; row < t->cRows; row++) MarkDirty(t, row, 0, t->cCols);
}

// The changes so far, a rectangle per changed row.
void FlushDamage(Terminal *t) {
    for (LONG row = 0; row < t->cRows; row++) {
        if (t->acolDirtyFirst[row] >= t->acolDirtyEnd[row]) continue;
        VTRECT rc{row, row + 1, t->acolDirtyFirst[row], t->acolDirtyEnd[row]};
        t->acolDirtyFirst[row] = t->cCols;
        t->acolDirtyEnd[row] = 0;
        if (t->pcb->pfnDamage) t->pcb->pfnDamage(t->pvUser, &rc);
    }
}

// A cell's characters, width and pen as vt.h tells them.
void FillCell(const Terminal *t, const Cell *row, LONG col, VTCELL *out) {
    const Cell &c = row[col];
    memset(out->aulChars, 0, sizeof out->aulChars);
    const bool covered = c.chars[0] == kCovered;
    for (int i = 0; !covered && i < VT_CHARS && c.chars[i]; i++)
        out->aulChars[i] = c.chars[i] > 0x10FFFF ? 0xFFFD : c.chars[i];
    out->cxWidth = covered ? 0 : col + 1 < t->cCols && row[col + 1].chars[0] == kCovered ? 2 : 1;
    out->rgbFore = c.rgbFore;
    out->rgbBack = c.rgbBack;
    out->flAttrs = t->fReverseScreen ? c.flAttrs ^ VTA_REVERSE : c.flAttrs;
}

// ---- What the state layer tells ----

int PutGlyph(VTermGlyphInfo *info, VTermPos pos, void *user) {
    Terminal *t = static_cast<Terminal *>(user);
    if (pos.row < 0 || pos.row >= t->cRows || pos.col < 0 || pos.col >= t->cCols) return 1;
    Cell *row = RowOf(t, pos.row);
    Cell &c = row[pos.col];
    // The characters end at the first 0: what lies after it is never read.
    static_assert(VT_CHARS <= VTERM_MAX_CHARS_PER_CELL, "a cell holds what libvterm gives");
    int i = 0;
    for (; i < VT_CHARS && info->chars[i]; i++) c.chars[i] = info->chars[i];
    if (i < VT_CHARS) c.chars[i] = 0;
    c.rgbFore = t->cellGlyph.rgbFore;
    c.rgbBack = t->cellGlyph.rgbBack;
    c.flAttrs = t->cellGlyph.flAttrs;
    c.fProtected = info->protected_cell;
    LONG colEnd = pos.col + (info->width > 1 ? info->width : 1);
    if (colEnd > t->cCols) colEnd = t->cCols;
    for (LONG col = pos.col + 1; col < colEnd; col++) row[col].chars[0] = kCovered;
    MarkDirty(t, pos.row, pos.col, colEnd);
    return 1;
}

int MoveCursor(VTermPos pos, VTermPos oldpos, int visible, void *user) {
    (void)oldpos;
    (void)visible;  // told as a property
    Terminal *t = static_cast<Terminal *>(user);
    if (t->pcb->pfnMoveCursor) t->pcb->pfnMoveCursor(t->pvUser, pos.row, pos.col);
    return 1;
}

// The rectangle within the screen; false when nothing is left of it.
bool Clip(const Terminal *t, VTermRect *r) {
    r->start_row = std::max(r->start_row, 0);
    r->start_col = std::max(r->start_col, 0);
    r->end_row = std::min(r->end_row, (int)t->cRows);
    r->end_col = std::min(r->end_col, (int)t->cCols);
    return r->start_row < r->end_row && r->start_col < r->end_col;
}

void EraseCells(Terminal *t, VTermRect r, bool selective, bool fMark = true) {
    if (!Clip(t, &r)) return;
    for (int row = r.start_row; row < r.end_row; row++) {
        Cell *cells = RowOf(t, row);
        for (int col = r.start_col; col < r.end_col; col++)
            if (!selective || !cells[col].fProtected) cells[col] = t->cellBlank;
        if (fMark) MarkDirty(t, row, r.start_col, r.end_col);
    }
}

int Erase(VTermRect rect, int selective, void *user) {
    EraseCells(static_cast<Terminal *>(user), rect, selective != 0);
    return 1;
}

// The row that leaves the top of the main screen, for the history.
void PushRow(Terminal *t, LONG row) {
    if (!t->pcb->pfnPushLine || t->iBuffer != 0) return;
    ULONG aulChars[1000];
    const Cell *cells = RowOf(t, row);
    for (LONG col = 0; col < t->cCols; col++) {
        uint32_t u = cells[col].chars[0];
        aulChars[col] = u == kCovered ? 0 : u > 0x10FFFF ? 0xFFFD : u;
    }
    t->pcb->pfnPushLine(t->pvUser, t->cCols, aulChars);
}

// Moves the cells of src to dest (of one size, inside the screen), in an
// order that reads each cell before it is overwritten.
void MoveCells(Terminal *t, VTermRect dest, VTermRect src) {
    const int cRows = dest.end_row - dest.start_row, cCols = dest.end_col - dest.start_col;
    for (int i = 0; i < cRows; i++) {
        const int k = dest.start_row < src.start_row ? i : cRows - 1 - i;
        memmove(RowOf(t, dest.start_row + k) + dest.start_col,
                RowOf(t, src.start_row + k) + src.start_col, sizeof(Cell) * (size_t)cCols);
    }
}

int MoveUser(VTermRect dest, VTermRect src, void *user) {
    Terminal *t = static_cast<Terminal *>(user);
    VTRECT rcDest = RectOf(dest), rcSrc = RectOf(src);
    if (!t->pcb->pfnMoveRect || !t->pcb->pfnMoveRect(t->pvUser, &rcDest, &rcSrc))
        if (t->pcb->pfnDamage) t->pcb->pfnDamage(t->pvUser, &rcDest);
    return 1;
}

int EraseUser(VTermRect rect, int selective, void *user) {
    (void)selective;
    Terminal *t = static_cast<Terminal *>(user);
    VTRECT rc = RectOf(rect);
    if (t->pcb->pfnDamage) t->pcb->pfnDamage(t->pvUser, &rc);
    return 1;
}

// What a move by `by` does to [first, end) along one side: the part that
// receives cells, the part they come from, and the part left to erase.
struct Span {
    int destFirst, destEnd, srcFirst, srcEnd, inFirst, inEnd;
};
Span SpanOf(int first, int end, int by) {
    if (by >= 0) return Span{first, end - by, first + by, end, end - by, end};
    return Span{first - by, end, first, end + by, first, first - by};
}

// A scroll of rect by `downward` rows and `rightward` columns. Rows that
// span the screen turn in the table of rows; the rows that leave the top
// of the whole-width screen go to the history first. What changed before
// is told first, then the move (or the damage it leaves).
int ScrollRect(VTermRect rect, int downward, int rightward, void *user) {
    Terminal *t = static_cast<Terminal *>(user);
    if (!Clip(t, &rect)) return 1;
    const int cRows = rect.end_row - rect.start_row, cCols = rect.end_col - rect.start_col;
    if (abs(downward) >= cRows || abs(rightward) >= cCols) {
        EraseCells(t, rect, false);
        return 1;
    }
    FlushDamage(t);
    const Span rows = SpanOf(rect.start_row, rect.end_row, downward);
    const Span cols = SpanOf(rect.start_col, rect.end_col, rightward);
    if (rightward == 0 && cCols == t->cCols) {
        if (downward > 0 && rect.start_row == 0)
            for (int i = 0; i < downward; i++) PushRow(t, i);
        int *ai = t->aiRow[t->iBuffer].data();
        std::rotate(ai + rect.start_row, ai + (downward > 0 ? rows.srcFirst : rows.srcEnd),
                    ai + rect.end_row);
        for (int row = rows.inFirst; row < rows.inEnd; row++) {
            Cell *cells = RowOf(t, row);
            std::fill(cells, cells + t->cCols, t->cellBlank);
        }
    } else {
        MoveCells(t, VTermRect{rows.destFirst, rows.destEnd, cols.destFirst, cols.destEnd},
                  VTermRect{rows.srcFirst, rows.srcEnd, cols.srcFirst, cols.srcEnd});
        // What is erased is told as the move's own damage below.
        EraseCells(t, VTermRect{rows.inFirst, rows.inEnd, rect.start_col, rect.end_col}, false,
                   false);
        EraseCells(t, VTermRect{rect.start_row, rect.end_row, cols.inFirst, cols.inEnd}, false,
                   false);
    }
    vterm_scroll_rect(rect, downward, rightward, MoveUser, EraseUser, t);
    return 1;
}

int SetPenAttr(VTermAttr attr, VTermValue *val, void *user) {
    Terminal *t = static_cast<Terminal *>(user);
    Pen &p = t->pen;
    switch (attr) {
    case VTERM_ATTR_BOLD: p.fBold = val->boolean; break;
    case VTERM_ATTR_UNDERLINE: p.underline = val->number; break;
    case VTERM_ATTR_ITALIC: p.fItalic = val->boolean; break;
    case VTERM_ATTR_BLINK: p.fBlink = val->boolean; break;
    case VTERM_ATTR_REVERSE: p.fReverse = val->boolean; break;
    case VTERM_ATTR_STRIKE: p.fStrike = val->boolean; break;
    case VTERM_ATTR_FOREGROUND: p.fg = val->color; break;
    case VTERM_ATTR_BACKGROUND: p.bg = val->color; break;
    default: return 1;
    }
    PenChanged(t);
    return 1;
}

int SetTermProp(VTermProp prop, VTermValue *val, void *user) {
    Terminal *t = static_cast<Terminal *>(user);
    switch (prop) {
    case VTERM_PROP_ALTSCREEN:
        // Entering it, libvterm erases it; leaving it shows the main one again.
        t->iBuffer = val->boolean ? 1 : 0;
        if (!val->boolean) MarkAllDirty(t);
        break;
    case VTERM_PROP_REVERSE:
        t->fReverseScreen = val->boolean;
        MarkAllDirty(t);
        break;
    default: break;
    }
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

// A line made double width keeps only the cells of its left half.
int SetLineInfo(int row, const VTermLineInfo *newinfo, const VTermLineInfo *oldinfo, void *user) {
    Terminal *t = static_cast<Terminal *>(user);
    if (row < 0 || row >= t->cRows ||
        (newinfo->doublewidth == oldinfo->doublewidth &&
         newinfo->doubleheight == oldinfo->doubleheight))
        return 1;
    MarkDirty(t, row, 0, t->cCols);
    if (newinfo->doublewidth) EraseCells(t, VTermRect{row, row + 1, t->cCols / 2, t->cCols}, false);
    return 1;
}

const VTermStateCallbacks kStateCallbacks = {
    PutGlyph,   MoveCursor,  ScrollRect, nullptr, Erase,       nullptr,
    SetPenAttr, SetTermProp, Bell,       nullptr, SetLineInfo,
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

// The bytes of a UTF-8 character that starts with b; 0 for none.
int Utf8Length(BYTE b) {
    return b < 0x80                ? 1
           : b >= 0xC2 && b < 0xE0 ? 2
           : b >= 0xE0 && b < 0xF0 ? 3
           : b >= 0xF0 && b < 0xF5 ? 4
                                   : 0;
}

// A repeat (CSI n b): the last character n times, at most a screenful;
// nothing after bytes that made no whole character (a lone 0xC2 repeated
// could meet a C1 byte after it).
void Repeat(Terminal *t) {
    if (t->cbLast == 0 || Utf8Length(t->abLast[0]) != t->cbLast) return;
    const std::string &h = t->held;  // ESC [ parameters b
    long n = 0;
    for (size_t i = 2; i + 1 < h.size(); i++) {
        if (h[i] < '0' || h[i] > '9') {
            if (h[i] == ';' || h[i] == ':') break;
            return;  // a leader or an intermediate: no repeat
        }
        n = std::min(n * 10 + (h[i] - '0'), (long)t->cRows * t->cCols);
    }
    if (n == 0) n = 1;
    std::string s;
    for (long i = 0; i < n; i++)
        s.append(reinterpret_cast<const char *>(t->abLast), (size_t)t->cbLast);
    Input(t, s.data(), s.size());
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
            if ((unsigned char)c >= 0x20) {  // the last character, for a repeat
                if ((unsigned char)c < 0x80 || (unsigned char)c >= 0xC0) t->cbLast = 0;
                if (t->cbLast < 4) t->abLast[t->cbLast++] = (BYTE)c;
            }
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
                t->abLast[0] = 0xC2;
                t->cbLast = 1;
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
                if (c == 'b') {
                    Repeat(t);
                    t->held.clear();
                } else {
                    InputHeld(t);
                }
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

// Both screens blank with the default pen, the main one shown, and
// libvterm's state as at its start; every cell told as changed.
void Reset(Terminal *t) {
    t->pen = Pen();
    vterm_state_get_default_colors(t->state, &t->pen.fg, &t->pen.bg);
    PenChanged(t);
    for (int b = 0; b < 2; b++) {
        std::fill(t->aCells[b].begin(), t->aCells[b].end(), t->cellBlank);
        for (LONG row = 0; row < t->cRows; row++) t->aiRow[b][(size_t)row] = (int)row;
    }
    t->iBuffer = 0;
    t->fReverseScreen = false;
    vterm_state_reset(t->state, 1);
    MarkAllDirty(t);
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
    try {
        for (int b = 0; b < 2; b++) {
            t->aCells[b].resize((size_t)cRows * (size_t)cCols);
            t->aiRow[b].resize((size_t)cRows);
        }
        t->acolDirtyFirst.resize((size_t)cRows, cCols);
        t->acolDirtyEnd.resize((size_t)cRows);
    } catch (const std::bad_alloc &) {
        delete t;
        return NULLHANDLE;
    }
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
    t->state = vterm_obtain_state(t->vt);
    VTermColor fg, bg;
    vterm_color_rgb(&fg, 255, 255, 255);
    vterm_color_rgb(&bg, 0, 0, 0);
    vterm_state_set_default_colors(t->state, &fg, &bg);
    vterm_state_set_callbacks(t->state, &vt::kStateCallbacks, t);
    vt::Reset(t);
    vt::FlushDamage(t);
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
    vt::Reset(t);
    vt::FlushDamage(t);
    vt::PassAnswers(t);
}

void VtWrite(HVT hvt, const BYTE *pb, ULONG cb) {
    Terminal *t = Find(hvt);
    if (!t || !pb) return;
    std::lock_guard<std::mutex> g(t->lock);
    vt::Feed(t, reinterpret_cast<const char *>(pb), cb);
    vt::FlushDamage(t);
    vt::PassAnswers(t);
}

BOOL VtQueryCell(HVT hvt, LONG row, LONG col, PVTCELL pcell) {
    return VtQueryCells(hvt, row, col, col + 1, pcell);
}

BOOL VtQueryCells(HVT hvt, LONG row, LONG colFirst, LONG colEnd, PVTCELL acell) {
    Terminal *t = Find(hvt);
    if (!t || !acell || row < 0 || row >= t->cRows || colFirst < 0 || colEnd > t->cCols ||
        colFirst > colEnd)
        return FALSE;
    const vt::Cell *cells = vt::RowOf(t, row);
    for (LONG col = colFirst; col < colEnd; col++)
        vt::FillCell(t, cells, col, &acell[col - colFirst]);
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
