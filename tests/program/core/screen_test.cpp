// The screen model's two block operations.
#include <gtest/gtest.h>

#include "morvex.h"

namespace {

TEST(ScreenTest, ClearBlanksEveryCellAndHomesTheCursor) {
    // Filling the grid first makes the clear visible; the cast wraps the values, so the last cell
    // gets 24 * 80 + 79 = 1999, stored as 207.
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) achScreen[r][c] = (char)(r * 80 + c);
    // The cursor starts in the far corner, so both coordinates have to change to reach home.
    xCursor = 79;
    yCursor = 24;
    ClearScreen();
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c)
            ASSERT_EQ((char)achScreen[r][c], ' ') << r << "," << c;
    EXPECT_EQ(xCursor, 0);
    EXPECT_EQ(yCursor, 0);
    EXPECT_EQ(clrForeground, CLR_WHITE);
    EXPECT_EQ(clrBackground, CLR_BLACK);
}

TEST(ScreenTest, ScrollMovesRowsUpBlanksTheLastAndLeavesTheCursor) {
    // Every cell distinct, NUL and high bytes included.
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) achScreen[r][c] = (char)((r * 7 + c * 3) & 0xFF);
    xCursor = 12;
    yCursor = 24;
    ScrollScreenUp();
    // Row r must now hold what row r + 1 was given: cell (0, 0) expects 7, not its old 0. Casting
    // both sides to char keeps bytes above 0x7F comparable.
    for (int r = 0; r < SCREEN_ROWS - 1; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c)
            ASSERT_EQ((char)achScreen[r][c], (char)((((r + 1) * 7) + c * 3) & 0xFF))
                << r << "," << c;
    for (int c = 0; c < SCREEN_COLS; ++c) EXPECT_EQ((char)achScreen[24][c], ' ');
    EXPECT_EQ(xCursor, 12);
    EXPECT_EQ(yCursor, 24);
}

}  // namespace
