// Font enumeration and logical fonts: what the program's font matching
// relies on.
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <cmath>

#include "support/gpi_support.h"

namespace {

using gpitest::ImageSpace;

// Checks that the fonts GpiQueryFonts lists are the same ones a logical font selects, with the
// same metrics. AllFonts gives the tests their reference list; the selection tests then fill an
// FATTRS, create a logical font under an id, make that id current with GpiSetCharSet and read the
// result back with GpiQueryFontMetrics. The order matters, since the query reports the current
// font and not the one created last. Each test draws its handle from an ImageSpace of its own, and
// uses an invalid handle where it wants an error.
std::vector<FONTMETRICS> AllFonts(HPS hps, const char *face = nullptr) {
    LONG count = 0;
    LONG total = GpiQueryFonts(hps, QF_PUBLIC, face, &count, sizeof(FONTMETRICS), nullptr);
    EXPECT_GE(total, 0);
    // A negative total is an error code; clamped to 0 it can't turn into a huge size_t.
    std::vector<FONTMETRICS> fonts(size_t(std::max<LONG>(total, 0)));
    // The count goes in as the room in records and comes out as the number written, so it has to
    // be set again after the sizing call, which passed 0.
    count = total;
    EXPECT_EQ(GpiQueryFonts(hps, QF_PUBLIC, face, &count, sizeof(FONTMETRICS), fonts.data()), 0);
    EXPECT_EQ(count, total);
    return fonts;
}

TEST(GpiFonts, SystemVioIsListedAtSeveralSizesWithRealMetrics) {
    ImageSpace s(10, 10, 0);
    std::vector<FONTMETRICS> all = AllFonts(s.hps);
    std::vector<FONTMETRICS> vio = AllFonts(s.hps, "System VIO");
    ASSERT_GE(vio.size(), 6u);
    EXPECT_GT(all.size(), vio.size()) << "the installed fixed-pitch faces are listed too";

    std::set<LONG> matches, ems;
    for (const FONTMETRICS &fm : all) {
        // insert().second is false for a value already in the set, so a repeated match number
        // fails at the font that repeats it.
        EXPECT_TRUE(matches.insert(fm.lMatch).second) << "lMatch " << fm.lMatch << " twice";
        EXPECT_GT(fm.lMatch, 0);
        EXPECT_GT(std::strlen(fm.szFacename), 0u);
        // A length of at most 31 leaves the terminating zero its place in a 32-byte name.
        EXPECT_LT(std::strlen(fm.szFacename), 32u);
        EXPECT_EQ(fm.lMaxAscender + fm.lMaxDescender, fm.lMaxBaselineExt) << fm.szFacename;
        EXPECT_GT(fm.lMaxAscender, 0);
        EXPECT_GE(fm.lMaxDescender, 0);
        EXPECT_GT(fm.lAveCharWidth, 0);
        EXPECT_GE(fm.lMaxCharInc, fm.lAveCharWidth);
        EXPECT_GT(fm.sNominalPointSize, 0);
        // Masked, so other bits in fsType don't matter.
        EXPECT_EQ(fm.fsType & FM_TYPE_FIXED, FM_TYPE_FIXED);
    }
    for (const FONTMETRICS &fm : vio) {
        EXPECT_STREQ(fm.szFacename, "System VIO");
        ems.insert(fm.lEmHeight);
    }
    // No two sizes share an em height. The test of face and cell below relies on this: it
    // identifies the chosen font by its height alone.
    EXPECT_EQ(ems.size(), vio.size());
    // A size fit for the default 10 x 20 cell exists.
    bool fits = false;
    for (const FONTMETRICS &fm : vio)
        fits |= fm.lAveCharWidth <= 10 && fm.lMaxBaselineExt <= 20 && fm.lEmHeight >= 12;
    EXPECT_TRUE(fits);
}

// Each size's metrics are what Qt measures for the family at that pixel
// size, so that the cell the program picks from them is the one drawn.
TEST(GpiFonts, EverySizeHasTheMetricsQtMeasuresForIt) {
    ImageSpace s(10, 10, 0);
    for (const FONTMETRICS &fm : AllFonts(s.hps)) {
        QFont font(QString::fromLatin1(fm.szFamilyname));
        font.setPixelSize(int(fm.lEmHeight));
        const QFontMetrics m(font);
        const QFontMetricsF mf(font);
        // The cell width is the advance of M rounded up, with 0.01 taken off first so that
        // rounding noise adds no pixel: 8.004 gives 8, while 8.3 gives 9. It is never below 1.
        const LONG width =
            std::max<LONG>(1, LONG(std::ceil(mf.horizontalAdvance(QChar('M')) - 0.01)));
        const std::string at = std::string(fm.szFacename) + " " + std::to_string(fm.lEmHeight);
        EXPECT_EQ(fm.lMaxAscender, m.ascent()) << at;
        EXPECT_EQ(fm.lMaxDescender, m.descent()) << at;
        EXPECT_EQ(fm.lXHeight, m.xHeight()) << at;
        // Qt may report a negative leading; the record holds 0 then.
        EXPECT_EQ(fm.lExternalLeading, std::max(0, m.leading())) << at;
        EXPECT_EQ(fm.lAveCharWidth, width) << at;
        // Taking the larger of the two keeps lMaxCharInc from falling below lAveCharWidth even if
        // Qt's maxWidth is smaller than the rounded advance.
        EXPECT_EQ(fm.lMaxCharInc, std::max<LONG>(width, m.maxWidth())) << at;
    }
}

TEST(GpiFonts, PartialBufferReturnsHowManyWereLeftOut) {
    ImageSpace s(10, 10, 0);
    LONG count = 0;
    const LONG total =
        GpiQueryFonts(s.hps, QF_PUBLIC, nullptr, &count, sizeof(FONTMETRICS), nullptr);
    ASSERT_GT(total, 3);
    // One record more than is asked for: the fourth keeps its 0xAB bytes unless the call writes
    // too far.
    std::vector<FONTMETRICS> some(4);
    std::memset(some.data(), 0xAB, some.size() * sizeof(FONTMETRICS));
    count = 3;
    EXPECT_EQ(GpiQueryFonts(s.hps, QF_PUBLIC, nullptr, &count, sizeof(FONTMETRICS), some.data()),
              total - 3);
    EXPECT_EQ(count, 3);
    EXPECT_NE(some[2].lMatch, 0);
    EXPECT_EQ(some[3].lMatch, LONG(0xABABABAB)) << "wrote past the records asked for";
    // A face nobody has is an empty list, not an error; a bad handle is told apart from it by
    // GPI_ALTERROR.
    count = 0;
    EXPECT_EQ(GpiQueryFonts(s.hps, QF_PUBLIC, "No Such Face", &count, sizeof(FONTMETRICS), nullptr),
              0);
    EXPECT_EQ(GpiQueryFonts(0x7FFFFFFF, QF_PUBLIC, nullptr, &count, sizeof(FONTMETRICS), nullptr),
              GPI_ALTERROR);
}

TEST(GpiFonts, MatchNumberSelectsExactlyThatFont) {
    ImageSpace s(10, 10, 0);
    std::vector<FONTMETRICS> all = AllFonts(s.hps);
    ASSERT_FALSE(all.empty());
    // Samples the list instead of trying every font: 30 fonts give a step of 2, so 15 are tried.
    // With fewer than 12 the division gives 0, and without the max the loop would never advance.
    for (size_t i = 0; i < all.size(); i += std::max<size_t>(1, all.size() / 12)) {
        FATTRS fat{};
        fat.usRecordLength = sizeof fat;
        fat.lMatch = all[i].lMatch;
        std::memcpy(fat.szFacename, all[i].szFacename, sizeof fat.szFacename);
        // The cell asked for says something else: the match number wins.
        fat.lMaxBaselineExt = 7;
        fat.lAveCharWidth = 3;
        // Each turn replaces the font under the same id, so the id is selected again before the
        // metrics are read.
        ASSERT_EQ(GpiCreateLogFont(s.hps, nullptr, LCID_SCREENFONT, &fat), GPI_OK);
        ASSERT_TRUE(GpiSetCharSet(s.hps, LCID_SCREENFONT));
        SIZEF box{MAKEFIXED(5, 0), MAKEFIXED(9, 0)};
        GpiSetCharBox(s.hps, &box);  // keeps the chosen size
        FONTMETRICS fm{};
        ASSERT_TRUE(GpiQueryFontMetrics(s.hps, sizeof fm, &fm));
        // Compares whole records byte for byte. Both buffers start zeroed, here and in AllFonts,
        // so bytes the query leaves alone agree too.
        EXPECT_EQ(std::memcmp(&fm, &all[i], sizeof fm), 0)
            << all[i].szFacename << " " << all[i].lEmHeight;
    }
}

TEST(GpiFonts, FaceAndCellPickTheLargestSizeThatFits) {
    ImageSpace s(10, 10, 0);
    const struct {
        const char *face;
        LONG cx, cy;
        const char *expectFace;
    } cases[] = {
        {"System VIO", 10, 20, "System VIO"}, {"System VIO", 8, 16, "System VIO"},
        {"System VIO", 13, 30, "System VIO"}, {"No Such Face", 10, 20, "System VIO"},
        {"System VIO", 1, 1, "System VIO"},  // nothing fits: the smallest size
    };
    std::vector<FONTMETRICS> vio = AllFonts(s.hps, "System VIO");
    for (const auto &c : cases) {
        FATTRS fat{};
        fat.usRecordLength = sizeof fat;
        // lMatch stays 0 from the initializer, so face and cell decide. Copying one byte less than
        // the field leaves its last zero as terminator.
        std::strncpy(fat.szFacename, c.face, sizeof fat.szFacename - 1);
        fat.lMaxBaselineExt = c.cy;
        fat.lAveCharWidth = c.cx;
        ASSERT_EQ(GpiCreateLogFont(s.hps, nullptr, 2, &fat), GPI_OK) << c.face;
        ASSERT_TRUE(GpiSetCharSet(s.hps, 2));
        FONTMETRICS fm{};
        ASSERT_TRUE(GpiQueryFontMetrics(s.hps, sizeof fm, &fm));
        EXPECT_STREQ(fm.szFacename, c.expectFace);
        // Works out the expected size independently from the list. If only heights 12 and 16 fit
        // the cell, best ends at 16; if none fits, best stays 0 and the smallest height is
        // expected.
        LONG best = 0, smallest = 1000;
        for (const FONTMETRICS &v : vio) {
            smallest = std::min(smallest, v.lEmHeight);
            // Both dimensions have to fit; a font low enough but too wide is passed over.
            if (v.lMaxBaselineExt <= c.cy && v.lAveCharWidth <= c.cx)
                best = std::max(best, v.lEmHeight);
        }
        EXPECT_EQ(fm.lEmHeight, best ? best : smallest) << c.face << " " << c.cx << "x" << c.cy;
    }
}

TEST(GpiFonts, LogicalFontErrorsAndReplacement) {
    ImageSpace s(10, 10, 0);
    FATTRS fat{};
    fat.usRecordLength = sizeof fat;
    std::strcpy(fat.szFacename, "System VIO");
    fat.lMaxBaselineExt = 20;
    fat.lAveCharWidth = 10;
    EXPECT_EQ(GpiCreateLogFont(0x7FFFFFFF, nullptr, 1, &fat), GPI_ERROR);
    EXPECT_EQ(GpiCreateLogFont(s.hps, nullptr, 1, nullptr), GPI_ERROR);
    // Changed in a copy, because fat itself must stay valid for the replacement further down.
    FATTRS shortRecord = fat;
    shortRecord.usRecordLength = 40;
    EXPECT_EQ(GpiCreateLogFont(s.hps, nullptr, 1, &shortRecord), GPI_ERROR);
    EXPECT_FALSE(GpiSetCharSet(s.hps, 7)) << "no font under that id";

    // The default font before any logical font: "System VIO" near 10 x 20.
    FONTMETRICS def{};
    ASSERT_TRUE(GpiSetCharSet(s.hps, LCID_DEFAULT));
    ASSERT_TRUE(GpiQueryFontMetrics(s.hps, sizeof def, &def));
    EXPECT_STREQ(def.szFacename, "System VIO");
    EXPECT_LE(def.lMaxBaselineExt, 20);
    EXPECT_LE(def.lAveCharWidth, 10);

    // A second font under the same id replaces the first.
    ASSERT_EQ(GpiCreateLogFont(s.hps, nullptr, 1, &fat), GPI_OK);
    // Twice the cell in both directions, so the new font must come out taller than the default.
    // Had the first font stayed under the id, its height, picked for 10 x 20, would not.
    fat.lMaxBaselineExt = 40;
    fat.lAveCharWidth = 20;
    ASSERT_EQ(GpiCreateLogFont(s.hps, nullptr, 1, &fat), GPI_OK);
    // The default set is still current from above; without this call the query would describe that
    // one.
    GpiSetCharSet(s.hps, 1);
    FONTMETRICS fm{};
    GpiQueryFontMetrics(s.hps, sizeof fm, &fm);
    EXPECT_GT(fm.lEmHeight, def.lEmHeight);
    EXPECT_LE(fm.lMaxBaselineExt, 40);
}

}  // namespace
