// Profiles: values survive a save and a reload byte for byte, damaged files
// open without harm, upper-cased paths find the file, a saved file gets the
// permissions a user expects, and a failed save leaves the old file as it
// was and tells why.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/other_user.h"

namespace {

// Checks profiles through the Prf calls and, beside them, through the files on disk. Each test
// gets a temporary directory of its own, and most follow one path: prepare a file, open it, write
// entries, close, then read the file or open it again. Written entries reach the disk at
// PrfCloseProfile, so its result and errno are what tell of a failed save. Several tests change
// state of the whole process, such as the umask, a resource limit or a signal handler, and have to
// put it back.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/morvex-profile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // A test may have left the directory read-only, and then rm could not remove what is in
        // it.
        chmod(dir.c_str(), 0755);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string Path(const std::string &name) const { return dir + "/" + name; }
    static void WriteFile(const std::string &path, const std::string &data) {
        // The unnamed stream is closed at the end of the statement, so the data is on file before
        // a profile is opened on it. Binary mode is for the tests that check single bytes.
        std::ofstream(path, std::ios::binary) << data;
    }
    static std::string ReadFile(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Reads a string from the application "Morvex", cut to 511 characters by the buffer. The
    // default tells an absent key from an empty value when the caller passes a text that is not
    // stored.
    static std::string Query(HINI hini, const char *key, const char *def = "") {
        char buf[512];
        // Filled with a non-zero byte, so that a terminator the call failed to write is not
        // supplied by chance by a zeroed buffer.
        std::memset(buf, 0x55, sizeof buf);
        PrfQueryProfileString(hini, "Morvex", key, def, buf, sizeof buf);
        return buf;
    }
    std::string dir;
};

TEST_F(ProfileTest, EveryByteValueSurvivesSaveAndReload) {
    // One entry per byte value, plus one value holding them all, and the
    // awkward shapes: leading and trailing blanks, something that looks
    // like a binary value, separators and section brackets.
    std::string all;
    // Zero is left out because it ends a string; binary data with zeros goes through
    // PrfWriteProfileData in another test.
    for (int c = 1; c < 256; ++c) all += char(c);
    // "hex:00ff" is the awkward one: the file marks binary data with the same prefix, yet this
    // text has to come back as text.
    const std::string shapes[] = {all,       " padded ", "hex:00ff", "a=b;c",
                                  "[Other]", "\\x41",    "",         "\r\n"};

    HINI hini = PrfOpenProfile(0, Path("morvex.ini").c_str());
    ASSERT_NE(hini, NULLHANDLE);
    for (int c = 1; c < 256; ++c) {
        // The angle brackets keep the tested byte away from both ends of the value, so trimming of
        // blanks cannot hide a loss; blanks at the ends are tested by the shapes.
        char key[16], value[4] = {'<', char(c), '>', 0};
        std::snprintf(key, sizeof key, "B%d", c);
        ASSERT_TRUE(PrfWriteProfileString(hini, "Morvex", key, value));
    }
    for (size_t i = 0; i < std::size(shapes); ++i)
        PrfWriteProfileString(hini, "Morvex", ("S" + std::to_string(i)).c_str(), shapes[i].c_str());
    ASSERT_TRUE(PrfCloseProfile(hini));

    // The file is plain lines of text.
    std::string file = ReadFile(Path("morvex.ini"));
    EXPECT_EQ(file.rfind("[Morvex]\n", 0), 0u);
    // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above
    // 0x7F. Line feed is the sole control character let through, so carriage returns must be
    // escaped too.
    for (char c : file) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);

