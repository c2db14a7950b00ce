// The ANSI terminal's screen as a table: byte streams in through the line
// tap; the model's cells, the grid's text, the cursor and the posted
// notifications out. Answers and keys go to a real pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ansi/ansi.h"
#include "core/history.h"
#include "core/interpret.h"
#include "core/tap.h"
#include "input/commands.h"
#include "morvex.h"
#include "platform/pm/calls.h"
#include "support/grid_sink.h"

namespace {

// A posted notification as the table reads it: "R a-b y1-y2" for changed
// cells, "S" for a scroll, "C" for the cursor, "T" a title, "B" a bell.
std::string NameOf(const QMSG &q) {
    auto range = [](MPARAM mp) {
        return std::to_string(SHORT1FROMMP(mp)) + "-" + std::to_string(SHORT2FROMMP(mp));
    };
    if (q.msg == UM_UPDATERUN) return "R " + range(q.mp1) + " " + range(q.mp2);
    if (q.msg == UM_SCROLLUP) return "S";
    if (q.msg == UM_SETCURSOR) return "C";
    if (q.msg == UM_ANSINOTE) return LONGFROMMP(q.mp1) == ANSI_NOTE_TITLE ? "T" : "B";
    return "? " + std::to_string(q.msg);
}

std::vector<std::string> TakeMessages() {
    std::vector<std::string> out;
    for (QMSG q; WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE);)
        if (q.hwnd == hwndClient) out.push_back(NameOf(q));
    return out;
}

// The grid's text of a row, trailing blanks dropped.
std::string Row(int r) {
    std::string s;
    for (int c = 0; c < SCREEN_COLS; ++c) s += (char)achScreen[r][c];
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

ANSICELL Cell(int r, int c) {
    ANSICELL ac[SCREEN_COLS];
    QueryAnsiRow(r, ac);
    return ac[c];
}

#define ESC "\x1b"

class AnsiTest : public GridSinkTest {
protected:
    static void TearDownTestSuite() {
        SetAnsiMode(FALSE);
        GridSinkTest::TearDownTestSuite();
    }
    void SetUp() override {
        fLoopback = 1;  // no line: answers are dropped
        SetAnsiMode(TRUE);
        Feed("");  // the screen starts afresh at its first block
        TakeMessages();
    }
    void TearDown() override {
        SetAnsiMode(FALSE);
        fLoopback = 0;
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        hfPort = 0;
    }
    // Through the taps, as the receive thread hands a block on.
    static BOOL Feed(const std::string &bytes) {
        return TapReceived((const BYTE *)bytes.data(), (ULONG)bytes.size());
    }
    void OpenLine() {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        cfmakeraw_master();
        hfPort = (HFILE)slave;
        ASSERT_EQ(QueryPortSettings(), 0u);
        fLoopback = 0;
    }
    void cfmakeraw_master() { fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK); }
    // What reached the far end within a short wait for the first byte.
    std::string FarEnd(int msFirst = 500) {
        std::string s;
        pollfd p{master, POLLIN, 0};
        int ms = msFirst;
        while (poll(&p, 1, ms) > 0) {
            char buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            s.append(buf, (size_t)n);
            ms = 50;  // the rest of an answer follows at once
        }
        return s;
    }
    int master = -1, slave = -1;
};

struct ScreenCase {
    const char *name;
    std::string bytes;
    std::vector<std::string> rows;  // rows 0.. as the grid holds them
    LONG x, y;                      // the cursor afterwards
};

