// The picture the window builds from the receive thread's notifications,
// one change at a time, must be exactly the picture a full repaint of the
// same grid gives, whatever the stream and however far the grid ran ahead
// of the window. Streams are random; the test plays both threads on one, so
// that a failing seed replays exactly: the interpreter takes a block (the
// grid moves on and notifications are posted), then the window takes some
// of what is waiting, and now and then a frame is shown.
#include <cstring>
#include <random>
#include <string>

#include <QImage>

#include "platform/pm/calls.h"
#include "ansi/ansi.h"
#include "core/interpret.h"
#include "core/tap.h"
#include "platform/pm/client.h"
#include "platform/pm/record.h"
#include "support/mainwin_fixture.h"

namespace {

// What the window holds now, with everything it recorded drawn.
QImage CurrentPicture() {
    pm::ClientState *pcs = pm::ClientOf(hwndClient);
    pm::Rasterise(&pcs->pending, pcs->image);
    return pcs->image.copy();
}

// Takes up to cMessages messages from the queue as the message loop would;
// a paint comes when nothing else waits. Returns false once the queue is
// empty and nothing is left to paint.
bool Dispatch(int cMessages) {
    QMSG qmsg;
    for (int i = 0; i < cMessages; i++) {
        if (!WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE)) return false;
        if (qmsg.msg != WM_QUIT) WinDispatchMsg(hab, &qmsg);
    }
    return true;
}

void DispatchAll() {
    while (Dispatch(1000)) {
    }
}

// Bytes a board's console sends, weighted toward what shows the seams
// between rows: underscores on the lowest pixel line, full blocks and
// vertical box lines that join rows, and line ends that scroll.
std::string RandomStream(std::mt19937 &rng, size_t cb) {
    static const char achInk[] = "_\xdb\xb3\xba\xc4\xcd\xdc\xdf gjpqy|";
    std::string s;
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    while (s.size() < cb) {
        switch (pick(20)) {
        case 0:
            s += "\x1b[" + std::to_string(1 + pick(26)) + ";" + std::to_string(1 + pick(82)) + "H";
            break;
        case 1: s += "\x1b[" + std::to_string(pick(4)) + "ABCD"[pick(4)]; break;
        case 2: s += pick(2) ? "\x1b[K" : "\x1b[s"; break;
        case 3: s += pick(8) ? "\x1b[u" : "\x1b[J"; break;
        case 4: s += "\b\t"[pick(2)]; break;
        case 5:
        case 6:
        case 7:
        case 8: s += "\r\n"; break;
        case 9: s += "\n"; break;
        default: {
            int cch = 1 + pick(90);
            for (int i = 0; i < cch; i++)
                s += pick(3) ? achInk[pick(sizeof achInk - 1)] : (char)(' ' + pick(95));
        }
        }
    }
    return s;
}

// The first pixel (in rows and columns of cells) where two pictures differ.
std::string FirstDifference(const QImage &a, const QImage &b) {
    if (a.size() != b.size()) return "sizes differ";
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") from the top: cell column " + std::to_string(x / cxChar) +
                       ", pixel line " + std::to_string(y) + " (row " +
                       std::to_string((y - 1) / cyChar) + ", line " +
                       std::to_string((y - 1) % cyChar) + " of it)";
    return "";
}

// Plays a stream in blocks of random size through pfnTake, the window
// taking the messages at random times; where the picture built change by
// change differs from a full repaint ("" for nowhere).
std::string Play(const std::string &stream, std::mt19937 &rng,
                 void (*pfnTake)(const BYTE *, ULONG)) {
    int cBehind = 0;  // blocks the window has not caught up with
    for (size_t at = 0; at < stream.size();) {
        const size_t cb = std::min<size_t>(1 + rng() % 128, stream.size() - at);
        pfnTake((const BYTE *)stream.data() + at, (ULONG)cb);
        at += cb;
        // Sometimes the window keeps up, sometimes it lags a few
        // blocks; a block posts at most a few hundred messages, so
        // the queue never fills.
        if (++cBehind >= 8 || rng() % 3 == 0) {
            Dispatch(rng() % 4 == 0 ? 100000 : (int)(rng() % 200));
            cBehind = 0;
        }
        if (rng() % 5 == 0) CurrentPicture();  // a frame goes to the screen
    }
    DispatchAll();
    const QImage imgIncremental = CurrentPicture();
    WinInvalidateRect(hwndClient, nullptr, FALSE);
    WinUpdateWindow(hwndClient);
    const QImage imgFull = CurrentPicture();
    return FirstDifference(imgIncremental, imgFull);
}

