// Text rendering: the column and row ranges of a paint, a real paint read
// back as pixels, the font dialog and the font command as the window offers
// them, the caret on focus changes.
#include <cstring>
#include <string>
#include <vector>

#include <QImage>

#include "core/notify.h"
#include "platform/pm/client.h"
#include "support/font_support.h"
#include "support/mainwin_fixture.h"
#include "window/fonts.h"
#include "window/text.h"

// Checks painting from the arithmetic up: first the cell range worked out for a rectangle, then
// the pixels, fonts and caret of a real client window. The window tests set a client size, from
// which the cell size follows, write into achScreen, let the client paint and read its backing
// image. Cell size, grid, cursor and font state are globals shared by all these tests, so a test
// that changes them has to leave usable values for the next. Rectangles and pixels count y from
// the bottom, grid rows from the top.
TEST(PaintRange, StaysInsideTheGrid) {
    struct Case {
        const char *what;
        LONG cxCell, cyCell;
        SHORT cxCl, cyCl;
        RECTL rcl;
        // The end values are one past the last cell, so equal first and end mean an empty range,
        // as for the strips beside the grid.
        LONG colFirst, colEnd, rowFirst, rowEnd;
    } cases[] = {
        {"full repaint", 10, 16, 802, 402, {0, 0, 802, 402}, 0, 80, 0, 25},
        {"right strip", 10, 16, 802, 402, {800, 0, 802, 402}, 80, 80, 0, 25},
        {"bottom strip", 10, 16, 802, 402, {0, 0, 802, 2}, 0, 80, 25, 25},
        {"row 3 of a run", 8, 16, 642, 402, {560, 337, 648, 353}, 70, 80, 3, 5},
        {"bottom below one cell", 10, 16, 802, 402, {0, 5, 802, 100}, 0, 80, 18, 25},
        {"cells of 1", 1, 1, 82, 27, {0, 0, 82, 27}, 0, 80, 0, 25},
        {"cells of 2", 2, 2, 162, 52, {0, 0, 162, 52}, 0, 80, 0, 25},
        {"strips of cells of 1", 1, 1, 82, 27, {80, 0, 82, 2}, 80, 80, 25, 25},
        {"outside the client", 10, 16, 802, 402, {-50, -50, 2000, 2000}, 0, 80, 0, 25},
    };
    LONG cxSaved = cxChar, cySaved = cyChar;
    SHORT cxClSaved = cxClient, cyClSaved = cyClient;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cxChar = c.cxCell;
        cyChar = c.cyCell;
        cxClient = c.cxCl;
        cyClient = c.cyCl;
        // No case expects -1, so an output that was never written fails its check.
        LONG colFirst = -1, colEnd = -1, rowFirst = -1, rowEnd = -1;
        // In "row 3 of a run" the top edge 353 lies 49 below the client's top at 402, and 49 / 16
        // gives row 3. The bottom edge 337 lies 65 below, one pixel into row 4, so the end is 5.
        // On the right 648 / 8 is 81, held to 80.
        ASSERT_TRUE(PaintRange(&c.rcl, &colFirst, &colEnd, &rowFirst, &rowEnd));
        EXPECT_EQ(colFirst, c.colFirst);
        EXPECT_EQ(colEnd, c.colEnd);
        EXPECT_EQ(rowFirst, c.rowFirst);
        EXPECT_EQ(rowEnd, c.rowEnd);
    }
    RECTL rcl = {0, 0, 10, 10};
    LONG a, b, c, d;
    // A cell without width or height gives nothing to divide by, so the range must be refused;
    // each size is set to zero while the other is not.
    cxChar = 0;
    EXPECT_FALSE(PaintRange(&rcl, &a, &b, &c, &d));
    cxChar = 10;
    cyChar = 0;
    EXPECT_FALSE(PaintRange(&rcl, &a, &b, &c, &d));
    cxChar = cxSaved;
    cyChar = cySaved;
    cxClient = cxClSaved;
    cyClient = cyClSaved;
}