    hini = PrfOpenProfile(0, Path("morvex.ini").c_str());
    ASSERT_NE(hini, NULLHANDLE);
    for (int c = 1; c < 256; ++c) {
        std::string key = "B" + std::to_string(c);
        EXPECT_EQ(Query(hini, key.c_str()), std::string("<") + char(c) + ">") << c;
    }
    // With "absent" as the default, the empty value S6 has to be found as stored and cannot pass
    // for a missing key.
    for (size_t i = 0; i < std::size(shapes); ++i)
        EXPECT_EQ(Query(hini, ("S" + std::to_string(i)).c_str(), "absent"), shapes[i]) << i;
    PrfCloseProfile(hini);
}

TEST_F(ProfileTest, StringQueryTruncatesAndCountsTheTerminator) {
    HINI hini = PrfOpenProfile(0, Path("p.ini").c_str());
    ASSERT_NE(hini, NULLHANDLE);
    PrfWriteProfileString(hini, "Morvex", "Logfile", "SESSION.LOG");
    char buf[6];
    // The count is of bytes put into the buffer with the terminator: five characters and the zero
    // make 6. The whole "SESSION.LOG" gives 11 + 1 = 12, and an empty default still gives 1.
    EXPECT_EQ(PrfQueryProfileString(hini, "Morvex", "Logfile", "", buf, sizeof buf), 6u);
    EXPECT_STREQ(buf, "SESSI");
    char big[64];
    EXPECT_EQ(PrfQueryProfileString(hini, "Morvex", "Logfile", "", big, sizeof big), 12u);
    EXPECT_STREQ(big, "SESSION.LOG");
    // Absent: the default, also truncated.
    EXPECT_EQ(PrfQueryProfileString(hini, "Morvex", "Font", "System VIO", buf, sizeof buf), 6u);
    EXPECT_STREQ(buf, "Syste");
    EXPECT_EQ(PrfQueryProfileString(hini, "Morvex", "Font", "", big, sizeof big), 1u);
    EXPECT_STREQ(big, "");
    // NULL data deletes the key.
    PrfWriteProfileString(hini, "Morvex", "Logfile", nullptr);
    EXPECT_EQ(Query(hini, "Logfile", "gone"), "gone");
    PrfCloseProfile(hini);
}

TEST_F(ProfileTest, BinaryDataRoundTripsAndOtherEntriesStay) {
    // The entries F3 and X are never written by the test, so finding them at the end shows that a
    // save carries over what it was not asked to change.
    WriteFile(Path("p.ini"), "[Morvex]\nF3=keep me\nFont=Courier\n\n[Other]\nX=1\n");
    HINI hini = PrfOpenProfile(0, Path("p.ini").c_str());
    ASSERT_NE(hini, NULLHANDLE);
    // Bytes that would break a line of text: a zero, line feed, carriage return and the equals
    // sign among them. They are stored as two hexadecimal digits each, 0x0A as 0a and '=' as 3d.
    const unsigned char mystic[6] = {0x00, 0xFF, 0x0A, 0x0D, '=', 0x80};
    ASSERT_TRUE(PrfWriteProfileData(hini, "Morvex", "Mystic", mystic, sizeof mystic));
    PrfWriteProfileString(hini, "Morvex", "Font", "Noto Mono");
    ASSERT_TRUE(PrfCloseProfile(hini));
    EXPECT_NE(ReadFile(Path("p.ini")).find("Mystic=hex:00ff0a0d3d80\n"), std::string::npos);

    // Loaded and saved again, the binary value comes out as it went in.
    hini = PrfOpenProfile(0, Path("p.ini").c_str());
    ASSERT_NE(hini, NULLHANDLE);
    // Gives the second close something to save, so that Mystic goes through loading and saving
    // without being written anew.
    PrfWriteProfileString(hini, "Morvex", "F4", "new");
    ASSERT_TRUE(PrfCloseProfile(hini));
    EXPECT_NE(ReadFile(Path("p.ini")).find("Mystic=hex:00ff0a0d3d80\n"), std::string::npos);
    hini = PrfOpenProfile(0, Path("p.ini").c_str());
    ASSERT_NE(hini, NULLHANDLE);
    EXPECT_EQ(Query(hini, "F4"), "new");
    EXPECT_EQ(Query(hini, "F3"), "keep me");
    EXPECT_EQ(Query(hini, "Font"), "Noto Mono");
    char other[8];
    PrfQueryProfileString(hini, "Other", "X", "", other, sizeof other);
    EXPECT_STREQ(other, "1");
    PrfCloseProfile(hini);
}

