// The VT screen keeps its own cells on libvterm's state layer: on any
// stream it must show what libvterm's own screen layer shows, cell by cell
// (characters, widths, colours, attributes), and hand the same rows to the
// history. The streams are random mixes of text and the sequences full-
// screen programs use, cut into blocks as a line cuts them.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vterm.h>

#include "platform/vt.h"

namespace {

// libvterm's screen layer, set up as a terminal of vt.h, read into VTCELLs.
class Reference {
public:
    // Sets up the state first and resets last, since libvterm wants a screen reset before it is
    // used. The size must equal that of the terminal it is compared with.
    Reference(int rows, int cols) : cRows(rows), cCols(cols) {
        vt = vterm_new(rows, cols);
        vterm_set_utf8(vt, 1);
        VTermColor fg, bg;
        vterm_color_rgb(&fg, 255, 255, 255);
        vterm_color_rgb(&bg, 0, 0, 0);
        vterm_state_set_default_colors(vterm_obtain_state(vt), &fg, &bg);
        screen = vterm_obtain_screen(vt);
        // libvterm keeps the pointer to this table and not a copy, so it is static. The one entry
        // filled in is the seventh, called when a row scrolls off the top.
        static const VTermScreenCallbacks cb = {nullptr, nullptr, nullptr,  nullptr,
                                                nullptr, nullptr, PushLine, nullptr};
        vterm_screen_set_callbacks(screen, &cb, this);
        // Without this libvterm ignores the switches to the alternate screen, and streams with
        // ESC[?1049h or ESC[?47h would leave different cells.
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_ROW);
        vterm_screen_reset(screen, 1);
    }
    // Frees the state and screen layers too; they belong to the VTerm.
    ~Reference() { vterm_free(vt); }
    void Write(const std::string &s) {
        vterm_input_write(vt, s.data(), s.size());
        vterm_screen_flush_damage(screen);
    }
    // The colours as vt.h promises them: indexed ones converted, bold
    // brightening the basic ones and the default text colour.
    ULONG Rgb(VTermColor c, bool bold, bool isDefault, ULONG rgbDefault) const {
        // rgbDefault also tells text from background: only the text default 0xC0C0C0 turns white
        // when bold, while the background passes 0.
        if (isDefault) return bold && rgbDefault == 0xC0C0C0 ? 0xFFFFFF : rgbDefault;
        if (VTERM_COLOR_IS_INDEXED(&c)) {
            // Bold red, index 1, becomes index 9. Indexes from 8 up are left alone, and so are
            // direct RGB colours, which never get into this branch.
            if (bold && c.indexed.idx < 8) c.indexed.idx += 8;
            vterm_screen_convert_color_to_rgb(screen, &c);
        }
        return (ULONG)c.rgb.red << 16 | (ULONG)c.rgb.green << 8 | c.rgb.blue;
    }
    // Translates one libvterm cell. The result is zeroed first, so the characters after the last
    // one copied are 0, as in an empty cell.
    VTCELL Cell(int row, int col) const {
        VTermScreenCell c;
        memset(&c, 0, sizeof c);
        vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
        VTCELL out;
        memset(&out, 0, sizeof out);
        // libvterm marks the right half of a wide character with -1 in chars[0]. Such a cell gets
        // no characters and width 0, while the left half has width 2.
        const bool covered = c.chars[0] == (uint32_t)-1;
        // Stops at the first 0 or after VT_CHARS characters. A value above 0x10FFFF is no Unicode
        // code point and becomes U+FFFD.
        for (int i = 0; !covered && i < VT_CHARS && c.chars[i]; i++)
            out.aulChars[i] = c.chars[i] > 0x10FFFF ? 0xFFFD : c.chars[i];
        out.cxWidth = covered ? 0 : c.width;
        const bool defFore = VTERM_COLOR_IS_DEFAULT_FG(&c.fg),
                   defBack = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
        out.flAttrs = (c.attrs.bold ? VTA_BOLD : 0) | (c.attrs.underline ? VTA_UNDERLINE : 0) |
                      (c.attrs.reverse ? VTA_REVERSE : 0) | (c.attrs.italic ? VTA_ITALIC : 0) |
                      (c.attrs.blink ? VTA_BLINK : 0) | (c.attrs.strike ? VTA_STRIKE : 0) |
                      (defFore ? VTA_DEFFORE : 0) | (defBack ? VTA_DEFBACK : 0);
        out.rgbFore = Rgb(c.fg, c.attrs.bold, defFore, 0xC0C0C0);
        // Bold is passed as false because it brightens the text and never the background.
        out.rgbBack = Rgb(c.bg, false, defBack, 0x000000);
        return out;
    }
    // Rows in the order they scrolled off, each column as its first code point, with 0 for a blank
    // cell or the right half of a wide character.
    std::vector<std::vector<ULONG>> pushed;

private:
    // Static because libvterm calls it as a plain C function; user is the this pointer given with
    // the callbacks.
    static int PushLine(int cols, const VTermScreenCell *cells, void *user) {
        std::vector<ULONG> row;
        for (int i = 0; i < cols; i++)
            row.push_back(cells[i].chars[0] == (uint32_t)-1 ? 0 : cells[i].chars[0]);
        static_cast<Reference *>(user)->pushed.push_back(row);
        return 1;
    }
    int cRows, cCols;
    VTerm *vt;
    VTermScreen *screen;
};