class Painting : public ::testing::Test {
protected:
    void SetUp() override { fixture::EnsureMainWindow(); }
    // The font dialog test installs a hook that refers to its own locals, so it must be gone
    // before a later test can open the dialog. This runs even when an ASSERT ends the test early.
    void TearDown() override { pm::testing::SetFontDlgHook(nullptr); }

    static void Fill(char ch) {
        for (auto &row : achScreen)
            for (auto &cell : row) cell = ch;
    }
    static void RepaintAll() {
        // A null rectangle marks the whole client, and the update that follows paints it at once,
        // so pixels can be read as soon as this helper returns.
        WinInvalidateRect(hwndClient, nullptr, FALSE);
        WinUpdateWindow(hwndClient);
    }
    // Pixel of the client in program coordinates (origin lower left).
    static QRgb At(LONG x, LONG y) {
        QImage *pimg = pm::BackingImage(hwndClient);
        return pimg->pixel(x, pimg->height() - 1 - y);
    }
};

TEST_F(Painting, FullBlocksFillTheirCellsAndTheStripsStayBlank) {
    // The client is the grid plus 2 pixels each way: 80 * 10 + 2 by 25 * 16 + 2.
    fixture::RequestClientSize(802, 402);
    ASSERT_EQ(cxChar, 10);
    ASSERT_EQ(cyChar, 16);
    Fill(' ');
    achScreen[0][0] = (char)0xDB;
    achScreen[24][79] = (char)0xDB;
    achScreen[3][40] = (char)0xDB;
    RepaintAll();
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    // Centres of the full blocks: cell (c, r) spans x c*10.., y 402-(r+1)*16..
    EXPECT_EQ(At(5, 402 - 8), white);
    // The last cell's centre: x is 79 * 10 + 5, y is 402 - 400 + 8 = 10, midway in the row's span
    // from 2 to 18.
    EXPECT_EQ(At(795, 402 - 25 * 16 + 8), white);
    EXPECT_EQ(At(405, 402 - 4 * 16 + 8), white);
    // Blank cells and the 2-pixel strips at the right and the bottom.
    EXPECT_EQ(At(15, 402 - 8), black);
    // This is the cell right under the block in row 3, and x 15 above is the one right of the
    // block in column 0, so a block drawn too large or one cell off would show here.
    EXPECT_EQ(At(405, 402 - 5 * 16 + 8), black);
    EXPECT_EQ(At(801, 200), black);
    EXPECT_EQ(At(400, 0), black);

    // A font was requested for the face at the cell size, and not again
    // for a repaint at the same size.
    EXPECT_STREQ(fatFont.szFacename, szFontFace);
    EXPECT_EQ(fatFont.lAveCharWidth, 10);
    EXPECT_EQ(fatFont.lMaxBaselineExt, 16);
    fatFont.lMatch = 4242;  // would be overwritten by a new request
    RepaintAll();
    EXPECT_EQ(fatFont.lMatch, 4242);
    // A width of 642 makes the cells 8 wide, which calls for a new font and so overwrites the
    // marker.
    fixture::RequestClientSize(642, 402);
    RepaintAll();
    EXPECT_EQ(fatFont.lAveCharWidth, 8);
    EXPECT_NE(fatFont.lMatch, 4242);
    Fill(' ');
}

