// The program's resources as the user meets them through the layer: the
// main window's menu bar, the dialog templates, the icon.
#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pm/resources.h"
#include "platform/testing.h"
#include "resources/ids.h"
#include "support/mainwin_fixture.h"

namespace {

// The menu bar as the user finds it on the main window: each line a title
// or an item as shown (mnemonic after "&", key hint after a tab), indented
// under its menu; "----" is a separator.
std::vector<std::string> Outline(const QList<QAction *> &actions, int depth = 0) {
    std::vector<std::string> lines;
    for (QAction *a : actions) {
        // Two spaces for each level: "&File" is at depth 0 and gets none, "F&1" sits in a menu
        // inside a menu, at depth 2, and gets four.
        std::string line(2 * depth, ' ');
        if (a->isSeparator()) {
            line += "----";
        } else {
            line += a->text().toStdString();
            // Marks are added just for a state that differs from an enabled, unchecked item
            // without a shortcut, so a plain item compares as its bare text. A separator gets no
            // marks, whatever its state.
            if (!a->isEnabled()) line += " [disabled]";
            if (a->isChecked()) line += " [checked]";
            // Key hints are text: the keys belong to the terminal.
            if (!a->shortcut().isEmpty()) line += " [shortcut]";
        }
        lines.push_back(line);
        // The lines of a submenu go in straight after its title, before the next sibling, so the
        // flat list reads top to bottom like the menus opened out.
        if (a->menu()) {
            std::vector<std::string> sub = Outline(a->menu()->actions(), depth + 1);
            lines.insert(lines.end(), sub.begin(), sub.end());
        }
    }
    return lines;
}

TEST(Resources, MainWindowShowsItsMenuBar) {
    fixture::EnsureMainWindow();
    QMenuBar *bar = pm::testing::MenuBarOf(hwndMenu);
    // Ends the test here on a null bar, since the comparison below dereferences it.
    ASSERT_NE(bar, nullptr);
    const std::vector<std::string> shown = {
        "&File",
        "  &Open Logfile...",
        "  Clo&se Logfile [disabled]",
        "  Toggle &Log\tAlt+L [disabled]",
        "  ----",
        "  Cl&ear Screen\tAlt+E",
        "  ----",
        "  E&xit\tAlt+X",
        "&Configure",
        "  &Bitrate...\tAlt+B",
        "  Line &Control...\tAlt+C",
        "  &DTR drop\tAlt+D",
        "&Options",
        "  Save &Preferences...",
        "  ----",
        "  Select &Font...",
        "  ----",
        "  &Test",
        "  ----",
        "  Function &Macro",
        "    F&1 [disabled]",
        "    F&2",
        "    F&3",
        "    F&4",
        "    F&5",
        "    F&6",
        "    F&7",
        "    F&8",
        "    F&9",
        "    F1&0 [disabled]",
        "&Help",
        "  &General help... [disabled]",
        "  ----",
        "  Product &information...",
    };
    // Whole vectors are compared, so an item added, dropped, moved, renamed or changed in state
    // fails the test. A new menu item needs its line in the list above.
    EXPECT_EQ(Outline(bar->actions()), shown);
}

// Each command's item is the one whose text names it: choosing it sends
// that command.
TEST(Resources, MenuItemsSendTheirCommands) {
    fixture::EnsureMainWindow();
    // The menu titles are looked up by id just like the items below them. Of the macro keys, the
    // first, the last and one from the middle stand for the ten.
    const struct {
        USHORT id;
        const char *text;
    } items[] = {
        {IDM_FILE, "&File"},
        {IDM_OPENLOG, "&Open Logfile..."},
        {IDM_CLOSELOG, "Clo&se Logfile"},
        {IDM_TOGGLELOG, "Toggle &Log\tAlt+L"},
        {IDM_CLEARSCREEN, "Cl&ear Screen\tAlt+E"},
        {IDM_EXIT, "E&xit\tAlt+X"},
        {IDM_CONFIGURE, "&Configure"},
        {IDM_BITRATE, "&Bitrate...\tAlt+B"},
        {IDM_LINECONTROL, "Line &Control...\tAlt+C"},
        {IDM_DTRDROP, "&DTR drop\tAlt+D"},
        {IDM_OPTIONS, "&Options"},
        {IDM_SAVEPREFS, "Save &Preferences..."},
        {IDM_FONT, "Select &Font..."},
        {IDM_TEST, "&Test"},
        {IDM_MACROMENU, "Function &Macro"},
        {IDM_F1, "F&1"},
        {IDM_F5, "F&5"},
        {IDM_F10, "F1&0"},
        {IDM_HELP, "&Help"},
        {IDM_GENERALHELP, "&General help..."},
        {IDM_PRODUCTINFO, "Product &information..."},
    };
    for (const auto &item : items) {
        SCOPED_TRACE(item.id);
        QAction *a = pm::testing::MenuAction(hwndMenu, item.id);
        // A missing id ends the whole test, because the next line reads through the pointer; the
        // ids after it are then not looked at.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text().toStdString(), item.text);
    }
    // A chosen item reaches the client as its command, from the menu.
    fixture::TakePosted(0);
    // F5 is picked from the macro keys that the outline shows enabled; F1 and F10 are disabled
    // there. The result of the call above is dropped, so that messages posted earlier do not upset
    // the count of one below.
    ASSERT_TRUE(pm::testing::TriggerMenuItem(hwndMenu, IDM_F5));
    std::vector<QMSG> posted = fixture::TakePosted(hwndClient);
    // Guards the indexing below, and also catches a command that is posted twice.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, (ULONG)WM_COMMAND);
    // WM_COMMAND carries the command id in the low half of mp1 and its source in the low half of
    // mp2. The source tells a menu choice from an accelerator key or a push button with the same
    // id.
    EXPECT_EQ(SHORT1FROMMP(posted[0].mp1), IDM_F5);
    EXPECT_EQ(SHORT1FROMMP(posted[0].mp2), CMDSRC_MENU);
}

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
        // Style and creation flags are the same for the five dialogs, so they stand here as
        // constants and not in the table.
        EXPECT_EQ(t->flStyle, 0x94000080u);
        EXPECT_EQ(t->flCreate, 0x0003u);
        EXPECT_EQ(t->x, f.x);
        EXPECT_EQ(t->y, f.y);
        EXPECT_EQ(t->cx, f.cx);
        EXPECT_EQ(t->cy, f.cy);
        // Items lie inside the client and real ids are unique, so that
        // WinWindowFromID finds the one meant.
        std::set<ULONG> ids;
        // The id set and this flag start afresh for each template: two dialogs may share an id,
        // two items of one dialog may not.
        bool fDefault = false;
        for (ULONG i = 0; i < t->cItems; i++) {
            const DLGITEMTEMPLATE &item = t->pItems[i];
            EXPECT_GE(item.x, 0);
            EXPECT_GE(item.y, 0);
            // An item may touch the edge but not cross it: in a dialog 273 wide, x 200 with cx 73
            // passes and cx 74 fails.
            EXPECT_LE(item.x + item.cx, t->cx) << item.id;
            EXPECT_LE(item.y + item.cy, t->cy) << item.id;
            // IDC_NONE marks items that nobody looks up, so it may repeat within a dialog. For
            // other ids, insert returns false in second when the id is already in the set.
            if (item.id != IDC_NONE) {
                EXPECT_TRUE(ids.insert(item.id).second) << item.id;
            }
            // The default button is the one Enter presses, so it has to be OK. The flag then shows
            // that the template has such a button at all.
            if (item.kind == WC_BUTTON && (item.flStyle & BS_DEFAULT)) {
                fDefault = true;
                EXPECT_EQ(item.id, (ULONG)DID_OK);
            }
        }
        EXPECT_TRUE(fDefault);
    }
    // An id without a template gives null, which a caller has to check for.
    EXPECT_EQ(pm::FindDialogTemplate(4711), nullptr);
}

