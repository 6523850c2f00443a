// The rollback journal of a CDC file: before a change overwrites any byte of the archive, the bytes
// it will overwrite and the archive's size are written to "<archive>-journal"; once the change is
// complete the journal is marked empty. A journal found holding a change means the change was cut
// short, and writing its bytes back (and cutting off what was appended) restores the archive as it
// was before it. Blocks appended by a change need no copy: they lie past the old size.
//
// The file is kept (empty between changes) while the archive is open and removed when it closes,
// so a change costs two small writes to it rather than a file made and removed.
//
// Journal layout (little-endian):
//   0   64 bytes  header: magic "CDCjrnl", change id, archive size before the change, bytes and
//                 number of the records, XXH32 of the records, XXH32 of the header; all zeros
//                 while no change is under way
//   64  ...       records: file offset (u64), length (u32), zero (u32), then the old bytes
//   end 16 bytes  trailer: "CDCjend" and the change id again, written last in the same write, so
//                 a journal cut short by a crash is told from a whole one
#pragma once
#include "Base.h"
#include "CMemoryManager.h"

#include <cstdint>
#include <vector>

namespace Tolvanex {

class ArchiveJournal : public CMemAllocator
{
public:
    // What opening an archive found beside it.
    enum class Found {
        None, // no journal, or an empty one
        Incomplete, // cut short while it was written: the archive was not touched yet
        Pending, // a whole change that did not finish: the archive must be rolled back
        Busy, // held by another open archive of the same file
        Damaged, // its own checks fail
        Foreign, // not a journal, or one of another file (the sizes do not agree)
    };

    // The journal of the archive at `archivePath`; nothing is opened or made yet.
    explicit ArchiveJournal(const string& archivePath);
    // Removes the journal file when this object made or took it and no change is left in it.
    ~ArchiveJournal();
    ArchiveJournal(const ArchiveJournal&) = delete;
    ArchiveJournal& operator=(const ArchiveJournal&) = delete;

    const string& path() const { return m_path; }
    // fsync the journal and the archive at each step of a change, and the folder when the journal
    // is made or removed, so that a change survives a power loss too (a killed process needs none).
    void setDurable(bool durable) { m_durable = durable; }

    // Reads a journal left beside the archive (whose descriptor is `archive`). Pending: the
    // records are kept and readAt shows the archive as it was before the change. A writable
    // opener keeps the journal (locked) for its own changes; a read-only one only reads it.
    Found inspect(int archive, bool writable);
    // The same with the journal already open (and locked) as `fd`, which the object takes over.
    Found inspectOpen(int fd, int archive, bool writable);
    // Writes the kept records back into the archive, cuts it to its old size and empties the
    // journal. False when a write failed (the journal then stays, whole).
    bool rollBack(int archive);
    // After inspect found None or Incomplete: empties a journal that holds nothing of use.
    void discard();
    // Removes a journal left beside a file that did not exist until now: it cannot be this file's.
    void removeLeftover();
    // Reads `length` bytes at `offset` from the archive as it was before a pending change.
    size_t readAt(int archive, void* buffer, size_t length, uint64_t offset) const;
    bool hasPending() const { return m_pending; }

    // A change of the archive: begin, keep every range the change will overwrite, seal (the
    // journal is written), write the archive, then commit, or rollBack on a failure. False from
    // any step: the change must not go on (nothing of the archive was touched before seal
    // returned true).
    // `size` is the archive's size when the caller has just asked for it (-1: asked here).
    bool begin(int archive, int64_t size = -1);
    bool keep(int archive, uint64_t offset, uint64_t length);
    bool seal();
    bool commit(int archive);
    // A change that failed after seal (and could not be rolled back) leaves the archive for the
    // next open to repair: no other change may start, and reads show the file as it was before.
    bool isBroken() const { return m_broken; }
    void setBroken()
    {
        m_broken = true;
        m_pending = true;
    }
    // Forgets a pending change without touching the file (the journal is then left as found).
    void setAside()
    {
        m_pending = false;
        m_records.clear();
    }

private:
    struct Record {
        uint64_t offset;
        uint64_t length;
        size_t at; // where its bytes start in m_bytes
    };
    bool openFile();
    bool parse(uint64_t archiveSize);
    bool empty();
    void releaseLarge();

    string m_path;
    int m_fd = -1;
    bool m_owned = false; // this object may write and remove the file (it made it, or checked it)
    bool m_writable = false; // m_fd is open for writing
    bool m_durable = false;
    bool m_broken = false;
    uint64_t m_changeId = 0;
    uint64_t m_sizeBefore = 0;
    bool m_pending = false; // m_records hold a change found unfinished
    std::vector<unsigned char, stl_allocator<unsigned char>> m_bytes; // header, records, trailer
    std::vector<Record, stl_allocator<Record>> m_records;
};

} // namespace Tolvanex
