// The tool box's path, file and string helpers, on real folders.
#include "Tool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unistd.h>

using namespace Tolvanex;
namespace fs = std::filesystem;

namespace {

// Builds the string the Tool methods take from a std::string by pointer and length, for the paths
// made with std::filesystem.
string S(const std::string& s)
{
    return string(s.data(), s.size());
}

// Runs the test body inside a folder and goes back afterwards.
class InFolder
{
public:
    // The current folder is saved before switching, and the destructor restores it even when an
    // ASSERT returns from the test early, so later tests start in the old folder.
    explicit InFolder(const fs::path& dir) : m_back(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(m_back); }

private:
    fs::path m_back;
};

TEST(ToolPath, SplitsPathsIntoDirectoryNameAndExtension)
{
    Tool tool;
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    };
    // Backslashes become slashes, and the extension is whatever follows the last dot anywhere in
    // the path, so "dir.d/file" gives "d/file"; only the last slash is cut from the folder, so
    // "a//b.c" keeps "a/", and a leading slash alone leaves an empty folder.
    const Case cases[] = {
        { "dir\\sub/name.tar.gz", "dir/sub", "name.tar", "gz" },
        { "dir.d/file", "dir.d", "file", "d/file" },
        { "file.txt", "", "file", "txt" },
        { "/file.txt", "", "file", "txt" },
        { "a/b/", "a/b", "", "" },
        { ".hidden", "", "", "hidden" },
        { "dir\\only\\name", "dir/only", "name", "" },
        { "trailing.", "", "trailing", "" },
        { "a//b.c", "a/", "b", "c" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The outputs start as "x", so an expected empty result proves that the method overwrote
        // them.
        string dir = "x", name = "x", ext = "x";
        EXPECT_TRUE(tool.fileGetDir(c.path, dir));
        EXPECT_TRUE(tool.fileGetName(c.path, name));
        EXPECT_TRUE(tool.fileGetExtension(c.path, ext));
        EXPECT_EQ(dir, c.dir);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(ext, c.ext);
    }
    // An empty path fails and leaves the output as it was.
    string untouched = "kept";
    EXPECT_FALSE(tool.fileGetDir("", untouched));
    EXPECT_FALSE(tool.fileGetName("", untouched));
    EXPECT_FALSE(tool.fileGetExtension("", untouched));
    EXPECT_EQ(untouched, "kept");
}

TEST(ToolPath, ChecksExtensionsByteForByte)
{
    Tool tool;
    struct Case {
        const char* path;
        const char* ext;
        bool match;
    };
    // Matching is case-sensitive and takes the extension without its dot, and only the text after
    // the last dot counts, so "tar.gz" does not match "archive.tar.gz"; a path without a dot
    // matches nothing.
    const Case cases[] = {
        { "image.png", "png", true },   { "image.PNG", "png", false }, { "image.png", ".png", false },
        { "archive.tar.gz", "gz", true }, { "archive.tar.gz", "tar.gz", false }, { "noext", "noext", false },
        { "", "png", false },           { "image.png", "", false },    { "dir.d/file", "d/file", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(tool.fileCheckExtension(c.path, c.ext), c.match) << c.path << " / " << c.ext;
}

TEST(ToolFiles, ExistenceAndDirectoryCreationOnDisk)
{
    Tool tool;
    TvzTest::TempDir temp;
    InFolder inside(temp.path());
    TvzTest::writeFile("plain.txt", "x");

    // fileExists is false for a folder and dirExists is false for a file; both reject an empty
    // path.
    EXPECT_TRUE(tool.fileExists("plain.txt"));
    EXPECT_FALSE(tool.dirExists("plain.txt"));
    EXPECT_TRUE(tool.dirExists("."));
    EXPECT_FALSE(tool.fileExists("."));
    EXPECT_FALSE(tool.fileExists(""));
    EXPECT_FALSE(tool.dirExists(""));
    EXPECT_FALSE(tool.fileExists("missing.txt"));

    struct Case {
        const char* path;
        const char* made;    // must exist as a directory afterwards
        const char* notMade; // must not exist afterwards
    };
    // dirCreate makes every folder up to the last separator and treats what follows as a file
    // name, which it does not create; with no separator it creates nothing and still succeeds.
    const Case cases[] = {
        { "logs/game.log", "logs", "logs/game.log" },
        { "a/b/", "a/b", nullptr },
        { "c/d", "c", "c/d" },
        { "deep\\er\\file", "deep/er", "deep/er/file" },
        { "nodir", nullptr, "nodir" },
        { "a/b/again.txt", "a/b", "a/b/again.txt" }, // everything exists already
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(tool.dirCreate(c.path));
        if (c.made) {
            EXPECT_TRUE(fs::is_directory(c.made));
        }
        if (c.notMade) {
            EXPECT_FALSE(fs::exists(c.notMade));
        }
    }
    EXPECT_TRUE(tool.dirExists("deep\\er"));
    // New folders get read, write and execute permission for the owner only.
    EXPECT_EQ(fs::status("logs").permissions() & fs::perms::all, fs::perms::owner_all);

    EXPECT_FALSE(tool.dirCreate(""));
    EXPECT_FALSE(tool.dirCreate("plain.txt/sub/file")); // a file stands where a folder must go
    EXPECT_FALSE(tool.dirCreate("plain.txt/"));
}

TEST(ToolFiles, RemovesSingleEntriesAndWildCardMatches)
{
    Tool tool;
    TvzTest::TempDir temp;
    const fs::path tmp = temp.path() / "tmp";
    fs::create_directories(tmp / "sub");
    for (const char* name : { "a.log", "b.log", "c.txt", "sub/d.log", "x1.dat", "x22.dat" })
        TvzTest::writeFile((tmp / name).string(), "data");

    // The wildcard matches only names in the pattern's own folder; subfolders are not searched.
    EXPECT_TRUE(tool.fileRemove(S((tmp / "*.log").string())));
    EXPECT_FALSE(fs::exists(tmp / "a.log"));
    EXPECT_FALSE(fs::exists(tmp / "b.log"));
    EXPECT_TRUE(fs::exists(tmp / "c.txt"));
    EXPECT_TRUE(fs::exists(tmp / "sub" / "d.log")); // the pattern stays in its own folder

    // '?' stands for exactly one character, so x22.dat is left.
    EXPECT_TRUE(tool.fileRemove(S((tmp / "x?.dat").string())));
    EXPECT_FALSE(fs::exists(tmp / "x1.dat"));
    EXPECT_TRUE(fs::exists(tmp / "x22.dat"));

    EXPECT_TRUE(tool.fileRemove(S((tmp / "*.none").string()))); // nothing matches: still true
    EXPECT_TRUE(tool.fileRemove(S((temp.path() / "missing" / "*.log").string()))); // nothing to list: true

    // Backslashes, and a folder relative to the working directory.
    {
        InFolder inside(temp.path());
        // Backslashes are read as separators and the path is taken from the working folder; a
        // pattern with no folder part works in the working folder itself.
        EXPECT_TRUE(tool.fileRemove("tmp\\c.txt"));
        EXPECT_FALSE(fs::exists(tmp / "c.txt"));
        TvzTest::writeFile("here.tmp", "x");
        EXPECT_TRUE(tool.fileRemove("*.tmp"));
        EXPECT_FALSE(fs::exists("here.tmp"));
    }
    // A folder that is not empty stays, and says so.
    EXPECT_FALSE(tool.fileRemove(S((tmp / "sub").string())));
    EXPECT_TRUE(fs::exists(tmp / "sub" / "d.log"));
    EXPECT_FALSE(tool.fileRemove(""));
}

TEST(ToolFiles, AbsoluteAndExecutablePaths)
{
    Tool tool;
    TvzTest::TempDir temp;
    InFolder inside(temp.path());
    fs::create_directory("dir");
    TvzTest::writeFile("dir/f.txt", "x");

    string out = "kept";
    // The ".." is resolved and the result equals the canonical path; a missing file fails and
    // leaves out unchanged.
    ASSERT_TRUE(tool.fileGetAbsolutePath("dir/../dir/f.txt", out));
    EXPECT_EQ(std::string(out.c_str()), fs::canonical("dir/f.txt").string());
    out = "kept";
    EXPECT_FALSE(tool.fileGetAbsolutePath("dir/none.txt", out));
    EXPECT_EQ(out, "kept");

    string exeDir;
    ASSERT_TRUE(tool.fileGetExePath(exeDir));
    // Compared with the parent of /proc/self/exe, so the result is the folder of the running test
    // binary, without the file name.
    EXPECT_EQ(std::string(exeDir.c_str()), fs::canonical("/proc/self/exe").parent_path().string());

    // Both dialogs return false in this run and leave out as it was.
    EXPECT_FALSE(tool.fileOpenDialog("Open", "*.png", out));
    EXPECT_FALSE(tool.fileSaveDialog("Save", "*.png", out));
    EXPECT_EQ(out, "kept");
}

TEST(ToolFiles, LinesRoundTripThroughAFile)
{
    Tool tool;
    TvzTest::TempDir temp;
    const string path = S(temp.file("lines.txt"));
    vector<string> lines = { "first", "", "third with spaces\t" };
    // Every line, the last included, is written with a trailing newline, and tabs and empty lines
    // pass through unchanged.
    ASSERT_TRUE(tool.vStrToFile(lines, path));
    EXPECT_EQ(TvzTest::readFile(path.c_str()), "first\n\nthird with spaces\t\n");

    vector<string> read = { "kept" };
    // Reading appends to the vector instead of replacing it, so "kept" stays in front.
    ASSERT_TRUE(tool.fileTovStr(read, path));
    const vector<string> expected = { "kept", "first", "", "third with spaces\t" };
    EXPECT_EQ(read, expected);

    // A last line without a newline is still read as a line.
    TvzTest::writeFile(path.c_str(), "a\nno line end");
    read.clear();
    ASSERT_TRUE(tool.fileTovStr(read, path));
    EXPECT_EQ(read, (vector<string> { "a", "no line end" }));

    EXPECT_FALSE(tool.fileTovStr(read, S(temp.file("missing.txt"))));
    // Writing into a folder that does not exist fails, and the folder is not created.
    EXPECT_FALSE(tool.vStrToFile(lines, S(temp.file("no/such/dir.txt"))));
}

TEST(ToolString, SzCopyBoundsTerminatesAndRefusesBadArguments)
{
    Tool tool;
    const std::string seventy(70, 'q');
    char dst[64];
    std::memset(dst, 'x', sizeof dst);
    // Seventy characters into 64 bytes keep 63 plus the terminating zero.
    ASSERT_TRUE(tool.szCopy(dst, seventy.c_str(), sizeof dst));
    EXPECT_EQ(std::strlen(dst), 63u);

    char small[8];
    std::memset(small, 'x', sizeof small);
    ASSERT_TRUE(tool.szCopy(small, "abc", sizeof small));
    EXPECT_EQ(std::memcmp(small, "abc\0\0\0\0\0", 8), 0); // the rest is zero-filled

    char exact[4];
    // A source as long as the buffer loses its last character to make room for the terminator.
    ASSERT_TRUE(tool.szCopy(exact, "abcd", sizeof exact));
    EXPECT_STREQ(exact, "abc");

    struct Case {
        const char* label;
        bool nullDst;
        const char* src;
        size_t size;
    };
    const Case refused[] = {
        { "empty source", false, "", 8 },
        { "null source", false, nullptr, 8 },
        { "null destination", true, "abc", 8 },
        { "size 0", false, "abc", 0 },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        // The destination is guard + 1, so a write before it would change guard[0] and show in the
        // comparison.
        char guard[10];
        std::memset(guard, 'x', sizeof guard);
        EXPECT_FALSE(tool.szCopy(c.nullDst ? nullptr : guard + 1, c.src, c.size));
        EXPECT_EQ(std::string(guard, sizeof guard), std::string(10, 'x')); // nothing written, not even before
    }
}

TEST(ToolString, NumberConversions)
{
    Tool tool;
    struct Hex {
        const char* text;
        int value;
    };
    // "0X10" gives 8464 = (33 * 16 + 1) * 16, which matches X read as a digit worth 'X' - 'A' + 10
    // = 33; nine digits push the top one out of 32 bits, leaving 0x23456789; "FFFFFFFF" sets every
    // bit and reads as -1.
    const Hex hexes[] = {
        { "0xff", 255 }, { "#FF", 255 }, { "ff", 255 }, { "0X10", 8464 }, { "", 0 }, { "0x", 0 },
        { "#", 0 }, { "FFFFFFFF", -1 }, { "1A2b", 0x1A2B }, { "123456789", 0x23456789 },
    };
    for (const Hex& h : hexes)
        EXPECT_EQ(tool.strHexToInt(h.text), h.value) << '"' << h.text << '"';
    EXPECT_NE(tool.strHexToInt("0X10"), 16); // only a lower-case x is a prefix

    struct Dec {
        const char* text;
        int value;
    };
    // Parsing stops at the first non-digit, a leading space or plus sign gives 0, and overflow
    // wraps: 4294967297 is 2^32 + 1, which leaves 1.
    const Dec decs[] = {
        { "-12abc", -12 }, { " 5", 0 }, { "+5", 0 }, { "", 0 }, { "-", 0 }, { "2147483647", 2147483647 },
        { "-2147483648", INT_MIN }, { "4294967297", 1 }, { "007", 7 },
    };
    for (const Dec& d : decs)
        EXPECT_EQ(tool.strDecToInt(d.text), d.value) << '"' << d.text << '"';

    string out;
    ASSERT_TRUE(tool.intToStrDec(INT_MIN, out));
    EXPECT_EQ(out, "-2147483648");
    ASSERT_TRUE(tool.intToStrDec(42, out));
    EXPECT_EQ(out, "42");
    // Hex output is lower case with no prefix, and a negative number shows as its 32-bit two's
    // complement.
    ASSERT_TRUE(tool.intToStrHex(-1, out));
    EXPECT_EQ(out, "ffffffff");
    ASSERT_TRUE(tool.intToStrHex(0xABC, out));
    EXPECT_EQ(out, "abc");
}

TEST(ToolString, SplitCaseAndCompare)
{
    Tool tool;
    struct Case {
        const char* text;
        const char* delim;
        std::vector<std::string> pieces;
    };
    // An empty text still gives one empty piece, a trailing delimiter gives a trailing empty
    // piece, and a delimiter may be several characters long.
    const Case cases[] = {
        { "a,,b", ",", { "a", "", "b" } },
        { "", ",", { "" } },
        { "whole", ",", { "whole" } },
        { "a,b,", ",", { "a", "b", "" } },
        { "x::y::z", "::", { "x", "y", "z" } },
        { "a,b", "", { "a,b" } }, // an empty delimiter does not split
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // "before" stays first, which shows that the pieces are appended to out.
        vector<string> out = { "before" };
        EXPECT_TRUE(tool.strTovStr(c.text, c.delim, out));
        ASSERT_EQ(out.size(), c.pieces.size() + 1);
        EXPECT_EQ(out[0], "before");
        for (size_t n = 0; n < c.pieces.size(); ++n)
            EXPECT_EQ(std::string(out[n + 1].c_str()), c.pieces[n]);
    }

    string s = "MiXeD 123 \xC3\xA9";
    tool.strToLowerCase(s);
    EXPECT_EQ(s, "mixed 123 \xC3\xA9"); // bytes above 0x7F are kept as they are
    tool.strToUpperCase(s);
    EXPECT_EQ(s, "MIXED 123 \xC3\xA9");
    // strCompare ignores case but not length.
    EXPECT_TRUE(tool.strCompare("Hello", "hELLO"));
    EXPECT_FALSE(tool.strCompare("Hello", "Hello!"));
    EXPECT_FALSE(tool.strCompare("a", "b"));
}

TEST(ToolString, DateStampHasTheAsctimeLayout)
{
    Tool tool;
    // asctime_r ends its text with a newline, which is cut so the result matches the stamp; the
    // layout is 24 characters without it.
    auto asctimeNow = [] {
        const time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        char buf[32];
        asctime_r(&local, buf);
        buf[std::strlen(buf) - 1] = '\0';
        return std::string(buf);
    };
    // The clock is read before and after the stamp, so a stamp taken as the second changes still
    // matches one of the two.
    const std::string before = asctimeNow();
    string stamp;
    ASSERT_TRUE(tool.getDateStamp(stamp));
    const std::string after = asctimeNow();
    const std::string got(stamp.c_str());
    EXPECT_TRUE(got == before || got == after) << got << " vs " << before;
    EXPECT_EQ(got.size(), 24u);
}

} // namespace