TEST_F(Painting, ARunShowsItsOwnCellsWhereverItStarts) {
    // Runs from every start column a word of cells can be cut at: each
    // repainted cell must show its own cell's contents, not a neighbour's.
    fixture::RequestClientSize(802, 402);
    ASSERT_EQ(cxChar, 10);
    ASSERT_EQ(cyChar, 16);
    const LONG row = 7;
    // The lit columns are 0, 4, 8, 9, 13, 17 and so on, repeating every nine. A long enough run
    // drawn one to eight columns off therefore disagrees somewhere.
    auto lit = [](LONG col) { return (col * 5 + col / 3) % 3 == 0; };
    for (LONG first = 0; first < 17; first++) {
        for (LONG last : {first, first + 6, first + 9, (LONG)SCREEN_COLS - 1}) {
            SCOPED_TRACE("run " + std::to_string(first) + "-" + std::to_string(last));
            Fill(' ');
            // Blanking the window first means that any lit pixel found below was drawn by this
            // run. The pattern is then put in the grid without invalidating anything, which leaves
            // the drawing to ClientUpdateRun.
            RepaintAll();
            for (LONG col = 0; col < SCREEN_COLS; col++)
                achScreen[row][col] = lit(col) ? (char)0xDB : ' ';
            ClientUpdateRun(hwndClient, MPFROM2SHORT(first, last + 1), MPFROM2SHORT(row, row));
            for (LONG col = first; col <= last; col++)
                ASSERT_EQ(At(col * 10 + 5, 402 - (row + 1) * 16 + 8) == qRgb(255, 255, 255),
                          lit(col))
                    << "column " << col;
        }
    }
    Fill(' ');
}

TEST_F(Painting, TinyCellsPaintWithoutLeavingTheGrid) {
    Fill((char)0xDB);
    // Ten pixels cannot hold 80 columns, but a cell never gets smaller than 1 x 1 here. The loops
    // below read an area of 82 x 27, again the grid plus 2 each way.
    fixture::RequestClientSize(10, 10);
    ASSERT_EQ(cxChar, 1);
    ASSERT_EQ(cyChar, 1);
    RepaintAll();
    // Something is drawn in the grid, nothing in the strips beside it.
    int cLit = 0;
    for (LONG x = 0; x < 80; x++)
        for (LONG y = 2; y < 27; y++) cLit += At(x, y) == qRgb(255, 255, 255);
    EXPECT_GT(cLit, 0);
    for (LONG y = 0; y < 27; y++)
        for (LONG x = 80; x < 82; x++) ASSERT_EQ(At(x, y), qRgb(0, 0, 0)) << x << "," << y;
    Fill(' ');
    fixture::RequestClientSize(802, 402);
}

TEST_F(Painting, EmptyUpdateRectangleStillPlacesTheCaret) {
    fixture::RequestClientSize(642, 402);
    ClientWndProc(hwndClient, WM_SETFOCUS, MPFROMHWND(hwndClient), MPFROMSHORT(TRUE));
    // Paints whatever is still pending, so that the WM_PAINT sent by hand below finds an empty
    // update region.
    WinUpdateWindow(hwndClient);
    xCursor = 3;
    yCursor = 2;
    // Hidden first, so that finding the caret shown afterwards proves the paint did it.
    WinShowCursor(hwndClient, FALSE);
    ClientWndProc(hwndClient, WM_PAINT, MPVOID, MPVOID);  // nothing invalid
    pm::ClientState *pcs = pm::ClientOf(hwndClient);
    EXPECT_TRUE(pcs->caret.shown);
    EXPECT_EQ(pcs->caret.x, 24);
    // Row 2 starts 32 below the top and is 16 high, so the caret sits on the cell's bottom edge at
    // 354; x is 3 * 8.
    EXPECT_EQ(pcs->caret.y, 402 - 2 * 16 - 16);
    xCursor = 0;
    yCursor = 0;
}