TEST_F(ProfileTest, DamagedFilesOpenAndGiveDefaultsForWhatCannotBeRead) {
    std::string binary;
    // Noise that is the same on every run: 37 is odd, so each stretch of 256 steps takes every
    // byte value once, starting 11, 48, 85.
    for (int i = 0; i < 4096; ++i) binary += char((i * 37 + 11) & 0xFF);
    const struct {
        const char *what;
        std::string contents;
        const char *origin;  // what "Origin" gives afterwards
    } cases[] = {
        {"empty", "", "dflt"},
        {"truncated in a line", "[Morvex]\nSize=640 480\nOrigin=1", "1"},
        {"truncated in the header", "[Morv", "dflt"},
        {"NUL bytes in a line", std::string("[Morvex]\nOrigin=5\0 6\nSize=1 2\n", 30), "dflt"},
        {"bad escapes", "[Morvex]\nOrigin=\\q\nSize=\\x4\nMystic=hex:abc\n", "dflt"},
        {"entries before any section", "Origin=9 9\n[Morvex]\n", "dflt"},
        {"random bytes", binary, "dflt"},
        {"CR LF lines", "[Morvex]\r\nOrigin=3 4\r\n", "3 4"},
    };
    // Damage costs only the entry it touches: a last line without its newline still counts, while
    // a bad escape or a NUL makes that entry read as absent. The NUL case passes its length of 30
    // because the string would otherwise end at the NUL.
    for (const auto &c : cases) {
        WriteFile(Path("d.ini"), c.contents);
        HINI hini = PrfOpenProfile(0, Path("d.ini").c_str());
        ASSERT_NE(hini, NULLHANDLE) << c.what;
        EXPECT_EQ(Query(hini, "Origin", "dflt"), c.origin) << c.what;
        // None of the contents has this key, so anything but the default would be made up from the
        // damage.
        EXPECT_EQ(Query(hini, "Logfile", "SESSION.LOG"), "SESSION.LOG") << c.what;
        // Writing into it still gives a clean file.
        PrfWriteProfileString(hini, "Morvex", "Version", "0.11b");
        EXPECT_TRUE(PrfCloseProfile(hini)) << c.what;
        hini = PrfOpenProfile(0, Path("d.ini").c_str());
        EXPECT_EQ(Query(hini, "Version"), "0.11b") << c.what;
        PrfCloseProfile(hini);
    }
}

// A text of `count` entries "K<n>=<value>" under [Morvex] and, with
// `other`, as many again under a second application.
std::string ManyEntries(size_t count, const std::string &value, bool other = false) {
    std::string text = "[Morvex]\n";
    for (size_t i = 0; i < count; ++i) text += "K" + std::to_string(i) + "=" + value + "\n";
    // The first 9 characters are "[Morvex]" and its newline; the rest is copied, so both
    // applications have the same keys.
    if (other) text += "[Other]\n" + text.substr(9);
    return text;
}

