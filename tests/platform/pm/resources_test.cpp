// The program's resources as the layer finds them: menu bar 1000, the
// dialog templates, the icon, and the code page 437 table window texts go
// through.
#include <QImage>
#include <QString>

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/pm/dialogs.h"
#include "platform/platform.h"
#include "platform/pm/internal.h"
#include "platform/testing.h"
#include "resources/ids.h"

namespace {

// Compares the resource table currently in force with values written out by hand, then checks the
// conversions between window-text bytes and Unicode. The menu, dialog and icon tests look
// templates up by id and walk their items, so an edit to a resource needs the matching edit here.
// They share the table in force as global state: the test that swaps in its own table has to put
// the program's back, or later lookups would find the wrong one. The code page tests make no
// lookups and depend only on the conversion functions.
TEST(Resources, MenuBarHasTheItemsOfTheTableInOrder) {
    struct Row {
        USHORT level, id, style, attr;
        const char *text;
    } expected[] = {
        {0, 100, 0x11, 0, "~File"},
        {1, 101, 0x01, 0, "~Open Logfile..."},
        {1, 102, 0x01, 0x4000, "Clo~se Logfile"},
        {1, 103, 0x01, 0x4000, "Toggle ~Log\tAlt+L"},
        {1, 65535, 0x04, 0x4000, nullptr},
        {1, 104, 0x01, 0, "Cl~ear Screen\tAlt+E"},
        {1, 65535, 0x04, 0x4000, nullptr},
        {1, 105, 0x01, 0, "E~xit\tAlt+X"},
        {0, 120, 0x11, 0, "~Configure"},
        {1, 121, 0x01, 0, "~Bitrate...\tAlt+B"},
        {1, 122, 0x01, 0, "Line ~Control...\tAlt+C"},
        {1, 123, 0x01, 0, "~DTR drop\tAlt+D"},
        {0, 110, 0x11, 0, "~Options"},
        {1, 111, 0x01, 0, "Save ~Preferences..."},
        {1, 65535, 0x04, 0x4000, nullptr},
        {1, 112, 0x01, 0, "Select ~Font..."},
        {1, 65535, 0x04, 0x4000, nullptr},
        {1, 114, 0x01, 0, "~Test"},
        {1, 65535, 0x04, 0x4000, nullptr},
        {1, 115, 0x11, 0, "Function ~Macro"},
        {2, 201, 0x01, 0, "F~1"},
        {2, 202, 0x01, 0, "F~2"},
        {2, 203, 0x01, 0, "F~3"},
        {2, 204, 0x01, 0, "F~4"},
        {2, 205, 0x01, 0, "F~5"},
        {2, 206, 0x01, 0, "F~6"},
        {2, 207, 0x01, 0, "F~7"},
        {2, 208, 0x01, 0, "F~8"},
        {2, 209, 0x01, 0, "F~9"},
        {2, 210, 0x01, 0, "F1~0"},
        {0, 130, 0x11, 0, "~Help"},
        {1, 131, 0x01, 0x4000, "~General help..."},
        {1, 65535, 0x04, 0x4000, nullptr},
        {1, 132, 0x01, 0, "Product ~information..."},
    };
    const MENUTEMPLATE *menu = pm::FindMenuTemplate(ID_RESOURCE);
    ASSERT_NE(menu, nullptr);
    // The loop below indexes expected with the menu's own count, so a mismatch has to end the test
    // here, before it reads past the 34 rows.
    ASSERT_EQ(menu->cItems, sizeof expected / sizeof expected[0]);
    for (ULONG i = 0; i < menu->cItems; i++) {
        const MENUITEMTEMPLATE &item = menu->pItems[i];
        const Row &row = expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(item.level, row.level);
        EXPECT_EQ(item.id, row.id);
        EXPECT_EQ(item.afStyle, row.style);
        EXPECT_EQ(item.afAttribute, row.attr);
        // Separator rows carry a null text, and EXPECT_STREQ against null would demand a null
        // pszText, so their text is left unchecked.
        if (row.text) {
            EXPECT_STREQ(item.pszText, row.text);
        }
    }
}

// Each frame is looked up by id and its items are then checked against that same template's size.
// A missing template ends the whole test, so the frames after it go unchecked.
TEST(Resources, DialogTemplatesHaveTheirFramesAndUniqueIds) {
    struct Frame {
        ULONG id;
        const char *title;
        SHORT x, y, cx, cy;
    } frames[] = {
        {IDD_ABOUT, "About Morvex", 4, 9, 273, 77},
        {IDD_SAVEPREFS, "Save preferences", 20, 46, 285, 40},
        {IDD_BITRATE, "Select Bitrate", 46, 21, 186, 103},
        {IDD_LINECONTROL, "Select Line Control", 23, 28, 281, 95},
        {IDD_MACRO, "define function key ...", 14, 12, 185, 67},
    };
    for (const Frame &f : frames) {
        SCOPED_TRACE(f.id);
        const DLGTEMPLATE *t = pm::FindDialogTemplate(f.id);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->pszTitle, f.title);
        EXPECT_EQ(t->flStyle, 0x94000080u);
        EXPECT_EQ(t->flCreate, 0x0003u);
        EXPECT_EQ(t->x, f.x);
        EXPECT_EQ(t->y, f.y);
        EXPECT_EQ(t->cx, f.cx);
        EXPECT_EQ(t->cy, f.cy);
        // Items lie inside the client and real ids are unique, so that
        // WinWindowFromID finds the one meant.
        std::set<ULONG> ids;
        bool fDefault = false;
        for (ULONG i = 0; i < t->cItems; i++) {
            const DLGITEMTEMPLATE &item = t->pItems[i];
            EXPECT_GE(item.x, 0);
            EXPECT_GE(item.y, 0);
            // Touching the edge is allowed: in the 273 wide about box an item at x 200 may be 73
            // wide, but not 74.
            EXPECT_LE(item.x + item.cx, t->cx) << item.id;
            EXPECT_LE(item.y + item.cy, t->cy) << item.id;
            // IDC_NONE may occur on several items of one dialog, so it stays out of the uniqueness
            // check.
            if (item.id != IDC_NONE) {
                EXPECT_TRUE(ids.insert(item.id).second) << item.id;
            }
            // flStyle bits are read as BS_ flags only for buttons, since another kind of item may
            // give the same bit a different meaning.
            if (item.kind == WC_BUTTON && (item.flStyle & BS_DEFAULT)) {
                fDefault = true;
                EXPECT_EQ(item.id, (ULONG)DID_OK);
            }
        }
        EXPECT_TRUE(fDefault);
    }
    EXPECT_EQ(pm::FindDialogTemplate(4711), nullptr);
}

