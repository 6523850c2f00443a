// Resource archives: CDC files holding named, tagged blocks of bytes, each stored raw, zlib-compressed
// or AES-encrypted, behind a fixed-size index that can itself be stored encrypted ("secure").
// ArchiveMgr opens, creates, shares and closes the files; every resource kind reads and writes its
// blocks through the Archive it gets from the manager by id.
//
// Every change of an archive (a block stored, replaced or deleted, an index secured) is guarded by
// a rollback journal beside the file ("<file>-journal", present while the archive is open): a
// process killed at any point leaves the archive as it was before the change or after it, and the
// next open finishes the repair. Surviving a power loss as well takes ArchiveMgr::setDurable.
#pragma once
#include "Base.h"

namespace Tolvanex {

// How a block's bytes are stored (a 32-bit field of the file).
enum eArchiveBlockStore : uint32_t {
    ABS_RAW = 1, // unchanged
    ABS_ZLIB = 2, // zlib stream at level 2
    ABS_AES = 3, // zero-padded to 16 bytes, AES-256-ECB under the archives' block key (obfuscation:
                 // every build that shares the key can read it)
};

class ArchiveCDC;

// One open CDC file. Its name is the path it was opened with (backslashes turned into slashes).
class TVZ_API Archive final : public ObjectBase
{
public:
    class PIMPL;

    static constexpr unsigned kNameBytes = 64; // block name field, terminator included
    static constexpr unsigned kTagBytes = 16; // block tag field, terminator included

    // A block as callers pass it in and get it out: a plain record the caller owns.
    struct Block {
        eArchiveBlockStore mode = ABS_ZLIB;
        void* data = nullptr; // blockAdd: the caller's bytes; blockLoad: a new buffer the caller
                              // releases with blockLoadReleaseData
        uint32_t length = 0; // bytes of data
        char name[kNameBytes] = {};
        char tag[kTagBytes] = {}; // the resource kind, e.g. "TVZ_IMAGE"
        uint32_t storedSize = 0; // bytes in the file, filled by the archive
        uint32_t hash = 0; // XXH32 of the data, filled by the archive
    };

    // Made by ArchiveMgr; the archive takes over the loader and deletes it with itself.
    Archive(uint32_t id, const string& path, ArchiveCDC* loader);
    ~Archive() override;

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    // Entries in use (deleted ones included) and the size of the index.
    unsigned getBlockCount() const;
    unsigned getBlockLimit() const;
    // Percentage (0..100) of the stored bytes that belong to deleted blocks.
    float getFragmentation() const;

    // Stores a block (mode, data, length, name, tag set): unchanged blocks are not written again, a
    // changed one is rewritten in place when it fits, else appended. Fills storedSize and hash when
    // it writes. 0 or a negative code; every change is saved before it returns.
    int blockAdd(Block& block);
    // Flags the block of that name and tag as deleted; its bytes stay until a defragmentation.
    int blockDelete(Block& block);
    // Brings a deleted entry (found with blockAt: its tag begins with "?SD_") back under the
    // block's name and tag.
    int blockUndelete(unsigned index, Block& block);
    // The entry index of the block of that name and tag (mode, length, storedSize, hash filled), or
    // -1 when there is none.
    int blockSearch(Block& block);
    // Every field but data of the entry at an index, deleted entries included.
    int blockAt(unsigned index, Block& block);
    // Reads and checks a block; data must be null on entry (-412 otherwise). On success data holds
    // a new buffer of length bytes; on failure it stays null.
    int blockLoad(Block& block);
    // Frees data of a loaded block and sets it to null; 0.
    int blockLoadReleaseData(Block& block);
    // Stores a whole file as a "TVZ_FILE" block named by the path exactly as given.
    int blockAddFile(const string& path, eArchiveBlockStore mode);

    // Stores the index encrypted under a 4 to 32 byte key; from then on the archive opens only with
    // that key. The block bytes themselves are not encrypted by this.
    int secure(const unsigned char* key, unsigned keyLength);
    int unSecure();

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

// The manager of open CDC files; made by the engine object and reached through Main::IArchiveMgr.
class TVZ_API ArchiveMgr final : public ManagerBase
{
public:
    class PIMPL;

    ArchiveMgr();
    ~ArchiveMgr() override;

    // Creates and opens a new CDC file (0600; ".cdc" appended unless the extension is exactly
    // "cdc"; missing directories made). The limit of index entries is clamped to 128..4096.
    int create(const string& path, unsigned limit) override;
    // Opens a CDC file read-write (read-only when writing is denied), or shares the archive already
    // open under that path. The key is needed for a secure archive only; sharing an open secure
    // archive needs the same key. A change left unfinished by a crash is rolled back first (a
    // read-only open reads the file as it was before it, and logs so); a journal that is damaged or
    // belongs to another file is never applied, and refuses the open (-670) until it is removed.
    // The archive's id or a negative code.
    int load(const string& path, const unsigned char* key = nullptr, unsigned keyLength = 0);
    // The archive file at a path, opened without a key or created with the default limit when
    // there is none. ".cdc" is appended first unless the extension is exactly "cdc", so the same
    // path reaches the same file every time. The id or a negative code; close it when done.
    int loadOrCreate(const string& path);
    // Drops one share of an archive, closing it with the last; 0 closes every archive at once.
    bool close(int id) override;
    // 0 stands for the first archive ever opened, while it is open.
    Archive* get(int id) const;
    int getCount() const override;
    // Archives are named by their path: does nothing and returns 0.
    int setName(int id, const string& name) override;
    // Rewrites a CDC file that is not open without its deleted blocks (and with a new index size,
    // 0 keeping the current one). The path is resolved as load resolves it. 0, -1 when there was
    // nothing to do, or a negative code; the file is replaced only once the compacted copy is
    // complete, and a copy a killed process left behind is removed by the next open or defrag.
    int defrag(const string& path, unsigned limit);
    // Durability (off by default). Off, every change survives the process being killed at any
    // point; on, it survives a power loss too, at the price of flushing the journal and the file to
    // the device at each step of every change (fsync), and the folder when a journal is made or
    // removed or a file replaced. Applies to open archives and later ones.
    void setDurable(bool durable);
    bool isDurable() const;
    bool info(int mode) override;

    // The 32-byte key of every ABS_AES block of every archive. Files are exchangeable only between
    // games that use the same key; the default is built in. Never logged.
    static void setBlockKey(const unsigned char key[32]);
    static void resetBlockKey();

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

} // namespace Tolvanex