// The counterpart of Reference::pushed for the terminal under test. It is global because the
// callbacks are registered with a null user pointer, so it must be cleared before each new stream.
std::vector<std::vector<ULONG>> gPushed;
void PushLine(PVOID, LONG cCols, const ULONG *aulChars) {
    gPushed.emplace_back(aulChars, aulChars + cCols);
}
// Moves are not taken: the screen tells them as damage.
const VTCALLBACKS kCallbacks = {nullptr, nullptr, nullptr, nullptr, nullptr, PushLine, nullptr};

// A random stream of text and sequences. No string sequences, NUL, DEL,
// C1 controls or repeats: the layer keeps those from libvterm, so the
// reference would see other bytes.
std::string RandomStream(std::mt19937 &rng, int cPieces) {
    static const char *const kPieces[] = {"\r\n",         "\n",
                                          "\r",           "\b",
                                          "\t",           "\033D",
                                          "\033M",        "\033E",
                                          "\0337",        "\0338",
                                          "\033[H",       "\033[J",
                                          "\033[1J",      "\033[2J",
                                          "\033[K",       "\033[1K",
                                          "\033[2K",      "\033[3X",
                                          "\033[2@",      "\033[3P",
                                          "\033[2L",      "\033[M",
                                          "\033[2S",      "\033[T",
                                          "\033[4h",      "\033[4l",
                                          "\033[?7l",     "\033[?7h",
                                          "\033[?6h",     "\033[?6l",
                                          "\033[?1049h",  "\033[?1049l",
                                          "\033[?47h",    "\033[?47l",
                                          "\033[?5h",     "\033[?5l",
                                          "\033[?25l",    "\033[1\"q",
                                          "\033[0\"q",    "\033[?J",
                                          "\033[?1K",     "\033#8",
                                          "\033#6",       "\033#3",
                                          "\033#5",       "\033(0",
                                          "\033(B",       "\033[?69h\033[5;60s",
                                          "\033[?69l",    "\033[r",
                                          "\033c",        "\033[0m",
                                          "\033[1m",      "\033[4m",
                                          "\033[7m",      "\033[5;9m",
                                          "\033[3m",      "\033[22;24;27m",
                                          "\033[39;49m",  "\xE4\xB8\xAD",
                                          "\xC3\xA9",     "e\xCC\x81",
                                          "\xE2\x94\x80", "\xF0\x9F\x98\x80"};
    // Gives a number from 1 to n, never 0.
    auto num = [&](int n) { return std::to_string(1 + rng() % n); };
    std::string s;
    for (int i = 0; i < cPieces; i++) {
        switch (rng() % 10) {
        case 0:
        case 1:
        case 2: {  // text, now and then as long as a row or more
            // One run in four has 70 to 89 characters, enough to reach the right margin of 80
            // columns and often pass it. The others have 1 to 12.
            int n = rng() % 4 == 0 ? 70 + rng() % 20 : 1 + rng() % 12;
            // 94 values from 0x21 give 0x21 to 0x7E: printable ASCII without the space, and
            // without DEL at 0x7F.
            for (int k = 0; k < n; k++) s += (char)(0x21 + rng() % 94);
            break;
        }
        // Rows up to 27 and columns up to 82 go two beyond the 25 by 80 screen, so clamping is
        // tried as well.
        case 3: s += "\033[" + num(27) + ";" + num(82) + "H"; break;
        // The two margins are drawn independently, so the top can lie below the bottom or the
        // bottom beyond the screen. Both sides must treat such a region alike.
        case 4: s += "\033[" + num(26) + ";" + num(26) + "r"; break;
        case 5: {
            const int k = rng() % 4;
            s += k == 0 ? "\033[" + std::to_string(30 + rng() % 8) + ";" +
                              std::to_string(40 + rng() % 8) + "m"
                 : k == 1 ? "\033[38;5;" + std::to_string(rng() % 256) + "m"
                 : k == 2 ? "\033[48;2;" + std::to_string(rng() % 256) + ";9;200m"
                          : "\033[" + std::to_string(90 + rng() % 8) + "m";
            break;
        }
        // The index applies to the string of 13 final bytes before the addition, so a single
        // letter is appended, as in ESC[12A.
        case 6: s += "\033[" + num(30) + "ABCDLMPX@STd`"[rng() % 13]; break;
        default: s += kPieces[rng() % (sizeof kPieces / sizeof *kPieces)]; break;
        }
    }
    return s;
}