TEST_F(AnsiTest, ByteStreamsLeaveTheScreenAnXtermLeaves) {
    const std::string a80(80, 'a');
    const ScreenCase cases[] = {
        // busybox redraws its line with ESC[J after each Backspace: only
        // what is below the cursor goes.
        {"erase below keeps what is above",
         "one\r\ntwo\r\nthree" ESC "[2;3H" ESC "[J",
         {"one", "tw", ""},
         2,
         1},
        {"erase above and whole line",
         "one\r\ntwo\r\nthree" ESC "[2;2H" ESC "[1J" ESC "[3;1H" ESC "[2K",
         {"", "  o", ""},
         0,
         2},
        {"deferred wrap: the 80th character leaves the cursor on the row", a80, {a80, ""}, 79, 0},
        {"deferred wrap: the 81st goes to the next row", a80 + "b", {a80, "b"}, 1, 1},
        {"a CR before the 81st stays on the row",
         a80 + "\rb",
         {"b" + std::string(79, 'a'), ""},
         1,
         0},
        {"scroll region: a line feed at its bottom scrolls it alone",
         "r0\r\nr1\r\nr2\r\nr3\r\nr4" ESC "[2;4r" ESC "[4;1H\nx",
         {"r0", "r2", "r3", "x", "r4"},
         1,
         3},
        {"insert and delete line inside the region",
         "a\r\nb\r\nc\r\nd" ESC "[2;1H" ESC "[L" ESC "[4;1H" ESC "[M",
         {"a", "", "b", "d"},
         0,
         3},
        {"insert and delete character",
         "abcdef" ESC "[1;2H" ESC "[2@" ESC "[1;6H" ESC "[P",
         {"a  bcef"},
         5,
         0},
        {"alternate screen: leaving it brings the shell's screen back",
         "$ vi" ESC "[?1049h" ESC "[H" ESC "[2Jfull screen" ESC "[?1049l",
         {"$ vi", ""},
         4,
         0},
        {"DEC line drawing", ESC "(0lqk" ESC "(B", {"\xDA\xC4\xBF"}, 3, 0},
        {"UTF-8 that code page 437 has", "\xC3\xA9\xE2\x94\x80", {"\x82\xC4"}, 2, 0},
        {"cursor report parameters beyond the screen are clamped", ESC "[999;999H", {""}, 79, 24},
    };
    for (const ScreenCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetAnsiMode(TRUE);
        ASSERT_TRUE(Feed(c.bytes));
        for (size_t r = 0; r < c.rows.size(); r++) EXPECT_EQ(Row((int)r), c.rows[r]) << "row " << r;
        EXPECT_EQ((LONG)xCursor, c.x);
        EXPECT_EQ((LONG)yCursor, c.y);
    }
}

