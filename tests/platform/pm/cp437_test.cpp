// The code page 437 table window texts go through, and the system's UTF-8
// names the program puts into them.
#include <QString>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/pm/cp437.h"

namespace {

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
    for (const Case &c : cases)
        EXPECT_EQ(pm::FromWindowText(c.bytes), QString::fromUtf8(c.shown)) << c.bytes;
}

TEST(CodePage437, EveryByteRoundTripsThroughUnicode) {
    std::string all;
    for (int b = 1; b < 256; b++) all.push_back((char)b);
    QString text = pm::FromCp437(all);
    ASSERT_EQ(text.size(), 255);
    EXPECT_EQ(std::set<QChar>(text.begin(), text.end()).size(), 255u);  // no two bytes alike
    EXPECT_EQ(pm::ToCp437(text), all);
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
