// The settings profile: the profile's file name and where it lies, what a
// load makes of each entry, what a save writes (and leaves), and the Save
// preferences dialog, which tells a save that failed.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/pm/calls.h"
#include "morvex.h"
#include "session/profile.h"
#include "session/settings.h"
#include "platform/pm/dialogs.h"
#include "platform/testing.h"
#include "support/other_user.h"

namespace {

TEST(MakeSiblingFileName, UpperCasesLastComponentAndReplacesItsExtension) {
    struct Row {
        const char *pszIn;
        const char *pszOut;
    } rows[] = {
        // The directories keep their case: upper-cased they are other places.
        {"/home/u/.local/bin/morvex", "/home/u/.local/bin/MORVEX.INI"},
        {"/Opt/My Apps/Morvex", "/Opt/My Apps/MORVEX.INI"},
        {"c:\\tools\\morvex.exe", "c:\\tools\\MORVEX.INI"},
        {"C:\\MY.APPS\\MORVEX.EXE", "C:\\MY.APPS\\MORVEX.INI"},  // a dotted directory is kept
        {"/opt/morvex.d/morvex", "/opt/morvex.d/MORVEX.INI"},
        {"/usr/bin/morvex.bin.exe", "/usr/bin/MORVEX.BIN.INI"},  // the last dot counts
        {"morvex", "MORVEX.INI"},
        {"./morvex", "./MORVEX.INI"},
        {"/x/.morvex", "/x/.MORVEX.INI"},        // a hidden name has no extension
        {"/x/\xe4\xf6.bin", "/x/\xe4\xf6.INI"},  // only a to z change
    };
    for (const Row &row : rows) {
        char sz[256];
        snprintf(sz, sizeof sz, "%s", row.pszIn);
        MakeSiblingFileName(sz, ".INI");
        EXPECT_STREQ(sz, row.pszOut) << row.pszIn;
    }
}

TEST(MakeSiblingFileName, NameThatWouldNotFitGivesNoProfile) {
    char sz[256];
    std::string fits = "/" + std::string(250, 'a');  // 251 + ".INI" = 255
    snprintf(sz, sizeof sz, "%s", fits.c_str());
    MakeSiblingFileName(sz, ".INI");
    EXPECT_EQ(strlen(sz), 255u);
    EXPECT_EQ(std::string(sz).substr(251), ".INI");

    std::string tooLong = "/" + std::string(251, 'a');
    snprintf(sz, sizeof sz, "%s", tooLong.c_str());
    MakeSiblingFileName(sz, ".INI");
    EXPECT_STREQ(sz, "");
}

class Profile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (hab == NULLHANDLE) {
            hab = WinInitialize(0);
            WinCreateMsgQueue(hab, 0);
        }
    }
    void SetUp() override {
        char szTemplate[] = "/tmp/morvex-profile-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        dir = szTemplate;
        snprintf(szIniFile, sizeof szIniFile, "%s/MORVEX.INI", dir.c_str());
        ResetValues();
    }
    void TearDown() override {
        if (hwndDlg != NULLHANDLE) WinDestroyWindow(hwndDlg);
        pm::testing::SetMessageBoxHook(nullptr);
        szProgramPath[0] = '\0';
        std::string cmd = "chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // The built-in values, as at start.
    static void ResetValues() {
        xOrigin = yOrigin = cxWindow = cyWindow = 0;
        fMaximized = 0;
        snprintf(szFontFace, sizeof szFontFace, "System VIO");
        snprintf(szLogFile, sizeof szLogFile, "SESSION.LOG");
        fLogging = 0;
        memset(aszMacro, 0, sizeof aszMacro);
        memset(acbMacro, 0, sizeof acbMacro);
    }
    // Writes entries straight into the profile file; nullptr removes one.
    void Write(PCSZ pszKey, PCSZ pszValue) {
        HINI hini = PrfOpenProfile(hab, szIniFile);
        ASSERT_NE(hini, NULLHANDLE);
        PrfWriteProfileString(hini, "Morvex", pszKey, pszValue);
        PrfCloseProfile(hini);
    }
    // The stored value, or "<absent>".
    std::string Read(PCSZ pszKey) {
        char sz[256] = "";
        HINI hini = PrfOpenProfile(hab, szIniFile);
        EXPECT_NE(hini, NULLHANDLE);
        PrfQueryProfileString(hini, "Morvex", pszKey, "<absent>", sz, sizeof sz);
        PrfCloseProfile(hini);
        return sz;
    }
    bool Exists() { return access(szIniFile, F_OK) == 0; }

    std::string dir;
    HWND hwndDlg = NULLHANDLE;
};

