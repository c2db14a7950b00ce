// Start-up: the command line's two forms, the program's own path, the fatal
// error box; and the built program run as a subprocess on a real
// pseudo-terminal.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "core/startup.h"
#include "morvex.h"
#include "platform/testing.h"
#include "serial/netport.h"
#include "session/settings.h"

namespace {

// One command line with its expected outcome. The port and handle fields are compared only for the
// form they belong to, so other rows fill them with 0 or nullptr.
struct ParseCase {
    std::vector<std::string> args;  // after the program name
    ULONG ulForm;
    HFILE hf;                 // for ARG_HANDLE
    const char *pszPort;      // for ARG_DEVICE
    // A nullptr here means the argument's final text is not checked, which differs from "", a
    // check that it stayed empty.
    const char *pszArgAfter;  // the argument after parsing (upper-cased in place)
};

// Runs ParseCommandLine on a writable copy of the arguments, because the parser upper-cases in
// place and must not touch the case table. The first argument's text after the call goes to
// pArgAfter, which stays unchanged when there are no arguments.
ULONG Parse(const std::vector<std::string> &args, std::string *pArgAfter) {
    std::vector<std::vector<char>> storage;
    std::vector<char *> argv;
    storage.push_back({'m', 'o', 'r', 'v', 'e', 'x', '\0'});
    // The extra byte copies each string's terminating NUL.
    for (const std::string &a : args) storage.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
    // Pointers are collected only once storage is complete, so nothing added later can disturb
    // them.
    for (auto &s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    // The count leaves out the closing null pointer: with the one argument "7" it is 2, while argv
    // holds three entries.
    ULONG ulForm = ParseCommandLine((int)storage.size(), argv.data());
    if (pArgAfter && storage.size() > 1) *pArgAfter = storage[1].data();
    return ulForm;
}

}  // namespace

TEST(CommandLine, TwoFormsAndTheUsageCases) {
    const ParseCase cases[] = {
        {{}, ARG_USAGE, 0, nullptr, nullptr},
        {{"-pcom1", "7"}, ARG_USAGE, 0, nullptr, nullptr},
        {{"-P"}, ARG_USAGE, 0, nullptr, "-P"},
        {{"-p"}, ARG_USAGE, 0, nullptr, "-P"},
        {{"x-PCOM1"}, ARG_USAGE, 0, nullptr, "X-PCOM1"},
        {{"COM1"}, ARG_USAGE, 0, nullptr, "COM1"},
        {{""}, ARG_USAGE, 0, nullptr, ""},
        {{"-pX"}, ARG_DEVICE, 0, "X", "-PX"},
        {{"-pcom1"}, ARG_DEVICE, 0, "COM1", "-PCOM1"},
        {{"-Pttyusb0"}, ARG_DEVICE, 0, "TTYUSB0", "-PTTYUSB0"},
        {{"-p-p"}, ARG_DEVICE, 0, "-P", "-P-P"},
        {{"-p123456789"}, ARG_DEVICE, 0, "123456789", "-P123456789"},
        // A tenth character would not fit the name's 10 bytes.
        {{"-p1234567890"}, ARG_USAGE, 0, nullptr, nullptr},
        {{"-ppts/100000000"}, ARG_USAGE, 0, nullptr, nullptr},
        {{"7"}, ARG_HANDLE, 7, nullptr, "7"},
        {{"7abc"}, ARG_HANDLE, 7, nullptr, "7abc"},  // not upper-cased
        {{"0"}, ARG_HANDLE, 0, nullptr, "0"},
        {{"4294967295"}, ARG_HANDLE, 4294967295u, nullptr, nullptr},
    };
    for (const ParseCase &c : cases) {
        std::string shown;
        for (const std::string &a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        // A value that no case expects shows that the handle was really stored; without it, the
        // "0" case could pass on a handle left at zero.
        hfPort = 12345;
        // Filling the name with Q makes leftovers visible: a handle must empty the name, and a
        // device name must bring its own terminator. "COM1" without one would read back as
        // "COM1QQQQQ".
        memset(szPortName, 'Q', sizeof szPortName - 1);
        szPortName[sizeof szPortName - 1] = '\0';
        std::string after;
        EXPECT_EQ(Parse(c.args, &after), c.ulForm);
        if (c.pszArgAfter) {
            EXPECT_EQ(after, c.pszArgAfter);
        }
        if (c.ulForm == ARG_HANDLE) {
            EXPECT_EQ(hfPort, c.hf);
            EXPECT_STREQ(szPortName, "");
        } else if (c.ulForm == ARG_DEVICE) {
            EXPECT_STREQ(szPortName, c.pszPort);
        } else {
            // A refused name leaves the buffer as it was, terminator included.
            EXPECT_EQ(szPortName[sizeof szPortName - 1], '\0');
        }
    }
}

TEST(CommandLine, NetworkAddressIsTheThirdFormAndKeepsItsCase) {
    // 260 characters of host alone, before the scheme and port are added, make an address that has
    // to be refused as too long.
    const std::string longHost(260, 'h');
    struct Case {
        std::string arg;
        ULONG ulForm;
        ULONG ulKind;
    } cases[] = {
        {"rfc2217://LabServer:2001", ARG_NETWORK, NET_RFC2217},
        {"RFC2217://10.0.0.7:7000", ARG_NETWORK, NET_RFC2217},
        {"tcp://Board-3.local:23", ARG_NETWORK, NET_TCP},
        {"TCP://[::1]:4000", ARG_NETWORK, NET_TCP},
        {"rfc2217://" + longHost + ":1", ARG_USAGE, NET_NONE},  // does not fit
        {"rfc2217:/host:1", ARG_USAGE, NET_NONE},
        {"udp://host:1", ARG_USAGE, NET_NONE},
        {"-prfc2217://h:1", ARG_USAGE, NET_NONE},  // too long for -p, as before
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        // Both globals are reset for each case, so a refused address must leave NET_NONE behind
        // and cannot pass or fail on the kind set by the case before it.
        szNetAddress[0] = '\0';
        fPortNetwork = NET_NONE;
        std::string after;
        EXPECT_EQ(Parse({c.arg}, &after), c.ulForm);
        EXPECT_EQ(fPortNetwork, c.ulKind);
        if (c.ulForm == ARG_NETWORK) {
            EXPECT_EQ(std::string(szNetAddress), c.arg);
            EXPECT_EQ(after, c.arg) << "an address is not upper-cased";
            EXPECT_STREQ(PortReopenName(), szNetAddress);
            EXPECT_EQ(std::string(szLineName), c.arg) << "its settings' section";
        }
    }
    // These globals outlive the test, so they are put back for whatever runs next in the same
    // process.
    fPortNetwork = NET_NONE;
    szLineName[0] = '\0';
}

TEST(ProgramPath, IsTheRunningProgramsFullPath) {
    char szSelf[PATH_MAX] = "";
    ASSERT_NE(realpath("/proc/self/exe", szSelf), nullptr);
    // The relative name passed in names no real program, so the checks below pass only if the path
    // comes from the running process.
    SetProgramPath("relative/name");
    EXPECT_EQ(szProgramPath[0], '/');
    char szResolved[PATH_MAX] = "";
    // Both sides go through realpath, so a symbolic link in either spelling does not matter to the
    // comparison.
    ASSERT_NE(realpath(szProgramPath, szResolved), nullptr);
    EXPECT_STREQ(szResolved, szSelf);
    EXPECT_LT(strlen(szProgramPath), sizeof szProgramPath);
}

TEST(FatalMessage, ShowsTheBoxAndPostsQuit) {
    hab = WinInitialize(0);
    // The queue has to exist before FatalMessage is called, since the posted quit is read back
    // from it below.
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    std::vector<pm::testing::MessageBoxRecord> boxes;
    // The hook answers OK in place of a user and keeps a copy of each record for the checks that
    // follow.
    pm::testing::SetMessageBoxHook([&](const pm::testing::MessageBoxRecord &r) {
        boxes.push_back(r);
        return (ULONG)MBID_OK;
    });
    // The expected owner and the place where the quit lands both depend on there being no frame
    // window, so a frame left by an earlier test stops this one here.
    ASSERT_EQ(hwndFrame, 0u);
    FatalMessage("Could not get port settings!");
    // The hook refers to the local vector, so it must be removed before the test returns.
    pm::testing::SetMessageBoxHook(nullptr);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Could not get port settings!");
    EXPECT_EQ(boxes[0].caption, "morvex.exe");
    EXPECT_EQ(boxes[0].flStyle, 0x4040u);
    EXPECT_EQ(boxes[0].hwndParent, HWND_DESKTOP);
    EXPECT_EQ(boxes[0].hwndOwner, HWND_DESKTOP);
    EXPECT_EQ(boxes[0].idWindow, 0u);
    // Without a frame the quit lands in the thread's own queue.
    QMSG qmsg;
    ASSERT_TRUE(WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(qmsg.msg, (ULONG)WM_QUIT);
    EXPECT_STREQ(szUsage, "Usage: MORVEX -pCOM# | <porthandle>");
    WinDestroyMsgQueue(hmq);
}
