// The control-sequence interpreter as a table: bytes in; grid, cursor and
// the exact posted notifications out. Notifications go to an object window
// of the real message core and are read back from the queue.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "core/interpret.h"
#include "morvex.h"
#include "support/grid_sink.h"

namespace {

// "R a-b y" for a run (or "R a-b y1-y2"), "S" for a scroll, "C" for a cursor move.
std::vector<std::string> TakeMessages() {
    std::vector<std::string> out;
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) {
        if (q.hwnd != hwndClient) continue;
        switch (q.msg) {
        case UM_UPDATERUN: {
            std::string s = "R " + std::to_string(SHORT1FROMMP(q.mp1)) + "-" +
                            std::to_string(SHORT2FROMMP(q.mp1)) + " " +
                            std::to_string(SHORT1FROMMP(q.mp2));
            if (SHORT2FROMMP(q.mp2) != SHORT1FROMMP(q.mp2))
                s += "-" + std::to_string(SHORT2FROMMP(q.mp2));
            out.push_back(s);
            break;
        }
        case UM_SCROLLUP:
            EXPECT_EQ(q.mp1, MPVOID);
            out.push_back("S");
            break;
        case UM_SETCURSOR:
            EXPECT_EQ(q.mp1, MPVOID);
            out.push_back("C");
            break;
        default: out.push_back("? " + std::to_string(q.msg)); break;
        }
    }
    return out;
}

std::string Row(int r, int from = 0, int to = SCREEN_COLS) {
    std::string s;
    for (int c = from; c < to; ++c) s += (char)achScreen[r][c];
    return s;
}

class InterpreterTest : public GridSinkTest {
protected:
    void SetUp() override {
        ClearScreen();
        ResetInterpreter();
        TakeMessages();
    }
    void Feed(const std::string &bytes) {
        InterpretBlock((const BYTE *)bytes.data(), (ULONG)bytes.size());
    }
};

struct Case {
    const char *name;
    std::string setup;                // one block, its messages ignored
    std::vector<std::string> blocks;  // the blocks under test
    std::vector<std::string> posts;
    LONG x, y;  // cursor afterwards
};

#define ESC "\x1b"