TEST_F(AnsiTest, HostileSequencesLeaveTheScreenWorking) {
    // Streams that libvterm 0.1 mishandles (reads past its input, overruns
    // its buffers, or swallows what follows), cut into blocks as a line may
    // cut them; after each, plain text must show where it should.
    const struct {
        const char *name;
        std::vector<std::string> blocks;
        std::string title;  // "" for none set
    } cases[] = {
        {"a title split after its ESC", {ESC "]2;split", ESC, "\\ok"}, "split"},
        {"a title split inside", {ESC "]0;ab", "cd\x07ok"}, "abcd"},
        {"a control inside a title",
         {ESC "]0;a\x01"
              "b\x07ok"},
         "ab"},
        // libvterm stays in the escape through these: a string starts after all.
        {"ESC then bytes beyond ASCII then ]", {ESC "\xC0\xC0]0;x\x07ok"}, "x"},
        {"ESC then a control then ]", {ESC "\n]0;x\x07" ESC "[1;1Hok"}, "x"},
        {"seventeen arguments and more", {ESC "[" + std::string(40, ';') + "1mok"}, ""},
        {"a run of intermediates", {ESC "[1" + std::string(40, '$') + "qok"}, ""},
        {"intermediates after ESC", {ESC + std::string(40, '(') + "Bok"}, ""},
        {"NUL and DEL inside a sequence",
         {std::string(ESC "[\0\x7F"
                          "1mok",
                      8)},
         ""},
        {"a C1 control in UTF-8, split", {"\xC2", "\x85ok"}, ""},
        {"a string that never ends, then CAN", {ESC "P" + std::string(5000, 'q') + "\x18ok"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetAnsiMode(TRUE);
        for (const std::string &b : c.blocks) ASSERT_TRUE(Feed(b));
        std::string row = Row(0);
        EXPECT_EQ(row.substr(row.size() >= 2 ? row.size() - 2 : 0), "ok") << row;
        char sz[ANSI_TITLE_MAX * 4 + 1];
        QueryAnsiTitle(sz, sizeof sz);
        EXPECT_EQ(std::string(sz), c.title);
    }
}

TEST_F(AnsiTest, ColoursAndAttributesReachTheModel) {
    Feed(ESC "[31mR" ESC "[1;32mG" ESC "[0;38;5;196mX" ESC "[38;2;1;2;3mT" ESC "[0;7mV" ESC
             "[0;4mU" ESC "[0;44mb" ESC "[0mn" ESC "[1mB");
    struct {
        int col;
        ULONG rgbFore, rgbBack;
        USHORT flAttrs;  // of VTA_BOLD | VTA_UNDERLINE | VTA_REVERSE | VTA_DEFFORE | VTA_DEFBACK
    } cases[] = {
        {0, 0xE00000, 0x000000, VTA_DEFBACK},             // red
        {1, 0x40FF40, 0x000000, VTA_BOLD | VTA_DEFBACK},  // bold makes it bright
        {2, 0xFF0000, 0x000000, VTA_DEFBACK},             // 256 colours
        {3, 0x010203, 0x000000, VTA_DEFBACK},             // true colour
        {4, 0xC0C0C0, 0x000000, VTA_REVERSE | VTA_DEFFORE | VTA_DEFBACK},
        {5, 0xC0C0C0, 0x000000, VTA_UNDERLINE | VTA_DEFFORE | VTA_DEFBACK},
        {6, 0xC0C0C0, 0x0000E0, VTA_DEFFORE},
        {7, 0xC0C0C0, 0x000000, VTA_DEFFORE | VTA_DEFBACK},
        {8, 0xFFFFFF, 0x000000, VTA_BOLD | VTA_DEFFORE | VTA_DEFBACK},  // bold default text
    };
    const USHORT flSeen = VTA_BOLD | VTA_UNDERLINE | VTA_REVERSE | VTA_DEFFORE | VTA_DEFBACK;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.col);
        ANSICELL ac = Cell(0, c.col);
        EXPECT_EQ(ac.ulChar, (ULONG) "RGXTVUbnB"[c.col]);
        EXPECT_EQ(ac.rgbFore, c.rgbFore);
        EXPECT_EQ(ac.rgbBack, c.rgbBack);
        EXPECT_EQ(ac.flAttrs & flSeen, c.flAttrs);
    }
}

// A row read at once gives the cells read one by one, whatever pens its
// blank runs hold (a row is read in one piece for blanks of one pen).
TEST_F(AnsiTest, ARowReadAtOnceIsItsCellsReadOneByOne) {
    const char *const streams[] = {
        "abc" ESC "[44m" ESC "[1;20H" ESC "[K" ESC "[0m" ESC "[1;50H" ESC "[K",  // pens in a row
        ESC "[41m" ESC "[2J" ESC "[0m" ESC "[3;10H" ESC "[5X" ESC "[7m" ESC "[3;40H" ESC "[K",
        ESC "[25;1H" ESC "[43mx\r\n\r\n" ESC "[0;1;4my\r\n",  // rows a scroll brought in
        "\xE4\xB8\xAD" ESC "[1;79H\xE4\xB8\xAD" ESC "[2;1H " ESC "[46m" ESC "[K",  // wide ones
        ESC "[?5h" ESC "[32m" ESC "[4;1H" ESC "[1K" ESC "[4;70H" ESC "[0K",  // reversed screen
        ESC "[1\"q" ESC "[45m" ESC "[5;1H" ESC "[20X" ESC "[0\"q" ESC "[5;10H" ESC "[?0K",
        ESC "[38;5;200;48;2;9;8;7m" ESC "[6;30H" ESC "[K" ESC "[0m" ESC "[6;80H" ESC "[1K",
    };
    HVT hvt = AnsiTerminal();
    ASSERT_NE(hvt, NULLHANDLE);
    const LONG acolFirst[] = {0, 1, 9, 19, 49, 78, 79};
    for (const char *psz : streams) {
        SCOPED_TRACE(psz + 1);
        SetAnsiMode(TRUE);
        Feed(psz);
        for (LONG row = 0; row < SCREEN_ROWS; row++)
            for (LONG colFirst : acolFirst) {
                VTCELL avcRow[SCREEN_COLS];
                ASSERT_TRUE(VtQueryCells(hvt, row, colFirst, SCREEN_COLS, avcRow));
                for (LONG col = colFirst; col < SCREEN_COLS; col++) {
                    VTCELL vc;
                    ASSERT_TRUE(VtQueryCell(hvt, row, col, &vc));
                    ASSERT_EQ(memcmp(&vc, &avcRow[col - colFirst], sizeof vc), 0)
                        << "row " << row << " from column " << colFirst << ", column " << col
                        << ": char " << avcRow[col - colFirst].aulChars[0] << " back "
                        << avcRow[col - colFirst].rgbBack << " for " << vc.aulChars[0] << " "
                        << vc.rgbBack;
                }
            }
    }
}

