// The transfers' own logic: the far end's ZMODEM start found in the line's
// blocks wherever they split it, lrzsz's progress words read, and received
// files moved into the folder safely.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/tap.h"
#include "transfer/folder.h"
#include "transfer/relay.h"

namespace fs = std::filesystem;

namespace {

// Hands the blocks to the line's taps as the receive loop does; whether the
// transfers took the start (and the blocks from it on) and which were shown.
struct Watched {
    bool offered;
    std::vector<bool> taken;
};

Watched Feed(const std::vector<std::string> &blocks) {
    hwndXfer = 0x7777;  // a window to be told; posts to it go nowhere
    Watched w{false, {}};
    for (const std::string &b : blocks) {
        w.taken.push_back(TapReceived((const BYTE *)b.data(), (ULONG)b.size()));
        if (ulXferState == XS_OFFER) w.offered = true;
    }
    ulXferState = XS_IDLE;
    // A block of its own after each case: nothing half matched stays.
    TapReceived((const BYTE *)"..", 2);
    hwndXfer = 0;
    return w;
}

}  // namespace

// Line bytes written with ^ for ZDLE (CAN, 0x18), which C's hex escapes
// would run into the letter after it.
std::string Z(std::string text) {
    for (char &ch : text)
        if (ch == '^') ch = 0x18;
    return text;
}

TEST(TransferTest, TheFarEndsZmodemStartIsSeenWhereverTheBlocksSplitIt) {
    const std::string start = Z("**^B00000000000000\r\x8a\x11");
    // Split at every place: the start is seen once, in the block that ends it.
    for (size_t at = 1; at < 6; at++) {
        SCOPED_TRACE(at);
        std::string first = "rz\r" + start.substr(0, at), second = start.substr(at);
        Watched w = Feed({first, second});
        EXPECT_TRUE(w.offered);
        EXPECT_EQ(w.taken, (std::vector<bool>{false, true}));
    }
    struct Case {
        const char *what;
        std::vector<std::string> blocks;
        bool offered;
    } cases[] = {
        {"whole, after text", {"login: root\r\n", "$ sz x\r" + start}, true},
        {"after more stars", {Z("***^B00")}, true},
        {"a receiver's ZRINIT is not a start", {Z("**^B0100000023be50\r\x8a")}, false},
        {"one star only", {Z("*^B00")}, false},
        {"CAN between the stars", {Z("*^*^B0")}, false},
        {"text with stars", {Z("** bold ** and ^ alone")}, false},
        {"a start cut off by other bytes", {Z("**^"), "xB00"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Feed(c.blocks).offered, c.offered);
    }
}

TEST(TransferTest, LrzszsProgressWordsGiveTheFigures) {
    struct Case {
        const char *line;
        ULONG cbDone, cbTotal, cRetries;
        const char *name;
    } cases[] = {
        {"Sending: image.bin", 0, 0, 0, "image.bin"},
        {"Bytes Sent:  10240/ 300000   BPS:5985182  ETA 00:00", 10240, 300000, 0, ""},
        {"Bytes received:  277504/ 300000   BPS:45254126 ETA 00:00", 277504, 300000, 0, ""},
        {"Bytes Sent: 300032   BPS:295678", 300032, 0, 0, ""},
        {"Xmodem sectors/kbytes sent:  16/ 2k", 2048, 0, 0, ""},
        {"Ymodem sectors/kbytes sent: 2343/292k", 299904, 0, 0, ""},
        {"Retry 0: Timeout on sector ACK", 0, 0, 1, ""},
        {"Retry 1: Sync Error", 0, 0, 1, ""},
        {"Blocks received: 37", 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        xfig.cbDone = 0;
        xfig.cbTotal = 0;
        xfig.cRetries = 0;
        SetXferName("");
        ParseProgressLine(c.line, TRUE);
        EXPECT_EQ((ULONG)xfig.cbDone, c.cbDone);
        EXPECT_EQ((ULONG)xfig.cbTotal, c.cbTotal);
        EXPECT_EQ((ULONG)xfig.cRetries, c.cRetries);
        EXPECT_EQ(XferName(), c.name);
    }
}

TEST(TransferTest, NamesFromTheFarEndAreMadeSafe) {
    struct Case {
        const char *name, *safe;
    } cases[] = {
        {"plain.bin", "plain.bin"},
        {"dir/inner.bin", "dir_inner.bin"},
        {"../../etc/passwd", "_._.._etc_passwd"},
        {".bashrc", "_bashrc"},
        {"..", "_."},
        {"a\nb\x1b[2J", "a_b_[2J"},
        {"", "received"},
        {"/abs", "_abs"},
    };
    for (const Case &c : cases) EXPECT_EQ(SafeFileName(c.name), c.safe) << c.name;
}

TEST(TransferTest, ReceivedFilesMoveIntoTheFolderWithoutReplacingAny) {
    char tmpl[] = "/tmp/morvex-take-XXXXXX";
    const fs::path folder = mkdtemp(tmpl);
    auto write = [](const fs::path &p, const std::string &text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    };
    auto read = [](const fs::path &p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    write(folder / "same.bin", "the user's");
    write(folder / "same.bin.1", "the user's too");
    std::string incoming;
    ASSERT_TRUE(MakeIncomingDir(folder.c_str(), &incoming));
    write(fs::path(incoming) / "same.bin", "new");
    write(fs::path(incoming) / "sub" / "inner.bin", "inner");
    write(fs::path(incoming) / ".hidden", "dot");
    std::string names;
    EXPECT_EQ(TakeIncomingFiles(incoming.c_str(), folder.c_str(), TRUE, &names), 3u);
    EXPECT_EQ(read(folder / "same.bin"), "the user's");
    EXPECT_EQ(read(folder / "same.bin.1"), "the user's too");
    EXPECT_EQ(read(folder / "same.bin.2"), "new");
    EXPECT_EQ(read(folder / "sub_inner.bin"), "inner");
    EXPECT_EQ(read(folder / "_hidden"), "dot");
    EXPECT_FALSE(fs::exists(incoming));

    // A transfer that failed keeps nothing, and leaves no folder behind.
    ASSERT_TRUE(MakeIncomingDir(folder.c_str(), &incoming));
    write(fs::path(incoming) / "half.bin", "half");
    EXPECT_EQ(TakeIncomingFiles(incoming.c_str(), folder.c_str(), FALSE, nullptr), 0u);
    EXPECT_FALSE(fs::exists(folder / "half.bin"));
    EXPECT_FALSE(fs::exists(incoming));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5);
    fs::remove_all(folder);
}