TEST(Resources, IconIsA32By32PictureOfItsPalette) {
    const ICONTEMPLATE *icon = pm::FindIconTemplate(ID_RESOURCE);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->cx, 32);
    ASSERT_EQ(icon->cy, 32);
    // Blank is allowed in the rows without a palette entry, so it is put in by hand.
    std::set<char> palette{' '};
    // Entries follow each other with no separator, each eight characters long: the key, '#' and
    // six digits, as in k#000000.
    for (const char *p = icon->pszPalette; *p; p += 8) {
        ASSERT_EQ(p[1], '#');
        palette.insert(p[0]);
    }
    for (int y = 0; y < 32; y++) {
        // The length has to hold before the inner loop reads 32 columns of this row.
        ASSERT_EQ(std::strlen(icon->apszRows[y]), 32u) << y;
        for (int x = 0; x < 32; x++)
            EXPECT_TRUE(palette.count(icon->apszRows[y][x])) << x << "," << y;
    }
    QImage image = pm::IconImage(ID_RESOURCE);
    ASSERT_EQ(image.size(), QSize(32, 32));
    // Only alpha is compared, as the colour of a fully transparent pixel doesn't show.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);            // blank: transparent
    EXPECT_EQ(image.pixel(1, 1), qRgba(0, 0, 0, 255));  // 'k' is black
    EXPECT_TRUE(pm::IconImage(4711).isNull());
}

