// The CDC file format and the version-1 loader: bytes on disk, block round trips, replacing,
// deleting, fragmentation, secure archives and damaged files.
#include "ArchiveFixture.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace TvzTest {
namespace {

// Repeats a 25-character phrase until the string holds at least n bytes, then cuts it to exactly
// n. The result depends only on n, so a later call regenerates the same bytes for comparison. Its
// repetition is what lets the zlib checks expect large text blocks to shrink.
std::string textBytes(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "tile row 0,1,2,3,4,5,6,7 ";
    s.resize(n);
    return s;
}

// Stands a read-only descriptor in for the archive's own, so any write fails: an operation that
// returns 0 through it provably wrote nothing.
class WritesForbidden
{
public:
    // Keeps a writable duplicate of the archive's descriptor, then uses dup2 to place a read-only
    // descriptor under the same number. The archive goes on using its own descriptor number, but
    // every write through it now fails. The read-only descriptor is closed once dup2 has copied
    // it.
    WritesForbidden(int archiveFd, const EngineString& path)
        : m_fd(archiveFd)
    {
        m_saved = ::dup(archiveFd);
        const int ro = ::open(path.c_str(), O_RDONLY);
        ::dup2(ro, archiveFd);
        ::close(ro);
    }
    // Puts the saved writable descriptor back under the archive's number and closes the copy. The
    // guard must be destroyed before the archive writes again.
    ~WritesForbidden()
    {
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
    }

private:
    // Descriptor number the archive holds, which is replaced while the guard lives and restored
    // afterwards.
    int m_fd;
    // Duplicate of the original writable descriptor, kept only for the restore.
    int m_saved;
};

TEST_F(ArchiveTest, FileLayoutMatchesTheFormatByteForByte)
{
    const int id = archives.create(path("layout"), 1);
    ASSERT_GT(id, 0);
    const std::string data = "0123456789";
    ASSERT_EQ(add(id, "hello", "TXT", data, ABS_RAW), 0);

    const std::string bytes = readFile(path("layout.cdc"));
    // Limit 1 yields an index of 128 entries, and the single block's data follows it directly. The
    // file size is therefore the index end plus the 10 data bytes, with nothing in between.
    const size_t dataAt = kIndexAt + 128 * kEntryBytes;
    ASSERT_EQ(bytes.size(), dataAt + data.size());
    EXPECT_EQ(bytes.substr(0, 8), std::string("CDCv1.1\0", 8));
    EXPECT_EQ(bytes.substr(kHeaderAt, 16), std::string("OpenCDC \0\0\0\0\0\0\0\0", 16));
    // The notice field runs from header offset 16 to 47, because the created field begins at 48.
    // Its last byte, 47, must stay a terminator.
    EXPECT_EQ(bytes[kHeaderAt + 16 + 31], '\0') << "notice cut to 31 characters";
    const std::string created = bytes.substr(kHeaderAt + 48, 32);
    // The created field spans 32 bytes at header offset 48 and holds a 24-character string. Offset
    // 80 holds a second string of the same length.
    EXPECT_EQ(std::strlen(created.c_str()), 24u) << "asctime form without the line end: " << created;
    EXPECT_EQ(std::strlen(bytes.c_str() + kHeaderAt + 80), 24u);
    // checksumOf recomputes the checksum from the file's bytes, and the stored value must equal
    // it.
    EXPECT_EQ(u32At(bytes, kChecksumAt), checksumOf(bytes));
    EXPECT_EQ(u32At(bytes, kLimitAt), 128u) << "limit 1 gives the minimum of 128 entries";
    EXPECT_EQ(bytes.substr(kKeyAt, 32 + 104), std::string(136, '\0')) << "key area and reserved bytes";

    // Name and tag are padded with zeros to their full field widths of 64 and 16 bytes.
    const size_t e = entryAt(0);
    EXPECT_EQ(bytes.substr(e + kTagOff, 16), std::string("TXT") + std::string(13, '\0'));
    EXPECT_EQ(bytes.substr(e + kNameOff, 64), std::string("hello") + std::string(59, '\0'));
    EXPECT_EQ(u32At(bytes, e + kModeOff), uint32_t(ABS_RAW));
    EXPECT_EQ(u32At(bytes, e + kLengthOff), 10u);
    EXPECT_EQ(u32At(bytes, e + kStoredOff), 10u);
    EXPECT_EQ(u32At(bytes, e + kOffsetOff), dataAt);
    // The hash covers the block's original bytes and uses the format's own seed.
    EXPECT_EQ(u32At(bytes, e + kHashOff), XXH32(data.data(), data.size(), ArchiveCDCv1::kHashSeed));
    // Bytes 100 to 127 of an entry are written as zeros.
    EXPECT_EQ(bytes.substr(e + 100, 28), std::string(28, '\0'));
    // a fresh entry is zero but for mode 2
    std::string fresh(kEntryBytes, '\0');
    putU32(fresh, kModeOff, ABS_ZLIB);
    // Unused entries are already written to disk in full, because the whole 128-entry index is
    // laid out at creation.
    EXPECT_EQ(bytes.substr(entryAt(1), kEntryBytes), fresh);
    EXPECT_EQ(bytes.substr(dataAt), data);
}

// The block key and the hash seed are part of the format: a file written by an earlier build must
// still open and read the same.
TEST_F(ArchiveTest, GoldenArchiveStillReads)
{
    // Copying the golden file into the test directory means the archive opens only the copy, never
    // the checked-in file.
    const std::string golden = std::string(TVZ_SOURCE_DIR) + "/tests/storage/data/golden-v1.cdc";
    const auto copy = path("golden.cdc");
    writeFile(copy, readFile(golden));
    const int id = archives.load(copy);
    ASSERT_GT(id, 0);
    EXPECT_EQ(load(id, "raw", "GOLD"), "raw bytes of the golden archive");
    // This block holds 300 bytes of textBytes, which decompression must reproduce exactly.
    EXPECT_EQ(load(id, "zlib", "GOLD"), textBytes(300));
    // This block opens only if the built-in block key is the same one that sealed it.
    EXPECT_EQ(load(id, "aes", "GOLD"), "sealed with the built-in block key");
}

TEST_F(ArchiveTest, BlocksRoundTripInEveryModeAndSize)
{
    const int id = archives.create(path("trip"), 0);
    ASSERT_GT(id, 0);
    const std::string name63(63, 'n');
    const std::string tag15(15, 't');
    struct Case {
        eArchiveBlockStore mode;
        size_t size;
    };
    // Three modes times seven sizes give 21 cases. Sizes 15, 16, 17 and 33 sit around the 16-byte
    // AES boundaries, and the two large sizes exercise multi-piece handling.
    std::vector<Case> cases;
    for (eArchiveBlockStore mode : { ABS_RAW, ABS_ZLIB, ABS_AES })
        for (size_t size : { 1, 15, 16, 17, 33, 100000, 300000 })
            cases.push_back({ mode, size });
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.mode) + "/" + std::to_string(c.size);
        SCOPED_TRACE(label);
        // The label, such as a mode number followed by "/100000", is appended to 'n' filler. Each
        // name is thus unique and exactly 63 characters, the longest a 64-byte name field stores.
        const std::string name = name63.substr(0, 63 - label.size()) + label;
        // Large sizes use compressible text. Small sizes use pseudo-random bytes seeded by the
        // size, so the identical call in the second loop regenerates them.
        const std::string data = c.size > 1000 ? textBytes(c.size) : randomBytes(c.size, unsigned(c.size));
        Archive::Block block = blockNamed(name, tag15);
        block.mode = c.mode;
        block.data = const_cast<char*>(data.data());
        block.length = uint32_t(data.size());
        ASSERT_EQ(open(id).blockAdd(block), 0);
        // AES rounds the stored size up to a multiple of 16: 17 becomes (17+15)/16*16 = 32, 16
        // stays 16, and 1 becomes 16. Other modes store the length unchanged.
        const uint32_t expectedStored = c.mode == ABS_AES ? uint32_t((c.size + 15) / 16 * 16) : uint32_t(c.size);
        // Zlib sizes are only checked for large text, because small random input need not shrink
        // when compressed.
        if (c.mode != ABS_ZLIB) {
            EXPECT_EQ(block.storedSize, expectedStored);
        } else if (c.size > 1000) {
            EXPECT_LT(block.storedSize, c.size / 10) << "compressible text shrinks";
        }
        // blockAdd writes the hash back into the block, computed over the original bytes whatever
        // the storage mode.
        EXPECT_EQ(block.hash, XXH32(data.data(), data.size(), ArchiveCDCv1::kHashSeed));
    }
    // everything reads back after the file is closed and opened again
    ASSERT_TRUE(archives.close(id));
    const int again = archives.load(path("trip.cdc"));
    ASSERT_GT(again, 0);
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.mode) + "/" + std::to_string(c.size);
        SCOPED_TRACE(label);
        const std::string data = c.size > 1000 ? textBytes(c.size) : randomBytes(c.size, unsigned(c.size));
        Archive::Block block = blockNamed(name63.substr(0, 63 - label.size()) + label, tag15);
        ASSERT_EQ(open(again).blockLoad(block), 0);
        EXPECT_EQ(block.length, c.size);
        EXPECT_EQ(std::string(static_cast<char*>(block.data), block.length), data);
        EXPECT_EQ(block.mode, c.mode);
        // blockLoad allocates the data. It is released each iteration so no buffer outlives its
        // case.
        open(again).blockLoadReleaseData(block);
    }
}

