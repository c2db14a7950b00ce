// Files through DosOpen, DosWrite, DosSetFilePtr and DosClose: names are
// paths, writes reach the file soon but in few large writes, and no call
// waits for a file that does not take its bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Write system calls the process has made so far.
long WriteCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscw:") return value;
    return -1;
}

constexpr ULONG kCreateOrOpen = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
constexpr ULONG kWriteMode = OPEN_FLAGS_NOINHERIT | OPEN_SHARE_DENYNONE | OPEN_ACCESS_WRITEONLY;

class DosFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/morvex-files-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    APIRET Open(const std::string &name, HFILE *phf, ULONG flags = kCreateOrOpen,
                ULONG *pulAction = nullptr) {
        ULONG action = 0;
        APIRET rc = DosOpen(name.c_str(), phf, &action, 0, FILE_NORMAL, flags, kWriteMode, nullptr);
        if (pulAction) *pulAction = action;
        return rc;
    }
    std::string dir;
};

TEST_F(DosFileTest, SmallWritesReachTheFileSoonInFewLargeWrites) {
    std::string path = dir + "/stream.log";
    HFILE hf = 0;
    ASSERT_EQ(Open(path, &hf), NO_ERROR);
    ULONG cb = 0;
    // A few bytes, then nothing: they are in the file for another reader.
    ASSERT_EQ(DosWrite(hf, "quiet", 5, &cb), NO_ERROR);
    EXPECT_EQ(cb, 5u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ReadFile(path) != "quiet" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(ReadFile(path), "quiet");

    // Blocks as the receive thread hands them over at full speed.
    std::string sent = "quiet";
    const long before = WriteCalls();
    ASSERT_GE(before, 0);
    const int blocks = 20000;
    for (int i = 0; i < blocks; ++i) {
        char block[64];
        memset(block, 'A' + i % 26, sizeof block);
        ASSERT_EQ(DosWrite(hf, block, sizeof block, &cb), NO_ERROR);
        ASSERT_EQ(cb, sizeof block);
        sent.append(block, sizeof block);
    }
    EXPECT_EQ(DosClose(hf), NO_ERROR);
    const long calls = WriteCalls() - before;
    EXPECT_LT(calls, blocks / 50) << "write calls for " << blocks << " blocks";
    EXPECT_EQ(ReadFile(path), sent);
}

TEST_F(DosFileTest, NamesArePathsAndTheActionTellsCreatedFromExisting) {
    ASSERT_EQ(chdir(dir.c_str()), 0);
    struct Case {
        const char *name;
        ULONG flags;
        APIRET rc;
        ULONG action;
    } cases[] = {
        // Relative to the current directory, never below /dev, case kept.
        {"null", kCreateOrOpen, NO_ERROR, FILE_CREATED},
        {"Trace.Log", kCreateOrOpen, NO_ERROR, FILE_CREATED},
        {"Trace.Log", kCreateOrOpen, NO_ERROR, FILE_EXISTED},
        // Only a new file: an existing one fails.
        {"Trace.Log", OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS, ERROR_OPEN_FAILED, 0},
        {"fresh.log", OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS, NO_ERROR,
         FILE_CREATED},
        {"no/such/dir.log", kCreateOrOpen, ERROR_PATH_NOT_FOUND, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HFILE hf = 0;
        ULONG action = 99;
        EXPECT_EQ(Open(c.name, &hf, c.flags, &action), c.rc);
        if (c.rc != NO_ERROR) continue;
        EXPECT_EQ(action, c.action);
        ASSERT_EQ(DosClose(hf), NO_ERROR);
        struct stat st;
        EXPECT_EQ(stat((dir + "/" + c.name).c_str(), &st), 0);
    }
    EXPECT_EQ(access((dir + "/TRACE.LOG").c_str(), F_OK), -1);
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(DosFileTest, AFileAtItsEndIsAppendedToAlsoWhenAnotherWrites) {
    std::string path = dir + "/shared.log";
    {
        std::ofstream out(path, std::ios::binary);
        out << "old";
    }
    HFILE hf = 0;
    ASSERT_EQ(Open(path, &hf), NO_ERROR);
    ULONG pos = 0;
    ASSERT_EQ(DosSetFilePtr(hf, 0, FILE_END, &pos), NO_ERROR);
    EXPECT_EQ(pos, 3u);
    {
        std::ofstream other(path, std::ios::binary | std::ios::app);
        other << "XX";
    }
    ULONG cb = 0;
    ASSERT_EQ(DosWrite(hf, "new", 3, &cb), NO_ERROR);
    ASSERT_EQ(DosClose(hf), NO_ERROR);
    EXPECT_EQ(ReadFile(path), "oldXXnew");

    // A pipe has no end to go to.
    std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(Open(fifo, &hf), NO_ERROR);
    EXPECT_EQ(DosSetFilePtr(hf, 0, FILE_END, &pos), (APIRET)ERROR_SEEK_ON_DEVICE);
    EXPECT_EQ(DosClose(hf), NO_ERROR);
    close(reader);
}

TEST_F(DosFileTest, AFileThatTakesNothingNeverHoldsTheCaller) {
    std::string fifo = dir + "/stuck";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    HFILE hf = 0;
    // Nobody reads: the open fails at once.
    EXPECT_EQ(Open(fifo, &hf), (APIRET)ERROR_OPEN_FAILED);

    // A reader that never reads: writes are taken, the close gives up.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(Open(fifo, &hf), NO_ERROR);
    std::vector<char> big(1 << 20, 'x');  // far more than a pipe holds
    ULONG cb = 0;
    EXPECT_EQ(DosWrite(hf, big.data(), (ULONG)big.size(), &cb), NO_ERROR);
    EXPECT_EQ(cb, big.size());
    EXPECT_EQ(DosClose(hf), (APIRET)ERROR_WRITE_FAULT);
    close(reader);
}

}  // namespace