TEST_F(AnsiTest, WideAndOtherCharactersKeepTheirCodePoints) {
    Feed("\xE2\x82\xAC\xE4\xB8\xAD!");  // euro sign, a wide CJK character, '!'
    EXPECT_EQ(Cell(0, 0).ulChar, 0x20ACu);
    EXPECT_EQ(Cell(0, 1).ulChar, 0x4E2Du);
    EXPECT_EQ(Cell(0, 1).cxWidth, 2u);
    EXPECT_EQ(Cell(0, 2).cxWidth, 0u);  // its right half
    EXPECT_EQ(Cell(0, 3).ulChar, (ULONG)'!');
    EXPECT_EQ(Row(0), "?? !");  // the grid's text has no such bytes
}

TEST_F(AnsiTest, NotificationsAreTheGridsOwn) {
    // A run of text: one repaint of its cells and the cursor.
    Feed("hello");
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"R 0-5 0-0", "C"}));
    // A whole-screen scroll moves the picture; the scrolled-off row goes to
    // the history as it was.
    uint64_t cBefore = cHistoryRows.load();
    Feed(ESC "[25;1Hbottom\n");
    auto posts = TakeMessages();
    EXPECT_EQ(posts, (std::vector<std::string>{"S", "R 0-79 23-24", "C"}));
    EXPECT_EQ(cHistoryRows.load(), cBefore + 1);
    const CELL *pcRow = HistoryRow(cBefore);
    ASSERT_NE(pcRow, nullptr);
    EXPECT_EQ(std::string((const char *)pcRow, 5), "hello");
    EXPECT_EQ(Row(23), "bottom");
    // A scroll inside a region is told as the cells it changed.
    Feed(ESC "[5;10r" ESC "[10;1H\n");
    posts = TakeMessages();
    ASSERT_FALSE(posts.empty());
    for (const std::string &p : posts) EXPECT_NE(p, "S");
}

// A flood read from a real line as the receive thread reads it: while the
// line holds more, blocks are told together (fewer repaints than blocks),
// and the last block tells everything, so the screen ends up whole.
TEST_F(AnsiTest, AFloodIsToldInStretchesAndWhollyAtItsEnd) {
    OpenLine();
    std::string flood;
    for (int i = 0; i < 100; i++)
        flood += "line " + std::to_string(i) + std::string(40, '.') + "\r\n";
    flood += "end";
    ASSERT_EQ(write(master, flood.data(), flood.size()), (ssize_t)flood.size());
    int cBlocks = 0;
    for (size_t cbTaken = 0; cbTaken < flood.size(); cBlocks++) {
        BYTE ab[CB_RECEIVE_BLOCK];
        ULONG cb = 0;
        ASSERT_EQ(DosRead(hfPort, ab, sizeof ab, &cb), NO_ERROR);
        ASSERT_GT(cb, 0u);
        ASSERT_TRUE(Feed(std::string((const char *)ab, cb)));
        cbTaken += cb;
    }
    int cRepaints = 0;
    for (const std::string &m : TakeMessages()) cRepaints += m[0] == 'R';
    EXPECT_GT(cRepaints, 0);
    EXPECT_LT(cRepaints, cBlocks / 4) << cBlocks << " blocks";
    EXPECT_EQ(Row(23), "line 99" + std::string(40, '.'));
    EXPECT_EQ(Row(24), "end");
    EXPECT_EQ(Cell(24, 2).ulChar, (ULONG)'d');
    EXPECT_EQ((LONG)xCursor, 3);
}

