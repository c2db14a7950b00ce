// Line ends and local echo: the mapping, the receive path with everything
// off against the interpreter alone (random streams), the echo through the
// receive thread's turn, and the choices remembered per line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "core/interpret.h"
#include "core/tap.h"
#include "lineends/lineends.h"
#include "morvex.h"
#include "session/settings.h"
#include "support/grid_sink.h"

namespace {

// Sends byte streams through the line-end mapping, the tap and the interpreter and compares what
// reaches the screen. The grid comparisons play a stream twice from a cleared screen, once by
// Receive, which takes the receive thread's route, and once by Interpret, which goes straight to
// the interpreter, and hold the two snapshots from Now against each other. The settings are
// globals, so the fixture turns them off around each of its tests. Now reads the live screen, so
// the first snapshot has to be taken before Fresh clears it for the second run. The last test
// works on a settings file in a temporary directory instead.
struct Grid {
    std::string cells;
    LONG x, y;
    bool operator==(const Grid &o) const { return cells == o.cells && x == o.x && y == o.y; }
};

class LineEndsTest : public GridSinkTest {
protected:
    void SetUp() override {
        flLineEnds = 0;
        fLocalEcho = 0;
        fLoopback = 0;
        Fresh();
    }
    // The flags outlive the test object, so one left on would change the tests that follow in the
    // same process.
    void TearDown() override { SetUp(); }
    static void Drain() {
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) {
        }
    }
    // Leaves the settings flags alone, so a test can set flLineEnds first and then call this to
    // start a run.
    static void Fresh() {
        ClearScreen();
        ResetInterpreter();
        Drain();
    }
    // What the receive thread does with a block after it was logged.
    static void Receive(const std::string &s) {
        // Runs even when the block is empty: Receive("") is how a test gives the receive thread a
        // turn that shows the pending echo and nothing else.
        TapTurns();
        // A true result means the tap has dealt with the block, so interpreting it here as well
        // would show it twice.
        if (!TapReceived((const BYTE *)s.data(), (ULONG)s.size()))
            InterpretBlock((const BYTE *)s.data(), (ULONG)s.size());
        Drain();
    }
    static void Interpret(const std::string &s) {
        InterpretBlock((const BYTE *)s.data(), (ULONG)s.size());
        Drain();
    }
    static Grid Now() {
        Grid g;
        // Row after row, so the cell at row r, column c is cells[r * SCREEN_COLS + c], and a
        // substr from 0 reads the start of the top row.
        for (int r = 0; r < SCREEN_ROWS; r++)
            for (int c = 0; c < SCREEN_COLS; c++) g.cells += (char)achScreen[r][c];
        g.x = xCursor;
        g.y = yCursor;
        return g;
    }
};

TEST(MapLineEnds, EachMappingTurnsItsByteIntoCrLf) {
    // The mapping goes by single bytes, not pairs: with LE_RECVLF the LF of a CR LF is expanded
    // too and gives CR CR LF, and with both flags one CR LF becomes two.
    struct Case {
        ULONG fl;
        std::string in, out;
    } cases[] = {
        {0, "a\nb\rc\r\n", "a\nb\rc\r\n"},
        {LE_RECVLF, "a\nb\rc\r\n", "a\r\nb\rc\r\r\n"},
        {LE_RECVCR, "a\nb\rc\r\n", "a\nb\r\nc\r\n\n"},
        {LE_RECVLF | LE_RECVCR, "\r\n", "\r\n\r\n"},
        {LE_RECVLF, std::string(64, '\n'),
         [] {
             std::string s;
             for (int i = 0; i < 64; i++) s += "\r\n";
             return s;
         }()},
        {LE_RECVLF, std::string("\0\x1b[2J", 5), std::string("\0\x1b[2J", 5)},
    };
    for (const Case &c : cases) {
        // A mapped byte becomes two, so the output can be twice as long as the input; the 64 line
        // feeds give 128 bytes.
        BYTE ab[256];
        ULONG cb = MapLineEnds((const BYTE *)c.in.data(), (ULONG)c.in.size(), c.fl, ab);
        EXPECT_EQ(std::string((const char *)ab, cb), c.out) << c.fl << " " << c.in;
    }
}

TEST_F(LineEndsTest, WithEverythingOffTheReceivePathGivesTheInterpretersGrid) {
    // A fixed seed gives the same streams in each run, so the round named in a failure can be
    // played again.
    std::mt19937 rng(27);
    // Bytes a terminal reacts to, often, among any others.
    const std::string special = "\r\n\b\t\x1b[;=HJKfmsuABCD0123456789\x07\x0c";
    for (int round = 0; round < 40; round++) {
        std::vector<std::string> blocks;
        int cBlocks = 1 + (int)(rng() % 60);
        for (int i = 0; i < cBlocks; i++) {
            std::string s(1 + rng() % CB_RECEIVE_BLOCK, '\0');
            // About two bytes in three come from the special set, so that escape sequences really
            // form; the rest are any of the 256 values.
            for (char &ch : s)
                ch = rng() % 3 ? special[rng() % special.size()] : (char)(rng() % 256);
            blocks.push_back(s);
        }
        Fresh();
        for (const std::string &s : blocks) Receive(s);
        Grid gTapped = Now();
        Fresh();
        for (const std::string &s : blocks) Interpret(s);
        ASSERT_EQ(gTapped, Now()) << "round " << round;
    }
}