TEST_F(ArchiveTest, NamesAreCutToTheirFields)
{
    const int id = archives.create(path("names"), 0);
    Archive::Block block;
    std::memset(block.name, 'x', sizeof(block.name)); // 64 characters, no room for a terminator
    std::memcpy(block.tag, "TAG", 4);
    block.mode = ABS_RAW;
    block.data = const_cast<char*>("abc");
    block.length = 3;
    // All 64 'x' bytes go in, but only the first 63 are stored, followed by a terminator.
    ASSERT_EQ(open(id).blockAdd(block), 0);

    Archive::Block full;
    std::memset(full.name, 'x', sizeof(full.name));
    std::memcpy(full.tag, "TAG", 4);
    EXPECT_EQ(open(id).blockSearch(full), -1) << "the full name was not stored";
    EXPECT_EQ(open(id).blockLoad(full), CDC_NO_BLOCK);
    EXPECT_EQ(open(id).blockDelete(full), CDC_NO_BLOCK) << "nor is the cut name deleted through it";
    // The 63-character name finds the stored block.
    EXPECT_EQ(load(id, std::string(63, 'x'), "TAG"), "abc");
}

TEST_F(ArchiveTest, ReplaceRewritesInPlaceOrAppends)
{
    const auto file = path("replace.cdc");
    const int id = archives.create(file, 0);
    ASSERT_EQ(add(id, "map", "RAW", randomBytes(1000, 1), ABS_RAW), 0);
    ASSERT_EQ(add(id, "small", "Z", textBytes(2000), ABS_ZLIB), 0);
    ASSERT_EQ(add(id, "twenty", "T", randomBytes(20, 2), ABS_RAW), 0);
    // The file size is recorded after all three blocks exist, so any later growth would show.
    const size_t sizeBefore = readFile(file).size();

    // smaller raw data: same entry, same offset, the file does not grow
    Archive::Block before = blockNamed("map", "RAW");
    // blockSearch returns the entry index and fills the block with that entry's fields.
    const int slot = open(id).blockSearch(before);
    // 990 raw bytes fit in the 1000 bytes already stored, so they overwrite the old data at the
    // same offset.
    ASSERT_EQ(add(id, "map", "RAW", randomBytes(990, 3), ABS_RAW), 0);
    EXPECT_EQ(open(id).blockSearch(before), slot);
    EXPECT_EQ(readFile(file).size(), sizeBefore);
    EXPECT_EQ(load(id, "map", "RAW"), randomBytes(990, 3));

    struct Case {
        const char* label;
        const char* name;
        const char* tag;
        std::string data;
        eArchiveBlockStore mode;
    };
    // Each case's new data needs more room than the old stored size: 2000 text bytes compressed to
    // well under 150, and 20 raw bytes become 32 under AES. The old entry is flagged and a new one
    // appended.
    const Case appends[] = {
        { "compressed block replaced by larger raw data", "small", "Z", randomBytes(150, 4), ABS_RAW },
        { "20 raw bytes replaced by 20 in AES (32 stored)", "twenty", "T", randomBytes(20, 2), ABS_AES },
    };
    for (const Case& c : appends) {
        SCOPED_TRACE(c.label);
        Archive::Block old = blockNamed(c.name, c.tag);
        const int oldSlot = open(id).blockSearch(old);
        const unsigned used = open(id).getBlockCount();
        ASSERT_EQ(add(id, c.name, c.tag, c.data, c.mode), 0);
        // getBlockCount counts every used entry, flagged ones included, so appending raises it by
        // one.
        EXPECT_EQ(open(id).getBlockCount(), used + 1) << "a new entry was used";
        Archive::Block flagged;
        ASSERT_EQ(open(id).blockAt(unsigned(oldSlot), flagged), 0);
        // Only the first four tag bytes are compared, which is the deleted flag.
        EXPECT_EQ(std::string(flagged.tag, 4), "?SD_");
        EXPECT_EQ(load(id, c.name, c.tag), c.data);
    }
}

