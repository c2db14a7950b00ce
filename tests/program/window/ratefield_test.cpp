// The line panel's rate field: what keys typed make of it, and the rate it
// asks the line for.
#include <gtest/gtest.h>

#include <string>

#include "window/ratefield.h"

// Types keys one by one into a zeroed RATEFIELD and checks three things afterwards: what the last
// key returned, the text shown for a given line rate, and whether a typed rate can be read. An
// untouched field shows the line's rate and holds no value. Once typing has begun, the text is
// what was typed with an underscore after it, until Escape or RateFieldEnd goes back.
TEST(RateField, KeysMakeTheRateAsked) {
    struct Case {
        const char *what;
        bool fClickFirst;
        const char *keys;  // typed in turn; the last result is checked
        ULONG ulLast;      // what the last key asks for
        const char *shown;
        bool fValue;
        ULONG ulRate;
    } cases[] = {
        {"digits start a new rate", false, "230400\r", RATEFIELD_SET, "230400_", true, 230400},
        {"a click starts an empty one", true, "", RATEFIELD_IGNORED, "_", false, 0},
        {"backspace takes the last digit", true, "1000009\b\r", RATEFIELD_SET, "100000_", true,
         100000},
        {"backspace on nothing stays", true, "\b\b", RATEFIELD_CHANGED, "_", false, 0},
        {"escape goes back to the line's rate", false, "12\x1b", RATEFIELD_CHANGED, "9600", false,
         0},
        {"letters are the panel's", false, "d", RATEFIELD_IGNORED, "9600", false, 0},
        {"letters while typing too", false, "5r", RATEFIELD_IGNORED, "5_", true, 5},
        {"enter with nothing typed", false, "\r", RATEFIELD_IGNORED, "9600", false, 0},
        {"zero is a rate to ask (and refuse)", false, "0\r", RATEFIELD_SET, "0_", true, 0},
        {"nine digits at most", false, "99999999999", RATEFIELD_CHANGED, "999999999_", true,
         999999999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RATEFIELD rf = {};
        if (c.fClickFirst) RateFieldStart(&rf);
        // With no keys the loop below never runs, so the click case is checked against this start
        // value.
        ULONG ulLast = RATEFIELD_IGNORED;
        for (const char *pch = c.keys; *pch != '\0'; pch++) ulLast = RateFieldKey(&rf, *pch);
        EXPECT_EQ(ulLast, c.ulLast);
        char szShown[32];
        RateFieldText(&rf, 9600, szShown, sizeof szShown);
        EXPECT_EQ(std::string(szShown), c.shown);
        ULONG ulRate = 0;
        EXPECT_EQ(RateFieldValue(&rf, &ulRate) != FALSE, c.fValue);
        if (c.fValue) {
            EXPECT_EQ(ulRate, c.ulRate);
        }
    }
}

TEST(RateField, EndShowsTheLineRateAgain) {
    RATEFIELD rf = {};
    for (char ch : std::string("460800")) RateFieldKey(&rf, ch);
    // Enter alone leaves the typed digits showing, as 230400_ in the table above, so it takes this
    // call to drop them; the 115200 expected next is the rate passed to RateFieldText.
    RateFieldEnd(&rf);
    char szShown[32];
    RateFieldText(&rf, 115200, szShown, sizeof szShown);
    EXPECT_EQ(std::string(szShown), "115200");
    ULONG ulRate;
    EXPECT_FALSE(RateFieldValue(&rf, &ulRate));
}