TEST_F(Painting, FocusCreatesAndDestroysTheCaret) {
    fixture::RequestClientSize(642, 402);
    xCursor = 1;
    yCursor = 1;
    ClientWndProc(hwndClient, WM_SETFOCUS, MPFROMHWND(hwndClient), MPFROMSHORT(TRUE));
    pm::ClientState *pcs = pm::ClientOf(hwndClient);
    EXPECT_TRUE(pcs->caret.exists);
    EXPECT_TRUE(pcs->caret.shown);
    EXPECT_EQ(pcs->caret.x, 8);
    EXPECT_EQ(pcs->caret.y, 402 - 16 - 16);
    // The caret is an underline: as wide as the cell, 2 high.
    EXPECT_EQ(pcs->caret.cx, 8);
    EXPECT_EQ(pcs->caret.cy, 2);
    ClientWndProc(hwndClient, WM_SETFOCUS, MPFROMHWND(hwndClient), MPFROMSHORT(FALSE));
    EXPECT_FALSE(pcs->caret.exists);
    xCursor = 0;
    yCursor = 0;
}

TEST_F(Painting, FontDialogIsOfferedAndItsFaceTaken) {
    FONTDLG seen{};
    std::string family, title, preview, sizes;
    LONG lAnswer = DID_OK;
    HWND hwndAnswer = 77;
    pm::testing::SetFontDlgHook([&](PFONTDLG p) {
        // Copied before the answers are written below, so it keeps what the program offered. The
        // strings need copies of their own, as the structure only points at the caller's buffers.
        seen = *p;
        family = p->pszFamilyname;
        title = p->pszTitle;
        preview = p->pszPreview;
        sizes = p->pszPtSizeList;
        p->lReturn = lAnswer;
        snprintf(p->fAttrs.szFacename, sizeof p->fAttrs.szFacename, "Chosen Mono");
        p->fAttrs.lMaxBaselineExt = 33;
        p->fAttrs.lAveCharWidth = 21;
        return hwndAnswer;
    });
    snprintf(szFontFace, sizeof szFontFace, "System VIO");
    FATTRS fatBefore = fatFont;

    // Cancelled, or not shown: nothing changes.
    for (auto answer : {std::pair<LONG, HWND>{DID_CANCEL, 77}, {DID_OK, 0}}) {
        // First the dialog is shown but cancelled, then it returns no window although lReturn says
        // OK. The hook writes "Chosen Mono" both times, so taking the face without checking both
        // answers would show.
        lAnswer = answer.first;
        hwndAnswer = answer.second;
        FontCommand(hwndClient);
        EXPECT_STREQ(szFontFace, "System VIO");
        EXPECT_EQ(memcmp(&fatFont, &fatBefore, sizeof fatFont), 0);
    }

    lAnswer = DID_OK;
    hwndAnswer = 77;
    // This time the request goes through the window's command message, which covers the route to
    // FontCommand as well.
    ClientWndProc(hwndClient, WM_COMMAND, MPFROMLONG(IDM_FONT), MPVOID);
    EXPECT_EQ(seen.cbSize, sizeof(FONTDLG));
    EXPECT_EQ(title, "Select Font for Morvex");
    EXPECT_EQ(preview, "ABCXYZabcxyz");
    EXPECT_EQ(sizes, "10");
    EXPECT_EQ(family, "System VIO");
    EXPECT_EQ(seen.usFamilyBufLen, 32);
    EXPECT_EQ(seen.fxPointSize, MAKEFIXED(10, 0));
    EXPECT_EQ(seen.fl, (ULONG)FNTS_CENTER);
    EXPECT_EQ(seen.clrFore, CLR_WHITE);
    EXPECT_EQ(seen.clrBack, CLR_BLACK);
    EXPECT_EQ(seen.fAttrs.usCodePage, 437);
    EXPECT_EQ(seen.hpsScreen, hps);
    EXPECT_STREQ(szFontFace, "Chosen Mono");
    EXPECT_STREQ(fatFont.szFacename, "Chosen Mono");
    EXPECT_EQ(fatFont.lAveCharWidth, 21);

    // The next paint asks for the chosen face at the cell size.
    WinUpdateWindow(hwndClient);
    // The dialog's 21 by 33 has given way to the cell size. The test invalidates nothing itself,
    // so the command must have left the client due for a paint.
    EXPECT_STREQ(fatFont.szFacename, "Chosen Mono");
    EXPECT_EQ(fatFont.lAveCharWidth, cxChar);
    EXPECT_EQ(fatFont.lMaxBaselineExt, cyChar);
    snprintf(szFontFace, sizeof szFontFace, "System VIO");
}