TEST(Resources, IconIsA32By32PictureOfItsPalette) {
    const ICONTEMPLATE *icon = pm::FindIconTemplate(ID_RESOURCE);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->cx, 32);
    ASSERT_EQ(icon->cy, 32);
    // The blank is put in by hand because it needs no palette entry: it stands for a transparent
    // pixel.
    std::set<char> palette{' '};
    // An entry takes eight characters: the key, a '#' and six more. The step of eight meets the
    // terminator just when the length is a multiple of eight, and the '#' check ends the test at
    // an entry that is out of step.
    for (const char *p = icon->pszPalette; *p; p += 8) {
        ASSERT_EQ(p[1], '#');
        palette.insert(p[0]);
    }
    for (int y = 0; y < 32; y++) {
        // The length is asserted before the columns are read, so the inner loop stays within the
        // row.
        ASSERT_EQ(std::strlen(icon->apszRows[y]), 32u) << y;
        for (int x = 0; x < 32; x++)
            EXPECT_TRUE(palette.count(icon->apszRows[y][x])) << x << "," << y;
    }
    QImage image = pm::IconImage(ID_RESOURCE);
    ASSERT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);            // blank: transparent
    EXPECT_EQ(image.pixel(1, 1), qRgba(0, 0, 0, 255));  // 'k' is black
    // An unknown id gives a null image, in line with the null template for dialogs.
    EXPECT_TRUE(pm::IconImage(4711).isNull());
}

}  // namespace
