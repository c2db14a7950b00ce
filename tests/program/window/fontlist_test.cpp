// The font list of the client window: sorted by face and then largest
// first, and matched to the largest font that fits the cell.
#include <vector>

#include <gtest/gtest.h>

#include "support/font_support.h"
#include "window/fonts.h"

TEST(FontList, SortGroupsFacesThenLargestFirst) {
    FontList list({Metrics("b", 100, 14, 8), Metrics("System VIO", 100, 14, 8),
                   Metrics("System VIO", 120, 16, 9), Metrics("a", 120, 16, 9),
                   Metrics("System VIO", 120, 18, 9), Metrics("Courier", 80, 10, 6)});
    SortFontMetrics();
    struct {
        const char *face;
        SHORT nominal;
        LONG em;
    } want[] = {{"Courier", 80, 10},     {"System VIO", 120, 18}, {"System VIO", 120, 16},
                {"System VIO", 100, 14}, {"a", 120, 16},          {"b", 100, 14}};
    ASSERT_EQ(list.records.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(list.records[i].szFacename, want[i].face);
        EXPECT_EQ(list.records[i].sNominalPointSize, want[i].nominal);
        EXPECT_EQ(list.records[i].lEmHeight, want[i].em);
    }
    FONTMETRICS a = Metrics("X", 100, 14, 8), b = Metrics("X", 100, 14, 5);
    EXPECT_EQ(CompareFontMetrics(&a, &b), 0);
    // Em heights far apart still order the right way.
    FONTMETRICS big = Metrics("X", 100, 0x7FFFFFF0, 8), small = Metrics("X", 100, -0x7FFFFFF0, 8);
    EXPECT_LT(CompareFontMetrics(&big, &small), 0);
    EXPECT_GT(CompareFontMetrics(&small, &big), 0);
}

TEST(FontList, MatchPicksTheLargestThatFits) {
    FontList list({Metrics("Mono", 140, 20, 11, 1401), Metrics("Mono", 120, 16, 9, 1201),
                   Metrics("Mono", 100, 14, 8, 1001), Metrics("Other", 100, 10, 4, 9)});
    struct {
        const char *face;
        LONG cx, cy;
        LONG lMatchWant;  // 0: no match
    } cases[] = {
        {"Mono", 10, 16, 1201},  // first pass: both directions fit
        {"Mono", 10, 12, 1201},  // second pass: the first whose width fits
        {"Mono", 8, 12, 1001},  {"Mono", 11, 20, 1401},
        {"Mono", 7, 30, 0},   // nothing is narrow enough
        {"mono", 10, 16, 0},  // the face must match exactly
        {"Missing", 10, 16, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.face << " " << c.cx << "x" << c.cy);
        FATTRS fat = Wanted(c.face, c.cx, c.cy);
        FATTRS before = fat;
        ULONG ulFound = MatchFont(&fat);
        if (c.lMatchWant == 0) {
            EXPECT_EQ(ulFound, 0u);
            EXPECT_EQ(memcmp(&fat, &before, sizeof fat), 0);
        } else {
            EXPECT_EQ(ulFound, 1u);
            EXPECT_EQ(fat.lMatch, c.lMatchWant);
            EXPECT_EQ(fat.usCodePage, 0);
            EXPECT_EQ(fat.fsSelection, 0);
            EXPECT_STREQ(fat.szFacename, c.face);
            EXPECT_EQ(fat.lAveCharWidth, c.cx);
            EXPECT_EQ(fat.lMaxBaselineExt, c.cy);
        }
    }
    FontList none({});
    FATTRS fat = Wanted("Mono", 10, 16);
    EXPECT_EQ(MatchFont(&fat), 0u);
}
