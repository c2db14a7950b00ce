// Pasting to the line: line ends become CR, the text goes out in pieces, and
// a paste made while one is going out follows it, byte for byte.
#include <string>

#include <QClipboard>
#include <QGuiApplication>

#include "input/paste.h"
#include "support/mainwin_fixture.h"

namespace {

std::string TakeOutput() {
    std::lock_guard<std::mutex> lock(fixture::port->mutex);
    std::string sent(fixture::port->output.begin(), fixture::port->output.end());
    fixture::port->output.clear();
    return sent;
}

TEST(Paste, WhatGoesOutIsEveryTextPastedInTurn) {
    fixture::EnsureMainWindow();
    fLoopback = 0;
    std::string longText;
    for (int i = 0; i < 40; i++) longText += "row " + std::to_string(i) + " of a longer text\n";
    std::string longSent = longText;
    for (char &ch : longSent)
        if (ch == '\n') ch = '\r';
    struct {
        const char *pszWhat;
        std::vector<std::string> texts;  // pasted one after the other before any piece goes
        std::string expected;
    } cases[] = {
        {"line ends", {"a\nb\r\nc\rd"}, "a\rb\rc\rd"},
        {"two pastes", {"first\n", "second"}, "first\rsecond"},
        {"many pieces, then more", {longText, "tail"}, longSent + "tail"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        fixture::Pump();
        TakeOutput();
        for (const std::string &text : c.texts) {
            QGuiApplication::clipboard()->setText(QString::fromStdString(text));
            PasteText(CLIP_CLIPBOARD);
        }
        std::string sent;
        for (int i = 0; i < 100 && sent.size() < c.expected.size(); i++) {
            fixture::Pump();
            sent += TakeOutput();
        }
        EXPECT_EQ(sent, c.expected);
    }
}

// A paste added once the first has partly gone out continues from where
// the first had got to.
TEST(Paste, APasteAddedMidwayFollowsWhatIsLeft) {
    fixture::EnsureMainWindow();
    fLoopback = 0;
    fixture::Pump();
    TakeOutput();
    std::string first(10 * CB_PASTE_PIECE, 'a');
    first += "end of the first";
    QGuiApplication::clipboard()->setText(QString::fromStdString(first));
    PasteText(CLIP_CLIPBOARD);
    ClientPasteMore(hwndClient);  // two pieces gone
    ClientPasteMore(hwndClient);
    std::string sent = TakeOutput();
    ASSERT_EQ(sent.size(), 2u * CB_PASTE_PIECE);
    QGuiApplication::clipboard()->setText("second");
    PasteText(CLIP_CLIPBOARD);
    for (int i = 0; i < 100 && sent.size() < first.size() + 6; i++) {
        fixture::Pump();
        sent += TakeOutput();
    }
    EXPECT_EQ(sent, first + "second");
}

}  // namespace