TEST_F(ArchiveTest, UnchangedBlockWritesNothing)
{
    const auto file = path("same.cdc");
    const int id = archives.create(file, 0);
    const std::string data = randomBytes(500, 5);
    ASSERT_EQ(add(id, "same", "T", data, ABS_ZLIB), 0);
    {
        // The cast reaches getDescriptor, and the guard makes any write through that descriptor
        // fail.
        WritesForbidden guard(static_cast<ArchiveCDCv1&>(loader(id)).getDescriptor(), file);
        // Same name, tag, data and mode return 0 even though writes are blocked, which proves
        // nothing was written.
        EXPECT_EQ(add(id, "same", "T", data, ABS_ZLIB), 0);
        // A change of mode needs a write, which fails through the read-only descriptor, so the
        // result is nonzero.
        EXPECT_NE(add(id, "same", "T", data, ABS_RAW), 0) << "another mode is a change and must write";
    }
}

// A hash that happens to match is not enough: data of another length is a change.
TEST_F(ArchiveTest, EqualHashWithAnotherLengthIsStored)
{
    const auto file = path("collide.cdc");
    int id = archives.create(file, 0);
    ASSERT_EQ(add(id, "b", "T", "ten bytes!", ABS_RAW), 0);
    archives.close(id);
    const std::string longer = "twelve bytes";
    std::string bytes = readFile(file);
    // Entry 0's stored hash is replaced with the hash of the 12-byte string. Hashes now match
    // while lengths differ (10 versus 12).
    putU32(bytes, entryAt(0) + kHashOff, XXH32(longer.data(), longer.size(), ArchiveCDCv1::kHashSeed));
    // writeResealed recomputes the checksum so the loader accepts the edited index.
    writeResealed(file, bytes);

    id = archives.load(file);
    ASSERT_GT(id, 0);
    // The add must store despite the matching hash, because the length differs.
    ASSERT_EQ(add(id, "b", "T", longer, ABS_RAW), 0);
    EXPECT_EQ(load(id, "b", "T"), longer);
}

TEST_F(ArchiveTest, FullIndexRefusesNewNamesButReplacesInPlace)
{
    const int id = archives.create(path("full"), 0);
    // Filling 128 entries makes the next new name fail, which shows this index holds 128 entries.
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(add(id, "b" + std::to_string(i), "T", randomBytes(64, unsigned(i)), ABS_RAW), 0);
    EXPECT_EQ(add(id, "one more", "T", "x", ABS_RAW), CDC_E72);
    // 32 bytes fit in b7's 64-byte slot, so no new entry is needed.
    EXPECT_EQ(add(id, "b7", "T", randomBytes(32, 99), ABS_RAW), 0);
    // 100 bytes exceed the 64 stored, and there is no free entry to append to.
    EXPECT_EQ(add(id, "b8", "T", randomBytes(100, 99), ABS_RAW), CDC_E72) << "does not fit, nowhere to append";
    EXPECT_EQ(load(id, "b7", "T"), randomBytes(32, 99));
    EXPECT_EQ(load(id, "b8", "T"), randomBytes(64, 8)) << "the old block stays";
    // early entries changed after later ones: the checksum on disk still covers the whole index
    Archive::Block early = blockNamed("b3", "T");
    // Deleting rewrites an entry near the index start after entries near its end were written
    // last.
    ASSERT_EQ(open(id).blockDelete(early), 0);
    const std::string bytes = readFile(path("full.cdc"));
    EXPECT_EQ(u32At(bytes, kChecksumAt), checksumOf(bytes));
}