TEST_F(Profile, LoadParsesEachEntryByItsRules) {
    struct Row {
        const char *pszName;
        const char *pszOrigin, *pszSize, *pszMaximized, *pszFont, *pszLogfile, *pszLogging;
        LONG x, y, cx, cy;
        ULONG fMax;
        const char *pszFace, *pszLog;
        ULONG fLog;
    } rows[] = {
        {"nothing stored", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, POS_UNSET,
         POS_UNSET, POS_UNSET, POS_UNSET, 0, "", "SESSION.LOG", 0},
        {"all present", "10 20", "640 480", "1", "Courier", "/tmp/a.log", "1", 10, 20, 640, 480, 1,
         "Courier", "/tmp/a.log", 1},
        {"one number", "10", " 7 ", "0", "", "", "0", POS_UNSET, POS_UNSET, POS_UNSET, POS_UNSET, 0,
         "", "BEFORE.LOG", 0},
        {"three numbers", "10 20 30", "-5\t+6x", "2", "A", "x.log", "7", 10, 20, -5, 6, 2, "A",
         "x.log", 1},
        {"words", "a 1", "1 b", "yes", "B", "y.log", "on", POS_UNSET, POS_UNSET, POS_UNSET,
         POS_UNSET, 0, "B", "y.log", 0},
        {"huge numbers clamp", "99999999999 -99999999999", "- 5", "+", "C", "z", "-", 2147483647,
         -2147483647 - 1, POS_UNSET, POS_UNSET, 0, "C", "z", 0},
    };
    for (const Row &row : rows) {
        unlink(szIniFile);
        Write("Version", "0.11b");  // the profile exists
        PCSZ apszKeys[] = {"Origin", "Size", "Maximized", "Font", "Logfile", "Logging"};
        PCSZ apszValues[] = {row.pszOrigin, row.pszSize,    row.pszMaximized,
                             row.pszFont,   row.pszLogfile, row.pszLogging};
        for (int i = 0; i < 6; i++)
            if (apszValues[i] != nullptr) Write(apszKeys[i], apszValues[i]);
        ResetValues();
        // An empty Logfile keeps this; an absent one gives "SESSION.LOG".
        snprintf(szLogFile, sizeof szLogFile, "BEFORE.LOG");
        LoadProfile();
        EXPECT_EQ(xOrigin, row.x) << row.pszName;
        EXPECT_EQ(yOrigin, row.y) << row.pszName;
        EXPECT_EQ(cxWindow, row.cx) << row.pszName;
        EXPECT_EQ(cyWindow, row.cy) << row.pszName;
        EXPECT_EQ(fMaximized, row.fMax) << row.pszName;
        EXPECT_STREQ(szFontFace, row.pszFace) << row.pszName;
        EXPECT_STREQ(szLogFile, row.pszLog) << row.pszName;
        EXPECT_EQ(fLogging, row.fLog) << row.pszName;
    }
}

TEST_F(Profile, MissingProfileKeepsBuiltInValues) {
    szIniFile[0] = '\0';
    LoadProfile();
    snprintf(szIniFile, sizeof szIniFile, "%s/NO/SUCH/DIR/MORVEX.INI", dir.c_str());
    LoadProfile();
    EXPECT_STREQ(szFontFace, "System VIO");
    EXPECT_STREQ(szLogFile, "SESSION.LOG");
    EXPECT_EQ(xOrigin, 0);
    SaveProfile();  // nothing to save into, and no crash
}

