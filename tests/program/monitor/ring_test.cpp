// The monitor's ring: the row rule (turns, the silence, full rows) under an
// injected clock, the ring's edges, the search across rows, and the rows as
// text.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tap.h"
#include "monitor/ring.h"

namespace {

// Plays timed blocks of bytes into the monitor's ring and reads them back as rows. The ring takes
// the time from TestClock, which returns llNow, so a test moves time by setting that global before
// it calls MonitorBytes, and nothing has to wait. Play feeds a list of steps and Rows copies out
// what the ring holds, in a form that can be compared and printed. The ring is shared by the whole
// process, so the fixture resets it before and after each of its tests. The pattern and format
// tests need no ring and use no fixture.
int64_t llNow;
int64_t TestClock(void) { return llNow; }

struct Step {
    int64_t llAt;
    ULONG ulDirection;
    std::string bytes;
};

struct Seen {
    int64_t llTime;
    ULONG ulDirection;
    std::string bytes;
    bool operator==(const Seen &o) const {
        return llTime == o.llTime && ulDirection == o.ulDirection && bytes == o.bytes;
    }
};

// Lets a failed comparison print rows legibly. Going through unsigned char keeps 0xFF from
// printing as ffffffff, and std::dec after each byte keeps the next row's time decimal.
std::ostream &operator<<(std::ostream &os, const Seen &s) {
    os << "{" << s.llTime << (s.ulDirection == MON_SENT ? " TX " : " RX ");
    for (unsigned char c : s.bytes) os << std::hex << (int)c << std::dec << ' ';
    return os << "}";
}

class RingTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMonitorClock(TestClock);
        SetMonitorSilence(MON_SILENCE_DEFAULT);
        ResetMonitor();
        // A test that sets no time of its own runs wholly at this moment, so no silence passes
        // between its blocks and only a turn or a full row can start a new one.
        llNow = 1000000;
    }
    void TearDown() override {
        SetMonitorClock(NULL);
        SetMonitorSilence(MON_SILENCE_DEFAULT);
        // Left at 1, this would let the taps go on filling the ring in later tests.
        cMonitorReaders = 0;
        ResetMonitor();
    }
    static void Play(const std::vector<Step> &steps) {
        for (const Step &s : steps) {
            // The clock must be moved before the block goes in, since the ring reads it during the
            // call.
            llNow = s.llAt;
            MonitorBytes(s.ulDirection, (const BYTE *)s.bytes.data(), (ULONG)s.bytes.size());
        }
    }
    static std::vector<Seen> Rows() {
        uint64_t iFirst, iEnd, iCopied;
        QueryMonitorRows(&iFirst, &iEnd);
        // Row numbers run on from the last reset, and iEnd is one past the newest, so the
        // difference is the count even when the oldest rows are gone.
        std::vector<MONROW> arow(iEnd - iFirst);
        ULONG c = CopyMonitorRows(iFirst, (ULONG)arow.size(), arow.data(), &iCopied);
        std::vector<Seen> out;
        for (ULONG i = 0; i < c; i++)
            out.push_back({arow[i].llTime, arow[i].bDirection,
                           std::string((const char *)arow[i].ab, arow[i].cb)});
        return out;
    }
};

