// The session log: the file dialog's re-asking rules, appending, the close
// that no write may follow, and write failures that are remembered.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "morvex.h"
#include "platform/testing.h"

namespace {

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/morvex-log-XXXXXX";
        dir = mkdtemp(tmpl);
        CloseLogFile();
        strcpy(szLastLogName, "SESSION.LOG");
        strcpy(szLogFile, "SESSION.LOG");
        fLogWriteFailed = 0;
        starts.clear();
        pm::testing::SetFileDlgHook([this](PFILEDLG pfd) -> HWND {
            starts.push_back(pfd->szFullFile);
            EXPECT_STREQ(pfd->pszTitle, "Logfile name");
            EXPECT_EQ(pfd->fl, FDS_CENTER | FDS_SAVEAS_DIALOG);
            if (answers.empty()) {
                pfd->lReturn = DID_CANCEL;
                return (HWND)1;
            }
            std::string a = answers.front();
            answers.pop_front();
            strcpy(pfd->szFullFile, a.c_str());
            pfd->lReturn = DID_OK;
            return (HWND)1;
        });
    }
    void TearDown() override {
        CloseLogFile();
        pm::testing::SetFileDlgHook(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    std::deque<std::string> answers;
    std::vector<std::string> starts;
};

TEST_F(LogFileTest, ReAsksForWildcardsMissingNamesAndExtensions) {
    struct Case {
        std::vector<std::string> answers;      // what the user picks, in turn
        std::vector<std::string> startsAfter;  // start names of the 2nd and later dialogs
        ULONG result;
        std::string lastLogName;
    } cases[] = {
        // A wildcard keeps the previous start name.
        {{"c:\\logs\\*.LOG"}, {"SESSION.LOG"}, 0, "SESSION.LOG"},
        {{"c:\\lo*gs\\a?.txt"}, {"SESSION.LOG"}, 0, "SESSION.LOG"},
        // No extension: asked again, from the name as written.
        {{"c:\\logs\\trace"}, {"c:\\logs\\trace"}, 0, "c:\\logs\\trace"},
        // A directory alone, or "." / "..": no base name.
        {{"c:\\logs\\"}, {"c:\\logs\\"}, 0, "c:\\logs\\"},
        {{"/var/.."}, {"/var/.."}, 0, "/var/.."},
        {{"x/.hidden"}, {"x/.hidden"}, 0, "x/.hidden"},
        {{"d:Trace"}, {"d:Trace"}, 0, "d:Trace"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answers[0]);
        strcpy(szLastLogName, "SESSION.LOG");
        starts.clear();
        answers.assign(c.answers.begin(), c.answers.end());
        ULONG result = OpenLogFile(7);
        EXPECT_EQ(result, c.result);
        CloseLogFile();
        ASSERT_GE(starts.size(), 1u);
        EXPECT_EQ(starts[0], "SESSION.LOG");
        std::vector<std::string> later(starts.begin() + 1, starts.end());
        EXPECT_EQ(later, c.startsAfter);
        EXPECT_STREQ(szLastLogName, c.lastLogName.c_str());
    }
}

TEST_F(LogFileTest, OpensTheNameAsChosenAndAppends) {
    std::string path = dir + "/trace.log";
    {
        std::ofstream out(path, std::ios::binary);
        out << "old";
    }
    answers = {path};
    ASSERT_EQ(OpenLogFile(7), 1u);
    EXPECT_STREQ(szLogFile, path.c_str());
    EXPECT_EQ(std::string(szLastLogName), path);
    LogReceivedBlock((const BYTE *)"\x1b[2Jab\r\n", 8);
    LogReceivedBlock((const BYTE *)"\0\xff", 2);
    CloseLogFile();
    LogReceivedBlock((const BYTE *)"late", 4);  // after the close: nowhere
    EXPECT_EQ(ReadFile(path), std::string("old\x1b[2Jab\r\n\0\xff", 13));
    EXPECT_EQ(fLogWriteFailed, 0u);

    // A name ending in a dot has the extension "."; reopening appends.
    std::string dotted = dir + "/Trace.";
    answers = {dotted};
    ASSERT_EQ(OpenLogFile(7), 1u);
    EXPECT_EQ(starts.back(), path);
    EXPECT_EQ(std::string(szLastLogName), dotted);
    CloseLogFile();

    // A file that cannot be opened: 0, yet the name is taken.
    std::string bad = dir + "/missing/dir/x.log";
    answers = {bad};
    EXPECT_EQ(OpenLogFile(7), 0u);
    EXPECT_EQ(pLogFile, nullptr);
    EXPECT_STREQ(szLogFile, bad.c_str());
}

TEST_F(LogFileTest, NextDialogOffersTheSameFileInItsOwnCase) {
    // Accepting the start name as offered must reach the same file again:
    // an upper-cased copy of it would be a second file beside the first.
    bool fTakeOffered = false;
    pm::testing::SetFileDlgHook([&](PFILEDLG pfd) -> HWND {
        starts.push_back(pfd->szFullFile);
        if (!fTakeOffered) strcpy(pfd->szFullFile, answers.front().c_str());
        pfd->lReturn = DID_OK;  // Enter, on the name typed or the one offered
        return (HWND)1;
    });
    const char *apszNames[] = {"test1.log", "Trace.Log", "MIXED.log"};
    for (const char *pszName : apszNames) {
        SCOPED_TRACE(pszName);
        std::string path = dir + "/" + pszName;
        answers = {path};
        fTakeOffered = false;
        ASSERT_EQ(OpenLogFile(7), 1u);
        LogReceivedBlock((const BYTE *)"one ", 4);
        CloseLogFile();
        starts.clear();
        fTakeOffered = true;
        ASSERT_EQ(OpenLogFile(7), 1u);
        LogReceivedBlock((const BYTE *)"two", 3);
        CloseLogFile();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0], path);
        EXPECT_STREQ(szLogFile, path.c_str());
        EXPECT_EQ(ReadFile(path), "one two");
    }
    std::string cmd =
        "test \"$(ls -A '" + dir + "' | sort | tr '\\n' ' ')\" = 'MIXED.log Trace.Log test1.log '";
    EXPECT_EQ(system(cmd.c_str()), 0) << "no second file beside any of them";
}