TEST_F(AnsiTest, CursorHiddenAndShown) {
    Feed(ESC "[?25l");
    TakeMessages();
    // The caret goes; the window asks through the grid's caret hook.
    Feed(ESC "[?25h");
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"C"}));
}

TEST_F(AnsiTest, TitlesAreSanitisedAndCut) {
    const struct {
        const char *name;
        std::string bytes;
        std::string title;
    } cases[] = {
        {"OSC 2", ESC "]2;vi notes.txt\x07", "vi notes.txt"},
        {"OSC 0 ended by ST", ESC "]0;user@board: ~" ESC "\\", "user@board: ~"},
        {"UTF-8 kept", ESC "]2;caf\xC3\xA9\x07", "caf\xC3\xA9"},
        {"invalid UTF-8 shown as ?", ESC "]2;a\xFF\xC3z\x07", "a??z"},
        {"cut at 60 characters", ESC "]2;" + std::string(100, 'x') + "\x07", std::string(60, 'x')},
        {"control characters left out", ESC "]2;a\x01\x7F\xC2\x85z\x07", "az"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Feed(c.bytes);
        EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"T"}));
        char sz[ANSI_TITLE_MAX * 4 + 1];
        QueryAnsiTitle(sz, sizeof sz);
        EXPECT_EQ(std::string(sz), c.title);
    }
    SetAnsiMode(FALSE);
    char sz[16];
    QueryAnsiTitle(sz, sizeof sz);
    EXPECT_STREQ(sz, "");
}