TEST_F(Profile, LoadCutsLongFontAndMacros) {
    std::string face(40, 'f');
    std::string macro(80, 'm');
    Write("Font", face.c_str());
    Write("F2", macro.c_str());
    Write("F0", "ATZ\r");
    LoadProfile();
    EXPECT_EQ(std::string(szFontFace), face.substr(0, 31));
    EXPECT_EQ(acbMacro[2], (ULONG)MACRO_SIZE);
    EXPECT_EQ(std::string((char *)aszMacro[2], MACRO_SIZE), macro.substr(0, MACRO_SIZE));
    EXPECT_EQ(acbMacro[0], 4u);
    EXPECT_EQ(memcmp(aszMacro[0], "ATZ\r", 4), 0);
    EXPECT_EQ(acbMacro[1], 0u);
}

TEST_F(Profile, SaveWritesOnlyDefinedMacrosAndLeavesOldEntries) {
    Write("F5", "old F5");
    Write("Font", "Old Face");
    memcpy(aszMacro[3], "AT\rXXXX", 7);
    acbMacro[3] = 3;  // bytes behind the length are no part of the macro
    szFontFace[0] = '\0';
    SaveProfile();
    EXPECT_EQ(Read("F3"), "AT\r");
    EXPECT_EQ(Read("F5"), "old F5");
    EXPECT_EQ(Read("Font"), "Old Face");
    for (PCSZ pszKey : {"F0", "F1", "F2", "F4", "F6", "F7", "F8", "F9"})
        EXPECT_EQ(Read(pszKey), "<absent>") << pszKey;
    EXPECT_EQ(Read("Version"), "0.11b");

    // The old F5 comes back at the next start.
    ResetValues();
    LoadProfile();
    EXPECT_EQ(acbMacro[5], 6u);
}

