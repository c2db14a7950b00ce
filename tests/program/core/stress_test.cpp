// Hostile input through the interpreter in the normal build: the fuzz seed
// corpus, cut into blocks as the fuzz target cuts it, and a long stream of
// bytes drawn from the interpreter's own alphabet in random block splits.
// After every block the cursor must name a cell, the pending run must start
// inside a row and every announced run must lie in the grid; the sanitizer
// builds add the checks of every store.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "core/interpret.h"
#include "morvex.h"
#include "support/grid_sink.h"
#include "tests/fuzz/blocks.h"

namespace {

struct Counts {
    long cRuns = 0, cScrolls = 0, cCursor = 0;
};

class StressTest : public GridSinkTest {
protected:
    void SetUp() override { Restart(); }

    void Restart() {
        ClearScreen();
        ResetInterpreter();
        Drain();
        counts = Counts();
    }

    // Takes every notification off the queue (a full queue would stall the
    // interpreter in its retry) and checks the runs it announces.
    void Drain() {
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) {
            switch (q.msg) {
            case UM_UPDATERUN: {
                ++counts.cRuns;
                int xFirst = SHORT1FROMMP(q.mp1), xLast = SHORT2FROMMP(q.mp1);
                int yTop = SHORT1FROMMP(q.mp2), yBottom = SHORT2FROMMP(q.mp2);
                EXPECT_TRUE(xFirst >= 0 && xFirst <= xLast && xLast <= SCREEN_COLS && yTop >= 0 &&
                            yTop <= yBottom && yBottom < SCREEN_ROWS)
                    << "run " << xFirst << "-" << xLast << " rows " << yTop << "-" << yBottom;
                break;
            }
            case UM_SCROLLUP: ++counts.cScrolls; break;
            case UM_SETCURSOR: ++counts.cCursor; break;
            default: break;
            }
        }
    }

    // One block in, then the invariants; returns false once one is broken.
    bool Block(const uint8_t *pb, size_t cb) {
        InterpretBlock(pb, (ULONG)cb);
        LONG x = xCursor, y = yCursor, xRun = QueryRunStart();
        Drain();
        bool fInside = x >= 0 && x < SCREEN_COLS && y >= 0 && y < SCREEN_ROWS && xRun >= 0 &&
                       xRun <= SCREEN_COLS;
        EXPECT_TRUE(fInside) << "cursor (" << x << ", " << y << "), run start " << xRun;
        return fInside && !HasFailure();
    }

    void Feed(const std::vector<uint8_t> &input) {
        bool fGood = true;
        ForEachBlock(input.data(), input.size(), [&](const uint8_t *pb, size_t cb) {
            if (fGood) fGood = Block(pb, cb);
        });
    }

    Counts counts;
};

std::filesystem::path CorpusDir() {
    return std::filesystem::path(MORVEX_TESTS_DIR) / "fuzz" / "corpus";
}

TEST_F(StressTest, SeedCorpusStaysInsideTheGrid) {
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(CorpusDir()))
        if (entry.is_regular_file()) files.push_back(entry.path());
    ASSERT_FALSE(files.empty()) << "no seed corpus in " << CorpusDir();
    for (const auto &file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        Restart();
        Feed(input);
        if (HasFailure()) return;
    }
}

// Bytes from the interpreter's alphabet, weighted so that sequences with
// long, huge, split and broken parameters are common, in blocks of 1 to 64.
TEST_F(StressTest, LongRandomStreamStaysInsideTheGrid) {
    static const char achAlphabet[] = "\x1b\x1b\x1b[[[0123456789;;;  ABCDHfJKsum\r\n\x08\x09\x0c"
                                      "xyz\x00\xff\x7f\xdb";
    const size_t cSymbols = sizeof achAlphabet - 1;
    std::mt19937 rng(20240531);
    std::uniform_int_distribution<size_t> pick(0, cSymbols - 1);
    std::uniform_int_distribution<size_t> length(1, CB_RECEIVE_BLOCK);
    std::uniform_int_distribution<int> digits(0, 99);

    const size_t cbTotal = 512 * 1024;
    std::vector<uint8_t> block;
    size_t cbSent = 0;
    while (cbSent < cbTotal) {
        block.clear();
        size_t cb = length(rng);
        while (block.size() < cb) {
            // Now and then a run of digits far past the parameter buffer.
            if (digits(rng) == 0)
                block.insert(block.end(), 40, (uint8_t)'9');
            else
                block.push_back((uint8_t)achAlphabet[pick(rng)]);
        }
        block.resize(cb);
        if (!Block(block.data(), block.size())) {
            ADD_FAILURE() << "after " << cbSent << " bytes";
            return;
        }
        cbSent += cb;
    }
    // The stream did exercise what it was built for.
    EXPECT_GT(counts.cScrolls, 0);
    EXPECT_GT(counts.cCursor, 0);
    EXPECT_GT(counts.cRuns, 0);
}

}  // namespace
