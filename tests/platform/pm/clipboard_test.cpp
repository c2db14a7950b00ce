// Clipboard text in and out as code page 437 bytes: line ends and control
// bytes stay, the code page's upper half goes through Unicode and back, a
// character the code page lacks comes back as '?'. Cells go out as the
// glyphs they show; a text is read once, whole, into memory of its own.
#include <iconv.h>

#include <string>

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

class Clipboard : public ::testing::Test {
protected:
    void SetUp() override { hab = WinInitialize(0); }
    HAB hab = 0;

    std::string Query(ULONG fl) {
        ULONG cch = 0;
        PCH pch = WinQueryClipbrdTextMem(hab, fl, &cch);
        std::string s(pch ? pch : "", pch ? cch : 0);
        if (pch) DosFreeMem(pch);
        return s;
    }
};

TEST_F(Clipboard, BytesRoundTripThroughUnicode) {
    const std::string cases[] = {
        "plain",
        "two\nrows\n",
        "tab\there, cr\r",
        "\xdb\xb0\xc9\xcd\xbb \x82t\x82",  // blocks, box drawing, e acute
        "",
    };
    for (const std::string &bytes : cases) {
        SCOPED_TRACE(bytes);
        ASSERT_TRUE(WinSetClipbrdText(hab, CLIP_CLIPBOARD, bytes.data(), (ULONG)bytes.size()));
        EXPECT_EQ(Query(CLIP_CLIPBOARD), bytes);
    }
    // The box drawing reaches other programs as Unicode.
    WinSetClipbrdText(hab, CLIP_CLIPBOARD, "\xc9\xcd\xbb", 3);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("╔═╗"));
}

// A screen whose characters are not all in the code page copies as UTF-8;
// a malformed sequence cannot take the rest of the text with it.
TEST_F(Clipboard, Utf8TextGoesOutAsItsCharacters) {
    const struct {
        std::string utf8;
        QString expected;
    } cases[] = {
        {"caf\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad", QString::fromUtf8("café € 中")},
        {"two\nrows", QStringLiteral("two\nrows")},
        {"bad \xff end", QString::fromUtf8("bad \xef\xbf\xbd end")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.utf8);
        ASSERT_TRUE(WinSetClipbrdText(hab, CLIP_CLIPBOARD | CLIP_UTF8, c.utf8.data(),
                                      (ULONG)c.utf8.size()));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.expected);
    }
}

// Every byte a cell may hold, against what the screen shows for it: the
// symbols of the control bytes and DEL, the code page's upper half (from
// the C library's own table of code page 437), NUL and 0xFF blank.
TEST_F(Clipboard, CellsGoOutAsTheGlyphsTheyShow) {
    std::string cells, upper;
    for (int b = 0; b < 256; b++)
        if (b != 0x0A) cells.push_back((char)b);  // a line feed is never stored in a cell
    for (int b = 0x80; b < 0xFF; b++) upper.push_back((char)b);
    iconv_t cd = iconv_open("UTF-8", "CP437");
    ASSERT_NE(cd, (iconv_t)-1);
    std::string upperUtf8(upper.size() * 4, '\0');
    char *pIn = upper.data(), *pOut = upperUtf8.data();
    size_t cbIn = upper.size(), cbOut = upperUtf8.size();
    ASSERT_NE(iconv(cd, &pIn, &cbIn, &pOut, &cbOut), (size_t)-1);
    iconv_close(cd);
    upperUtf8.resize(upperUtf8.size() - cbOut);
    std::string ascii;
    for (int b = 0x20; b < 0x7F; b++) ascii.push_back((char)b);
    const QString expected = QString::fromUtf8(" ☺☻♥♦♣♠•◘○♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼") +
                             QString::fromLatin1(ascii) + QString::fromUtf8("⌂") +
                             QString::fromUtf8(upperUtf8) + " ";
    ASSERT_EQ(expected.size(), 255);

    ASSERT_TRUE(
        WinSetClipbrdText(hab, CLIP_CLIPBOARD | CLIP_CELLS, cells.data(), (ULONG)cells.size()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    // Rows are joined with line ends.
    WinSetClipbrdText(hab, CLIP_CLIPBOARD | CLIP_CELLS, "\x01\n\x02", 3);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("☺\n☻"));
}

TEST_F(Clipboard, ATextIsReadWholeIntoMemoryOfItsOwn) {
    const std::string cases[] = {"one\r\ntwo\x82\t", std::string(100000, 'y'), ""};
    for (const std::string &bytes : cases) {
        SCOPED_TRACE(bytes.size());
        WinSetClipbrdText(hab, CLIP_CLIPBOARD, bytes.data(), (ULONG)bytes.size());
        ULONG cch = 12345;
        PCH pch = WinQueryClipbrdTextMem(hab, CLIP_CLIPBOARD, &cch);
        EXPECT_EQ(std::string(pch != NULL ? pch : "", cch), bytes);
        EXPECT_EQ(pch == NULL, bytes.empty());
        if (pch != NULL) {
            EXPECT_EQ(DosFreeMem(pch), (APIRET)NO_ERROR);
        }
    }
}

TEST_F(Clipboard, CharactersOutsideTheCodePageComeAsQuestionMarks) {
    QGuiApplication::clipboard()->setText(QString::fromUtf8("é☃€x😀\n"));
    EXPECT_EQ(Query(CLIP_CLIPBOARD), "\x82??x?\n");
}

}  // namespace