TEST(Resources, TestsCanReplaceTheTable) {
    // Static storage keeps the arrays alive for as long as the table pointing to them is in force.
    static const MENUITEMTEMPLATE items[] = {{0, 7, MIS_TEXT, 0, "~Only"}};
    static const MENUTEMPLATE menus[] = {{ID_RESOURCE, 1, items}};
    static const RESOURCETABLE table = {menus, 1, nullptr, 0, nullptr, 0};
    pm::testing::SetResources(&table);
    EXPECT_EQ(pm::FindMenuTemplate(ID_RESOURCE)->cItems, 1u);
    // The replacement stands in for the whole table: with no dialogs in it, the lookup doesn't
    // fall back to the program's own about box, and loading that dialog yields no window.
    EXPECT_EQ(pm::FindDialogTemplate(IDD_ABOUT), nullptr);
    EXPECT_EQ(pm::LoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, IDD_ABOUT, nullptr),
              NULLHANDLE);
    // Null brings back the program's table, which other tests in the same process look things up
    // in.
    pm::testing::SetResources(nullptr);
    EXPECT_EQ(pm::Resources(), &resProgram);
}

// Window texts carry the program's code page 437 texts and the system's
// UTF-8 names (files, paths) it puts into them.
TEST(CodePage437, WindowTextsShowSystemNamesAsUtf8) {
    struct Case {
        const char *bytes;
        const char *shown;  // UTF-8
    } cases[] = {
        {"Save values in /home/u/MORVEX.INI", "Save values in /home/u/MORVEX.INI"},
        {"Save values in /home/j\xC3\xBCrgen/MORVEX.INI", "Save values in /home/jürgen/MORVEX.INI"},
        {"Morvex logging to /tmp/\xE6\x97\xA5\xE5\xBF\x97 \xF0\x9F\x93\x9D.log",
         "Morvex logging to /tmp/日志 📝.log"},
        {"caf\x82 \xB0\xDB", "café ░█"},  // no UTF-8: code page 437
        {"\xC3\xA9\xC3", "├⌐├"},          // cut short: not UTF-8
        {"\xC0\xAF", "└»"},               // an overlong form is no UTF-8 either
        {"\xED\xA0\x80", "φáÇ"},          // nor is a surrogate
    };
    // The choice falls on the text as a whole: C3 A9 alone would be é in UTF-8, but the unfinished
    // C3 after it turns all three bytes into code page 437 characters.
    for (const Case &c : cases)
        EXPECT_EQ(pm::FromWindowText(c.bytes), QString::fromUtf8(c.shown)) << c.bytes;
}

TEST(CodePage437, EveryByteRoundTripsThroughUnicode) {
    std::string all;
    // Zero is left out, so byte b sits at index b - 1 and the text has 255 characters.
    for (int b = 1; b < 256; b++) all.push_back((char)b);
    QString text = pm::FromCp437(all);
    ASSERT_EQ(text.size(), 255);
    EXPECT_EQ(std::set<QChar>(text.begin(), text.end()).size(), 255u);  // no two bytes alike
    EXPECT_EQ(pm::ToCp437(text), all);
    // Fixed pairs are needed because a table with two entries swapped would still be free of
    // duplicates and survive the round trip.
    struct Pair {
        unsigned char b;
        char16_t u;
    } pairs[] = {{0x41, u'A'},      {0x5E, u'^'},      {0x80, u'\u00C7'}, {0x82, u'\u00E9'},
                 {0x9A, u'\u00DC'}, {0xB3, u'\u2502'}, {0xC4, u'\u2500'}, {0xDB, u'\u2588'},
                 {0xE1, u'\u00DF'}, {0xFF, u'\u00A0'}};
    for (const Pair &p : pairs) EXPECT_EQ(text[p.b - 1].unicode(), p.u) << (int)p.b;
    // Characters outside the code page become '?'.
    EXPECT_EQ(pm::ToCp437(QString::fromUtf8("a\u20ACb\u4E2D")), "a?b?");
}

}  // namespace
