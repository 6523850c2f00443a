// The archive manager: creating files, sharing, closing, read-only opens, whole files as blocks.
#include "ArchiveFixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace TvzTest {
namespace {

// Creating from a backslashed, extension-less path makes the missing `levels` folder, stores the
// name with forward slashes and `.cdc` appended, and gives the file owner-only permissions; a
// limit of 0 yields 128 index entries.
TEST_F(ArchiveTest, CreateMakesDirectoriesAndAppendsTheExtension)
{
    const std::string base = dir.path().string();
    const int id = archives.create((base + "\\levels\\pack").c_str(), 0);
    ASSERT_EQ(id, int(kArchiveClassCode)) << "the first archive has the class code as its id";
    EXPECT_EQ(open(id).getName(), (base + "/levels/pack.cdc").c_str());
    EXPECT_EQ(open(id).getBlockLimit(), 128u);
    struct stat status;
    ASSERT_EQ(::stat((base + "/levels/pack.cdc").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The extension-less spelling reaches the same `pack.cdc` that now exists, so the second
    // create is refused rather than overwriting it.
    EXPECT_EQ(archives.create((base + "/levels/pack").c_str(), 0), AM_FILE_EXISTS);

    struct Case {
        const char* label;
        const char* given;
        const char* file;
        unsigned limit;
        unsigned entries;
    };
    // The extension test is case-sensitive, so `x.CDC` gets `.cdc` appended; a limit of 129 is
    // kept as given, while 5000 comes back as 4096 entries.
    const Case cases[] = {
        { "capital extension is not the extension", "x.CDC", "x.CDC.cdc", 129, 129 },
        { "lower-case extension kept", "y.cdc", "y.cdc", 5000, 4096 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int made = archives.create(path(c.given), c.limit);
        ASSERT_GT(made, 0);
        EXPECT_EQ(open(made).getName(), path(c.file));
        EXPECT_EQ(open(made).getBlockLimit(), c.entries);
    }
    EXPECT_EQ(archives.create("", 0), AM_EMPTY_PATH);
    // Three archives stay open: `pack.cdc` and the two cases; the refused empty path adds none.
    EXPECT_EQ(archives.getCount(), 3);
}

TEST_F(ArchiveTest, LoadSharesAnOpenPathAndCountsCloses)
{
    const auto file = path("shared.cdc");
    const int created = archives.create(file, 0);
    archives.close(created);

    const int first = archives.load(file);
    ASSERT_GT(first, 0);
    EXPECT_NE(first, created) << "ids are never reused";
    // Loading an already open path returns the same id and raises `shares` from 0 to 1 instead of
    // opening a second handle.
    EXPECT_EQ(archives.load(file), first);
    EXPECT_EQ(archives.get(first)->impl().shares, 1);
    // `/./` makes a different byte string, so the same file gets a second, independent archive
    // with a higher id.
    const int spelledOtherwise = archives.load((dir.path().string() + "/./shared.cdc").c_str());
    EXPECT_GT(spelledOtherwise, first) << "paths are compared byte for byte";
    archives.close(spelledOtherwise);
    // With one share, the first close only drops the count and still reports true; the second
    // really closes, and a third finds nothing and returns false.
    EXPECT_TRUE(archives.close(first));
    ASSERT_NE(archives.get(first), nullptr) << "one open left";
    EXPECT_TRUE(archives.close(first));
    EXPECT_EQ(archives.get(first), nullptr);
    EXPECT_FALSE(archives.close(first));

    const int again = archives.load(file);
    archives.load(file);
    // Two loads leave one share, yet `close(0)` closes the first archive at once.
    EXPECT_TRUE(archives.close(0)) << "close(0) ignores share counts";
    EXPECT_EQ(archives.get(again), nullptr);
    EXPECT_FALSE(archives.close(0));
    EXPECT_EQ(archives.get(0), nullptr) << "0 stands for the first archive, closed by now";
}

TEST_F(ArchiveTest, LoadRefusesWhatIsNotAnArchive)
{
    writeFile(path("text.cdc"), "just some text, long enough to hold a version");
    EXPECT_EQ(archives.load(path("text.cdc")), AM_UNKNOWN_VERSION);
    EXPECT_EQ(archives.load(path("missing.cdc")), AM_OPEN_FAILED);
    EXPECT_EQ(archives.load(""), AM_EMPTY_PATH);
    // None of the refused loads leaves an entry behind.
    EXPECT_EQ(archives.getCount(), 0);
}

// Opens a file the process may read but not write; run as a user that permissions bind.
int readOnlyOpenResult(ArchiveMgr& archives, const Tolvanex::string& file)
{
    const int id = archives.load(file);
    // Each failing step returns its own code, 1 to 4, so the exit status of a child run shows
    // which check broke.
    if (id <= 0)
        return 1;
    Archive& archive = *archives.get(id);
    Archive::Block more = blockNamed("c", "T");
    more.data = const_cast<char*>("more");
    more.length = 4;
    if (archive.blockAdd(more) != CDC_E24)
        return 2;
    Archive::Block b = blockNamed("b", "T");
    if (archive.blockDelete(b) != CDC_E24)
        return 3;
    // `b` must still load after the refused delete, proving the refusal wrote nothing.
    if (archive.blockLoad(b) != 0 || std::string(static_cast<char*>(b.data), b.length) != "payload")
        return 4;
    archive.blockLoadReleaseData(b);
    return 0;
}

TEST_F(ArchiveTest, ReadOnlyFileLoadsButRefusesWrites)
{
    const auto file = path("ro.cdc");
    const int id = archives.create(file, 0);
    ASSERT_EQ(add(id, "b", "T", "payload", ABS_RAW), 0);
    archives.close(id);
    ::chmod(file.c_str(), 0444);
    ::chmod(dir.path().c_str(), 0755);
    // The super-user bypasses file permissions, so only a non-root run can check directly; the
    // return keeps the child branch below from running as well.
    if (::geteuid() != 0) {
        EXPECT_EQ(readOnlyOpenResult(archives, file), 0);
        return;
    }
    // the super-user writes anything: check as an unprivileged user in a child process
    EXPECT_EXIT(
        {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                std::_Exit(9);
            ArchiveMgr own;
            std::_Exit(readOnlyOpenResult(own, file));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ArchiveTest, BlockLoadKeepsABufferStillHeld)
{
    const int id = archives.create(path("held"), 0);
    ASSERT_EQ(add(id, "b", "T", "payload", ABS_ZLIB), 0);
    Archive::Block block = blockNamed("b", "T");
    ASSERT_EQ(open(id).blockLoad(block), 0);
    void* held = block.data;
    // A block whose `data` is still held is refused, and the held pointer stays untouched; only
    // after release clears `data` to null does a new load succeed.
    EXPECT_EQ(open(id).blockLoad(block), AM_EMPTY_PATH);
    EXPECT_EQ(block.data, held);
    open(id).blockLoadReleaseData(block);
    EXPECT_EQ(block.data, nullptr);
    EXPECT_EQ(open(id).blockLoad(block), 0);
    open(id).blockLoadReleaseData(block);
}

TEST_F(ArchiveTest, WholeFilesBecomeFileBlocks)
{
    const int id = archives.create(path("files"), 0);
    std::filesystem::create_directory(dir.path() / "sub");
    writeFile(path("sub/level.txt"), "level one\n");
    const std::string backslashed = dir.path().string() + "\\sub\\level.txt";
    ASSERT_EQ(open(id).blockAddFile(backslashed.c_str(), ABS_ZLIB), 0);
    // named with the backslashes as given (cut to 63 characters)
    EXPECT_EQ(load(id, backslashed.substr(0, 63), kTagFile), "level one\n");
    // Adding the same unchanged file again succeeds without making a second block.
    EXPECT_EQ(open(id).blockAddFile(backslashed.c_str(), ABS_ZLIB), 0) << "unchanged";
    EXPECT_EQ(open(id).getBlockCount(), 1u);

    writeFile(path("empty.txt"), "");
    // An empty file is refused with its own code, distinct from a file that cannot be opened.
    EXPECT_EQ(open(id).blockAddFile(path("empty.txt"), ABS_RAW), AM_EMPTY_FILE);
    EXPECT_EQ(open(id).blockAddFile(path("none.txt"), ABS_RAW), AM_OPEN_FAILED);
}

TEST_F(ArchiveTest, LoadOrCreateReachesTheSameFileEveryTime)
{
    const auto bare = path("pack");
    // The first call creates `pack.cdc`; the second must load that file rather than fail on the
    // missing extension or make another.
    const int first = archives.loadOrCreate(bare);
    ASSERT_GT(first, 0);
    ASSERT_EQ(add(first, "b", "T", "one", ABS_RAW), 0);
    archives.close(first);
    const int second = archives.loadOrCreate(bare);
    ASSERT_GT(second, 0) << "the second open of an extension-less path finds pack.cdc";
    EXPECT_EQ(open(second).getName(), path("pack.cdc"));
    EXPECT_EQ(load(second, "b", "T"), "one");
}

TEST_F(ArchiveTest, BlockKeyIsASetting)
{
    const int id = archives.create(path("key"), 0);
    ASSERT_EQ(add(id, "a", "T", "sealed under the default key", ABS_AES), 0);
    unsigned char other[32] = "another key for this one game!!";
    // The key is set on the manager class, not on one archive, so it changes how the already open
    // archive decrypts; resetting it restores the default for the rest of the process.
    ArchiveMgr::setBlockKey(other);
    int code = 0;
    load(id, "a", "T", &code);
    EXPECT_EQ(code, CDC_E120) << "decrypted under another key, the hash does not match";
    ArchiveMgr::resetBlockKey();
    EXPECT_EQ(load(id, "a", "T"), "sealed under the default key");
}

} // namespace
} // namespace TvzTest
