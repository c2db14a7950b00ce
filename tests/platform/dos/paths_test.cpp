// Case-insensitive resolution: the exact name wins, else the first entry in
// byte order; device names are found below /dev or from /, and say whether
// the entry or a directory on the way is missing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos/paths.h"

namespace {

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/morvex-paths-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    void Touch(const std::string &name) const { std::ofstream(dir + "/" + name) << "x"; }
    static std::string Upper(std::string s) {
        for (char &ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    }
    std::string dir;
};

TEST_F(PathsTest, ExactNameWinsElseTheFirstInByteOrder) {
    // Made in an order that is not byte order, so that the directory's own
    // order (creation order on most file systems) cannot pass for the rule.
    for (const char *name : {"port.b", "Port.B", "PORT.b", "pORT.B", "Other"}) Touch(name);
    const struct {
        const char *asked;
        bool exists;
        const char *found;
    } cases[] = {
        {"Port.B", true, "Port.B"},  // exact, though not first in byte order
        {"port.b", true, "port.b"},
        {"PORT.B", true, "PORT.b"},  // "PORT.b" < "Port.B" < "pORT.B" <
                                     // "port.b"
        {"Port.b", true, "PORT.b"},
        {"OTHER", true, "Other"},
        {"PORT.C", false, ""},
        {"PORT", false, ""},  // a prefix is not a match
    };
    for (const auto &c : cases) {
        std::string found;
        EXPECT_EQ(dos::paths::FindEntry(dir, c.asked, found), c.exists) << c.asked;
        if (c.exists) {
            EXPECT_EQ(found, c.found) << c.asked;
        }
    }
    // The empty directory is the current one.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::string found;
    bool any = dos::paths::FindEntry("", "other", found);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(any);
    EXPECT_EQ(found, "Other");
}

// A directory is read once for several searches while it stays as it was;
// whatever changes its entries is seen by the next search, in a directory
// untouched for long (its listing kept) and in one just changed alike.
TEST_F(PathsTest, ChangedEntriesAreSeenByTheNextSearch) {
    for (bool settled : {true, false}) {
        SCOPED_TRACE(settled ? "settled directory" : "directory just changed");
        Touch("keep.txt");
        if (settled) {
            // As a directory nobody touched for a minute (/usr/bin).
            timespec times[2];
            clock_gettime(CLOCK_REALTIME, &times[0]);
            times[0].tv_sec -= 60;
            times[1] = times[0];
            ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
        }
        std::string found;
        EXPECT_TRUE(dos::paths::FindEntry(dir, "KEEP.TXT", found));
        EXPECT_FALSE(dos::paths::FindEntry(dir, "NEW.TXT", found));
        Touch("new.txt");
        EXPECT_TRUE(dos::paths::FindEntry(dir, "NEW.TXT", found));
        EXPECT_EQ(found, "new.txt");
        ASSERT_EQ(rename((dir + "/new.txt").c_str(), (dir + "/Moved.txt").c_str()), 0);
        EXPECT_FALSE(dos::paths::FindEntry(dir, "NEW.TXT", found));
        EXPECT_TRUE(dos::paths::FindEntry(dir, "MOVED.TXT", found));
        EXPECT_EQ(found, "Moved.txt");
        ASSERT_EQ(unlink((dir + "/Moved.txt").c_str()), 0);
        EXPECT_FALSE(dos::paths::FindEntry(dir, "MOVED.TXT", found));
        ASSERT_EQ(unlink((dir + "/keep.txt").c_str()), 0);
        EXPECT_FALSE(dos::paths::FindEntry(dir, "KEEP.TXT", found));
    }
}

TEST_F(PathsTest, DeviceNamesAreFoundBelowDevOrFromTheRoot) {
    ASSERT_EQ(mkdir((dir + "/Lines").c_str(), 0755), 0);
    Touch("Lines/ttyFake0");
    const struct {
        std::string asked;
        APIRET rc;
        std::string path;
    } cases[] = {
        {"null", NO_ERROR, "/dev/null"},
        {"NULL", NO_ERROR, "/dev/null"},
        {"/DEV/NULL", NO_ERROR, "/dev/null"},
        {"\\DEV\\NULL", NO_ERROR, "/dev/null"},
        {Upper(dir) + "/LINES/TTYFAKE0", NO_ERROR, dir + "/Lines/ttyFake0"},
        {dir + "//lines//ttyfake0", NO_ERROR, dir + "/Lines/ttyFake0"},
        {dir + "/Lines/ttyFake1", ERROR_FILE_NOT_FOUND, ""},
        {dir + "/None/ttyFake0", ERROR_PATH_NOT_FOUND, ""},
        {"NOSUCHDIR/TTY0", ERROR_PATH_NOT_FOUND, ""},
        {"", ERROR_FILE_NOT_FOUND, ""},
        {"/", ERROR_FILE_NOT_FOUND, ""},
    };
    for (const auto &c : cases) {
        std::string path = "unchanged";
        EXPECT_EQ(dos::paths::ResolveDeviceName(c.asked.c_str(), path), c.rc) << c.asked;
        if (c.rc == NO_ERROR) {
            EXPECT_EQ(path, c.path) << c.asked;
        }
    }
}

TEST_F(PathsTest, ComNamesAreTheFirstSerialPortsUnlessDevHasThem) {
    for (int n = 1; n <= 9; ++n) {
        std::string com = "COM" + std::to_string(n);
        std::string found;
        if (dos::paths::FindEntry("/dev", com, found))
            continue;  // a /dev entry of that name is what the name means here
        for (const std::string &asked : {com, "com" + std::to_string(n)}) {
            std::string path;
            EXPECT_EQ(dos::paths::ResolveDeviceName(asked.c_str(), path), (APIRET)NO_ERROR)
                << asked;
            EXPECT_EQ(path, "/dev/ttyS" + std::to_string(n - 1)) << asked;
        }
    }
    std::string path;
    EXPECT_EQ(dos::paths::ResolveDeviceName("COM0", path), (APIRET)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(dos::paths::ResolveDeviceName("COM10", path), (APIRET)ERROR_FILE_NOT_FOUND);
}

}  // namespace