// Cells are compared as text so that a failure can be read. The first two code points, the width,
// both colours and the attributes decide whether they match.
std::string Describe(const VTCELL &c) {
    char buf[128];
    snprintf(buf, sizeof buf, "U+%04lX+%04lX w%ld fore %06lX back %06lX attrs %04lX",
             (unsigned long)c.aulChars[0], (unsigned long)c.aulChars[1], (long)c.cxWidth,
             (unsigned long)c.rgbFore, (unsigned long)c.rgbBack, (unsigned long)c.flAttrs);
    return buf;
}

TEST(VtScreen, ShowsWhatLibvtermsOwnScreenShowsOnAnyStream) {
    const int kRows = 25, kCols = 80;
    for (unsigned seed = 1; seed <= 300; seed++) {
        // The standard fixes what mt19937 yields for a seed, so the seed in the trace is enough to
        // repeat a failing stream, with the same cuts.
        std::mt19937 rng(seed);
        const std::string stream = RandomStream(rng, 400);
        SCOPED_TRACE("seed " + std::to_string(seed));
        gPushed.clear();
        HVT hvt = VtCreate(kRows, kCols, &kCallbacks, nullptr);
        ASSERT_NE(hvt, NULLHANDLE);
        Reference ref(kRows, kCols);
        for (size_t i = 0; i < stream.size();) {
            // Blocks of 1 to 64 bytes can split an escape sequence or a UTF-8 character anywhere.
            // Both terminals get the same cuts, and the minimum keeps the last block within the
            // stream.
            size_t cb = std::min(stream.size() - i, (size_t)(1 + rng() % 64));
            VtWrite(hvt, (const BYTE *)stream.data() + i, (ULONG)cb);
            ref.Write(stream.substr(i, cb));
            i += cb;
        }
        for (int row = 0; row < kRows; row++) {
            VTCELL acell[kCols];
            ASSERT_TRUE(VtQueryCells(hvt, row, 0, kCols, acell));
            for (int col = 0; col < kCols; col++) {
                VTCELL want = ref.Cell(row, col);
                ASSERT_EQ(Describe(acell[col]), Describe(want))
                    << "row " << row << " column " << col;
            }
        }
        // Compared after the cells, with the whole history at once: the number of rows, their
        // order and their characters must all agree.
        ASSERT_EQ(gPushed, ref.pushed);
        VtDestroy(hvt);
    }
}

// libvterm alone loops for ever on a repeat (CSI b) before any character,
// or after a combining one with nothing to join: the screen must go on
// taking text after it, and a repeat after a character repeats it.
TEST(VtScreen, ARepeatWithNothingToRepeatLeavesTheScreenWorking) {
    const char *const streams[] = {"\033[b",
                                   "\033[0b",
                                   "\r\n\033[5b",
                                   "\033(0\033[b",
                                   "\033[?1049h\033[b",
                                   "\xE4\xB8\033[b",
                                   "\xCC\x81\033[b",
                                   "\033"
                                   "c\033[b",
                                   "x\r\n\xCC\x81\033[b",
                                   "\xC2\033[3b\x85",
                                   "\xE4\xB8\033[2b\xAD"};
    for (const char *psz : streams) {
        SCOPED_TRACE(psz);
        HVT hvt = VtCreate(25, 80, &kCallbacks, nullptr);
        ASSERT_NE(hvt, NULLHANDLE);
        // ESC(B first undoes the line drawing set that one stream selects, then the cursor goes
        // home. After "ok", a repeat of 3 adds three more k, which makes "okkkk".
        const std::string s = std::string(psz) + "\033(B\033[1;1Hok\033[3b";
        VtWrite(hvt, (const BYTE *)s.data(), (ULONG)s.size());
        // Five cells are just the two letters and the three repeats, so a repeat that was lost or
        // came out short shows up here.
        VTCELL acell[5];
        ASSERT_TRUE(VtQueryCells(hvt, 0, 0, 5, acell));
        std::string row;
        for (const VTCELL &c : acell) row += (char)c.aulChars[0];
        EXPECT_EQ(row, "okkkk");
        VtDestroy(hvt);
    }
}

}  // namespace
