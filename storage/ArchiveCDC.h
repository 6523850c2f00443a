// The CDC loaders: the abstract interface an Archive drives, and the one for files of version
// "CDCv1.1". The file layout (little-endian throughout):
//   0        8 bytes   version text "CDCv1.1" and a zero byte
//   8        256 bytes Header
//   264      128 × N   index of N = Header::blockLimit entries (encrypted with the archive key when
//                      the archive is secure)
//   264+128N ...       data area: the stored bytes of the blocks, where their entries say
#pragma once
#include "Archive.h"
#include "storage/ArchiveJournal.h"
#include "storage/MappedFile.h"
#include "storage/StorageTools.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace Tolvanex {

// Loader of one CDC file. It owns the file's descriptor once save or load succeeded; a descriptor
// argument of -1 means that one.
class ArchiveCDC : public CMemAllocator
{
public:
    virtual int save(int descriptor) = 0;
    virtual int load(int descriptor, const unsigned char* key, unsigned keyLength) = 0;
    virtual int blockAdd(Archive::Block& block) = 0;
    virtual int blockDelete(Archive::Block& block) = 0;
    virtual int blockUndelete(unsigned index, Archive::Block& block) = 0;
    virtual int blockSearch(Archive::Block& block) = 0;
    virtual int blockAt(unsigned index, Archive::Block& block) = 0;
    virtual int blockLoad(Archive::Block& block) = 0;
    virtual unsigned getBlockCount() const = 0;
    virtual unsigned getBlockLimit() const = 0;
    virtual float getFragmentation() const = 0;
    // Writes a compacted copy into `descriptor` (new, empty, writable) and closes it in every case.
    virtual int defrag(int descriptor, unsigned limit) = 0;
    virtual int secure(const unsigned char* key, unsigned keyLength) = 0;
    virtual int unSecure() = 0;
    virtual bool info(int mode) = 0;
    virtual ~ArchiveCDC() = default;

    // Whether the index is stored encrypted, and whether a key opens it (the same bytes once
    // zero-padded to the key area, which is what the checksum test accepts too).
    virtual bool isSecure() const = 0;
    virtual bool keyMatches(const unsigned char* key, unsigned keyLength) const = 0;
    virtual void setReadOnly(bool readOnly) = 0;
    virtual bool isReadOnly() const = 0;
    // The rollback journal that guards every later change of the loader's own file (owned by the
    // loader from here on); null leaves changes unguarded. Attached before load, it also lets load
    // read the file as it was before a change the journal found unfinished.
    virtual void attachJournal(ArchiveJournal* journal) = 0;
    virtual ArchiveJournal* getJournal() const = 0;
};

// Result codes of the CDC loaders. Each operation numbers its own failures in steps of 24 (-24,
// -48, ... -120) in the order it checks them, so a number's meaning depends on the operation; the
// operations' comments in the loader say which is which.
enum eArchiveCDCCode : int {
    CDC_NOTHING = -1, // blockSearch: no such block; defrag: nothing to do
    CDC_E24 = -24,
    CDC_TOO_MANY_ENTRIES = -36,
    CDC_E48 = -48,
    CDC_E72 = -72,
    CDC_E96 = -96,
    CDC_E120 = -120,
    CDC_BAD_MODE = -144, // blockAdd: a storage mode other than raw, zlib or AES
    CDC_SEEK_FAILED = -767,
    CDC_TOO_LARGE = -1000, // blockAdd, defrag: the data would lie beyond the 4 GiB the fields address
    CDC_JOURNAL = -1070, // a change: its journal could not be written (nothing changed), or could
                         // not be completed (the file was put back as it was; when even that
                         // failed, the next open repairs it and no change is taken until then)
    CDC_WRITE_INDEX = -1021,
    CDC_WRITE_HEADER = -1022,
    CDC_WRITE_VERSION = -1023,
    CDC_BUFFER = -1048, // blockAdd: no buffer; blockLoad, defrag: short read
    CDC_READ_INDEX = -1278,
    CDC_READ_HEADER = -1279,
    CDC_LOAD_NO_MEMORY = -1304, // blockLoad: no buffer for the stored or the inflated bytes
    CDC_DEFRAG_NO_MEMORY = -1336,
    CDC_INDEX_NO_MEMORY = -1535,
    CDC_NO_BLOCK = -1791,
};