TEST_F(RingTest, RowsStartOnATurnAfterTheSilenceAndWhenFull) {
    const ULONG RX = MON_RECEIVED, TX = MON_SENT;
    // A gap equal to the silence already ends the row: 1019 - 1000 = 19 joins, 1039 - 1019 = 20
    // starts a new one. In the full row case the first 16 of 20 bytes fill a row, the other 4 open
    // the next with the same time 1000, and the k at 1001 joins them.
    struct Case {
        const char *pszWhat;
        ULONG ulSilence;
        std::vector<Step> steps;
        std::vector<Seen> rows;
    } cases[] = {
        {"a scripted exchange: command, echo and answer",
         20,
         {{1000, TX, "AT\r"},
          {1002, RX, "AT\r"},
          {1010, RX, "\r\nOK"},
          {1015, RX, "\r\n"},
          {1500, TX, "ATI\r"}},
         {{1000, TX, "AT\r"}, {1002, RX, "AT\r\r\nOK\r\n"}, {1500, TX, "ATI\r"}}},
        {"19 ms of quiet keep the row, 20 end it",
         20,
         {{1000, RX, "a"}, {1019, RX, "b"}, {1039, RX, "c"}},
         {{1000, RX, "ab"}, {1039, RX, "c"}}},
        {"the silence counts from the last byte, not the row's first",
         20,
         {{1000, RX, "a"}, {1015, RX, "b"}, {1030, RX, "c"}, {1045, RX, "d"}},
         {{1000, RX, "abcd"}}},
        {"silence 0 never ends a row", 0, {{1000, RX, "a"}, {90000, RX, "b"}}, {{1000, RX, "ab"}}},
        {"a full row goes on in the next, at the block's time",
         20,
         {{1000, RX,
           "0123456789abcdef"
           "ghij"},
          {1001, RX, "k"}},
         {{1000, RX, "0123456789abcdef"}, {1000, RX, "ghijk"}}},
        {"a turn ends a row at once",
         0,
         {{1000, RX, "x"}, {1000, TX, "y"}, {1000, RX, "z"}},
         {{1000, RX, "x"}, {1000, TX, "y"}, {1000, RX, "z"}}},
    };
    for (const Case &c : cases) {
        ResetMonitor();
        SetMonitorSilence(c.ulSilence);
        Play(c.steps);
        EXPECT_EQ(Rows(), c.rows) << c.pszWhat;
    }
}

TEST_F(RingTest, OpenRowClosesAfterTheSilenceOrWhenFull) {
    llNow = 1000;
    MonitorBytes(MON_RECEIVED, (const BYTE *)"ab", 2);
    // The time is passed in, not read from the clock: the row was last written at 1000, so with
    // the default silence it is open at 1019 and closed at 1020.
    EXPECT_EQ(QueryMonitorClosed(1019), 0u);
    EXPECT_EQ(QueryMonitorClosed(1020), 1u);
    MonitorBytes(MON_RECEIVED, (const BYTE *)"cdefghijklmnop", 14);  // now full
    // 2 + 14 bytes make 16, a full row, which counts as closed even at the very time it was
    // written.
    EXPECT_EQ(QueryMonitorClosed(1000), 1u);
    SetMonitorSilence(0);
    MonitorBytes(MON_SENT, (const BYTE *)"q", 1);
    // The q was a turn and opened a second row, so the 1 counted here is the full row before it.
    EXPECT_EQ(QueryMonitorClosed(999999), 1u);  // without a silence only a turn closes it
    BreakMonitorRow();
    EXPECT_EQ(QueryMonitorClosed(1000), 2u);
}

TEST_F(RingTest, TheRingKeepsTheLastRowsAndNumbersThemOn) {
    // Every block a turn: one row each.
    for (ULONG i = 0; i < MON_ROWS + 5; i++) {
        // The byte holds the low eight bits of the row's number, so a copied row shows which one
        // it is.
        BYTE b = (BYTE)i;
        MonitorBytes(i % 2 ? MON_SENT : MON_RECEIVED, &b, 1);
    }
    uint64_t iFirst, iEnd, iCopied;
    QueryMonitorRows(&iFirst, &iEnd);
    EXPECT_EQ(iEnd, (uint64_t)MON_ROWS + 5);
    // MON_ROWS + 5 rows went in, so numbers 0 to 4 have been pushed out and the oldest left is 5.
    EXPECT_EQ(iFirst, 5u);
    MONROW arow[3];
    // Asked for rows gone, the copy starts at the oldest kept.
    ASSERT_EQ(CopyMonitorRows(0, 3, arow, &iCopied), 3u);
    EXPECT_EQ(iCopied, 5u);
    EXPECT_EQ(arow[0].ab[0], 5);
    // Odd numbers were sent and even ones received, so row 5 must be a sent one.
    EXPECT_EQ(arow[0].bDirection, MON_SENT);
    // The newest row, and nothing past the end.
    ASSERT_EQ(CopyMonitorRows(iEnd - 1, 3, arow, &iCopied), 1u);
    EXPECT_EQ(arow[0].ab[0], (BYTE)(MON_ROWS + 4));
    EXPECT_EQ(CopyMonitorRows(iEnd, 3, arow, &iCopied), 0u);
}