TEST_F(LogFileTest, CancelOrNoDialogChangesNothing) {
    EXPECT_EQ(OpenLogFile(7), 0u);
    pm::testing::SetFileDlgHook([](PFILEDLG pfd) -> HWND {
        strcpy(pfd->szFullFile, "/tmp/x.log");
        pfd->lReturn = DID_OK;
        return NULLHANDLE;
    });
    EXPECT_EQ(OpenLogFile(7), 0u);
    EXPECT_STREQ(szLogFile, "SESSION.LOG");
    EXPECT_STREQ(szLastLogName, "SESSION.LOG");
}

TEST_F(LogFileTest, NamesLongerThanTheBufferAreAskedAgain) {
    std::string longName = "/tmp/" + std::string(251, 'a') + ".log";  // 260 characters
    ASSERT_GT(longName.size(), 255u);
    longName.resize(259);
    answers = {longName, dir + "/ok.log"};
    ASSERT_EQ(OpenLogFile(7), 1u);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1], "SESSION.LOG");
    EXPECT_EQ(std::string(szLogFile), dir + "/ok.log");
}

TEST_F(LogFileTest, EveryBlockOnceWhileAnotherThreadCloses) {
    std::string path = dir + "/race.log";
    answers = {path};
    ASSERT_EQ(OpenLogFile(7), 1u);
    std::atomic<bool> go{false};
    std::thread writer([&] {
        while (!go) {
        }
        BYTE block[64];
        for (int i = 0; i < 20000; ++i) {
            memset(block, 'a' + i % 26, sizeof block);
            LogReceivedBlock(block, sizeof block);
        }
    });
    go = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    CloseLogFile();
    writer.join();
    // Whole blocks only, in order, none torn by the close.
    std::string got = ReadFile(path);
    ASSERT_EQ(got.size() % 64, 0u);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], (char)('a' + (i / 64) % 26)) << "at " << i;
}

