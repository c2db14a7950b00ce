// The text a selection copies: reading order over the grid, trailing blanks
// of each row dropped, rows joined with line ends, the stored part limited
// to the buffer while the length tells all. What the mouse copies is the
// glyphs the cells show, and a selection of nothing copies nothing.
#include <cstring>
#include <string>

#include <QClipboard>
#include <QGuiApplication>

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

// The client's mouse messages on cells of a 10 x 20 grid, no window behind.
class Mouse : public ::testing::Test {
public:
    void SetUp() override {
        hab = WinInitialize(0);
        cxChar = 10;
        cyChar = 20;
        cyClient = (SHORT)(SCREEN_ROWS * cyChar + 2);
        ClearScreen();
    }
    void Send(ULONG msg, LONG col, LONG row) {
        LONG x = col * cxChar + cxChar / 2;
        LONG y = cyClient - 2 - row * cyChar - cyChar / 2;
        ClientMouse(0, msg, MPFROM2SHORT(x, y), MPVOID);
    }
    void Drag(LONG colA, LONG rowA, LONG colB, LONG rowB) {
        Send(WM_BUTTON1DOWN, colA, rowA);
        Send(WM_MOUSEMOVE, colB, rowB);
        Send(WM_BUTTON1UP, colB, rowB);
    }
    void DoubleClick(LONG col, LONG row) {
        Send(WM_BUTTON1DOWN, col, row);
        Send(WM_BUTTON1UP, col, row);
        Send(WM_BUTTON1DBLCLK, col, row);
        Send(WM_BUTTON1UP, col, row);
    }
    void TripleClick(LONG col, LONG row) {
        DoubleClick(col, row);
        Send(WM_BUTTON1DOWN, col, row);
        Send(WM_BUTTON1UP, col, row);
    }
    static QString Clip() { return QGuiApplication::clipboard()->text(); }
};

TEST_F(Mouse, ACopyHoldsTheGlyphsShownNotTheControlBytes) {
    // What a device may hide in harmless-looking text: Ctrl-A, Ctrl-C,
    // Ctrl-D, BEL, VT, Ctrl-Z, DEL, NUL.
    static const char achRow[] = "ab\x01\x03\x04\x07\x0b\x1a\x7f"
                                 "cd\x00"
                                 "ef";
    for (LONG col = 0; col < (LONG)sizeof achRow - 1; col++) achScreen[5][col] = achRow[col];
    Drag(0, 5, 20, 5);
    EXPECT_EQ(Clip(), QString::fromUtf8("ab☺♥♦•♂→⌂cd ef"));
}

TEST_F(Mouse, ASelectionOfNothingLeavesTheClipboardAlone) {
    PutRow(3, "word   ");
    struct {
        const char *pszWhat;
        void (Mouse::*pfn)(LONG, LONG);
        LONG col, row;
    } cases[] = {
        {"double click on a blank cell", &Mouse::DoubleClick, 40, 3},
        {"triple click on an empty row", &Mouse::TripleClick, 10, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        QGuiApplication::clipboard()->setText("kept");
        (this->*c.pfn)(c.col, c.row);
        EXPECT_EQ(Clip(), "kept");
        Send(WM_BUTTON1DOWN, 0, 24);  // a plain click starts afresh
        Send(WM_BUTTON1UP, 0, 24);
    }
    Drag(10, 3, 5, 6);  // blank rows and the blanks after a word
    EXPECT_EQ(Clip(), "kept");
    DoubleClick(1, 3);  // a word is copied, so the clicks do reach the copy
    EXPECT_EQ(Clip(), "word");
}

}  // namespace