TEST_F(ArchiveTest, AddRefusals)
{
    const int id = archives.create(path("refuse"), 0);
    Archive::Block good = blockNamed("n", "T");
    good.data = const_cast<char*>("abc");
    good.length = 3;
    struct Case {
        const char* label;
        Archive::Block block;
        int code;
    };
    // Each case copies the valid block and alters one field, so each code is traced to a single
    // check.
    Case cases[] = { { "null data", good, CDC_E24 }, { "length 0", good, CDC_E48 }, { "deleted tag", good, CDC_E72 },
        { "empty name", good, CDC_E96 }, { "empty tag", good, CDC_E120 }, { "unknown mode", good, CDC_BAD_MODE } };
    cases[0].block.data = nullptr;
    cases[1].block.length = 0;
    // Six bytes copy the terminator too. A tag beginning with the deleted flag is refused.
    std::memcpy(cases[2].block.tag, "?SD_x", 6);
    cases[3].block.name[0] = 0;
    cases[4].block.tag[0] = 0;
    // A value outside the three known modes.
    cases[5].block.mode = eArchiveBlockStore(7);
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(open(id).blockAdd(c.block), c.code);
    }
    // No refused add used an entry.
    EXPECT_EQ(open(id).getBlockCount(), 0u);
}

TEST_F(ArchiveTest, DeleteUndeleteSearchAndFragmentation)
{
    const int id = archives.create(path("frag"), 0);
    Archive& archive = open(id);
    ASSERT_EQ(add(id, "a", "T", randomBytes(400, 1), ABS_RAW), 0);
    ASSERT_EQ(add(id, "b", "T", randomBytes(400, 2), ABS_RAW), 0);
    // Nothing is deleted yet, so fragmentation is zero.
    EXPECT_FLOAT_EQ(archive.getFragmentation(), 0.0f);

    Archive::Block a = blockNamed("a", "T");
    ASSERT_EQ(archive.blockDelete(a), 0);
    // One of two equal 400-byte blocks is deleted, giving 50.
    EXPECT_FLOAT_EQ(archive.getFragmentation(), 50.0f);
    EXPECT_EQ(archive.blockSearch(a), -1);
    EXPECT_EQ(archive.blockDelete(a), CDC_NO_BLOCK);
    // As this expectation shows, the fixture's load returns the text "code " plus the number when
    // blockLoad fails.
    EXPECT_EQ(load(id, "a", "T"), "code " + std::to_string(CDC_NO_BLOCK));
    // Deleted entries are still counted as used.
    EXPECT_EQ(archive.getBlockCount(), 2u) << "deleted entries stay in use";

    Archive::Block seen;
    ASSERT_EQ(archive.blockAt(0, seen), 0);
    EXPECT_STREQ(seen.tag, "?SD_");
    // Index 2 lies within the index but is unused, giving CDC_NO_BLOCK. Index 128 lies past the
    // end of the index, giving CDC_E24.
    EXPECT_EQ(archive.blockAt(2, seen), CDC_NO_BLOCK);
    EXPECT_EQ(archive.blockAt(128, seen), CDC_E24);
    Archive::Block deletedKey = blockNamed("a", "?SD_");
    // Search matches the flagged tag, but load refuses a deleted block.
    EXPECT_EQ(archive.blockSearch(deletedKey), 0) << "found under its flagged tag";
    EXPECT_EQ(archive.blockLoad(deletedKey), CDC_E24) << "but never loaded";

    Archive::Block clash = blockNamed("b", "T");
    // Undeleting under a name and tag already held by a live block is refused.
    EXPECT_EQ(archive.blockUndelete(0, clash), CDC_E24) << "name and tag already used";
    EXPECT_EQ(archive.blockUndelete(1, clash), CDC_NO_BLOCK) << "not deleted";
    Archive::Block revived = blockNamed("a2", "T");
    // Entry 0 comes back under a new name, and undelete fills the block with the entry's fields,
    // including its length.
    ASSERT_EQ(archive.blockUndelete(0, revived), 0);
    EXPECT_EQ(revived.length, 400u);
    EXPECT_EQ(load(id, "a2", "T"), randomBytes(400, 1));
    // No deleted data remains, so fragmentation returns to zero.
    EXPECT_FLOAT_EQ(archive.getFragmentation(), 0.0f);
}

