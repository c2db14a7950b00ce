// The text a selection copies: reading order over the grid, trailing blanks
// of each row dropped, rows joined with line ends, the stored part limited
// to the buffer while the length tells all.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "morvex.h"
#include "window/selection.h"

namespace {

void PutRow(LONG row, const char *psz) {
    for (LONG col = 0; col < SCREEN_COLS; col++) achScreen[row][col] = ' ';
    for (LONG col = 0; psz[col] != '\0' && col < SCREEN_COLS; col++) achScreen[row][col] = psz[col];
}

std::string Text(LONG rowA, LONG colA, LONG rowB, LONG colB) {
    char ach[SCREEN_ROWS * (SCREEN_COLS + 1)];
    ULONG cch = SelectionText(rowA, colA, rowB, colB, ach, sizeof ach);
    return std::string(ach, cch);
}

TEST(SelectionText, ReadingOrderTrailingBlanksAndLineEnds) {
    ClearScreen();
    PutRow(2, "  first row   ");
    PutRow(3, "");
    PutRow(4, "third\xdb row");
    struct {
        LONG rowA, colA, rowB, colB;
        std::string expected;
    } cases[] = {
        {2, 2, 2, 6, "first"},        {2, 8, 2, 79, "row"},  // the blanks after it dropped
        {2, 0, 2, 79, "  first row"},                        // leading blanks kept
        {2, 8, 4, 4, "row\n\nthird"},                        // an empty row in between
        {4, 5, 4, 5, "\xdb"},         {3, 0, 3, 79, ""},    {24, 0, 24, 79, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Text(c.rowA, c.colA, c.rowB, c.colB), c.expected);
    }
}

TEST(SelectionText, AFullScreenFitsAndAShortBufferIsNotOverrun) {
    for (LONG row = 0; row < SCREEN_ROWS; row++) PutRow(row, std::string(SCREEN_COLS, 'x').c_str());
    std::string all = Text(0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1);
    EXPECT_EQ(all.size(), (size_t)(SCREEN_ROWS * (SCREEN_COLS + 1) - 1));

    char ach[8];
    memset(ach, '-', sizeof ach);
    EXPECT_EQ(SelectionText(0, 78, 1, 1, ach, 4), 5u);  // "xx\nxx"
    EXPECT_EQ(std::string(ach, 5), std::string("xx\nx-"));
}

}  // namespace