TEST_F(Profile, SaveLoadsBackToSameValues) {
    xOrigin = -12;
    yOrigin = 34;
    cxWindow = 800;
    cyWindow = 600;
    fMaximized = 1;
    snprintf(szFontFace, sizeof szFontFace, "DejaVu Sans Mono");
    snprintf(szLogFile, sizeof szLogFile, "/var/tmp/trace session.log");
    fLogging = 1;
    memset(aszMacro[0], 0x7E, MACRO_SIZE);  // a full slot
    acbMacro[0] = MACRO_SIZE;
    BYTE abF9[] = {0x1B, '[', 'A', 0x0D, 0xDB, 0x01};
    memcpy(aszMacro[9], abF9, sizeof abF9);
    acbMacro[9] = sizeof abF9;

    time_t tBefore = time(NULL);
    SaveProfile();
    time_t tAfter = time(NULL);

    ResetValues();
    LoadProfile();
    EXPECT_EQ(xOrigin, -12);
    EXPECT_EQ(yOrigin, 34);
    EXPECT_EQ(cxWindow, 800);
    EXPECT_EQ(cyWindow, 600);
    EXPECT_EQ(fMaximized, 1u);
    EXPECT_STREQ(szFontFace, "DejaVu Sans Mono");
    EXPECT_STREQ(szLogFile, "/var/tmp/trace session.log");
    EXPECT_EQ(fLogging, 1u);
    ASSERT_EQ(acbMacro[0], (ULONG)MACRO_SIZE);
    for (int i = 0; i < MACRO_SIZE; i++) EXPECT_EQ(aszMacro[0][i], 0x7E);
    ASSERT_EQ(acbMacro[9], sizeof abF9);
    EXPECT_EQ(memcmp(aszMacro[9], abF9, sizeof abF9), 0);
    EXPECT_EQ(Read("Origin"), "-12 34");
    EXPECT_EQ(Read("Size"), "800 600");

    // "Mystic": the time of the save, least significant byte first.
    // The file holds binary values as "hex:" and two digits a byte.
    std::ifstream in(szIniFile, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("\nMystic=hex:");
    ASSERT_NE(at, std::string::npos);
    const std::string hex = text.substr(at + 12, text.find('\n', at + 1) - (at + 12));
    ASSERT_EQ(hex.size(), 8u);
    ULONG ulTime = 0;
    for (int i = 3; i >= 0; i--)
        ulTime = (ulTime << 8) | std::stoul(hex.substr(i * 2, 2), nullptr, 16);
    EXPECT_GE(ulTime, (ULONG)tBefore);
    EXPECT_LE(ulTime, (ULONG)tAfter);
}

// The additions keep their own sections: a save of the preferences and a
// setting written at once leave each other's entries alone, and the classic
// section reads the same with them there.
TEST_F(Profile, AdditionsSettingsLiveBesideTheClassicSection) {
    snprintf(szLogFile, sizeof szLogFile, "first.log");
    ASSERT_EQ(SaveProfile(), 0u);
    snprintf(szLineName, sizeof szLineName, "ttyUSB0");
    EXPECT_TRUE(WriteLineSettingInt("Rate", 115200));
    EXPECT_TRUE(WriteSetting("Folder", "/home/u/Downloads"));
    snprintf(szLineName, sizeof szLineName, "ttyACM1");
    EXPECT_TRUE(WriteLineSettingInt("Rate", 9600));
    snprintf(szLogFile, sizeof szLogFile, "second.log");
    ASSERT_EQ(SaveProfile(), 0u);

    ResetValues();
    LoadProfile();
    EXPECT_STREQ(szLogFile, "second.log");
    EXPECT_EQ(Read("Rate"), "<absent>");  // nothing of the additions in [Morvex]
    EXPECT_EQ(QueryLineSettingInt("Rate", 0), 9600);
    snprintf(szLineName, sizeof szLineName, "ttyUSB0");
    EXPECT_EQ(QueryLineSettingInt("Rate", 0), 115200);
    char sz[64];
    QuerySetting("Folder", "", sz, sizeof sz);
    EXPECT_STREQ(sz, "/home/u/Downloads");
    // Missing entries, and a line without a name, give the defaults.
    EXPECT_EQ(QueryLineSettingInt("Flow", -1), -1);
    szLineName[0] = '\0';
    EXPECT_EQ(QueryLineSettingInt("Rate", 7), 7);
    EXPECT_FALSE(WriteLineSettingInt("Rate", 1));
}

TEST_F(Profile, LargestProfileTheProgramWritesLoadsBack) {
    // Every value at its longest, in bytes that are escaped the longest way,
    // and other applications' entries beside ours.
    xOrigin = yOrigin = cxWindow = cyWindow = -2147483647 - 1;
    fMaximized = 0xFFFFFFFF;
    const size_t cchFace = sizeof szFontFace - 1;
    memset(szFontFace, 0xFF, cchFace);
    szFontFace[cchFace] = '\0';
    memset(szLogFile, 0x80, 255);
    szLogFile[255] = '\0';
    fLogging = 1;
    for (int i = 0; i < MACRO_SLOTS; i++) {
        memset(aszMacro[i], 0x01 + i, MACRO_SIZE);
        acbMacro[i] = MACRO_SIZE;
    }
    HINI hini = PrfOpenProfile(hab, szIniFile);
    ASSERT_NE(hini, NULLHANDLE);
    for (int i = 0; i < 100; i++)
        PrfWriteProfileString(hini, ("Port " + std::to_string(i)).c_str(), "Flow", "RTS/CTS");
    PrfCloseProfile(hini);
    ASSERT_EQ(SaveProfile(), 0u);

    ResetValues();
    LoadProfile();
    EXPECT_EQ(xOrigin, -2147483647 - 1);
    EXPECT_EQ(std::string(szFontFace), std::string(cchFace, '\xFF'));
    EXPECT_EQ(std::string(szLogFile), std::string(255, '\x80'));
    for (int i = 0; i < MACRO_SLOTS; i++) {
        ASSERT_EQ(acbMacro[i], (ULONG)MACRO_SIZE) << i;
        EXPECT_EQ(aszMacro[i][MACRO_SIZE - 1], 0x01 + i) << i;
    }
}

TEST_F(Profile, SavePrefsDialogNamesProfileAndSavesOnlyOnOk) {
    hwndDlg =
        pm::LoadDlg(HWND_DESKTOP, HWND_DESKTOP, SavePrefsDlgProc, NULLHANDLE, IDD_SAVEPREFS, NULL);
    ASSERT_NE(hwndDlg, NULLHANDLE);
    char sz[512] = "";
    WinQueryWindowText(WinWindowFromID(hwndDlg, IDC_SAVETEXT), sizeof sz, sz);
    EXPECT_EQ(std::string(sz), std::string("Save values in ") + szIniFile);
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROM2SHORT(DID_CANCEL, CMDSRC_PUSHBUTTON), MPVOID);
    EXPECT_FALSE(Exists());
    WinDestroyWindow(hwndDlg);

    hwndDlg =
        pm::LoadDlg(HWND_DESKTOP, HWND_DESKTOP, SavePrefsDlgProc, NULLHANDLE, IDD_SAVEPREFS, NULL);
    ASSERT_NE(hwndDlg, NULLHANDLE);
    MRESULT mr = WinSendMsg(hwndDlg, WM_COMMAND, MPFROM2SHORT(DID_OK, CMDSRC_PUSHBUTTON), MPVOID);
    EXPECT_EQ(LONGFROMMR(mr), (ULONG)TRUE);
    EXPECT_TRUE(Exists());
    EXPECT_EQ(Read("Logfile"), "SESSION.LOG");
}