TEST_F(ArchiveTest, DefragDropsDeletedBlocksAndKeepsTheRest)
{
    const auto file = path("defrag.cdc");
    int id = archives.create(file, 0);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(add(id, "b" + std::to_string(i), "T", randomBytes(1000, unsigned(i)), ABS_RAW), 0);
    Archive::Block gone = blockNamed("b1", "T");
    ASSERT_EQ(open(id).blockDelete(gone), 0);
    EXPECT_FLOAT_EQ(open(id).getFragmentation(), 25.0f);
    // A file that is still open is not defragmented.
    EXPECT_EQ(archives.defrag(file, 0), AM_DIRECTORY_FAILED) << "refused while open";
    // Defrag needs the full file name. The name without ".cdc" is refused, and no file of that
    // name appears.
    EXPECT_EQ(archives.defrag(path("defrag"), 0), AM_DIRECTORY_FAILED) << "named as load names it";
    EXPECT_FALSE(std::filesystem::exists(path("defrag").c_str()));
    archives.close(id);

    const size_t before = readFile(file).size();
    ASSERT_EQ(archives.defrag(file, 0), 0);
    // Only the 1000 bytes of the deleted block are removed.
    EXPECT_EQ(readFile(file).size(), before - 1000);
    id = archives.load(file);
    ASSERT_GT(id, 0);
    EXPECT_FLOAT_EQ(open(id).getFragmentation(), 0.0f);
    // The deleted entry is dropped, so three entries remain.
    EXPECT_EQ(open(id).getBlockCount(), 3u);
    for (int i : { 0, 2, 3 })
        EXPECT_EQ(load(id, "b" + std::to_string(i), "T"), randomBytes(1000, unsigned(i)));
    archives.close(id);

    // nothing to do: -1 and no temporary file left behind
    EXPECT_EQ(archives.defrag(file, 0), CDC_NOTHING);
    size_t entries = 0;
    // Counting everything but the archive itself; zero means no temporary file is left.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        entries += entry.path().string() != file.c_str() ? 1 : 0;
    EXPECT_EQ(entries, 0u);

    // a new index size moves the data behind the larger index
    ASSERT_EQ(archives.defrag(file, 200), 0);
    const std::string bytes = readFile(file);
    EXPECT_EQ(u32At(bytes, kLimitAt), 200u);
    // With entries of 128 bytes, data begins after kIndexAt + 128*200 bytes.
    EXPECT_EQ(u32At(bytes, entryAt(0) + kOffsetOff), kIndexAt + 128 * 200);
    // The surviving blocks are packed with no gap, the second starting 1000 bytes after the first.
    EXPECT_EQ(u32At(bytes, entryAt(1) + kOffsetOff), kIndexAt + 128 * 200 + 1000);
    id = archives.load(file);
    EXPECT_EQ(load(id, "b3", "T"), randomBytes(1000, 3));
}

// A defragmentation that fails part way leaves the archive exactly as it was, and no copy behind.
TEST_F(ArchiveTest, FailedDefragKeepsTheOriginal)
{
    const auto file = path("keep.cdc");
    const int id = archives.create(file, 0);
    ASSERT_EQ(add(id, "a", "T", randomBytes(300, 1), ABS_RAW), 0);
    ASSERT_EQ(add(id, "b", "T", randomBytes(300, 2), ABS_RAW), 0);
    Archive::Block a = blockNamed("a", "T");
    ASSERT_EQ(open(id).blockDelete(a), 0);
    archives.close(id);
    std::string bytes = readFile(file);
    // The second entry's offset is set to the file size, so copying its bytes reads past the end.
    putU32(bytes, entryAt(1) + kOffsetOff, uint32_t(bytes.size())); // b's bytes lie beyond the end
    writeResealed(file, bytes);
    const std::string before = readFile(file);

    // The failed read returns CDC_BUFFER, and the file is left byte for byte as before.
    EXPECT_EQ(archives.defrag(file, 0), CDC_BUFFER);
    EXPECT_EQ(readFile(file), before);
    // Only the archive remains in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // The failed defrag leaves no archive open.
    EXPECT_EQ(archives.getCount(), 0);
}

