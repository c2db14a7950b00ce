// Programs started on a socket pair of their own: what they read and write
// goes through the handles, their arguments are never a shell's, and their
// end is told once. And the file work beside them: renames never replace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/socket.h>

#include <chrono>
#include <map>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

// Everything the handle gives until the program has ended and the handle
// is drained.
std::string ReadAll(HFILE hf, PID pid, RESULTCODES *pres) {
    std::string out;
    bool ended = false;
    for (int i = 0; i < 200; i++) {
        char ach[256];
        ULONG cb = 0;
        DosRead(hf, ach, sizeof ach, &cb);
        if (cb > 0) {
            out.append(ach, cb);
            continue;
        }
        if (ended) break;
        ended = DosWaitChild(0, DCWW_NOWAIT, pres, nullptr, pid) != ERROR_CHILD_NOT_COMPLETE;
    }
    return out;
}

std::string TempDir() {
    char tmpl[] = "/tmp/morvex-peer-XXXXXX";
    return mkdtemp(tmpl);
}

}  // namespace

TEST(PeerTest, ArgumentsGoAsTheyAreAndTheSocketIsStdinAndStdout) {
    const std::string dir = TempDir();
    // A shell would run the substitution; the program must get it as text.
    PCSZ args[] = {"sh", "-c", "cat; printf '%s|%s' \"$0\" \"$(pwd)\" >&2; exit 3",
                   "$(touch pwned) ; *", nullptr};
    HFILE hfLine = 0, hfErr = 0;
    PID pid = 0;
    ASSERT_EQ(DosStartPeer(args, dir.c_str(), &hfLine, &hfErr, &pid), (APIRET)NO_ERROR);
    ULONG cb = 0;
    ASSERT_EQ(DosWrite(hfLine, "through the socket", 18, &cb), (APIRET)NO_ERROR);
    // The far end of the socket closed for writing: cat sees its end.
    ASSERT_EQ(shutdown((int)hfLine, SHUT_WR), 0);
    RESULTCODES rc{};
    EXPECT_EQ(ReadAll(hfLine, pid, &rc), "through the socket");
    EXPECT_EQ(ReadAll(hfErr, pid, &rc), "$(touch pwned) ; *|" + dir);
    EXPECT_EQ(rc.codeTerminate, (ULONG)TC_EXIT);
    EXPECT_EQ(rc.codeResult, 3u);
    struct stat st;
    EXPECT_NE(stat((dir + "/pwned").c_str(), &st), 0);
    // Its result was given once.
    EXPECT_NE(DosWaitChild(0, DCWW_NOWAIT, &rc, nullptr, pid), (APIRET)NO_ERROR);
    DosClose(hfLine);
    DosClose(hfErr);
    rmdir(dir.c_str());
}

TEST(PeerTest, AMissingProgramIsToldAndAKilledOneEndsAtOnce) {
    PCSZ missing[] = {"no-such-program-of-morvex", nullptr};
    HFILE hf = 0;
    PID pid = 0;
    EXPECT_EQ(DosStartPeer(missing, nullptr, &hf, nullptr, &pid), (APIRET)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosSearchProgram("no-such-program-of-morvex"), (APIRET)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosSearchProgram("sh"), (APIRET)NO_ERROR);

    PCSZ sleeper[] = {"sleep", "30", nullptr};
    ASSERT_EQ(DosStartPeer(sleeper, nullptr, &hf, nullptr, &pid), (APIRET)NO_ERROR);
    RESULTCODES rc{};
    EXPECT_EQ(DosWaitChild(0, DCWW_NOWAIT, &rc, nullptr, pid), (APIRET)ERROR_CHILD_NOT_COMPLETE);
    EXPECT_EQ(DosKillProcess(DKP_PROCESS, pid), (APIRET)NO_ERROR);
    EXPECT_EQ(DosWaitChild(0, DCWW_WAIT, &rc, nullptr, pid), (APIRET)NO_ERROR);
    EXPECT_EQ(rc.codeTerminate, (ULONG)TC_KILLED);
    DosClose(hf);
}

TEST(PeerTest, MoveNeverReplacesAndFindListsFilesAndFolders) {
    const std::string dir = TempDir();
    std::ofstream(dir + "/a") << "a";
    std::ofstream(dir + "/b") << "bb";
    mkdir((dir + "/sub").c_str(), 0700);
    ASSERT_EQ(symlink("/etc/passwd", (dir + "/link").c_str()), 0);
    EXPECT_EQ(DosMove((dir + "/a").c_str(), (dir + "/b").c_str()), (APIRET)ERROR_ACCESS_DENIED);
    std::string b;
    std::ifstream(dir + "/b") >> b;
    EXPECT_EQ(b, "bb");
    EXPECT_EQ(DosMove((dir + "/a").c_str(), (dir + "/c").c_str()), (APIRET)NO_ERROR);

    std::map<std::string, ULONG> seen;
    HDIR hdir = HDIR_CREATE;
    FILEFINDBUF3 find;
    ASSERT_EQ(DosFindFirst(dir.c_str(), &hdir, &find), (APIRET)NO_ERROR);
    do seen[find.achName] = find.attrFile | (find.attrFile ? 0 : find.cbFile << 8);
    while (DosFindNext(hdir, &find) == NO_ERROR);
    DosFindClose(hdir);
    // Links are not followed nor listed.
    EXPECT_EQ(seen, (std::map<std::string, ULONG>{
                        {"b", 2u << 8}, {"c", 1u << 8}, {"sub", FILE_DIRECTORY}}));
    ULONG cb = 0;
    EXPECT_EQ(DosQueryFileSize((dir + "/b").c_str(), &cb), (APIRET)NO_ERROR);
    EXPECT_EQ(cb, 2u);
    EXPECT_EQ(DosQueryFileSize((dir + "/sub").c_str(), &cb), (APIRET)ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosDeleteDir(dir.c_str()), (APIRET)ERROR_ACCESS_DENIED);  // not empty
    for (const char *name : {"/b", "/c", "/link"}) DosDelete((dir + name).c_str());
    EXPECT_EQ(DosDeleteDir((dir + "/sub").c_str()), (APIRET)NO_ERROR);
    EXPECT_EQ(DosDeleteDir(dir.c_str()), (APIRET)NO_ERROR);
}
