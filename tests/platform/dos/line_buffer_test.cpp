// A line's receive buffer on real pseudo-terminals: what DosRead hands out
// in small pieces is exactly what came, in order, per line, and nothing a
// closed line left in its buffer reaches the next one.
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/pty.h"

namespace {

HFILE OpenLine(const std::string &name) {
    HFILE hf = 0;
    ULONG action = 0;
    EXPECT_EQ(DosOpen(name.c_str(), &hf, &action, 0, FILE_NORMAL, 0x0001, 0x2012, nullptr),
              NO_ERROR);
    return hf;
}

std::vector<BYTE> Pattern(size_t n, unsigned seed) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (BYTE)((i * 131u + seed * 7u + (i >> 8)) & 0xFF);
    return v;
}

void WriteAll(int fd, const std::vector<BYTE> &bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
        ASSERT_GT(n, 0);
        off += (size_t)n;
    }
}

// Reads until `want` bytes came or a read brought nothing.
std::vector<BYTE> ReadUpTo(HFILE hf, size_t want, ULONG piece) {
    std::vector<BYTE> got;
    BYTE buf[256];
    while (got.size() < want) {
        ULONG cb = 0;
        EXPECT_EQ(DosRead(hf, buf, piece, &cb), NO_ERROR);
        if (cb == 0) break;
        EXPECT_LE(cb, piece);
        got.insert(got.end(), buf, buf + cb);
    }
    return got;
}

TEST(LineBufferTest, BurstsOfTwoLinesArriveWholeAndInOrderWhateverThePieceSize) {
    // Bursts larger than one kernel read and than the buffer, read in odd pieces.
    const struct {
        size_t bytes;
        ULONG piece;
    } cases[] = {
        {5, 64}, {4095, 64}, {40000, 64}, {20000, 1}, {3000, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes in pieces of " + std::to_string(c.piece));
        Pty a, b;
        HFILE ha = OpenLine(a.name), hb = OpenLine(b.name);
        const auto sentA = Pattern(c.bytes, 1), sentB = Pattern(c.bytes, 2);
        std::vector<BYTE> gotA, gotB;
        // Written in slices the pty can hold, the two lines read alternately.
        for (size_t off = 0; off < c.bytes; off += 2048) {
            const size_t n = std::min<size_t>(2048, c.bytes - off);
            WriteAll(a.master, std::vector<BYTE>(sentA.begin() + off, sentA.begin() + off + n));
            WriteAll(b.master, std::vector<BYTE>(sentB.begin() + off, sentB.begin() + off + n));
            auto pa = ReadUpTo(ha, n, c.piece);
            auto pb = ReadUpTo(hb, n, c.piece);
            gotA.insert(gotA.end(), pa.begin(), pa.end());
            gotB.insert(gotB.end(), pb.begin(), pb.end());
        }
        EXPECT_EQ(gotA, sentA);
        EXPECT_EQ(gotB, sentB);
        DosClose(ha);
        DosClose(hb);
    }
}

TEST(LineBufferTest, BytesLeftInAClosedLineNeverReachTheNextOne) {
    std::vector<BYTE> fresh = {'n', 'e', 'w'};
    for (int round = 0; round < 3; ++round) {
        Pty old;
        HFILE h = OpenLine(old.name);
        WriteAll(old.master, Pattern(3000, 3));
        BYTE buf[64];
        ULONG cb = 0;
        ASSERT_EQ(DosRead(h, buf, sizeof buf, &cb), NO_ERROR);
        ASSERT_GT(cb, 0u);  // the rest stays buffered
        ASSERT_EQ(DosClose(h), NO_ERROR);

        Pty next;
        HFILE h2 = OpenLine(next.name);  // most likely the same descriptor number
        WriteAll(next.master, fresh);
        EXPECT_EQ(ReadUpTo(h2, fresh.size(), 64), fresh);
        DosClose(h2);
    }
}

TEST(LineBufferTest, AHungUpLineWithBytesBufferedGivesThemAndThenWaitsOutTheTimeout) {
    Pty pty;
    HFILE h = OpenLine(pty.name);
    const auto sent = Pattern(1000, 4);
    WriteAll(pty.master, sent);
    BYTE buf[64];
    ULONG cb = 0;
    ASSERT_EQ(DosRead(h, buf, 10, &cb), NO_ERROR);
    ASSERT_EQ(cb, 10u);
    close(pty.master);
    pty.master = -1;
    auto got = ReadUpTo(h, sent.size() - 10, 64);
    EXPECT_EQ(got, std::vector<BYTE>(sent.begin() + 10, sent.end()));
    // Nothing more: each read takes its timeout (100 ms by default) instead of spinning.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        cb = 99;
        EXPECT_EQ(DosRead(h, buf, sizeof buf, &cb), NO_ERROR);
        EXPECT_EQ(cb, 0u);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3 * 95));
    DosClose(h);
}

// What a read took from the line beyond what it handed out is told, so a
// reader that stops can take exactly that and no byte more from the line.
TEST(LineBufferTest, TheBytesHeldAreToldAndReadingThemTakesNothingNewFromTheLine) {
    Pty pty;
    HFILE hf = OpenLine(pty.name);
    auto held = [hf] {
        ULONG cb = 0, cbParm = 0, cbData = 0;
        EXPECT_EQ(DosDevIOCtl(hf, IOCTL_ASYNC, ASYNC_GETHELDBYTES, nullptr, 0, &cbParm, &cb,
                              sizeof cb, &cbData),
                  NO_ERROR);
        EXPECT_EQ(cbData, sizeof cb);
        return cb;
    };
    EXPECT_EQ(held(), 0u);
    const auto sent = Pattern(1000, 3);
    WriteAll(pty.master, sent);
    auto got = ReadUpTo(hf, 10, 10);
    ASSERT_EQ(got.size(), 10u);
    const ULONG cbHeld = held();
    EXPECT_GT(cbHeld, 0u);
    // Bytes that come now stay in the line while the held ones are read.
    const auto later = Pattern(500, 4);
    WriteAll(pty.master, later);
    auto rest = ReadUpTo(hf, cbHeld, 256);
    EXPECT_EQ(rest.size(), (size_t)cbHeld);
    EXPECT_EQ(held(), 0u);
    got.insert(got.end(), rest.begin(), rest.end());
    auto more = ReadUpTo(hf, sent.size() + later.size() - got.size(), 256);
    got.insert(got.end(), more.begin(), more.end());
    std::vector<BYTE> all = sent;
    all.insert(all.end(), later.begin(), later.end());
    EXPECT_EQ(got, all);
    DosClose(hf);

    // A handle that is no line has nothing to tell.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ULONG cb = 0, cbParm = 0, cbData = 0;
    EXPECT_NE(DosDevIOCtl((HFILE)fds[0], IOCTL_ASYNC, ASYNC_GETHELDBYTES, nullptr, 0, &cbParm, &cb,
                          sizeof cb, &cbData),
              NO_ERROR);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