TEST_F(ProfileTest, FileLargerThanAnyProfileIsRefusedUnread) {
    // Two limits are tested, each from both sides: this size in bytes, and 1,000 keys counted over
    // all applications together. The 1,001 short keys are far below the size limit, so only their
    // number can refuse them.
    const size_t kLimit = 256 * 1024;
    // 64 keys of 4 KiB values, then one padding the file to the byte.
    auto sized = [](size_t bytes) {
        std::string text = ManyEntries(64, std::string(4000, 'v'));
        // The 5 are "Pad=" and the newline. For 262,144 bytes the 64 entries and the header take
        // 256,319, which leaves a padding of 5,820.
        text += "Pad=" + std::string(bytes - text.size() - 5, 'p') + "\n";
        return text;
    };
    const struct {
        const char *what;
        std::string text;
        size_t keys;  // K0.. that load; 0: refused
    } cases[] = {
        {"100,000 keys", ManyEntries(100000, "1"), 0},
        {"1,001 short keys", ManyEntries(1001, ""), 0},
        {"501 keys in each of two applications", ManyEntries(501, "v", true), 0},
        {"a byte over 256 KiB", sized(kLimit + 1), 0},
        {"1,000 keys", ManyEntries(1000, "v"), 1000},
        {"500 keys in each of two applications", ManyEntries(500, "v", true), 500},
        {"exactly 256 KiB", sized(kLimit), 64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Path("big.ini"), c.text);
        // Cleared first, so that EFBIG can only come from this open.
        errno = 0;
        HINI hini = PrfOpenProfile(0, Path("big.ini").c_str());
        if (c.keys == 0) {
            EXPECT_EQ(hini, NULLHANDLE);
            EXPECT_EQ(errno, EFBIG) << "the reason is told";
            EXPECT_EQ(ReadFile(Path("big.ini")), c.text) << "left as it was";
            continue;
        }
        ASSERT_NE(hini, NULLHANDLE);
        // Every key is kept, the last as well as the first.
        for (size_t i = 0; i < c.keys; ++i) {
            std::string key = "K" + std::to_string(i);
            // Only presence is checked: the buffer in Query is shorter than the 4,000-character
            // values, so their full text would not come back.
            EXPECT_NE(Query(hini, key.c_str(), "absent"), "absent") << key;
        }
        // And the whole file is saved again.
        PrfWriteProfileString(hini, "Morvex", "K0", "changed");
        // K0 was replaced and not added, so a profile with exactly 1,000 keys is still within the
        // limit when it is opened again.
        EXPECT_TRUE(PrfCloseProfile(hini));
        hini = PrfOpenProfile(0, Path("big.ini").c_str());
        ASSERT_NE(hini, NULLHANDLE);
        EXPECT_EQ(Query(hini, "K0"), "changed");
        std::string last = "K" + std::to_string(c.keys - 1);
        EXPECT_NE(Query(hini, last.c_str(), "absent"), "absent");
        PrfCloseProfile(hini);
    }
}

