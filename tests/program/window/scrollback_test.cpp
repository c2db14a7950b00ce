// The view over history and grid at its edges: it stops at the oldest row
// the ring holds (and follows it when the ring lets go of rows), it is live
// again exactly at the grid's bottom, and the wheel moves it in steps.
#include <string>

#include <gtest/gtest.h>

#include "core/history.h"
#include "morvex.h"
#include "support/history_rows.h"
#include "window/scrollback.h"

namespace {

// Scrolls rows "row <n>" off the top, counting n from the history's start.
void ScrollRows(uint64_t cRows) {
    for (uint64_t i = 0; i < cRows; i++) {
        PutRow0(cHistoryRows.load());
        ScrollScreenUp();
    }
}

std::string RowName(uint64_t ulRow) { return "row " + std::to_string(ulRow); }

void Wheel(USHORT usCode) { ClientVScroll(0, MPVOID, MPFROM2SHORT(0, usCode)); }

class Scrollback : public ::testing::Test {
protected:
    void SetUp() override {
        ViewLive();
        ClearScreen();
        cHistoryRows.store(0);
        for (int r = 0; r < SCREEN_ROWS; r++) achScreen[r][0] = 'g';
    }
    void TearDown() override { ViewLive(); }
};

TEST_F(Scrollback, TheViewStopsAtTheOldestRowHeldAndFollowsItWhenTheRingLetsGo) {
    ScrollRows(HISTORY_ROWS + 7);
    for (int r = 0; r < SCREEN_ROWS; r++) achScreen[r][0] = 'g';
    uint64_t ulOldest = cHistoryRows.load() - HISTORY_ROWS;

    ScrollView(-(HISTORY_ROWS + 100));  // far past the oldest
    ASSERT_TRUE(ViewScrolledBack());
    EXPECT_EQ(Cells(ViewRow(0)), RowName(ulOldest));
    EXPECT_EQ(ViewRowOfGridRow(0), HISTORY_ROWS);
    ScrollView(-1);  // already at the top
    EXPECT_EQ(Cells(ViewRow(0)), RowName(ulOldest));

    // Rows that arrive meanwhile push the oldest out of the ring: the view
    // shows the oldest there is, never a slot refilled under it.
    ScrollRows(5);
    EXPECT_EQ(Cells(ViewRow(0)), RowName(ulOldest + 5));
    EXPECT_EQ(Cells(ViewRow(SCREEN_ROWS - 1)), RowName(ulOldest + 5 + SCREEN_ROWS - 1));
}

TEST_F(Scrollback, TheViewIsLiveExactlyAtTheGridsBottom) {
    ScrollRows(40);
    for (int r = 0; r < SCREEN_ROWS; r++) achScreen[r][0] = 'g';
    struct {
        LONG drowUp, drowDown;
        bool fBack;
        const char *pszTop;  // what the top row shows then
    } cases[] = {
        {-1, +1, false, "g"},        // back down to the grid: live
        {-10, +9, true, "row 39"},   // one row short of it
        {-10, +10, false, "g"},      // exactly down to it
        {-10, +11, false, "g"},      // past it: still the grid
        {-40, +15, true, "row 15"},  // from the top of what is held
        {-100, +40, false, "g"},     // up past the top, then all the way down
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.drowUp) + " " + std::to_string(c.drowDown));
        ViewLive();
        ScrollView(c.drowUp);
        ASSERT_TRUE(ViewScrolledBack());
        ScrollView(c.drowDown);
        EXPECT_EQ(ViewScrolledBack() != 0, c.fBack);
        EXPECT_EQ(Cells(ViewRow(0)), c.pszTop);
        if (!c.fBack) {
            EXPECT_EQ(ViewRowOfGridRow(0), 0);
            EXPECT_EQ(ViewRowOfGridRow(SCREEN_ROWS - 1), SCREEN_ROWS - 1);
        }
    }
}

TEST_F(Scrollback, TheWheelMovesTheViewInStepsAndStopsAtBothEnds) {
    ScrollRows(5);  // fewer rows held than two steps
    for (int r = 0; r < SCREEN_ROWS; r++) achScreen[r][0] = 'g';
    Wheel(SB_LINEDOWN);  // live: nothing below
    EXPECT_FALSE(ViewScrolledBack());
    Wheel(SB_LINEUP);
    ASSERT_TRUE(ViewScrolledBack());
    EXPECT_EQ(Cells(ViewRow(0)), RowName(5 - WHEEL_ROWS));
    EXPECT_EQ(Cells(ViewRow(WHEEL_ROWS)), "g");
    Wheel(SB_LINEDOWN + 1);  // any other code moves nothing
    EXPECT_EQ(Cells(ViewRow(0)), RowName(5 - WHEEL_ROWS));
    Wheel(SB_LINEUP);  // less than a step is left: up to the oldest
    EXPECT_EQ(Cells(ViewRow(0)), RowName(0));
    Wheel(SB_LINEUP);
    EXPECT_EQ(Cells(ViewRow(0)), RowName(0));
    Wheel(SB_LINEDOWN);
    EXPECT_EQ(Cells(ViewRow(0)), RowName(WHEEL_ROWS));
    Wheel(SB_LINEDOWN);  // past the grid's bottom: live
    EXPECT_FALSE(ViewScrolledBack());
    EXPECT_EQ(Cells(ViewRow(0)), "g");
}

}  // namespace