class ArchiveCDCv1 final : public ArchiveCDC
{
    static_assert(std::endian::native == std::endian::little, "the CDC structures are kept as on disk");

public:
    static constexpr char kVersion[8] = { 'C', 'D', 'C', 'v', '1', '.', '1', '\0' };
    static constexpr char kMagicOpen[] = "OpenCDC ";
    static constexpr char kMagicSecure[] = "SecureCDC ";
    static constexpr char kDeletedMark[4] = { '?', 'S', 'D', '_' };
    static constexpr unsigned kLimitMin = 128;
    static constexpr unsigned kLimitMax = 4096;
    static constexpr unsigned kKeyMin = 4;
    static constexpr unsigned kKeyMax = 32;
    static constexpr int kZlibLevel = 2;

    struct Header {
        char magic[16];
        char notice[32];
        char created[32];
        char saved[32];
        uint32_t checksum; // on disk: as of the last save; in memory: 0
        uint32_t blockLimit; // entries in the index
        unsigned char key[32]; // on disk: zeros; in memory: a secure archive's key, zero-padded
        unsigned char reserved[104];
    };
    struct Block {
        char tag[16];
        char name[64];
        uint32_t mode;
        uint32_t length; // 0: a free entry
        uint32_t storedSize;
        uint32_t offset;
        uint32_t hash;
        unsigned char reserved[28];
    };
    static constexpr uint64_t kHeadBytes = sizeof(kVersion) + sizeof(Header);

    // The key of every ABS_AES block, 31 printable characters and a zero byte by default. One
    // setting for the process; never logged.
    static constexpr std::array<unsigned char, 32> kDefaultKeyAES = { 'T', 'o', 'l', 'v', 'a', 'n', 'e', 'x', '/', 'C',
        'D', 'C', '-', 'b', 'l', 'o', 'c', 'k', 's', ':', 'v', '1', '.', '1', '#', 'K', 'e', 's', 't', 'r', 'l', '\0' };
    static std::array<unsigned char, 32> cKeyAES;
    // Seed of the index checksum and of the block hashes.
    static constexpr uint32_t kHashSeed = 0x43444331u;
    // Raw blocks are hashed in pieces of this size as they are written, or read where the file
    // cannot be mapped: a piece stays in the cache between the hash and the copy, so the bytes come
    // from memory once.
    static constexpr uint32_t kHashPiece = 128 * 1024;

    // 0: no index (load allocates it); otherwise an index of max(limit, 128) fresh entries.
    explicit ArchiveCDCv1(unsigned limit);
    ~ArchiveCDCv1() override;
    ArchiveCDCv1(const ArchiveCDCv1&) = delete;
    ArchiveCDCv1& operator=(const ArchiveCDCv1&) = delete;

    int save(int descriptor) override;
    int load(int descriptor, const unsigned char* key, unsigned keyLength) override;
    int blockAdd(Archive::Block& block) override;
    int blockDelete(Archive::Block& block) override;
    int blockUndelete(unsigned index, Archive::Block& block) override;
    int blockSearch(Archive::Block& block) override;
    int blockAt(unsigned index, Archive::Block& block) override;
    int blockLoad(Archive::Block& block) override;
    unsigned getBlockCount() const override;
    unsigned getBlockLimit() const override;
    float getFragmentation() const override;
    int defrag(int descriptor, unsigned limit) override;
    int secure(const unsigned char* key, unsigned keyLength) override;
    int unSecure() override;
    bool info(int mode) override;

    bool isSecure() const override;
    bool keyMatches(const unsigned char* key, unsigned keyLength) const override;
    void setReadOnly(bool readOnly) override { this->readOnly = readOnly ? 1 : 0; }
    bool isReadOnly() const override { return readOnly != 0; }
    void attachJournal(ArchiveJournal* journal) override;
    ArchiveJournal* getJournal() const override { return journal; }