TEST_F(ProfileTest, UpperCasedPathFindsTheFileOnDisk) {
    ASSERT_EQ(mkdir(Path("Bin").c_str(), 0755), 0);
    WriteFile(Path("Bin/morvex.ini"), "[Morvex]\nFont=Noto Mono\n");
    std::string upper = dir;
    // The cast matters because toupper is undefined for negative values, which a signed char can
    // hold.
    for (char &ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // The temporary directory itself is lower case on disk: every component
    // is matched.
    HINI hini = PrfOpenProfile(0, (upper + "/BIN/MORVEX.INI").c_str());
    ASSERT_NE(hini, NULLHANDLE);
    EXPECT_EQ(Query(hini, "Font"), "Noto Mono");
    PrfWriteProfileString(hini, "Morvex", "Size", "802 402");
    ASSERT_TRUE(PrfCloseProfile(hini));
    // Saved over the existing file, not beside it.
    EXPECT_NE(ReadFile(Path("Bin/morvex.ini")).find("Size=802 402"), std::string::npos);
    // Both spellings are checked: a save under the name as given would leave the old file in place
    // and put a second one beside it.
    EXPECT_NE(access(Path("Bin/morvex.ini").c_str(), F_OK), -1);
    EXPECT_EQ(access(Path("Bin/MORVEX.INI").c_str(), F_OK), -1);

    // A missing file is created with the case given.
    hini = PrfOpenProfile(0, (upper + "/BIN/NEW.INI").c_str());
    ASSERT_NE(hini, NULLHANDLE);
    PrfWriteProfileString(hini, "Morvex", "Logging", "1");
    ASSERT_TRUE(PrfCloseProfile(hini));
    // The directory is still matched to the existing Bin; only the name of the new file is taken
    // as it was passed.
    EXPECT_EQ(access(Path("Bin/NEW.INI").c_str(), F_OK), 0);
}

TEST_F(ProfileTest, OpeningNeedsAReadableFileOrAPlaceToCreateIt) {
    // A missing file in an existing directory opens; nothing written, nothing created.
    HINI hini = PrfOpenProfile(0, Path("none.ini").c_str());
    ASSERT_NE(hini, NULLHANDLE);
    EXPECT_EQ(Query(hini, "Origin", "d"), "d");
    // A close with nothing written succeeds without saving, which is why no file appears.
    EXPECT_TRUE(PrfCloseProfile(hini));
    EXPECT_EQ(access(Path("none.ini").c_str(), F_OK), -1);

    EXPECT_EQ(PrfOpenProfile(0, Path("nodir/x.ini").c_str()), NULLHANDLE);
    EXPECT_EQ(PrfOpenProfile(0, dir.c_str()), NULLHANDLE);  // a directory
    EXPECT_EQ(PrfOpenProfile(0, ""), NULLHANDLE);
    // Opening a FIFO for reading normally blocks until somebody writes, so a plain open would stop
    // the test here for good.
    ASSERT_EQ(mkfifo(Path("fifo.ini").c_str(), 0644), 0);
    EXPECT_EQ(PrfOpenProfile(0, Path("fifo.ini").c_str()), NULLHANDLE);  // and does not hang
    // Root may read a file whatever its mode, so the refusal can be seen only as another user.
    if (geteuid() != 0) {
        WriteFile(Path("secret.ini"), "[Morvex]\n");
        chmod(Path("secret.ini").c_str(), 0);
        EXPECT_EQ(PrfOpenProfile(0, Path("secret.ini").c_str()), NULLHANDLE);
    }
    // Calls on a closed or unknown handle fail without harm.
    char buf[4];
    // The handle was closed above. A query on it still hands out the default: "d" and its
    // terminator are the 2 counted below.
    EXPECT_FALSE(PrfCloseProfile(hini));
    EXPECT_FALSE(PrfWriteProfileString(hini, "Morvex", "A", "b"));
    EXPECT_EQ(PrfQueryProfileString(hini, "Morvex", "A", "d", buf, sizeof buf), 2u);
}

TEST_F(ProfileTest, FailedSaveLeavesTheOldFileIntact) {
    const std::string old = "[Morvex]\nOrigin=10 20\nFont=Noto Mono\n";
    WriteFile(Path("p.ini"), old);
    HINI hini = PrfOpenProfile(0, Path("p.ini").c_str());
    ASSERT_NE(hini, NULLHANDLE);
    PrfWriteProfileString(hini, "Morvex", "Origin", "30 40");
    // 8,000 bytes are more than the limit of 4,096 set below, so the save fails after part of the
    // file has been written.
    PrfWriteProfileString(hini, "Morvex", "F1", std::string(8000, 'x').c_str());
    // A file size limit makes the new file's write fail part way, for root
    // too (a read-only directory would not stop root).
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG
    // instead.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so a process without privileges can
    // raise it again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    errno = 0;
    BOOL closed = PrfCloseProfile(hini);
    // Kept before the calls that restore the limit and the handler, since they may change errno.
    // Both are restored before the checks, so output of the test run is not cut by the limit.
    int e = errno;
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(closed);
    EXPECT_EQ(e, EFBIG) << "the reason is told";
    EXPECT_EQ(ReadFile(Path("p.ini")), old);
    // And no temporary file is left behind.
    std::string cmd = "test $(ls -A '" + dir + "' | wc -l) -eq 1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);

    if (geteuid() != 0) {
        hini = PrfOpenProfile(0, Path("p.ini").c_str());
        PrfWriteProfileString(hini, "Morvex", "Origin", "30 40");
        // The profile is already open and changed; only now is the directory closed for writing,
        // so it is the save that fails and not the open.
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        EXPECT_FALSE(PrfCloseProfile(hini));
        chmod(dir.c_str(), 0755);
        EXPECT_EQ(ReadFile(Path("p.ini")), old);
    }
}

// Writes one entry into the profile at `path`; returns what the close
// said: "ok", or the errno's text.
std::string SaveOneEntry(const std::string &path, const char *value) {
    // Clearing errno before the open and again before the close ties the reported text to the step
    // named in front of it, and not to an earlier call.
    errno = 0;
    HINI hini = PrfOpenProfile(0, path.c_str());
    if (hini == NULLHANDLE) return std::string("open: ") + strerror(errno);
    PrfWriteProfileString(hini, "Morvex", "Origin", value);
    errno = 0;
    if (!PrfCloseProfile(hini)) return std::string("close: ") + strerror(errno);
    return "ok";
}

TEST_F(ProfileTest, NewProfileIsPrivateAndAnOldOneKeepsItsModeAndOwner) {
    // Whatever the umask lets others have, a new profile is its user's
    // alone; a umask may take even more.
    const struct {
        // The expected mode is 0600 less the bits of the umask: 022 takes nothing from it, while
        // 0277 takes the owner's write bit and leaves 0400.
        mode_t umask, mode;
    } fresh[] = {{022, 0600}, {077, 0600}, {002, 0600}, {000, 0600}, {0277, 0400}};
    mode_t saved = umask(022);
    for (const auto &c : fresh) {
        // Removed before each round, since an existing file would keep its mode and the umask
        // would not be tested.
        unlink(Path("new.ini").c_str());
        umask(c.umask);
        EXPECT_EQ(SaveOneEntry(Path("new.ini"), "1 2"), "ok");
        struct stat st;
        ASSERT_EQ(stat(Path("new.ini").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << "umask " << std::oct << c.umask;
    }

    // An existing profile keeps its mode whatever the umask, and its owner
    // when root saves it for a user.
    testsupport::OtherUser nobody = testsupport::Nobody();
    // An empty umask takes nothing away, so the mode after the save shows what the save itself
    // asked for.
    umask(000);
    for (mode_t mode : {0600, 0640, 0604, 0644, 0660}) {
        WriteFile(Path("old.ini"), "[Morvex]\nSize=1 1\n");
        // Set explicitly, because the mode a stream creates a file with is not the one under test.
        ASSERT_EQ(chmod(Path("old.ini").c_str(), mode), 0);
        ASSERT_EQ(chown(Path("old.ini").c_str(), nobody.uid, nobody.gid), 0);
        EXPECT_EQ(SaveOneEntry(Path("old.ini"), "3 4"), "ok");
        struct stat st;
        ASSERT_EQ(stat(Path("old.ini").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(st.st_uid, nobody.uid);
        EXPECT_EQ(st.st_gid, nobody.gid);
        EXPECT_NE(ReadFile(Path("old.ini")).find("Origin=3 4"), std::string::npos);
    }
    // The umask belongs to the process, so the tests that follow would inherit the empty one.
    umask(saved);
}

TEST_F(ProfileTest, ProfileThatIsALinkStaysOne) {
    ASSERT_EQ(mkdir(Path("real").c_str(), 0755), 0);
    WriteFile(Path("real/shared.ini"), "[Morvex]\nFont=Noto Mono\n");
    // The target is relative to the directory of the link, not to the current one.
    ASSERT_EQ(symlink("real/shared.ini", Path("p.ini").c_str()), 0);
    EXPECT_EQ(SaveOneEntry(Path("p.ini"), "5 6"), "ok");
    struct stat st;
    // lstat looks at the link itself; stat would follow it and could not tell a link from a file
    // put in its place.
    ASSERT_EQ(lstat(Path("p.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    std::string saved = ReadFile(Path("real/shared.ini"));
    EXPECT_NE(saved.find("Origin=5 6"), std::string::npos);
    EXPECT_NE(saved.find("Font=Noto Mono"), std::string::npos);
}

TEST_F(ProfileTest, ProfileTheUserMayNotWriteIsNotReplaced) {
    // Each case: a directory and a profile in it, owned and moded as given;
    // the save runs as nobody.
    testsupport::OtherUser nobody = testsupport::Nobody();
    const std::string old = "[Morvex]\nOrigin=10 20\n";
    const struct {
        const char *what;
        bool dirMine;
        mode_t dirMode;
        bool fileExists, fileMine;
        mode_t fileMode;
        const char *result;
    } cases[] = {
        {"own file, read-only", true, 0755, true, true, 0444, "close: Permission denied"},
        {"another's file in an open directory", true, 0777, true, false, 0644,
         "close: Permission denied"},
        {"own file in another's directory", false, 0755, true, true, 0644,
         "close: Permission denied"},
        {"no file, another's directory", false, 0755, false, false, 0, "open: Permission denied"},
        {"own file in own directory", true, 0755, true, true, 0640, "ok"},
        {"another's file open to all", true, 0755, true, false, 0666, "ok"},
    };
    // Write permission on the directory alone would allow replacing a file by a rename, so in the
    // first two cases it is the mode of the profile that must stop the save. With no file and a
    // closed directory the refusal comes already at the open.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The distance from the start of the array is the case number, so each case has a
        // directory of its own, case-0 to case-5, and leftovers can be counted per case.
        std::string sub = Path(std::string("case-") + std::to_string(&c - cases));
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        std::string ini = sub + "/MORVEX.INI";
        if (c.fileExists) {
            WriteFile(ini, old);
            ASSERT_EQ(chmod(ini.c_str(), c.fileMode), 0);
            if (c.fileMine) {
                ASSERT_EQ(chown(ini.c_str(), nobody.uid, nobody.gid), 0);
            }
        }
        if (c.dirMine) {
            ASSERT_EQ(chown(sub.c_str(), nobody.uid, nobody.gid), 0);
        }
        // The mode is set last, after the file has been made and the owners changed, so that it
        // cannot hinder the setting up.
        ASSERT_EQ(chmod(sub.c_str(), c.dirMode), 0);
        // mkdtemp makes the directory accessible to its owner only; without this nobody could not
        // reach the case's directory at all.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);

        testsupport::UserRun run =
            testsupport::RunAsUser(nobody, "", [&] { return SaveOneEntry(ini, "30 40"); });
        // Without the means to change user the cases would run with the wrong rights, so the test
        // is skipped and not failed.
        if (!run.ran) GTEST_SKIP() << "cannot run as another user: " << run.report;
        EXPECT_EQ(run.report, c.result);
        if (std::string(c.result) != "ok") {
            if (c.fileExists) {
                EXPECT_EQ(ReadFile(ini), old) << "the profile is as it was";
                struct stat st;
                ASSERT_EQ(stat(ini.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, c.fileMode);
            }
            // Only the profile may be there, or nothing if there was none; one entry more would be
            // a temporary file left by the refused save.
            std::string cmd =
                "test $(ls -A '" + sub + "' | wc -l) -eq " + (c.fileExists ? "1" : "0");
            EXPECT_EQ(std::system(cmd.c_str()), 0) << "nothing left beside it";
        } else {
            EXPECT_NE(ReadFile(ini).find("Origin=30 40"), std::string::npos);
            struct stat st;
            ASSERT_EQ(stat(ini.c_str(), &st), 0);
            // A save that is allowed keeps the mode as well: 0640 and 0666 must not become the
            // 0600 of a new profile.
            EXPECT_EQ(st.st_mode & 07777, c.fileMode);
        }
    }
}

}  // namespace