TEST_F(ArchiveTest, SecureArchiveOpensOnlyWithItsKey)
{
    const auto file = path("secure.cdc");
    const unsigned char key[] = "correct horse";
    const unsigned keyLength = 13;
    int id = archives.create(file, 0);
    const std::string plain = "visible block bytes";
    ASSERT_EQ(add(id, "secret-name", "T", plain, ABS_RAW), 0);
    // A 3-byte key and a null key are refused with different codes.
    EXPECT_EQ(open(id).secure(key, 3), CDC_E48);
    EXPECT_EQ(open(id).secure(nullptr, 8), CDC_E24);
    ASSERT_EQ(open(id).secure(key, keyLength), 0);
    // An archive that is already secure cannot be secured again.
    EXPECT_EQ(open(id).secure(key, keyLength), CDC_E48) << "already secure";
    ASSERT_EQ(add(id, "later", "T", "added while secure", ABS_ZLIB), 0);

    // sharing the open archive needs the same key
    EXPECT_EQ(archives.load(file), CDC_E24);
    EXPECT_EQ(archives.load(file, reinterpret_cast<const unsigned char*>("wrong key!!!!"), keyLength), CDC_E72);
    EXPECT_EQ(archives.load(file, key, keyLength), id);
    // The matching load returned the same id, so two closes are needed before the count reaches
    // zero.
    archives.close(id);
    archives.close(id);
    ASSERT_EQ(archives.getCount(), 0);

    const std::string bytes = readFile(file);
    // A secured file carries a different header magic.
    EXPECT_EQ(bytes.substr(kHeaderAt, 11), std::string("SecureCDC \0", 11));
    EXPECT_EQ(bytes.substr(kKeyAt, 32), std::string(32, '\0')) << "the key never reaches the disk";
    EXPECT_EQ(bytes.find("secret-name"), std::string::npos) << "the index is encrypted";
    EXPECT_NE(bytes.find(plain), std::string::npos) << "raw blocks are stored as in an open archive";

    struct Case {
        const char* label;
        const unsigned char* key;
        unsigned length;
        int code;
    };
    // The correct key plus one extra byte.
    const unsigned char longer[] = "correct horse!";
    // Too short a key gives CDC_E24. A correct prefix at length plus or minus one gives CDC_E72,
    // so the exact length counts.
    const Case cases[] = {
        { "no key", nullptr, 0, CDC_E24 },
        { "key too short", key, 3, CDC_E24 },
        { "one byte less", key, keyLength - 1, CDC_E72 },
        { "one byte more", longer, keyLength + 1, CDC_E72 },
        { "wrong key", reinterpret_cast<const unsigned char*>("incorrect hor"), keyLength, CDC_E72 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(archives.load(file, c.key, c.length), c.code);
        EXPECT_EQ(archives.getCount(), 0);
    }
    // the checksum covers the key area as read: the key goes over its start, the rest must be zero
    std::string pastKey = bytes;
    // A bit is flipped two bytes beyond the 13 key bytes, inside the key area.
    pastKey[kKeyAt + keyLength + 2] ^= 0x04;
    writeFile(path("past-key.cdc"), pastKey);
    EXPECT_EQ(archives.load(path("past-key.cdc"), key, keyLength), CDC_E72);

    id = archives.load(file, key, keyLength);
    ASSERT_GT(id, 0);
    EXPECT_EQ(load(id, "secret-name", "T"), plain);
    EXPECT_EQ(load(id, "later", "T"), "added while secure");
    // unSecure writes the archive back in open form. A second call is refused with CDC_E48.
    ASSERT_EQ(open(id).unSecure(), 0);
    EXPECT_EQ(open(id).unSecure(), CDC_E48);
    archives.close(id);
    // After unSecure, the file opens without any key.
    id = archives.load(file);
    ASSERT_GT(id, 0) << "open again without a key";
    EXPECT_EQ(load(id, "secret-name", "T"), plain);
}

// Files damaged (or crafted) in each part are refused with their code; nothing is read out of bounds.
TEST_F(ArchiveTest, DamagedFilesAreRefused)
{
    const auto file = path("good.cdc");
    const int id = archives.create(file, 0);
    ASSERT_EQ(add(id, "raw", "T", randomBytes(100, 1), ABS_RAW), 0);
    ASSERT_EQ(add(id, "zlib", "T", textBytes(5000), ABS_ZLIB), 0);
    ASSERT_EQ(add(id, "aes", "T", randomBytes(40, 2), ABS_AES), 0);
    ASSERT_EQ(add(id, "big", "T", randomBytes(300000, 3), ABS_RAW), 0); // read and hashed in pieces
    archives.close(id);
    const std::string good = readFile(file);
    // Byte offsets of the four entries, used to aim the edits below.
    const size_t raw = entryAt(0), zlib = entryAt(1), aes = entryAt(2), big = entryAt(3);

    // The file as a whole is refused by the loader.
    struct FileCase {
        const char* label;
        std::string bytes;
        bool reseal; // recompute the checksum, as a crafted file would
        int code;
    };
    // Each case's bytes are altered just below. reseal recomputes the checksum so that checks
    // after the checksum can be reached.
    std::vector<FileCase> files = {
        { "shorter than the version", good.substr(0, 5), false, AM_SHORT_READ },
        { "unknown version", "CDCv2.0" + good.substr(7), false, AM_UNKNOWN_VERSION },
        { "truncated header", good.substr(0, 100), false, CDC_READ_HEADER },
        { "truncated index", good.substr(0, kIndexAt + 1000), false, CDC_READ_INDEX },
        { "bad checksum", good, false, CDC_E72 },
        { "key area not zero", good, false, CDC_E72 },
        { "too many entries", good, true, CDC_TOO_MANY_ENTRIES },
        { "unterminated name", good, true, CDC_E72 },
        { "unterminated tag", good, true, CDC_E72 },
        { "unterminated magic", good, true, CDC_E72 },
    };
    // A header bit changes without resealing, so the checksum no longer matches.
    files[4].bytes[kHeaderAt + 20] ^= 1;
    // A nonzero byte in the key area is also refused with CDC_E72.
    files[5].bytes[kKeyAt + 7] ^= 0x10;
    // A limit of 4097 entries is refused even with a valid checksum.
    putU32(files[6].bytes, kLimitAt, 4097);
    // A name filling all 64 bytes with no terminator.
    std::memset(files[7].bytes.data() + raw + kNameOff, 'n', 64);
    std::memset(files[8].bytes.data() + zlib + kTagOff, 't', 16);
    // Sixteen bytes of magic with no terminator.
    std::memset(files[9].bytes.data() + kHeaderAt, 'M', 16);
    for (const FileCase& c : files) {
        SCOPED_TRACE(c.label);
        const auto damaged = path("damaged.cdc");
        if (c.reseal)
            writeResealed(damaged, c.bytes);
        else
            writeFile(damaged, c.bytes);
        // The refusal returns its code, and a zero count means nothing was left open.
        EXPECT_EQ(archives.load(damaged), c.code);
        EXPECT_EQ(archives.getCount(), 0);
    }

    // Opens a damaged copy and loads one block from it: the code (data stays null on a refusal).
    const auto loadFrom = [&](const std::string& bytes, bool reseal, const char* name) {
        const auto damaged = path("block.cdc");
        if (reseal)
            writeResealed(damaged, bytes);
        else
            writeFile(damaged, bytes);
        const int opened = archives.load(damaged);
        EXPECT_GT(opened, 0);
        int code = 0;
        if (opened > 0)
            load(opened, name, "T", &code);
        archives.close(opened);
        return code;
    };

    // The index is sound but an entry lies about its data: the block is refused, data stays null.
    struct BlockCase {
        const char* label;
        const char* name;
        size_t entry;
        size_t field;
        uint32_t value;
        int code;
    };
    const uint32_t fileSize = uint32_t(good.size());
    // An offset 10 bytes before the end runs raw's 100 bytes past it. Zlib lengths just one away
    // from 5000 are refused. 64 stored bytes do not match the 48 that 40 AES bytes need.
    const BlockCase blocks[] = {
        { "offset beyond the file", "raw", raw, kOffsetOff, fileSize - 10, CDC_BUFFER },
        { "raw length unlike stored size", "raw", raw, kLengthOff, 5000, CDC_E96 },
        { "zlib length larger than the data", "zlib", zlib, kLengthOff, 5001, CDC_E48 },
        { "zlib length smaller than the data", "zlib", zlib, kLengthOff, 4999, CDC_E48 },
        { "zlib length beyond any ratio", "zlib", zlib, kLengthOff, 0xFFFFFFF0u, CDC_E48 },
        { "zlib stored size beyond the file", "zlib", zlib, kStoredOff, 0xFFFFFF00u, CDC_BUFFER },
        { "aes stored size unlike the padding", "aes", aes, kStoredOff, 64, CDC_E72 },
        { "aes length unlike stored size", "aes", aes, kLengthOff, 100, CDC_E72 },
        { "unknown mode", "raw", raw, kModeOff, 9, CDC_E96 },
        { "hash of other data", "raw", raw, kHashOff, 12345, CDC_E120 },
    };
    for (const BlockCase& c : blocks) {
        SCOPED_TRACE(c.label);
        std::string bytes = good;
        // The field is edited and the file resealed, so only the per-block check can fail.
        putU32(bytes, c.entry + c.field, c.value);
        EXPECT_EQ(loadFrom(bytes, true, c.name), c.code);
    }

    // Stored bytes altered in the data area.
    struct DataCase {
        const char* label;
        const char* name;
        size_t entry;
        size_t at; // in the block's stored bytes
        int code;
    };
    const DataCase altered[] = {
        { "raw byte flipped", "raw", raw, 5, CDC_E120 },
        { "zlib stream broken", "zlib", zlib, 5, CDC_E48 },
        { "aes byte flipped", "aes", aes, 5, CDC_E120 },
        { "large raw block, byte flipped in a later piece", "big", big, 200000, CDC_E120 },
        { "large raw block, last byte flipped", "big", big, 299999, CDC_E120 },
    };
    for (const DataCase& c : altered) {
        SCOPED_TRACE(c.label);
        std::string bytes = good;
        // The data is altered without resealing, and the copy still opens, so the checksum does
        // not cover the data area.
        bytes[u32At(bytes, c.entry + kOffsetOff) + c.at] ^= 0x40;
        EXPECT_EQ(loadFrom(bytes, false, c.name), c.code);
    }
}

// Offsets and sizes are 32-bit: data that would end beyond 4 GiB is refused, not stored at a cut
// offset.
TEST_F(ArchiveTest, DataBeyondFourGiBIsRefused)
{
    const auto file = path("big.cdc");
    int id = archives.create(file, 0);
    archives.close(id);
    std::error_code error;
    // Resizing to 2^32 - 100 puts the next append 100 bytes short of 4 GiB, without writing that
    // much.
    std::filesystem::resize_file(file.c_str(), (uint64_t(1) << 32) - 100, error); // sparse
    if (error)
        GTEST_SKIP() << "no sparse 4 GiB file here: " << error.message();
    id = archives.load(file);
    ASSERT_GT(id, 0);
    // 200 bytes would end 100 past 2^32 and are refused. 100 bytes end exactly at the limit.
    EXPECT_EQ(add(id, "over", "T", randomBytes(200, 1), ABS_RAW), CDC_TOO_LARGE);
    EXPECT_EQ(add(id, "under", "T", randomBytes(100, 2), ABS_RAW), 0) << "ends exactly at 4 GiB";
    EXPECT_EQ(load(id, "under", "T"), randomBytes(100, 2));
    // The refused add used no entry.
    EXPECT_EQ(open(id).getBlockCount(), 1u);
}

// Bytes the file lost after the archive opened it (cut from outside) read short: refused, and no
// more is read than the file holds.
TEST_F(ArchiveTest, FileCutWhileOpenReadsShort)
{
    const auto file = path("cut.cdc");
    const int id = archives.create(file, 0);
    ASSERT_EQ(add(id, "a", "T", randomBytes(700, 1), ABS_RAW), 0);
    ASSERT_EQ(add(id, "b", "T", randomBytes(900, 2), ABS_RAW), 0);
    EXPECT_EQ(load(id, "b", "T"), randomBytes(900, 2));
    Archive::Block b = blockNamed("b", "T");
    ASSERT_GE(open(id).blockSearch(b), 0);
    // b is the last 900 bytes, so cutting 100 removes its tail.
    ASSERT_EQ(::truncate(file.c_str(), off_t(readFile(file).size() - 100)), 0);
    int code = 0;
    load(id, "b", "T", &code);
    // The short read gives CDC_BUFFER rather than returning partial data.
    EXPECT_EQ(code, CDC_BUFFER);
    EXPECT_EQ(load(id, "a", "T"), randomBytes(700, 1)) << "what the file still holds reads";
    // The new block goes to the file's current end, after the cut, and reads back.
    ASSERT_EQ(add(id, "c", "T", randomBytes(300, 3), ABS_RAW), 0) << "appends go to the file's end";
    EXPECT_EQ(load(id, "c", "T"), randomBytes(300, 3));
}

// Raw blocks load through a mapping of the file: a cut that takes whole pages of a block away
// (another descriptor, while the block was mapped) fails that load as a short read does, and the
// archive goes on working.
TEST_F(ArchiveTest, FileCutUnderItsMappingFailsTheLoadOnly)
{
    const auto file = path("cutmap.cdc");
    const int id = archives.create(file, 0);
    ASSERT_EQ(add(id, "a", "T", randomBytes(5000, 1), ABS_RAW), 0);
    ASSERT_EQ(add(id, "big", "T", randomBytes(64 * 1024, 2), ABS_RAW), 0);
    EXPECT_EQ(load(id, "big", "T"), randomBytes(64 * 1024, 2));
    const int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // A cut of 40 KiB through another descriptor takes whole pages from the 64 KiB block that was
    // mapped by the earlier load.
    ASSERT_EQ(::ftruncate(other, off_t(readFile(file).size() - 40 * 1024)), 0);
    ::close(other);
    int code = 0;
    load(id, "big", "T", &code);
    // The missing pages give CDC_BUFFER instead of a fault.
    EXPECT_EQ(code, CDC_BUFFER);
    load(id, "big", "T", &code);
    EXPECT_EQ(code, CDC_BUFFER) << "the size is asked again";
    EXPECT_EQ(load(id, "a", "T"), randomBytes(5000, 1));
    // Appends still work after the cut.
    ASSERT_EQ(add(id, "c", "T", randomBytes(9000, 3), ABS_RAW), 0);
    EXPECT_EQ(load(id, "c", "T"), randomBytes(9000, 3));
}

// A game that sets its own SIGBUS handler after the kit's first loads does not receive faults from
// a file cut underneath the archive: the load reads short, as through pread.
TEST_F(ArchiveTest, CutFileNeverFaultsIntoAHandlerSetAfterTheKit)
{
    const auto file = path("cutgame.cdc");
    const int id = archives.create(file, 0);
    ASSERT_EQ(add(id, "big", "T", randomBytes(64 * 1024, 2), ABS_RAW), 0);
    EXPECT_EQ(load(id, "big", "T"), randomBytes(64 * 1024, 2)); // mapped, guard installed
    struct sigaction game {
    };
    // Exiting with 42 makes any SIGBUS delivered to this handler end the test visibly.
    game.sa_handler = [](int) { std::_Exit(42); };
    sigemptyset(&game.sa_mask);
    struct sigaction kit {
    };
    // The game's handler is installed and the kit's is saved in kit for restoring.
    ASSERT_EQ(::sigaction(SIGBUS, &game, &kit), 0);
    ASSERT_EQ(::truncate(file.c_str(), off_t(readFile(file).size() - 40 * 1024)), 0);
    int code = 0;
    load(id, "big", "T", &code);
    ::sigaction(SIGBUS, &kit, nullptr);
    EXPECT_EQ(code, CDC_BUFFER);
}

// The archive's own writes after a load reach later loads: blocks appended past the mapped part,
// and a block rewritten in place.
TEST_F(ArchiveTest, RawLoadsSeeLaterWrites)
{
    const int id = archives.create(path("later"), 0);
    ASSERT_EQ(add(id, "a", "T", randomBytes(3000, 1), ABS_RAW), 0);
    EXPECT_EQ(load(id, "a", "T"), randomBytes(3000, 1));
    // Each block is 1000 bytes larger than the last and appended past what earlier loads mapped.
    // Loading it at once shows the new data is reached.
    for (unsigned i = 0; i < 20; ++i) {
        const std::string name = "n" + std::to_string(i);
        ASSERT_EQ(add(id, name, "T", randomBytes(7000 + i * 1000, 10 + i), ABS_RAW), 0);
        EXPECT_EQ(load(id, name, "T"), randomBytes(7000 + i * 1000, 10 + i)) << name;
    }
    // 2500 bytes fit in a's 3000-byte slot, so it is rewritten in place.
    ASSERT_EQ(add(id, "a", "T", randomBytes(2500, 2), ABS_RAW), 0);
    EXPECT_EQ(load(id, "a", "T"), randomBytes(2500, 2)) << "rewritten in place";
    // The in-place rewrite left the neighbouring block untouched.
    EXPECT_EQ(load(id, "n0", "T"), randomBytes(7000, 10));
}

TEST_F(ArchiveTest, AesBlockOf33BytesIsStoredAs48)
{
    const int id = archives.create(path("aes"), 0);
    const std::string data = randomBytes(33, 7);
    ASSERT_EQ(add(id, "a", "T", data, ABS_AES), 0);
    Archive::Block found = blockNamed("a", "T");
    ASSERT_GE(open(id).blockSearch(found), 0);
    // (33+15)/16*16 = 48 stored bytes.
    EXPECT_EQ(found.storedSize, 48u);
    EXPECT_EQ(load(id, "a", "T"), data);
    const std::string bytes = readFile(path("aes.cdc"));
    // The first 16 plain bytes do not appear anywhere in the file.
    EXPECT_EQ(bytes.find(data.substr(0, 16)), std::string::npos) << "stored encrypted";
}

} // namespace
} // namespace TvzTest