TEST_F(Painting, CreationWithoutMemoryTellsAndQuits) {
    std::vector<pm::testing::MessageBoxRecord> boxes;
    pm::testing::SetMessageBoxHook([&](const pm::testing::MessageBoxRecord &r) {
        boxes.push_back(r);
        return (ULONG)MBID_OK;
    });
    // ClientCreate runs a second time on the live window and sets these globals anew, so the
    // window's own values are kept and put back at the end.
    PFONTMETRICS pfmSaved = pfm;
    LONG cFontsSaved = cFonts;
    HPS hpsSaved = hps;
    HDC hdcSaved = hdc;
    fixture::TakePosted(hwndClient);
    dos::testing::FailNextAllocs(1);
    // Creation returns 0 even when it fails; the failure shows only in the message box and the
    // posted quit.
    EXPECT_EQ(LONGFROMMR(ClientCreate(hwndClient)), 0u);
    pm::testing::SetMessageBoxHook(nullptr);
    EXPECT_EQ(pfm, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Not enough memory");
    EXPECT_EQ(boxes[0].caption, "DosAllocMem for pfm");
    EXPECT_EQ(boxes[0].flStyle, 0u);
    EXPECT_EQ(boxes[0].hwndOwner, (HWND)hwndClient);
    EXPECT_TRUE(fixture::QuitPosted());
    // Without a font table the match has to come back as 0 instead of walking a null pointer.
    FATTRS fat = Wanted("System VIO", 10, 16);
    EXPECT_EQ(MatchFont(&fat), 0u);
    pfm = pfmSaved;
    cFonts = cFontsSaved;
    hps = hpsSaved;
    hdc = hdcSaved;
}

TEST_F(Painting, CreationSortsThePublicFonts) {
    ASSERT_NE(pfm, nullptr);
    ASSERT_GT(cFonts, 0);
    // Comparing each neighbouring pair is enough to prove the whole table sorted; equal entries
    // may stand side by side.
    for (LONG i = 1; i < cFonts; i++) ASSERT_LE(CompareFontMetrics(&pfm[i - 1], &pfm[i]), 0) << i;
    // The face the program starts with is among them.
    FATTRS fat = Wanted("System VIO", 10, 16);
    EXPECT_EQ(MatchFont(&fat), 1u);
}

// Bytes that arrived before the window existed are already in the grid:
// creating the window keeps them and the cursor where they left it.
TEST_F(Painting, CreationKeepsWhatTheGridAlreadyHolds) {
    PFONTMETRICS pfmSaved = pfm;
    LONG cFontsSaved = cFonts;
    HPS hpsSaved = hps;
    HDC hdcSaved = hdc;
    Fill(' ');
    // The state after a block was printed in column 4 of row 2: the cell is set and the cursor
    // stands one to its right.
    achScreen[2][4] = (char)0xDB;
    xCursor = 5;
    yCursor = 2;
    EXPECT_EQ(LONGFROMMR(ClientCreate(hwndClient)), 0u);
    EXPECT_EQ((char)achScreen[2][4], (char)0xDB);
    EXPECT_EQ(xCursor, 5);
    EXPECT_EQ(yCursor, 2);
    ASSERT_NE(pfm, nullptr);
    // This creation allocated a table of its own, which must be freed before the saved pointer
    // overwrites the only reference to it.
    DosFreeMem(pfm);
    pfm = pfmSaved;
    cFonts = cFontsSaved;
    hps = hpsSaved;
    hdc = hdcSaved;
    Fill(' ');
    xCursor = 0;
    yCursor = 0;
}
