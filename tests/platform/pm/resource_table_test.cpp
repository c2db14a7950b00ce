// Module 0's resources: what the table handed over with WinSetResources
// holds, found by id; nothing before a table is handed over.
#include <QImage>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/pm/resources.h"

namespace {

const MENUITEMTEMPLATE aItems[] = {{0, 7, MIS_TEXT, 0, "~Only"}};
const MENUTEMPLATE aMenus[] = {{30, 1, aItems}};
const DLGTEMPLATE aDialogs[] = {{40, "Box", 0, 0, 0, 0, 100, 50, 0, nullptr}};
// Blank and characters missing from the palette stay transparent.
const PCSZ apszRows[] = {" kr", "rk?", "k"};
const ICONTEMPLATE aIcons[] = {{50, 3, 3, "k#000000r#ff8000", apszRows}};
const RESOURCETABLE resTest = {aMenus, 1, aDialogs, 1, aIcons, 1};

TEST(ResourceTable, TheHandedTableIsFoundByIdUntilTakenBack) {
    EXPECT_EQ(pm::FindMenuTemplate(30), nullptr);
    EXPECT_TRUE(pm::IconImage(50).isNull());

    ASSERT_TRUE(WinSetResources(&resTest));
    const MENUTEMPLATE *menu = pm::FindMenuTemplate(30);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->cItems, 1u);
    EXPECT_EQ(pm::FindDialogTemplate(40), &aDialogs[0]);
    EXPECT_EQ(pm::FindIconTemplate(50), &aIcons[0]);
    // Ids are looked up per kind.
    EXPECT_EQ(pm::FindMenuTemplate(40), nullptr);
    EXPECT_EQ(pm::FindDialogTemplate(30), nullptr);
    EXPECT_EQ(pm::FindIconTemplate(31), nullptr);

    WinSetResources(nullptr);
    EXPECT_EQ(pm::FindMenuTemplate(30), nullptr);
    EXPECT_EQ(pm::FindDialogTemplate(40), nullptr);
}

TEST(ResourceTable, IconPixelsComeFromItsPalette) {
    WinSetResources(&resTest);
    QImage image = pm::IconImage(50);
    ASSERT_EQ(image.size(), QSize(3, 3));
    const struct {
        int x, y;
        QRgb argb;
    } pixels[] = {
        {0, 0, 0},           {1, 0, 0xFF000000u}, {2, 0, 0xFFFF8000u},
        {0, 1, 0xFFFF8000u}, {1, 1, 0xFF000000u}, {2, 1, 0},  // '?' is in no palette
        {0, 2, 0xFF000000u}, {1, 2, 0},           {2, 2, 0},  // a short row
    };
    for (const auto &p : pixels) EXPECT_EQ(image.pixel(p.x, p.y), p.argb) << p.x << "," << p.y;
}

}  // namespace