TEST_F(InterpreterTest, TableOfByteStrings) {
    const std::string a85(85, 'a');
    const std::string longParams = ESC "[" + std::string(200, '1') + ";7H";
    const Case cases[] = {
        {"text CR LF", "", {"AB\r\n"}, {"R 0-2 0", "C"}, 0, 1},
        {"80th character wraps at once", ESC "[3;70H", {"0123456789"}, {"R 70-80 3", "C"}, 0, 4},
        {"wrap on the last row scrolls",
         ESC "[24;70H",
         {"0123456789"},
         {"R 70-80 24", "S", "C"},
         0,
         24},
        {"a long line wraps and flushes the rest", "", {a85}, {"R 0-80 0", "C", "R 0-5 1"}, 5, 1},
        {"LF on row 24 scrolls", ESC "[24;3H", {"\n"}, {"S", "C"}, 3, 24},
        {"LF on row 23 does not", ESC "[23;3H", {"\n"}, {"C"}, 3, 24},
        {"LF shows the pending run first", "", {"ab\n"}, {"R 0-2 0", "C"}, 2, 1},
        {"BS at column 0 goes up", ESC "[5;0H", {"\b"}, {"C"}, 79, 4},
        {"BS at the top left stays", "", {"\b"}, {"C"}, 0, 0},
        {"BS then a byte shows it at once", "", {"ab\bX"}, {"R 0-2 0", "C", "R 1-2 0"}, 2, 0},
        {"TAB from 0 blanks 0..8", "", {"\t"}, {"R 0-8 0"}, 8, 0},
        {"TAB from 72 goes to the next row", ESC "[0;72H", {"\t"}, {"R 72-79 0", "C"}, 0, 1},
        {"TAB near the end keeps the run", ESC "[0;70H", {"ab\t"}, {"R 70-79 0", "C"}, 0, 1},
        {"TAB on the last row scrolls", ESC "[24;75H", {"\t"}, {"R 75-79 24", "S", "C"}, 0, 24},
        {"C limited to 79", ESC "[0;77H", {ESC "[5C"}, {"C"}, 79, 0},
        {"D limited to 0", ESC "[0;3H", {ESC "[9D"}, {"C"}, 0, 0},
        {"B limited to 24", "", {ESC "[30B"}, {"C"}, 0, 24},
        {"A limited to 0", ESC "[3;4H", {ESC "[7A"}, {"C"}, 4, 0},
        {"missing parameter is 0", ESC "[3;4H", {ESC "[A"}, {"C"}, 4, 3},
        {"H row;col zero based", "", {ESC "[10;20H"}, {"C"}, 20, 10},
        {"f like H", "", {ESC "[10;20f"}, {"C"}, 20, 10},
        {"H alone homes", ESC "[3;4H", {ESC "[H"}, {"C"}, 0, 0},
        {"H lone number is the row", "", {ESC "[5H"}, {"C"}, 0, 5},
        {"H starting with ; converts nothing", ESC "[3;4H", {ESC "[;5H"}, {"C"}, 0, 0},
        {"H space before ; stops after the row", "", {ESC "[3 ;5H"}, {"C"}, 0, 3},
        {"H space after ; is skipped", "", {ESC "[3; 7H"}, {"C"}, 7, 3},
        {"H shows the pending run first", "", {"ab" ESC "[H"}, {"R 0-2 0", "C"}, 0, 0},
        {"H huge numbers clamp", "", {ESC "[99999999999999999999;4294967297H"}, {"C"}, 79, 24},
        {"C huge", "", {ESC "[4294967296C"}, {"C"}, 79, 0},
        {"A huge", ESC "[9;9H", {ESC "[99999999999A"}, {"C"}, 9, 0},
        {"parameters beyond the buffer dropped", "", {longParams}, {"C"}, 0, 24},
        {"s then u returns", ESC "[4;9H" ESC "[s", {ESC "[0;0H" ESC "[u"}, {"C", "C"}, 9, 4},
        {"u without s homes", ESC "[4;9H", {ESC "[u"}, {"C"}, 0, 0},
        {"s posts nothing", ESC "[4;9H", {ESC "[s"}, {}, 9, 4},
        {"J clears and homes", "hello" ESC "[7;7H", {ESC "[2J"}, {"R 0-79 0-24"}, 0, 0},
        {"J without parameter", "hello", {ESC "[J"}, {"R 0-79 0-24"}, 0, 0},
        {"form feed like J", "hello", {"\f"}, {"R 0-79 0-24"}, 0, 0},
        {"K from the pending run's start", "abcdef\r", {"xy" ESC "[K"}, {"R 0-79 0"}, 2, 0},
        {"m and other finals do nothing", "ab", {ESC "[1;31m" ESC "[5q"}, {}, 2, 0},
        {"CR as final byte does not return", "ab", {ESC "[5\r"}, {}, 2, 0},
        {"ESC x stores x", "", {ESC "x"}, {"R 0-1 0"}, 1, 0},
        {"ESC ESC x stores x", "", {ESC ESC "x"}, {"R 0-1 0"}, 1, 0},
        {"ESC in a sequence drops it", "", {ESC "[1" ESC "[2J"}, {"R 0-3 0"}, 3, 0},
        {"ESC then CR acts as CR", "ab", {ESC "\r"}, {}, 0, 0},
        {"sequence split over blocks", "", {"ab" ESC, "[2J"}, {"R 0-2 0", "R 0-79 0-24"}, 0, 0},
        {"parameters split over blocks", "", {ESC "[1", "2;3", "4H"}, {"C"}, 34, 12},
        {"backspace mark ends with the block",
         "",
         {"ab\b", "X"},
         {"R 0-2 0", "C", "R 1-2 0"},
         2,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearScreen();
        ResetInterpreter();
        Feed(c.setup);
        TakeMessages();
        for (const auto &b : c.blocks) Feed(b);
        EXPECT_EQ(TakeMessages(), c.posts);
        EXPECT_EQ(xCursor, c.x);
        EXPECT_EQ(yCursor, c.y);
    }
}

TEST_F(InterpreterTest, CellsWrittenAndBlanked) {
    Feed("AB\r\n");
    EXPECT_EQ(Row(0, 0, 3), "AB ");
    ClearScreen();
    ResetInterpreter();

    // Stored bytes include NUL, BEL, DEL and high bytes.
    Feed(std::string("\0\x07\x7f\x80\xff", 5));
    EXPECT_EQ(Row(0, 0, 5), std::string("\0\x07\x7f\x80\xff", 5));

    // TAB blanks its cells, the stop included.
    Feed(ESC "[1;0H"
             "xxxxxxxxxxxx\r\t");
    EXPECT_EQ(Row(1, 0, 12), "         xxx");

    // BS changes no cell; the next byte overwrites.
    Feed(ESC "[2;0Hab\b");
    EXPECT_EQ(Row(2, 0, 2), "ab");
    Feed("X");
    EXPECT_EQ(Row(2, 0, 2), "aX");

    // K blanks from the cursor to the end of the row, the cursor cell included.
    Feed(ESC "[3;0H"
             "abcdefgh" ESC "[3;3H" ESC "[K");
    EXPECT_EQ(Row(3, 0, 5), "abc  ");
    EXPECT_EQ(Row(3, 3), std::string(77, ' '));

    // ESC in a sequence: '[', '2' and 'J' stored as text.
    Feed(ESC "[4;0H" ESC "[1" ESC "[2J");
    EXPECT_EQ(Row(4, 0, 3), "[2J");

    // The 80th character lands in column 79; a wrap on the last row scrolls.
    Feed(ESC "[24;70H"
             "0123456789");
    EXPECT_EQ(Row(23, 70), "0123456789");
    EXPECT_EQ(Row(24), std::string(80, ' '));
    EXPECT_EQ(Row(3, 0, 3), "[2J");  // row 4 moved up to row 3
    TakeMessages();
}

TEST_F(InterpreterTest, OutOfRangePositionsLandOnTheNearestCell) {
    // A byte stored at the clamped bottom-right cell wraps and scrolls, so it
    // ends up one row higher.
    Feed(ESC "[99999;99999H"
             "Z");
    EXPECT_EQ((char)achScreen[23][79], 'Z');
    EXPECT_EQ(xCursor, 0);
    EXPECT_EQ(yCursor, 24);
    Feed(ESC "[23;99999H" ESC "[K");
    EXPECT_EQ((char)achScreen[23][79], ' ');
    EXPECT_EQ((char)achScreen[23][78], ' ');
    Feed(ESC "[999999999999999999999999999999999999999999999999999999999999999999999999999B" ESC
             "[99999999999999999999C"
             "Q");
    EXPECT_EQ((char)achScreen[23][79], 'Q');
    TakeMessages();
}

TEST_F(InterpreterTest, BytesAfterAClearFromTheWindowAreShown) {
    // The window thread clears the screen (Alt+E) while a run is pending on
    // row 5; the next byte lands in the home cell and must be announced.
    Feed(ESC "[5;10H"
             "abc");
    TakeMessages();
    ClearScreen();
    Feed("x");
    EXPECT_EQ((char)achScreen[0][0], 'x');
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"R 0-1 0"}));
}