TEST_F(LogFileTest, WriteFailureIsRememberedAndWritingGoesOn) {
    // /dev/full has no extension: give it one through a link.
    std::string link = dir + "/full.log";
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    answers = {link};
    ASSERT_EQ(OpenLogFile(7), 1u);
    BYTE block[64];
    memset(block, 'z', sizeof block);
    for (int i = 0; i < 400; ++i) LogReceivedBlock(block, sizeof block);
    // The file is written behind the receive thread's back: the failure is
    // told by a later block, and the blocks keep being tried.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fLogWriteFailed && std::chrono::steady_clock::now() < deadline) {
        LogReceivedBlock(block, sizeof block);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(fLogWriteFailed, 1u);
    EXPECT_NE(pLogFile, nullptr);
    CloseLogFile();
    EXPECT_EQ(pLogFile, nullptr);

    // Even a small tail lost at the close is noticed.
    fLogWriteFailed = 0;
    answers = {link};
    ASSERT_EQ(OpenLogFile(7), 1u);
    LogReceivedBlock(block, 10);
    CloseLogFile();
    EXPECT_EQ(fLogWriteFailed, 1u);

    // ... and one after the last block of a line that went quiet, once.
    fLogWriteFailed = 0;
    answers = {link};
    ASSERT_EQ(OpenLogFile(7), 1u);
    LogReceivedBlock(block, 10);
    ULONG fNews = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(fNews = CheckLogFile()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(fNews, 1u);
    EXPECT_EQ(fLogWriteFailed, 1u);
    EXPECT_EQ(CheckLogFile(), 0u);
    CloseLogFile();
}

// Polls (bounded) until the file holds exactly `expected`.
bool FileBecomes(const std::string &path, const std::string &expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ReadFile(path) != expected) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST_F(LogFileTest, ReceivedBytesReachTheFileWhileTheLogIsOpen) {
    std::string path = dir + "/watch.log";
    answers = {path};
    ASSERT_EQ(OpenLogFile(7), 1u);
    // Another reader sees the bytes of a line that went quiet, and of a
    // stream, without the log being closed.
    LogReceivedBlock((const BYTE *)"login: ", 7);
    EXPECT_TRUE(FileBecomes(path, "login: "));
    std::string sent = "login: ";
    for (int i = 0; i < 3000; ++i) {
        BYTE block[64];
        memset(block, 'a' + i % 26, sizeof block);
        LogReceivedBlock(block, sizeof block);
        sent.append((const char *)block, sizeof block);
    }
    EXPECT_TRUE(FileBecomes(path, sent));
    EXPECT_NE(pLogFile, nullptr);
    CloseLogFile();
    EXPECT_EQ(ReadFile(path), sent);
    EXPECT_EQ(fLogWriteFailed, 0u);
}

TEST_F(LogFileTest, AFifoOpensOnlyWithAReader) {
    std::string fifo = dir + "/pipe.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nobody reads: the open fails at once, like any failed open, and the
    // name is still taken.
    answers = {fifo};
    EXPECT_EQ(OpenLogFile(7), 0u);
    EXPECT_EQ(pLogFile, nullptr);
    EXPECT_STREQ(szLogFile, fifo.c_str());

    // With a reader it is a log like another.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    answers = {fifo};
    ASSERT_EQ(OpenLogFile(7), 1u);
    LogReceivedBlock((const BYTE *)"piped\r\n", 7);
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < 7 && std::chrono::steady_clock::now() < deadline) {
        char buf[64];
        ssize_t n = read(reader, buf, sizeof buf);
        if (n > 0)
            got.append(buf, (size_t)n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(got, "piped\r\n");
    CloseLogFile();
    EXPECT_EQ(fLogWriteFailed, 0u);
    close(reader);
}

}  // namespace
