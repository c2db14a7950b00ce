// Text output speed: an 80-cell row and a full 80 x 25 screen at a 10 x 20
// cell, drawn through GpiCharStringPosAt into an offscreen picture the way
// the client's paint draws them (background first, then one call per row).
// Also times the first font enumeration.
//
// Run: QT_QPA_PLATFORM=offscreen ./bench/text_bench [repetitions]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include "platform/pm/calls.h"
#include "platform/platform.h"
#include "platform/pm/ps.h"

namespace {

using Clock = std::chrono::steady_clock;

// The double-based duration keeps fractions, so 1500 ns comes back as 1.5 rather than 1.
double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main(int argc, char **argv) {
    // The final 0 keeps a platform already set in the environment. This has to run before
    // QGuiApplication is constructed, which picks its platform plugin then.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    // Text that is not a number makes atoi return 0, which is raised to 1, so the divisions by
    // reps below never divide by zero.
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const LONG cx = 10, cy = 20, cols = 80, rows = 25;
    // The grid plus two spare pixels each way: 802 x 502.
    QImage image(int(cols * cx + 2), int(rows * cy + 2), QImage::Format_RGB32);
    image.fill(Qt::black);
    HPS hps = GpiCreatePS(0, NULLHANDLE, nullptr, PU_PELS | GPIF_LONG | GPIT_NORMAL);
    // The presentation space is given the image's address, so the image must stay alive while
    // anything is drawn.
    pm::SetPSTarget(hps, &image);

    Clock::time_point t0 = Clock::now();
    LONG count = 0;
    LONG fonts = GpiQueryFonts(hps, QF_PUBLIC, nullptr, &count, sizeof(FONTMETRICS), nullptr);
    const double enumUs = Micros(Clock::now() - t0);

    FATTRS fat{};
    fat.usRecordLength = sizeof fat;
    std::snprintf(fat.szFacename, sizeof fat.szFacename, "System VIO");
    fat.lMaxBaselineExt = cy;
    fat.lAveCharWidth = cx;
    GpiCreateLogFont(hps, nullptr, LCID_SCREENFONT, &fat);
    GpiSetCharSet(hps, LCID_SCREENFONT);
    // Character boxes are 16.16 fixed point: a width of 10 is passed as 655360.
    SIZEF box{MAKEFIXED(cx, 0), MAKEFIXED(cy, 0)};
    GpiSetCharBox(hps, &box);
    GpiSetColor(hps, CLR_WHITE);
    GpiSetBackColor(hps, CLR_BLACK);
    FONTMETRICS fm{};
    // Queried after the font and box are set, because drawRow derives its baseline from this
    // descender.
    GpiQueryFontMetrics(hps, sizeof fm, &fm);

    // A busy screen: text, punctuation, box drawing and blocks.
    std::vector<std::string> screen(static_cast<size_t>(rows));
    const std::string sample =
        "The quick brown fox jumps over the lazy dog 0123456789 \xC9\xCD\xCD\xBB\xB0\xB1\xB2\xDB"
        " {[(<>)]} #$%&*+-=/\\|~ \x01\x02\x03\x04\x05\x06 abcdefghijklmnopqrstu";
    // Each row starts seven characters further into the sample and wraps at its end, so
    // neighbouring rows differ.
    for (LONG r = 0; r < rows; ++r)
        for (LONG c = 0; c < cols; ++c)
            screen[size_t(r)] += sample[size_t(r * 7 + c) % sample.size()];
    std::vector<LONG> inc(size_t(cols), cx);
    auto drawRow = [&](LONG r) {
        // y counts from the bottom edge: row 0 gets 502 - 20 - 1 = 481 plus the descender, row 24
        // gets 1 plus the descender.
        POINTL pt{0, LONG(image.height()) - (r + 1) * cy + fm.lMaxDescender - 1};
        GpiCharStringPosAt(hps, &pt, nullptr, CHS_VECTOR, cols, screen[size_t(r)].data(),
                           inc.data());
    };
    // Warm the glyph cache.
    for (LONG r = 0; r < rows; ++r) drawRow(r);

    t0 = Clock::now();
    // Cycling through the rows averages over their differing text; 2000 repetitions draw each row
    // 80 times.
    for (int i = 0; i < reps; ++i) drawRow(i % rows);
    const double rowUs = Micros(Clock::now() - t0) / reps;

    RECTL all{0, 0, LONG(image.width()), LONG(image.height())};
    // A tenth of the row repetitions, 200 by default, but at least one because it is also a
    // divisor.
    const int screens = std::max(1, reps / 10);
    t0 = Clock::now();
    for (int i = 0; i < screens; ++i) {
        WinFillRect(hps, &all, CLR_BLACK);
        for (LONG r = 0; r < rows; ++r) drawRow(r);
    }
    const double screenUs = Micros(Clock::now() - t0) / screens;

    // The same rows without the fill, to separate the cost of text from that of the background.
    t0 = Clock::now();
    for (int i = 0; i < screens; ++i)
        for (LONG r = 0; r < rows; ++r) drawRow(r);
    const double textUs = Micros(Clock::now() - t0) / screens;

    t0 = Clock::now();
    for (int i = 0; i < screens; ++i) WinFillRect(hps, &all, CLR_BLACK);
    const double fillUs = Micros(Clock::now() - t0) / screens;

    std::printf("fonts enumerated: %d in %.0f us (first query)\n", int(fonts), enumUs);
    std::printf("row of 80 cells at 10x20: %.2f us (target 10)\n", rowUs);
    std::printf("screen of 80x25 at 10x20, fill included: %.1f us (target 250)\n", screenUs);
    std::printf("screen of 80x25 at 10x20, text alone: %.1f us\n", textUs);
    std::printf("background fill of the whole client alone: %.1f us\n", fillUs);
    GpiDestroyPS(hps);
    return 0;
}
