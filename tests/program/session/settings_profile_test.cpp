// The settings profile: the profile's file name, what a load makes of each
// entry, what a save writes (and leaves), and the Save preferences dialog.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "morvex.h"

namespace {

TEST(MakeSiblingFileName, UpperCasesAndReplacesExtensionOfLastComponent) {
    struct Row {
        const char *pszIn;
        const char *pszOut;
    } rows[] = {
        {"/home/u/.local/bin/morvex", "/HOME/U/.LOCAL/BIN/MORVEX.INI"},
        {"c:\\tools\\morvex.exe", "C:\\TOOLS\\MORVEX.INI"},
        {"C:\\MY.APPS\\MORVEX.EXE", "C:\\MY.APPS\\MORVEX.INI"},  // a dotted directory is kept
        {"/opt/morvex.d/morvex", "/OPT/MORVEX.D/MORVEX.INI"},
        {"/usr/bin/morvex.bin.exe", "/USR/BIN/MORVEX.BIN.INI"},  // the last dot counts
        {"morvex", "MORVEX.INI"},
        {"./morvex", "./MORVEX.INI"},
        {"/x/.morvex", "/X/.MORVEX.INI"},                        // a hidden name has no extension
        {"/x/\xe4\xf6.bin", "/X/\xe4\xf6.INI"},                  // only a to z change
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
    std::string fits = "/" + std::string(250, 'a');        // 251 + ".INI" = 255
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
        if (hwndDlg != NULLHANDLE)
            WinDestroyWindow(hwndDlg);
        std::string cmd = "rm -rf '" + dir + "'";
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
        {"nothing stored", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         POS_UNSET, POS_UNSET, POS_UNSET, POS_UNSET, 0, "", "SESSION.LOG", 0},
        {"all present", "10 20", "640 480", "1", "Courier", "/tmp/a.log", "1",
         10, 20, 640, 480, 1, "Courier", "/tmp/a.log", 1},
        {"one number", "10", " 7 ", "0", "", "", "0",
         POS_UNSET, POS_UNSET, POS_UNSET, POS_UNSET, 0, "", "BEFORE.LOG", 0},
        {"three numbers", "10 20 30", "-5\t+6x", "2", "A", "x.log", "7",
         10, 20, -5, 6, 2, "A", "x.log", 1},
        {"words", "a 1", "1 b", "yes", "B", "y.log", "on",
         POS_UNSET, POS_UNSET, POS_UNSET, POS_UNSET, 0, "B", "y.log", 0},
        {"huge numbers clamp", "99999999999 -99999999999", "- 5", "+", "C", "z", "-",
         2147483647, -2147483647 - 1, POS_UNSET, POS_UNSET, 0, "C", "z", 0},
    };
    for (const Row &row : rows) {
        unlink(szIniFile);
        Write("Version", "0.11b");  // the profile exists
        PCSZ apszKeys[] = {"Origin", "Size", "Maximized", "Font", "Logfile", "Logging"};
        PCSZ apszValues[] = {row.pszOrigin, row.pszSize, row.pszMaximized,
                             row.pszFont, row.pszLogfile, row.pszLogging};
        for (int i = 0; i < 6; i++)
            if (apszValues[i] != nullptr)
                Write(apszKeys[i], apszValues[i]);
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
    for (int i = 0; i < MACRO_SIZE; i++)
        EXPECT_EQ(aszMacro[0][i], 0x7E);
    ASSERT_EQ(acbMacro[9], sizeof abF9);
    EXPECT_EQ(memcmp(aszMacro[9], abF9, sizeof abF9), 0);
    EXPECT_EQ(Read("Origin"), "-12 34");
    EXPECT_EQ(Read("Size"), "800 600");

    // "Mystic": the time of the save, least significant byte first.
    BYTE ab[8] = {};
    ULONG cb = sizeof ab;
    HINI hini = PrfOpenProfile(hab, szIniFile);
    ASSERT_NE(hini, NULLHANDLE);
    ASSERT_TRUE(PrfQueryProfileData(hini, "Morvex", "Mystic", ab, &cb));
    PrfCloseProfile(hini);
    ASSERT_EQ(cb, 4u);
    ULONG ulTime = ab[0] | (ab[1] << 8) | (ab[2] << 16) | ((ULONG)ab[3] << 24);
    EXPECT_GE(ulTime, (ULONG)tBefore);
    EXPECT_LE(ulTime, (ULONG)tAfter);
}

TEST_F(Profile, SavePrefsDialogNamesProfileAndSavesOnlyOnOk) {
    hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, SavePrefsDlgProc, NULLHANDLE, IDD_SAVEPREFS, NULL);
    ASSERT_NE(hwndDlg, NULLHANDLE);
    char sz[512] = "";
    WinQueryWindowText(WinWindowFromID(hwndDlg, IDC_SAVETEXT), sizeof sz, sz);
    EXPECT_EQ(std::string(sz), std::string("Save values in ") + szIniFile);
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROM2SHORT(DID_CANCEL, CMDSRC_PUSHBUTTON), MPVOID);
    EXPECT_FALSE(Exists());
    WinDestroyWindow(hwndDlg);

    hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, SavePrefsDlgProc, NULLHANDLE, IDD_SAVEPREFS, NULL);
    ASSERT_NE(hwndDlg, NULLHANDLE);
    MRESULT mr = WinSendMsg(hwndDlg, WM_COMMAND, MPFROM2SHORT(DID_OK, CMDSRC_PUSHBUTTON), MPVOID);
    EXPECT_EQ(LONGFROMMR(mr), (ULONG)TRUE);
    EXPECT_TRUE(Exists());
    EXPECT_EQ(Read("Logfile"), "SESSION.LOG");
}

TEST_F(Profile, SavePrefsTextOfLongPathIsCut) {
    std::string path = "/" + std::string(254, 'p');
    snprintf(szIniFile, sizeof szIniFile, "%s", path.c_str());
    hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, SavePrefsDlgProc, NULLHANDLE, IDD_SAVEPREFS, NULL);
    ASSERT_NE(hwndDlg, NULLHANDLE);
    char sz[512] = "";
    WinQueryWindowText(WinWindowFromID(hwndDlg, IDC_SAVETEXT), sizeof sz, sz);
    EXPECT_EQ(std::string(sz), ("Save values in " + path).substr(0, 255));
}

}  // namespace
