// Files by name: the full name of a path the program built in upper case is
// the file on disk; what a user may write; new directories are private; the
// configuration directory comes from the password database.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/other_user.h"

namespace {

// Checks the Dos file calls against real files in a temporary directory that SetUp makes and
// TearDown deletes, so each test starts empty. Tests build names with Path from the shared dir and
// compare return codes and results with what is on disk. Where the outcome depends on who asks,
// the calls run through RunAsUser, which hands back a text report that the test compares; if that
// run is impossible, the test is skipped.
class DosFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array; dir
        // takes the finished name.
        char tmpl[] = "/tmp/morvex-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        chmod(dir.c_str(), 0755);  // another user must reach what is inside
    }
    void TearDown() override {
        // Modes are opened up first because rm cannot empty a directory its owner may not write or
        // search. Only the status of rm counts.
        std::string cmd = "chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string Path(const std::string &name) const { return dir + "/" + name; }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next step.
    static void Touch(const std::string &path) { std::ofstream(path) << "x"; }
    static std::string Upper(std::string s) {
        // toupper is undefined for negative values other than EOF, hence the cast.
        for (char &ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    }
    // A failure comes back as its code in angle brackets, such as "<2>", which can never equal an
    // expected absolute path.
    static std::string FullName(const std::string &path, APIRET *prc = nullptr) {
        char sz[CCHMAXPATH] = "";
        APIRET rc = DosQueryPathInfo(path.c_str(), FIL_QUERYFULLNAME, sz, sizeof sz);
        if (prc) *prc = rc;
        return rc == NO_ERROR ? sz : "<" + std::to_string(rc) + ">";
    }
    std::string dir;
};

TEST_F(DosFilesTest, FullNameIsTheFileOnDiskInItsOwnCase) {
    ASSERT_EQ(mkdir(Path("Bin").c_str(), 0755), 0);
    Touch(Path("Bin/morvex.ini"));
    ASSERT_EQ(mkdir(Path("Both").c_str(), 0755), 0);
    Touch(Path("Both/MORVEX.INI"));
    Touch(Path("Both/morvex.ini"));
    ASSERT_EQ(mkdir(Path("Two").c_str(), 0755), 0);
    // Neither name is the one asked for, so byte order decides: 'M' (0x4D) sorts before 'm'
    // (0x6D). The expected file is created second, so creation order would give the wrong answer.
    Touch(Path("Two/morvex.INI"));
    Touch(Path("Two/Morvex.ini"));
    const struct {
        std::string asked, found;
    } cases[] = {
        // Every component is matched, the temporary directory's too.
        {Upper(dir) + "/BIN/MORVEX.INI", Path("Bin/morvex.ini")},
        {Path("Bin/MORVEX.INI"), Path("Bin/morvex.ini")},
        // What does not exist stays as asked, below an existing part.
        {Upper(dir) + "/BIN/NEW.INI", Path("Bin/NEW.INI")},
        {Path("bin/none/MORVEX.INI"), Path("Bin/none/MORVEX.INI")},
        // The exact name wins; among others the first in byte order.
        {Path("Both/MORVEX.INI"), Path("Both/MORVEX.INI")},
        {Path("Both/morvex.ini"), Path("Both/morvex.ini")},
        {Path("TWO/MORVEX.INI"), Path("Two/Morvex.ini")},
    };
    for (const auto &c : cases) EXPECT_EQ(FullName(c.asked), c.found) << c.asked;

    // A relative name becomes absolute.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The result is kept and compared only after the old working directory is back, since that
    // directory belongs to the whole process.
    std::string relative = FullName("BIN/MORVEX.INI");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(relative, Path("Bin/morvex.ini"));

    // The full name has 28 characters, 24 for the temporary directory and 4 for "/Bin", so 8 bytes
    // cannot hold it.
    char small[8];
    EXPECT_EQ(DosQueryPathInfo(Path("Bin").c_str(), FIL_QUERYFULLNAME, small, sizeof small),
              (APIRET)ERROR_BUFFER_OVERFLOW);
}

TEST_F(DosFilesTest, StandardInfoTellsDirectoriesAndWhatTheUserMayNotWrite) {
    ASSERT_EQ(mkdir(Path("open").c_str(), 0777), 0);
    // mkdir's mode is cut by the umask (0777 becomes 0755 under 022); chmod sets it exactly.
    chmod(Path("open").c_str(), 0777);
    ASSERT_EQ(mkdir(Path("closed").c_str(), 0755), 0);
    Touch(Path("open/mine.ini"));
    Touch(Path("open/locked.ini"));
    Touch(Path("open/shared.ini"));
    chmod(Path("open/mine.ini").c_str(), 0644);
    chmod(Path("open/locked.ini").c_str(), 0444);
    chmod(Path("open/shared.ini").c_str(), 0666);
    testsupport::OtherUser nobody = testsupport::Nobody();
    ASSERT_EQ(chown(Path("open/mine.ini").c_str(), nobody.uid, nobody.gid), 0);
    ASSERT_EQ(chown(Path("open/locked.ini").c_str(), nobody.uid, nobody.gid), 0);

    const struct {
        const char *name;
        APIRET rc;
        ULONG attr;
    } cases[] = {
        {"open", NO_ERROR, FILE_DIRECTORY},
        {"closed", NO_ERROR, FILE_DIRECTORY | FILE_READONLY},  // root's, 0755
        {"open/mine.ini", NO_ERROR, 0},
        {"open/locked.ini", NO_ERROR, FILE_READONLY},  // 0444, though the user's own
        {"open/shared.ini", NO_ERROR, 0},              // root's, 0666
        {"OPEN/MINE.INI", NO_ERROR, 0},                // found in any case
        {"open/none.ini", ERROR_FILE_NOT_FOUND, 0},
    };
    std::string asked;
    for (const auto &c : cases) asked += Path(c.name) + "\n";
    testsupport::UserRun run = testsupport::RunAsUser(nobody, "", [&] {
        std::string report;
        for (const auto &c : cases) {
            FILESTATUS3 fs = {0xFFFF};
            APIRET rc = DosQueryPathInfo(Path(c.name).c_str(), FIL_STANDARD, &fs, sizeof fs);
            // A failed query reports attribute 0, matching its table row, so fs is read only after
            // success.
            report +=
                std::to_string(rc) + " " + std::to_string(rc == NO_ERROR ? fs.attrFile : 0) + "\n";
        }
        return report;
    });
    if (!run.ran) GTEST_SKIP() << "cannot run as another user: " << run.report;
    std::string expected;
    for (const auto &c : cases)
        expected += std::to_string(c.rc) + " " + std::to_string(c.attr) + "\n";
    EXPECT_EQ(run.report, expected) << asked;

    // Root may write everything its mode forbids: the attribute says so too.
    FILESTATUS3 fs;
    ASSERT_EQ(DosQueryPathInfo(Path("open/locked.ini").c_str(), FIL_STANDARD, &fs, sizeof fs),
              (APIRET)NO_ERROR);
    // The mask leaves other attribute bits out of the comparison.
    EXPECT_EQ(fs.attrFile & FILE_READONLY, geteuid() == 0 ? 0u : (ULONG)FILE_READONLY);
}

TEST_F(DosFilesTest, NewDirectoriesArePrivate) {
    // Under 022 a plain 0777 request would give 0755, so 0700 here shows that the call itself asks
    // for privacy. The umask is process-wide and must be restored.
    mode_t saved = umask(022);
    EXPECT_EQ(DosCreateDir(Path("conf").c_str(), nullptr), (APIRET)NO_ERROR);
    umask(077);
    EXPECT_EQ(DosCreateDir(Path("conf/morvex").c_str(), nullptr), (APIRET)NO_ERROR);
    umask(saved);
    struct stat st;
    ASSERT_EQ(stat(Path("conf").c_str(), &st), 0);
    // 07777 also covers the set-id and sticky bits, so an extra one fails the test.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(Path("conf/morvex").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(DosCreateDir(Path("conf").c_str(), nullptr), (APIRET)ERROR_ACCESS_DENIED);
    // The upper case name finds the existing "conf", so no second directory appears beside it.
    EXPECT_EQ(DosCreateDir(Path("CONF").c_str(), nullptr), (APIRET)ERROR_ACCESS_DENIED);
    EXPECT_NE(DosCreateDir(Path("no/such").c_str(), nullptr), (APIRET)NO_ERROR);
}

TEST_F(DosFilesTest, ConfigDirectoryComesFromThePasswordDatabase) {
    // $HOME says otherwise; the database decides.
    std::string home = Path("home of a user");
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    setenv("HOME", Path("decoy").c_str(), 1);
    char sz[CCHMAXPATH];
    ASSERT_EQ(DosQueryUserConfigDir(sizeof sz, sz), (APIRET)NO_ERROR);
    struct passwd *ppw = getpwuid(geteuid());
    ASSERT_NE(ppw, nullptr);
    EXPECT_EQ(std::string(sz), std::string(ppw->pw_dir) + "/.config");
    // "/.config" alone needs 9 bytes with its terminator.
    EXPECT_EQ(DosQueryUserConfigDir(4, sz), (APIRET)ERROR_BUFFER_OVERFLOW);

    // The home is passed with a trailing slash, yet the expected path has a single one before
    // ".config".
    testsupport::UserRun run = testsupport::RunAsUser(testsupport::UnknownUser(), home + "/", [] {
        char szDir[CCHMAXPATH] = "";
        APIRET rc = DosQueryUserConfigDir(sizeof szDir, szDir);
        return std::to_string(rc) + " " + szDir;
    });
    if (!run.ran) GTEST_SKIP() << "cannot run as another user: " << run.report;
    EXPECT_EQ(run.report, "0 " + home + "/.config");
    unsetenv("HOME");
}

}  // namespace
