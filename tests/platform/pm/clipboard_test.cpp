// Clipboard text in and out as code page 437 bytes: line ends and control
// bytes stay, the code page's upper half goes through Unicode and back, a
// character the code page lacks comes back as '?', and a short buffer gets
// the start while the call tells the whole length.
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
        ULONG cch = WinQueryClipbrdText(hab, fl, NULL, 0);
        std::string s(cch, '\0');
        EXPECT_EQ(WinQueryClipbrdText(hab, fl, s.data(), cch), cch);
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

TEST_F(Clipboard, CharactersOutsideTheCodePageComeAsQuestionMarks) {
    QGuiApplication::clipboard()->setText(QString::fromUtf8("é☃€x😀\n"));
    EXPECT_EQ(Query(CLIP_CLIPBOARD), "\x82??x?\n");
}

TEST_F(Clipboard, AShortBufferGetsTheStartAndTheWholeLength) {
    WinSetClipbrdText(hab, CLIP_CLIPBOARD, "0123456789", 10);
    char ach[4] = {'-', '-', '-', '-'};
    EXPECT_EQ(WinQueryClipbrdText(hab, CLIP_CLIPBOARD, ach, 3), 10u);
    EXPECT_EQ(std::string(ach, 4), "012-");
}

}  // namespace