    const Header& header() const { return m_header; }
    int getDescriptor() const { return descriptor; }

    // XXH32 of data with the archives' seed.
    static uint32_t hashBytes(const void* data, size_t length);

private:
    // The index checksum. The hash states at every 32nd entry are kept, so that while the head is
    // unchanged (saves within the same second) only the entries from the first changed one on are
    // hashed again.
    uint32_t computeChecksum();
    struct ChecksumCache;
    int fd(int given) const { return given == -1 ? descriptor : given; }
    static bool isDeleted(const Block& entry);
    // Copies an entry's mode, length, stored size and hash into a caller's block.
    static void describe(const Block& entry, Archive::Block& block);
    // Index of the first used entry with exactly this name and tag, or -1.
    int find(const char* name, const char* tag) const;
    // The same for a caller's block; a name or tag that does not fit its field (no terminator)
    // matches nothing stored.
    int findBlock(const Archive::Block& block) const;
    // A hash of an entry's name and tag (each up to its terminator): find compares these first.
    static uint32_t keyOf(const char* name, const char* tag);
    int firstFree() const;
    // Writes a block's stored bytes at `position` and fills the entry for them (not saved yet); with
    // `hashWhileWriting` the block's hash is made from the bytes as they are written (raw blocks only).
    int writeBlockData(Block& entry, Archive::Block& block, uint64_t position, const unsigned char* packed,
        uint32_t packedSize, bool hashWhileWriting = false);
    // Writes version, header and index (the changed entries only, where the file holds the rest).
    int writeHead(int target);
    // The entries [first, end) the next writeHead to `target` writes.
    void indexRange(int target, unsigned& first, unsigned& end) const;
    // A change of the archive's own file: the journal keeps the head, the index range the save
    // will write and `dataLength` bytes at `dataOffset` before anything is written. 0 or
    // CDC_JOURNAL (nothing written). `fileSize`: the file's size just asked, or -1.
    int beginChange(uint64_t dataOffset, uint64_t dataLength, int64_t fileSize = -1);
    // Ends a begun change: commits it when `result` is 0, else puts the file back as it was.
    int endChange(int result);
    int loadFrom(int source, const unsigned char* key, unsigned keyLength);
    // Reads from the file as it was before an unfinished change, when one was found.
    size_t readAt(int fd, void* buffer, size_t length, uint64_t offset) const;
    static Block* allocIndex(unsigned entries);
    // Entries changed since the last save; a save to the file that already holds the rest of the
    // index writes only these (ECB encrypts entry by entry, so a secure index allows it too). Every
    // change of an entry goes through here, which also renews its key.
    void markDirty(const Block& entry);
    void rebuildKeys();

    char version[8];
    int descriptor = -1;
    int readOnly = 0;
    Header m_header;
    Block* index = nullptr;
    uint32_t* keys = nullptr; // keyOf of every entry of the index
    uint64_t knownSize = 0; // the file holds at least this many bytes (as last seen)

    unsigned dirtyFirst = 0;
    unsigned dirtyEnd = 0;
    bool indexOnDisk = false; // the descriptor holds every entry outside the dirty range
    ChecksumCache* checksums = nullptr;
    unsigned checksumStale = 0; // first entry changed since the last checksum
    ArchiveJournal* journal = nullptr; // owned
    Storage::ZlibCoder zlib;
    Storage::ScratchBuffer scratch; // stored bytes on their way to or from the file
    // Raw blocks are loaded through it; dropped whenever the descriptor changes or the archive
    // cuts its own file.
    Storage::FileMapping mapping;
};

static_assert(sizeof(ArchiveCDCv1::Header) == 256);
static_assert(offsetof(ArchiveCDCv1::Header, checksum) == 112);
static_assert(offsetof(ArchiveCDCv1::Header, blockLimit) == 116);
static_assert(offsetof(ArchiveCDCv1::Header, key) == 120);
static_assert(sizeof(ArchiveCDCv1::Block) == 128);
static_assert(offsetof(ArchiveCDCv1::Block, mode) == 80);
static_assert(offsetof(ArchiveCDCv1::Block, hash) == 96);

} // namespace Tolvanex