TEST_F(InterpreterTest, HowTheBytesAreCutIntoBlocksChangesNoCell) {
    // Text is stored a stretch at a time within a block: the grid and the
    // cursor must come out as when every byte is a block of its own.
    const char *pieces[] = {"abcdefghij",
                            "0123456789012345678901234567890123456789",
                            "\r\n",
                            "\n",
                            "\b",
                            "\bZ",
                            "\t",
                            ESC "[K",
                            ESC "[5;70H",
                            ESC "[24;75H",
                            ESC "[3A",
                            ESC "[2J",
                            "\f",
                            ESC "x",
                            ESC "[s",
                            ESC "[u",
                            "\x7f\x80\xff\x01"};
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 40; ++round) {
        std::string stream;
        while (stream.size() < 3000) stream += pieces[next(sizeof pieces / sizeof *pieces)];
        std::vector<std::string> grids;
        std::vector<std::pair<LONG, LONG>> cursors;
        for (int cut = 0; cut < 3; ++cut) {
            ClearScreen();
            ResetInterpreter();
            size_t i = 0;
            while (i < stream.size()) {
                size_t n = cut == 0 ? stream.size() : cut == 1 ? 1 : 1 + next(CB_RECEIVE_BLOCK);
                n = std::min(n, stream.size() - i);
                Feed(stream.substr(i, n));
                TakeMessages();
                i += n;
            }
            std::string grid;
            for (int r = 0; r < SCREEN_ROWS; ++r) grid += Row(r) + "\n";
            grids.push_back(grid);
            cursors.push_back({xCursor, yCursor});
        }
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(grids[0], grids[1]);
        EXPECT_EQ(grids[0], grids[2]);
        EXPECT_EQ(cursors[0], cursors[1]);
        EXPECT_EQ(cursors[0], cursors[2]);
    }
}

}  // namespace