TEST_F(Profile, SavePrefsTextOfLongPathIsCut) {
    std::string path = "/" + std::string(254, 'p');
    snprintf(szIniFile, sizeof szIniFile, "%s", path.c_str());
    hwndDlg =
        pm::LoadDlg(HWND_DESKTOP, HWND_DESKTOP, SavePrefsDlgProc, NULLHANDLE, IDD_SAVEPREFS, NULL);
    ASSERT_NE(hwndDlg, NULLHANDLE);
    char sz[512] = "";
    WinQueryWindowText(WinWindowFromID(hwndDlg, IDC_SAVETEXT), sizeof sz, sz);
    EXPECT_EQ(std::string(sz), ("Save values in " + path).substr(0, 255));
}

void WriteText(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Listing(const std::string &dir) {
    std::string cmd = "cd '" + dir + "' && find . -mindepth 1 | sort";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// The lines of `after` that `before` does not hold.
std::string Added(const std::string &before, const std::string &after) {
    std::string added, line;
    for (std::istringstream in(after); std::getline(in, line);)
        if (("\n" + before).find("\n" + line + "\n") == std::string::npos) added += line + "\n";
    return added;
}

TEST_F(Profile, NameIsTheFileBesideTheProgramInItsOwnCase) {
    // The configuration directory, for a program that may not keep its
    // profile beside itself.
    std::string config = dir + "/config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const struct {
        const char *pszProgram;           // below the test directory
        std::vector<const char *> files;  // profiles already there
        const char *pszMark;              // the build's mark, or none
        const char *pszIni;               // szIniFile, below the test directory
    } cases[] = {
        {"Bin/morvex", {}, "Bin/morvex.portable", "Bin/MORVEX.INI"},
        {"Bin/morvex", {}, "Bin/MORVEX.PORTABLE", "Bin/MORVEX.INI"},
        {"Bin/morvex", {"Bin/morvex.ini"}, nullptr, "Bin/morvex.ini"},
        {"Bin/morvex", {"Bin/Morvex.Ini"}, nullptr, "Bin/Morvex.Ini"},
        {"Bin/morvex", {"Bin/MORVEX.INI", "Bin/morvex.ini"}, nullptr, "Bin/MORVEX.INI"},
        {"My Apps.d/Morvex.bin", {}, "My Apps.d/morvex.portable", "My Apps.d/MORVEX.INI"},
        // Neither: a directory that may be written is no reason to write there.
        {"Bin/morvex", {}, nullptr, "config/morvex/MORVEX.INI"},
        {"Bin/morvex", {}, "Bin/other.portable", "config/morvex/MORVEX.INI"},
        {"My Apps.d/Morvex.bin", {}, nullptr, "config/Morvex/MORVEX.INI"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pszProgram) + " " + c.pszIni);
        std::string cmd =
            "rm -rf '" + dir + "'/* && mkdir -p \"$(dirname '" + dir + "/" + c.pszProgram + "')\"";
        ASSERT_EQ(system(cmd.c_str()), 0);
        for (const char *pszFile : c.files)
            WriteText(dir + "/" + pszFile, "[Morvex]\nFont=Found\n");
        if (c.pszMark) WriteText(dir + "/" + c.pszMark, "");
        snprintf(szProgramPath, sizeof szProgramPath, "%s/%s", dir.c_str(), c.pszProgram);
        std::string before = Listing(dir);
        MakeProfileName();
        EXPECT_EQ(std::string(szIniFile), dir + "/" + c.pszIni);
        ResetValues();
        LoadProfile();
        // A profile that is not there yet opens where its directory is, and
        // gives no face; the configuration directory is not there yet.
        bool fInConfig = std::string(c.pszIni).rfind("config/", 0) == 0;
        EXPECT_STREQ(szFontFace, !c.files.empty() ? "Found" : fInConfig ? "System VIO" : "");

        // The dialog names it, and the save goes there: no second file.
        hwndDlg = pm::LoadDlg(HWND_DESKTOP, HWND_DESKTOP, SavePrefsDlgProc, NULLHANDLE,
                              IDD_SAVEPREFS, NULL);
        ASSERT_NE(hwndDlg, NULLHANDLE);
        char sz[512] = "";
        WinQueryWindowText(WinWindowFromID(hwndDlg, IDC_SAVETEXT), sizeof sz, sz);
        EXPECT_EQ(std::string(sz), "Save values in " + dir + "/" + c.pszIni);
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROM2SHORT(DID_OK, CMDSRC_PUSHBUTTON), MPVOID);
        WinDestroyWindow(hwndDlg);
        hwndDlg = NULLHANDLE;
        std::string added = Added(before, Listing(dir));
        if (!c.files.empty()) {
            EXPECT_EQ(added, "");
        } else if (fInConfig) {
            std::string sub = std::string(c.pszIni).substr(0, std::string(c.pszIni).rfind('/'));
            EXPECT_EQ(added, "./config\n./" + sub + "\n./" + c.pszIni + "\n");
        } else {
            EXPECT_EQ(added, std::string("./") + c.pszIni + "\n");
        }
        EXPECT_EQ(Read("Version"), "0.11b");
    }
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Profile, InstalledProgramKeepsTheProfileInTheUsersConfigDirectory) {
    // The program lies in a directory only root may write; the user's home
    // is the password database's, not $HOME's.
    testsupport::OtherUser user = testsupport::UnknownUser();
    std::string bin = dir + "/usr/bin", home = dir + "/home/user", decoy = dir + "/decoy";
    std::string cmd = "mkdir -p '" + bin + "' '" + home + "' '" + decoy + "' && chmod -R 755 '" +
                      dir + "' && chown " + std::to_string(user.uid) + ":" +
                      std::to_string(user.gid) + " '" + home + "' '" + decoy + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    snprintf(szProgramPath, sizeof szProgramPath, "%s/morvex", bin.c_str());
    std::string userIni = home + "/.config/morvex/MORVEX.INI";

    // Where the profile is, what a save says, and what the next start reads.
    auto run = [&] {
        return testsupport::RunAsUser(user, home, [&] {
            setenv("HOME", decoy.c_str(), 1);
            unsetenv("XDG_CONFIG_HOME");
            umask(022);
            MakeProfileName();
            std::string report = std::string("ini ") + szIniFile + "\n";
            ResetValues();
            LoadProfile();
            report += std::string("font ") + szFontFace + "\n";
            memcpy(aszMacro[5], "AT\r", 3);
            acbMacro[5] = 3;
            ULONG ulError = SaveProfile();
            report += std::string("save ") + (ulError ? strerror((int)ulError) : "ok") + "\n";
            ResetValues();
            LoadProfile();
            report += "F5 " + std::to_string(acbMacro[5]) + "\n";
            return report;
        });
    };

    testsupport::UserRun first = run();
    if (!first.ran) GTEST_SKIP() << "cannot run as another user: " << first.report;
    EXPECT_EQ(first.report, "ini " + userIni + "\nfont System VIO\nsave ok\nF5 3\n");
    struct stat st;
    for (const std::string &d : {home + "/.config", home + "/.config/morvex"}) {
        ASSERT_EQ(stat(d.c_str(), &st), 0) << d;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << d;
        EXPECT_EQ(st.st_uid, user.uid) << d;
    }
    ASSERT_EQ(stat(userIni.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "private, whatever the umask allows";
    EXPECT_EQ(st.st_uid, user.uid);
    EXPECT_EQ(Listing(decoy), "") << "nothing where $HOME points";
    EXPECT_EQ(Listing(bin), "");

    // A profile of the user's own in another case is found there too (it
    // holds the face that the first save wrote).
    ASSERT_EQ(rename(userIni.c_str(), (home + "/.config/morvex/morvex.ini").c_str()), 0);
    testsupport::UserRun second = run();
    EXPECT_EQ(second.report,
              "ini " + home + "/.config/morvex/morvex.ini\nfont System VIO\nsave ok\nF5 3\n");

    // A profile beside the program comes first, even one the user may not
    // write: it is read, and the save is refused, leaving it as it was.
    WriteText(bin + "/Morvex.ini", "[Morvex]\nFont=Site Face\n");
    testsupport::UserRun third = run();
    EXPECT_EQ(third.report,
              "ini " + bin + "/Morvex.ini\nfont Site Face\nsave Permission denied\nF5 0\n");
    std::ifstream in(bin + "/Morvex.ini");
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "[Morvex]\nFont=Site Face\n");

    // Without a home to go to, there is a name but no save.
    unlink((bin + "/Morvex.ini").c_str());
    testsupport::UserRun fourth = testsupport::RunAsUser(testsupport::Nobody(), "", [&] {
        MakeProfileName();
        ULONG ulError = SaveProfile();
        return std::string(szIniFile) + " " + strerror((int)ulError);
    });
    struct passwd *ppw = getpwuid(testsupport::Nobody().uid);
    ASSERT_NE(ppw, nullptr);
    EXPECT_EQ(fourth.report, std::string(ppw->pw_dir) + "/.config/morvex/MORVEX.INI " +
                                 (access(ppw->pw_dir, F_OK) == 0 ? "Permission denied"
                                                                 : "No such file or directory"));
}

TEST_F(Profile, ProgramDirectoryThatMayBeWrittenGetsNoProfile) {
    // Root, or a user who owns the directory, runs an installed program: the
    // profile is still the user's own, private, and nothing is put beside
    // the program.
    std::string bin = dir + "/usr/bin", config = dir + "/home/.config";
    ASSERT_EQ(system(("mkdir -p '" + bin + "' '" + dir + "/home'").c_str()), 0);
    WriteText(bin + "/morvex", "");
    snprintf(szProgramPath, sizeof szProgramPath, "%s/morvex", bin.c_str());
    setenv("XDG_CONFIG_HOME", (config + "//").c_str(), 1);
    mode_t saved = umask(0);
    MakeProfileName();
    EXPECT_EQ(std::string(szIniFile), config + "/morvex/MORVEX.INI");
    memcpy(aszMacro[5], "AT\r", 3);
    acbMacro[5] = 3;
    EXPECT_EQ(SaveProfile(), 0u);
    umask(saved);
    struct stat st;
    for (const std::string &d : {config, config + "/morvex"}) {
        ASSERT_EQ(stat(d.c_str(), &st), 0) << d;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << d;
    }
    ASSERT_EQ(stat(szIniFile, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Listing(bin), "./morvex\n");
    ResetValues();
    LoadProfile();
    EXPECT_EQ(acbMacro[5], 3u);

    // $XDG_CONFIG_HOME counts only as an absolute name of a directory of the
    // user's own, or of none yet; else the password database's home has it.
    struct passwd *ppw = getpwuid(geteuid());
    ASSERT_NE(ppw, nullptr);
    std::string home = std::string(ppw->pw_dir) == "/" ? "" : ppw->pw_dir;
    std::string others = dir + "/others";
    ASSERT_EQ(mkdir(others.c_str(), 0777), 0);
    testsupport::OtherUser nobody = testsupport::Nobody();
    ASSERT_EQ(chown(others.c_str(), nobody.uid, nobody.gid), 0);
    const struct {
        std::string xdg;  // nullptr-like "": unset
        std::string ini;
    } cases[] = {
        {"", home + "/.config/morvex/MORVEX.INI"},
        {"relative/config", home + "/.config/morvex/MORVEX.INI"},
        {others, home + "/.config/morvex/MORVEX.INI"},
        {bin + "/morvex", home + "/.config/morvex/MORVEX.INI"},  // not a directory
        {dir + "/not/yet", dir + "/not/yet/morvex/MORVEX.INI"},
        {config, config + "/morvex/MORVEX.INI"},
    };
    for (const auto &c : cases) {
        if (c.xdg.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", c.xdg.c_str(), 1);
        MakeProfileName();
        EXPECT_EQ(std::string(szIniFile), c.ini) << c.xdg;
    }
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Profile, FailedSaveIsToldInABoxNamingTheFileAndTheReason) {
    std::vector<pm::testing::MessageBoxRecord> boxes;
    pm::testing::SetMessageBoxHook([&](const pm::testing::MessageBoxRecord &r) {
        boxes.push_back(r);
        return (ULONG)MBID_OK;
    });
    auto saveWithOk = [&] {
        boxes.clear();
        hwndDlg = pm::LoadDlg(HWND_DESKTOP, HWND_DESKTOP, SavePrefsDlgProc, NULLHANDLE,
                              IDD_SAVEPREFS, NULL);
        ASSERT_NE(hwndDlg, NULLHANDLE);
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROM2SHORT(DID_OK, CMDSRC_PUSHBUTTON), MPVOID);
    };
    auto expectBox = [&](const std::string &text) {
        ASSERT_EQ(boxes.size(), 1u) << text;
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(boxes[0].caption, "morvex.exe");
        EXPECT_EQ(boxes[0].flStyle, (ULONG)(MB_OK | MB_ERROR | MB_MOVEABLE));
        EXPECT_EQ(boxes[0].hwndOwner, hwndDlg);
        WinDestroyWindow(hwndDlg);
        hwndDlg = NULLHANDLE;
    };

    // A directory where the profile should be.
    ASSERT_EQ(mkdir(szIniFile, 0755), 0);
    saveWithOk();
    expectBox(std::string("Cannot save preferences in ") + szIniFile + ": Is a directory.");
    rmdir(szIniFile);

    // A write that fails part way (a full disk, or here the file size limit).
    memset(aszMacro[1], 'x', MACRO_SIZE);
    acbMacro[1] = MACRO_SIZE;
    snprintf(szLogFile, sizeof szLogFile, "%s", std::string(250, 'L').c_str());
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    saveWithOk();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    expectBox(std::string("Cannot save preferences in ") + szIniFile + ": File too large.");
    EXPECT_FALSE(Exists());

    // A file far larger than any profile: not read, not replaced, and told.
    std::string huge = "[Morvex]\nFont=Huge\n";
    for (int i = 0; i < 100000; i++) huge += "K" + std::to_string(i) + "=1\n";
    WriteText(szIniFile, huge);
    ResetValues();
    LoadProfile();
    EXPECT_STREQ(szFontFace, "System VIO") << "built-in values, as for any profile not read";
    saveWithOk();
    expectBox(std::string("Cannot save preferences in ") + szIniFile +
              ": the file is too large to be a profile and was not read.");
    std::ifstream in(szIniFile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), huge);
    unlink(szIniFile);

    // No profile at all: a program path too long to name one.
    szProgramPath[0] = '\0';
    MakeProfileName();
    EXPECT_STREQ(szIniFile, "");
    saveWithOk();
    expectBox("Cannot save preferences: the program's own path is unknown or too long for a "
              "profile name.");

    // A save that works says nothing.
    snprintf(szIniFile, sizeof szIniFile, "%s/MORVEX.INI", dir.c_str());
    saveWithOk();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Exists());
}

}  // namespace