TEST_F(AnsiTest, AnswersOnlyWhenAsked) {
    OpenLine();
    const struct {
        const char *name;
        std::string bytes;
        std::string answer;
    } cases[] = {
        {"text asks nothing", "plain text\r\n" ESC "[1;31mred" ESC "[0m", ""},
        {"cursor position report", ESC "[5;10H" ESC "[6n", ESC "[5;10R"},
        // busybox learns the width so: far right and down, then asks.
        {"the size, through the position", ESC "[999;999H" ESC "[6n", ESC "[25;80R"},
        {"device attributes", ESC "[c", ESC "[?1;2c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Feed(c.bytes);
        EXPECT_EQ(FarEnd(c.answer.empty() ? 100 : 1000), c.answer);
    }
}

TEST_F(AnsiTest, KeysSendWhatAnXtermSends) {
    OpenLine();
    auto Key = [](USHORT fs, USHORT code, USHORT vk) {
        return AnsiChar(hwndClient, MPFROMLONG((ULONG)fs | 1u << 16),
                        MPFROMLONG((ULONG)code | (ULONG)vk << 16));
    };
    const struct {
        const char *name;
        std::string setup;  // received first
        USHORT fs, code, vk;
        ULONG fBS, fMacros;
        BOOL fTaken;
        std::string sent;
    } cases[] = {
        {"up", "", KC_VIRTUALKEY, 0, VK_UP, 0, 1, TRUE, ESC "[A"},
        {"up in application cursor mode", ESC "[?1h", KC_VIRTUALKEY, 0, VK_UP, 0, 1, TRUE,
         ESC "OA"},
        {"left back in normal mode", ESC "[?1l", KC_VIRTUALKEY, 0, VK_LEFT, 0, 1, TRUE, ESC "[D"},
        {"home", "", KC_VIRTUALKEY, 0, VK_HOME, 0, 1, TRUE, ESC "[H"},
        {"end", "", KC_VIRTUALKEY, 0, VK_END, 0, 1, TRUE, ESC "[F"},
        {"delete", "", KC_VIRTUALKEY, 0, VK_DELETE, 0, 1, TRUE, ESC "[3~"},
        {"insert", "", KC_VIRTUALKEY, 0, VK_INSERT, 0, 1, TRUE, ESC "[2~"},
        {"page up", "", KC_VIRTUALKEY, 0, VK_PAGEUP, 0, 1, TRUE, ESC "[5~"},
        {"shift+page up looks back instead", "", KC_VIRTUALKEY | KC_SHIFT, 0, VK_PAGEUP, 0, 1,
         FALSE, ""},
        {"ctrl+right", "", KC_VIRTUALKEY | KC_CTRL, 0, VK_RIGHT, 0, 1, TRUE, ESC "[1;5C"},
        {"F12", "", KC_VIRTUALKEY, 0, VK_F12, 0, 1, TRUE, ESC "[24~"},
        {"F1 keeps its macro", "", KC_VIRTUALKEY, 0, VK_F1, 0, 1, FALSE, ""},
        {"F1 without the macros", "", KC_VIRTUALKEY, 0, VK_F1, 0, 0, TRUE, ESC "OP"},
        {"F5 without the macros", "", KC_VIRTUALKEY, 0, VK_F5, 0, 0, TRUE, ESC "[15~"},
        {"backspace sends DEL", "", KC_CHAR, 0x08, 0, 0, 1, TRUE, "\x7F"},
        {"backspace sends BS when chosen", "", KC_CHAR, 0x08, 0, 1, 1, TRUE, "\x08"},
        {"ctrl+H stays the keyboard's", "", KC_CTRL, 0x08, 0, 0, 1, FALSE, ""},
        {"alt+q is ESC q", "", KC_ALT, 0x1000 | 'q', 0, 0, 1, TRUE, ESC "q"},
        {"alt+x keeps its meaning", "", KC_ALT, 0x2D00 | 'x', 0, 0, 1, FALSE, ""},
        {"alt+e keeps its meaning", "", KC_ALT, 0x1200 | 'e', 0, 0, 1, FALSE, ""},
        {"a code page character goes as UTF-8", "", KC_CHAR, 0x82, 0, 0, 1, TRUE, "\xC3\xA9"},
        {"any character goes as UTF-8", "", KC_CHAR | KC_UNICODE, 0x20AC, 0, 0, 1, TRUE,
         "\xE2\x82\xAC"},
        {"ASCII stays the keyboard's", "", KC_CHAR, 'a', 0, 0, 1, FALSE, ""},
        {"a release sends nothing", "", KC_VIRTUALKEY | KC_KEYUP, 0, VK_UP, 0, 1, FALSE, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Feed(c.setup);
        fAnsiBackspaceBS = c.fBS;
        fAnsiMacroKeys = c.fMacros;
        EXPECT_EQ(Key(c.fs, c.code, c.vk), c.fTaken);
        EXPECT_EQ(FarEnd(c.sent.empty() ? 50 : 1000), c.sent);
    }
    fAnsiBackspaceBS = 0;
    fAnsiMacroKeys = 1;
    SetAnsiMode(FALSE);
    EXPECT_FALSE(Key(KC_VIRTUALKEY, 0, VK_UP));
}

TEST_F(AnsiTest, ClearScreenStartsTheScreenAfresh) {
    Feed(ESC "[?1h" ESC "[5;5H" ESC "[44mcoloured");
    ClearScreenCommand();  // Alt+E and File, Clear Screen
    EXPECT_EQ(Cell(4, 4).ulChar, 0u);
    EXPECT_EQ(Cell(4, 4).rgbBack, 0x000000u);
    EXPECT_EQ(Row(4), "");
    Feed("x");  // at home, in the default colours
    EXPECT_EQ(Row(0), "x");
    EXPECT_EQ(Cell(0, 0).flAttrs & (VTA_DEFFORE | VTA_DEFBACK), VTA_DEFFORE | VTA_DEFBACK);
}

TEST_F(AnsiTest, TheGridsModeIsAsEverWhenTheModeIsOff) {
    Feed("ansi text");
    SetAnsiMode(FALSE);
    EXPECT_EQ(Row(0), "");  // a fresh screen
    // The grid's interpreter takes the next blocks, ESC[J clearing it all.
    const std::string block = "one\r\ntwo" ESC "[1;1H" ESC "[J"
                              "x";
    EXPECT_FALSE(Feed(block));
    InterpretBlock((const BYTE *)block.data(), (ULONG)block.size());
    EXPECT_EQ(Row(0), "x");
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ((LONG)xCursor, 1);
}

}  // namespace