class Picture : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::EnsureMainWindow();
        ResetInterpreter();
        ClearScreen();
    }
    void TearDown() override {
        DispatchAll();
        snprintf(szFontFace, sizeof szFontFace, "%s", "System VIO");
        fixture::RequestClientSize(642, 402);
    }
};

TEST_F(Picture, ChangesShownOneByOneEqualAFullRepaintAfterAnyStream) {
    // Both faces the project installs; client sizes for cells of 8 x 16 (the
    // default), 10 x 20 and 16 x 32, and one with strips left over at the
    // right and the bottom.
    const char *const apszFaces[] = {"System VIO", "Noto Mono"};
    const struct { LONG cx, cy; } sizes[] = {{642, 402}, {802, 502}, {1282, 802}, {725, 463}};
    const int cStreams = 40;
    for (const char *pszFace : apszFaces)
        for (const auto &size : sizes) {
            snprintf(szFontFace, sizeof szFontFace, "%s", pszFace);
            fixture::RequestClientSize(size.cx, size.cy);
            DispatchAll();
            for (int seed = 1; seed <= cStreams; seed++) {
                std::mt19937 rng((unsigned)(seed * 7919 + size.cx));
                const std::string stream = RandomStream(rng, 500 + rng() % 3000);
                ResetInterpreter();
                ClearScreen();
                WinInvalidateRect(hwndClient, nullptr, FALSE);
                DispatchAll();
                const std::string where = Play(stream, rng, InterpretBlock);
                ASSERT_EQ(where, "")
                    << pszFace << ", cells " << cxChar << " x " << cyChar << ", stream seed "
                    << seed << " (" << stream.size() << " bytes)";
            }
        }
}

}  // namespace

namespace {

void TakeInAnsiMode(const BYTE *pb, ULONG cb) { TapReceived(pb, cb); }

// Colours, attributes, wide characters and erases in a pen: what the ANSI
// terminal adds to the streams above, bold among them (in the last column
// too, where the strip beside the grid begins).
std::string RandomAnsiStream(std::mt19937 &rng, size_t cb) {
    static const char *const apszAdded[] = {"\x1b[41m",
                                            "\x1b[33m",
                                            "\x1b[1m\x1b[80G\xdb\x1b[0m",
                                            "\x1b[1m",
                                            "\x1b[1;32m",
                                            "\x1b[7m",
                                            "\x1b[4;36;44m",
                                            "\x1b[0m",
                                            "\x1b[38;5;202m",
                                            "\x1b[48;2;30;60;90m",
                                            "\xE4\xB8\xAD",
                                            "\xE2\x96\x88",
                                            "\x1b[5X",
                                            "\x1b[2K",
                                            "\x1b[1K",
                                            "\x1b[3L",
                                            "\x1b[2M",
                                            "\x1b[4P",
                                            "\x1b[3@",
                                            "\x1b[5;20r",
                                            "\x1b[r"};
    std::string s;
    while (s.size() < cb) {
        s += RandomStream(rng, 1 + rng() % 60);
        s += apszAdded[rng() % (sizeof apszAdded / sizeof apszAdded[0])];
    }
    return s;
}

TEST_F(Picture, ChangesShownOneByOneEqualAFullRepaintInTheAnsiTerminal) {
    const struct { LONG cx, cy; } sizes[] = {{642, 402}, {725, 463}};
    fLoopback = 1;  // no line: nothing answers
    for (const auto &size : sizes) {
        fixture::RequestClientSize(size.cx, size.cy);
        DispatchAll();
        for (int seed = 1; seed <= 30; seed++) {
            std::mt19937 rng((unsigned)(seed * 104729 + size.cx));
            const std::string stream = RandomAnsiStream(rng, 500 + rng() % 4000);
            SetAnsiMode(TRUE);
            DispatchAll();
            const std::string where = Play(stream, rng, TakeInAnsiMode);
            SetAnsiMode(FALSE);
            ASSERT_EQ(where, "") << "cells " << cxChar << " x " << cyChar << ", stream seed "
                                 << seed << " (" << stream.size() << " bytes)";
        }
    }
    TapReceived((const BYTE *)"", 0);  // the grid starts afresh
    fLoopback = 0;
}

}  // namespace