TEST_F(LineEndsTest, MappingOnShowsWhatTheMappedStreamShows) {
    struct Case {
        ULONG fl;
        std::string in, as;
    } cases[] = {
        {LE_RECVLF, "a\nb\nc\n", "a\r\nb\r\nc\r\n"},  // the staircase gone
        {LE_RECVCR, "a\rb\rc\r", "a\r\nb\r\nc\r\n"},
        {0, "a\nb\nc\n", "a\nb\nc\n"},
    };
    for (const Case &c : cases) {
        flLineEnds = c.fl;
        Fresh();
        Receive(c.in);
        Grid gMapped = Now();
        // The reference text already carries its CR LF pairs, so the mapping is off for this run.
        flLineEnds = 0;
        Fresh();
        Interpret(c.as);
        EXPECT_EQ(gMapped, Now()) << c.in;
    }
    flLineEnds = LE_RECVLF;
    Fresh();
    Receive("a\nb\nc\n");
    // A lone LF keeps the column, so unmapped the b would stand in column 1 and the c in column 2.
    EXPECT_EQ((char)achScreen[2][0], 'c');  // not at column 2
}

TEST_F(LineEndsTest, EchoedBytesReachTheGridOnTheReceiveThreadsTurn) {
    fLocalEcho = 1;
    EchoSent((const BYTE *)"AT\r", 3);
    EXPECT_EQ((char)achScreen[0][0], ' ');  // nothing until the receive thread's turn
    Receive("");
    EXPECT_EQ(Now().cells.substr(0, 3), "AT ");
    EXPECT_EQ(Now().x, 0);
    // With the CR mapping the echo takes the same way as what comes in.
    flLineEnds = LE_RECVCR;
    // The bare CR above left the cursor at the start of row 0, so this overwrites AT there, and
    // the mapped CR then moves on to row 1.
    EchoSent((const BYTE *)"ok\r", 3);
    Receive("");
    EXPECT_EQ(Now().cells.substr(0, 3), "ok ");
    EXPECT_EQ(Now().y, 1);
    // Off, or in test mode (whose loopback shows what is sent already): nothing.
    Fresh();
    fLocalEcho = 0;
    EchoSent((const BYTE *)"no", 2);
    fLocalEcho = 1;
    fLoopback = 1;
    EchoSent((const BYTE *)"no", 2);
    // Echo is on and loopback off again when the turn comes, so either "no" would show now if
    // EchoSent had kept it: the flags count at the time of sending.
    fLoopback = 0;
    Receive("");
    EXPECT_EQ(Now().cells.substr(0, 2), "  ");
}

TEST_F(LineEndsTest, ChoicesAreRememberedPerLine) {
    // mkdtemp writes the name over the X's, so this has to be a writable array.
    char szDir[] = "/tmp/lineends_testXXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    snprintf(szIniFile, sizeof szIniFile, "%s/MORVEX.INI", szDir);
    snprintf(szLineName, sizeof szLineName, "ttyUSB0");
    SyncLineEnds();
    ChooseRecvLf(0);
    ChooseEnterCrLf(0);
    ChooseEcho(0);
    EXPECT_EQ(RecvLfState(), MIA_CHECKED);
    EXPECT_EQ(EnterCrLfState(), MIA_CHECKED);
    EXPECT_EQ(EnterCrState(), 0);
    // Another line has its own (none), and the first one's come back.
    snprintf(szLineName, sizeof szLineName, "ttyACM1");
    // There is no SyncLineEnds after the change of name: the state calls must notice the new
    // szLineName themselves.
    EXPECT_EQ(RecvLfState(), 0);
    EXPECT_EQ(EnterCrState(), MIA_CHECKED);
    EXPECT_EQ(EchoState(), 0);
    snprintf(szLineName, sizeof szLineName, "ttyUSB0");
    EXPECT_EQ(RecvLfState(), MIA_CHECKED);
    EXPECT_EQ(RecvCrState(), 0);
    EXPECT_EQ(EnterCrLfState(), MIA_CHECKED);
    EXPECT_EQ(EchoState(), MIA_CHECKED);
    // Written in the line's own section, nowhere else.
    FILE *pf = fopen(szIniFile, "r");
    ASSERT_NE(pf, nullptr);
    std::string text;
    char sz[256];
    while (fgets(sz, sizeof sz, pf)) text += sz;
    fclose(pf);
    EXPECT_NE(text.find("[Morvex Line ttyUSB0]"), std::string::npos) << text;
    EXPECT_NE(text.find("Enter=CRLF"), std::string::npos) << text;
    // The closing bracket matters: without it the search would also hit the line's own section.
    EXPECT_EQ(text.find("[Morvex]"), std::string::npos) << text;
    unlink(szIniFile);
    rmdir(szDir);
    // Later tests must not find the deleted file or this line's choices, so both names are emptied
    // before the settings are synchronised again.
    szIniFile[0] = '\0';
    szLineName[0] = '\0';
    SyncLineEnds();
}

}  // namespace