TEST_F(RingTest, SearchFindsSequencesAcrossRowsButNotAcrossATurn) {
    std::string s;
    // The bytes 0x30 to 0x43: sixteen fill row 0 and the last four go into row 1, which puts a row
    // boundary between 0x3F and 0x40.
    for (int i = 0; i < 20; i++) s += (char)(0x30 + i);
    Play({{1000, MON_RECEIVED, s},
          {1001, MON_SENT, "XY"},
          {1002, MON_RECEIVED, "ZZ"},
          {1003, MON_SENT, "ab\x0d\x0a"}});
    // Rows: 0 RX 0x30..0x3F, 1 RX 0x40..0x43, 2 TX XY, 3 RX ZZ, 4 TX ab CR LF.
    struct Case {
        const char *pszPattern;
        MONPOS from;
        bool fFound;
        MONPOS at;
    } cases[] = {
        {"3e 3f 40 41", {0, 0}, true, {0, 14}},  // across the row boundary
        {"3E3F4041", {0, 0}, true, {0, 14}},
        {"\"?@\"", {0, 0}, true, {0, 15}},  // quoted: the characters
        {"43 58", {0, 0}, false, {0, 0}},   // RX then TX: no match over a turn
        {"0d 0a", {0, 0}, true, {4, 2}},
        {"ab", {0, 0}, false, {0, 0}},  // two hex digits: the byte 0xAB
        {"\"ab\"", {0, 0}, true, {4, 0}},
        {"30", {0, 1}, false, {0, 0}},  // after the only one
        {"Z", {3, 1}, true, {3, 1}},
    };
    for (const Case &c : cases) {
        BYTE ab[64];
        ULONG cb = ParseMonitorPattern(c.pszPattern, ab, sizeof ab);
        // No row or byte has this position, so a match reported without setting pos would show.
        MONPOS pos = {99, 99};
        // The start is included: from {3, 1} the Z at {3, 1} is found, while from {0, 1} the 0x30
        // at {0, 0} is already passed. The 5 takes in rows 0 to 4.
        BOOL f = FindMonitorBytes(ab, cb, &c.from, 5, &pos);
        EXPECT_EQ(f != FALSE, c.fFound) << c.pszPattern;
        // The position means something only when a match was both expected and found; any other
        // outcome has been reported by the check above.
        if (f && c.fFound) {
            EXPECT_EQ(pos.iRow, c.at.iRow) << c.pszPattern;
            EXPECT_EQ(pos.iByte, c.at.iByte) << c.pszPattern;
        }
    }
}

TEST(MonitorPattern, HexPairsAreBytesAnythingElseIsText) {
    // One character that fits no hex pair makes the whole text literal, spaces included: "0d 0a"
    // gives two bytes, "0d 0a!" gives six.
    struct Case {
        const char *pszText;
        std::string bytes;
    } cases[] = {
        {"0d 0a", "\r\n"},    {"1b5B", "\x1b["},
        {"ff", "\xff"},       {"abc", "abc"},  // an odd count is no hex
        {"OK", "OK"},                          // no hex digits
        {"\"0d\"", "0d"},                      // quoted: the characters
        {"0d 0a!", "0d 0a!"},                  // something that is no digit
    };
    for (const Case &c : cases) {
        BYTE ab[64];
        ULONG cb = ParseMonitorPattern(c.pszText, ab, sizeof ab);
        EXPECT_EQ(std::string((const char *)ab, cb), c.bytes) << c.pszText;
    }
}

