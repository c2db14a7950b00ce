// The history ring: every row that scrolls off the top is kept, in order,
// the oldest dropped once 10,000 are kept, and the view over it shows
// history rows above the grid and comes back to the grid.
#include <string>

#include <gtest/gtest.h>

#include "core/history.h"
#include "input/keyboard.h"
#include "morvex.h"
#include "support/history_rows.h"
#include "window/scrollback.h"

namespace {

TEST(History, ScrolledRowsAreKeptInOrderAndTheOldestGo) {
    ClearScreen();
    ULONG ulFirst = cHistoryRows;
    for (ULONG n = 0; n < HISTORY_ROWS + 5; n++) {
        PutRow0(n);
        ScrollScreenUp();
    }
    ULONG cRows = cHistoryRows;
    ASSERT_EQ(cRows - ulFirst, (ULONG)HISTORY_ROWS + 5);
    struct {
        ULONG ulRow;
        const char *pszExpected;  // NULL: no longer held
    } cases[] = {
        {ulFirst + 4, NULL},       // overwritten by the ring
        {ulFirst + 5, "row 5"},    // the oldest held
        {cRows - 1, "row 10004"},  // the newest
        {cRows, NULL},             // not there yet
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ulRow - ulFirst);
        const CELL *pc = HistoryRow(c.ulRow);
        if (c.pszExpected == NULL) {
            EXPECT_EQ(pc, nullptr);
        } else {
            ASSERT_NE(pc, nullptr);
            EXPECT_EQ(Cells(pc), c.pszExpected);
        }
    }
}

TEST(History, TheViewShowsHistoryAboveTheGridAndComesBack) {
    ClearScreen();
    for (ULONG n = 0; n < 30; n++) {
        PutRow0(n);
        ScrollScreenUp();
    }
    for (int r = 0; r < SCREEN_ROWS; r++) achScreen[r][0] = 'g';
    EXPECT_FALSE(ViewScrolledBack());
    EXPECT_EQ(Cells(ViewRow(3)), "g");

    ScrollView(-2);  // two rows up: the last two history rows on top
    ASSERT_TRUE(ViewScrolledBack());
    EXPECT_EQ(Cells(ViewRow(0)), "row 28");
    EXPECT_EQ(Cells(ViewRow(1)), "row 29");
    EXPECT_EQ(Cells(ViewRow(2)), "g");
    EXPECT_EQ(ViewRowOfGridRow(0), 2);

    // A scroll of the grid underneath leaves the view on its rows.
    PutRow0(30);
    ScrollScreenUp();
    EXPECT_EQ(Cells(ViewRow(0)), "row 28");
    EXPECT_EQ(ViewRowOfGridRow(0), 3);

    ScrollView(+100);  // past the grid: live again
    EXPECT_FALSE(ViewScrolledBack());
    EXPECT_EQ(ViewRowOfGridRow(0), 0);
    ScrollView(-1);
    ViewLive();
    EXPECT_FALSE(ViewScrolledBack());
}

// A session that runs long enough passes 2^31 and 2^32 rows; Shift+PgUp
// must still show the rows that went just before, with the grid below them.
TEST(History, ShiftPageUpShowsTheRightRowsPastTwoToTheThirtyOneAndThirtyTwo) {
    const uint64_t aulEdges[] = {1ull << 31, 1ull << 32};
    for (uint64_t ulEdge : aulEdges) {
        SCOPED_TRACE(ulEdge);
        ViewLive();
        ClearScreen();
        cHistoryRows.store(ulEdge - 20);
        for (ULONG n = 0; n < 50; n++) {  // row 20 of them is the edge's
            PutRow0(n);
            ScrollScreenUp();
        }
        ASSERT_EQ(cHistoryRows.load(), ulEdge + 30);
        for (int r = 0; r < SCREEN_ROWS; r++) achScreen[r][0] = 'g';

        ClientChar(0, MPFROMLONG(KC_VIRTUALKEY | KC_SHIFT | (1UL << 16)),
                   MPFROM2SHORT(0, VK_PAGEUP));
        ASSERT_TRUE(ViewScrolledBack());
        EXPECT_EQ(Cells(ViewRow(0)), "row 26");
        EXPECT_EQ(Cells(ViewRow(SCREEN_ROWS - 2)), "row 49");
        EXPECT_EQ(Cells(ViewRow(SCREEN_ROWS - 1)), "g");
        EXPECT_EQ(ViewRowOfGridRow(0), SCREEN_ROWS - 1);

        ClientChar(0, MPFROMLONG(KC_VIRTUALKEY | KC_SHIFT | (1UL << 16)),
                   MPFROM2SHORT(0, VK_PAGEUP));
        EXPECT_EQ(Cells(ViewRow(0)), "row 2");
        EXPECT_EQ(Cells(ViewRow(18)), "row 20");  // the first past the edge

        ClientChar(0, MPFROMLONG(KC_VIRTUALKEY | KC_SHIFT | (1UL << 16)),
                   MPFROM2SHORT(0, VK_PAGEDOWN));
        EXPECT_EQ(Cells(ViewRow(0)), "row 26");
        ScrollView(+100);
        EXPECT_FALSE(ViewScrolledBack());
    }
}

}  // namespace