TEST(MonitorFormat, ARowIsTimeGapDirectionHexAndCharacters) {
    setenv("TZ", "UTC", 1);
    // The row shows local time, and tzset makes the C library take up the TZ just set; otherwise
    // the expected hour would depend on the machine.
    tzset();
    MONROW row = {};
    // The first number is midnight plus 123 ms; 3723000 ms are 3600 + 120 + 3 seconds, which gives
    // 01:02:03.123.
    row.llTime = 1767225600123LL + 3723000;  // 2026-01-01 01:02:03.123 UTC
    row.bDirection = MON_RECEIVED;
    row.cb = 5;
    memcpy(row.ab, "A\x01\x7f\xff~", 5);
    char sz[160];
    FormatMonitorRow(&row, row.llTime - 1500, MONFMT_GAP, sz, sizeof sz);
    // The 33 blanks stand for the 11 bytes this row lacks of 16, three columns each, so the
    // characters start in the same column in every row.
    EXPECT_EQ(std::string(sz),
              "01:02:03.123     +1.500 RX 41 01 7F FF 7E " + std::string(33, ' ') + " A...~");
    row.bDirection = MON_SENT;
    FormatMonitorRow(&row, -1, MONFMT_DATE, sz, sizeof sz);
    EXPECT_EQ(std::string(sz),
              "2026-01-01 01:02:03.123 TX 41 01 7F FF 7E " + std::string(33, ' ') + " A...~");
    EXPECT_EQ(std::string(sz).find("41"), MonitorHexColumn(MONFMT_DATE));
    // Control bytes by name; what is no character stays a dot.
    FormatMonitorRow(&row, -1, MONFMT_NAMES, sz, sizeof sz);
    // The characters start 49 columns after the hex: 16 bytes of three columns are 48, and one
    // more blank parts the two.
    EXPECT_EQ(std::string(sz).substr(MonitorHexColumn(0) + 49), "A<SOH><DEL>.~");
    // Sixteen names at their longest fit the longest row.
    MONROW rowNames = {};
    rowNames.cb = MON_ROW_BYTES;
    memset(rowNames.ab, 0x7F, MON_ROW_BYTES);
    // The spare 8 bytes let a row longer than CCH_MONITOR_ROW show in the returned length instead
    // of being cut at the limit.
    char szLong[CCH_MONITOR_ROW + 8];
    ULONG cchLong = FormatMonitorRow(&rowNames, 0, MONFMT_DATE | MONFMT_GAP | MONFMT_NAMES, szLong,
                                     sizeof szLong);
    EXPECT_LT(cchLong, (ULONG)CCH_MONITOR_ROW);
    EXPECT_EQ(std::string(szLong).substr(cchLong - 5), "<DEL>");
    // A buffer too small is cut, never overrun.
    EXPECT_EQ(FormatMonitorRow(&row, -1, MONFMT_DATE, sz, 8), 7u);
    EXPECT_EQ(std::string(sz), "2026-01");
}

TEST_F(RingTest, TheTapsFillTheRingOnlyWhileSomeoneReadsAndNeverTakeTheBytes) {
    const BYTE ab[] = {1, 2, 3};
    cMonitorReaders = 0;
    EXPECT_FALSE(TapReceived(ab, 3));
    TapSent(ab, 3);
    EXPECT_TRUE(Rows().empty());
    cMonitorReaders = 1;
    // With a reader the bytes are recorded, yet the result stays false, so the receive path still
    // hands them to the interpreter.
    EXPECT_FALSE(TapReceived(ab, 3));
    TapSent(ab, 2);
    // Both calls happen at the same llNow, so it is the turn alone that parts the rows.
    EXPECT_EQ(Rows(), (std::vector<Seen>{{llNow, MON_RECEIVED, "\x01\x02\x03"},
                                         {llNow, MON_SENT, "\x01\x02"}}));
}

}  // namespace
