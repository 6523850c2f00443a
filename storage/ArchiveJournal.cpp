/*
 * Keeps a rollback journal beside an archive so that an unfinished change can be undone. begin and
 * keep gather, in m_bytes, the archive bytes a change will overwrite; seal writes header, records
 * and trailer to the journal in one write; commit zeroes the header once the archive is written,
 * and rollBack writes the kept bytes back and cuts the archive to its old size. inspect and
 * inspectOpen check a journal found on disk (magic, both hashes, the trailer, the sizes) and load
 * its records, which readAt then lays over plain archive reads. m_owned, m_pending and m_broken
 * decide whether a change may start and whether the destructor removes the file.
 */
#include "storage/ArchiveJournal.h"

#include "storage/StorageTools.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace Tolvanex {
namespace {

constexpr char kMagic[8] = { 'C', 'D', 'C', 'j', 'r', 'n', 'l', '\0' };
constexpr char kEndMagic[8] = { 'C', 'D', 'C', 'j', 'e', 'n', 'd', '\0' };
constexpr char kSuffix[] = "-journal";
// Seeds every XXH32 here, so with any other seed every existing journal fails the header hash and
// reads as Damaged.
constexpr uint32_t kSeed = 0x4a524e4cu;
// empty() zeroes exactly this many bytes, which is what makes a finished journal read as None.
constexpr size_t kHeaderBytes = 64;
constexpr size_t kRecordHead = 16;
constexpr size_t kTrailerBytes = 16;
constexpr mode_t kFileMode = 0600;
// Room for the journal's own header, record heads and trailer beyond the bytes it keeps.
constexpr uint64_t kSlack = 64 * 1024;
// Memory of the last change's journal kept for the next one.
constexpr size_t kKeptCapacity = 1024 * 1024;

// Header field offsets.
constexpr size_t kAtChangeId = 8;
constexpr size_t kAtSizeBefore = 16;
constexpr size_t kAtRecordBytes = 24;
constexpr size_t kAtRecordCount = 32;
constexpr size_t kAtRecordsHash = 36;
// The header hash covers bytes 0 to 39, everything before it; bytes 44 to 63 stay zero from begin
// and are not checked.
constexpr size_t kAtHeaderHash = 40;

// memcpy reads unaligned fields without breaking aliasing rules; values are in host byte order, as
// put writes them.
template <class T> T get(const unsigned char* at)
{
    T value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

template <class T> void put(unsigned char* at, T value) { std::memcpy(at, &value, sizeof(value)); }

bool allZero(const unsigned char* bytes, size_t length)
{
    return std::all_of(bytes, bytes + length, [](unsigned char b) { return b == 0; });
}

// True only when the path still names the very file the descriptor holds; lstat keeps a symlink at
// the path from matching.
bool sameFile(int fd, const char* path)
{
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::lstat(path, &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

} // namespace

ArchiveJournal::ArchiveJournal(const string& archivePath)
    : m_path(archivePath + kSuffix)
{
    // Ids tell this session's changes from leftovers of earlier ones in a reused file.
    struct timespec now {
    };
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Seconds fill the high half and the nanoseconds (below 2^30) and pid are mixed in by XOR;
    // begin adds one per change, so ids within a session follow each other.
    m_changeId = (uint64_t(now.tv_sec) << 32) ^ uint64_t(now.tv_nsec) ^ (uint64_t(::getpid()) << 20);
}

ArchiveJournal::~ArchiveJournal()
{
    if (m_fd < 0)
        return;
    // The file is removed only when this object may do so, no change is left in it, and the path
    // still leads to it; the folder is synced only after a removal that worked.
    if (m_owned && !m_pending && !m_broken && sameFile(m_fd, m_path.c_str()) && Storage::removeFile(m_path.c_str())
        && m_durable)
        Storage::syncFolderOf(m_path.c_str());
    ::close(m_fd); // drops the lock
}

bool ArchiveJournal::openFile()
{
    // A journal taken over by inspectOpen is not written until discard or rollBack has set
    // m_owned, so seal fails on it.
    if (m_fd >= 0)
        return m_owned;
    bool made = true;
    // O_EXCL tells a new file from an existing one, so the folder is synced only when the file was
    // made; O_NOFOLLOW refuses a symlink at the path.
    int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = ::open(m_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    struct stat status;
    // another open archive of the same file holds the lock: two writers must not share a journal
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_owned = m_writable = true;
    if (made && m_durable)
        Storage::syncFolderOf(m_path.c_str());
    return true;
}

ArchiveJournal::Found ArchiveJournal::inspect(int archive, bool writable)
{
    m_pending = false;
    m_records.clear();
    int fd = ::open(m_path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    // A journal that cannot be opened for writing can still be read, so a pending change still
    // shows through readAt.
    if (fd < 0 && writable && (errno == EACCES || errno == EROFS)) {
        writable = false;
        fd = ::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    // Any open error other than a missing file leaves something at the path that cannot be used,
    // hence Foreign.
    if (fd < 0)
        return errno == ENOENT ? Found::None : Found::Foreign;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Found::Foreign;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Found::Busy;
    }
    return inspectOpen(fd, archive, writable);
}

ArchiveJournal::Found ArchiveJournal::inspectOpen(int fd, int archive, bool writable)
{
    m_pending = false;
    m_records.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_writable = writable;
    // The descriptor is taken over even when a check below fails, so the destructor closes it
    // either way.
    m_owned = false; // until what it holds is known to be of no use, or has been rolled back

    const int64_t archiveSize = Storage::fileSize(archive);
    const int64_t journalSize = Storage::fileSize(fd);
    if (journalSize < 0)
        return Found::Damaged;
    const auto size = uint64_t(journalSize);
    // A journal holds at most a copy of the archive's bytes besides its own header and trailer.
    if (archiveSize < 0 || size > 2 * uint64_t(archiveSize) + kSlack)
        return Found::Foreign;
    m_bytes.resize(size_t(size));
    if (size && Storage::readFullyAt(fd, m_bytes.data(), size_t(size), 0) != size)
        return Found::Damaged;
    if (size < kHeaderBytes)
        return allZero(m_bytes.data(), m_bytes.size()) ? Found::None : Found::Incomplete;
    const unsigned char* head = m_bytes.data();
    // emptying writes zeros from the start: a magic already gone means a change was complete
    if (allZero(head, sizeof(kMagic)))
        return Found::None;
    if (std::memcmp(head, kMagic, sizeof(kMagic)) != 0)
        return Found::Foreign;
    // No field is trusted before the header hash agrees.
    if (get<uint32_t>(head + kAtHeaderHash) != XXH32(head, kAtHeaderHash, kSeed))
        return Found::Damaged;
    const uint64_t recordBytes = get<uint64_t>(head + kAtRecordBytes);
    // Written so nothing overflows: first the records must fit after the header, then 16 bytes
    // must remain for the trailer.
    if (recordBytes > size - kHeaderBytes || size - kHeaderBytes - recordBytes < kTrailerBytes)
        return Found::Incomplete;
    // seal never truncates, so a longer earlier journal may leave bytes past this trailer; they
    // are ignored because the trailer is found from recordBytes.
    const unsigned char* trailer = head + kHeaderBytes + recordBytes;
    if (std::memcmp(trailer, kEndMagic, sizeof(kEndMagic)) != 0
        || get<uint64_t>(trailer + sizeof(kEndMagic)) != get<uint64_t>(head + kAtChangeId))
        return Found::Incomplete;
    if (get<uint32_t>(head + kAtRecordsHash) != XXH32(head + kHeaderBytes, size_t(recordBytes), kSeed))
        return Found::Damaged;
    m_sizeBefore = get<uint64_t>(head + kAtSizeBefore);
    // parse needs m_sizeBefore, set just above.
    if (!parse(recordBytes))
        return Found::Damaged;
    // a change only ever makes the archive longer
    if (m_sizeBefore > uint64_t(archiveSize))
        return Found::Foreign;
    m_pending = true;
    return Found::Pending;
}

bool ArchiveJournal::parse(uint64_t recordBytes)
{
    const unsigned char* head = m_bytes.data();
    const uint32_t count = get<uint32_t>(head + kAtRecordCount);
    size_t at = kHeaderBytes;
    const size_t end = kHeaderBytes + size_t(recordBytes);
    for (uint32_t i = 0; i < count; ++i) {
        // Each record head must fit before the end of the records.
        if (end - at < kRecordHead)
            return false;
        const auto offset = get<uint64_t>(head + at);
        const auto length = uint64_t(get<uint32_t>(head + at + 8));
        at += kRecordHead;
        // Comparisons are arranged to avoid overflow: the bytes must fit in the records and the
        // range must lie within the archive's old size.
        if (length > end - at || offset > m_sizeBefore || length > m_sizeBefore - offset)
            return false;
        m_records.push_back({ offset, length, at });
        at += size_t(length);
    }
    // Any bytes left over after count records make the journal Damaged.
    return at == end;
}

void ArchiveJournal::discard()
{
    // An empty or cut-short journal is of no use: it is emptied and kept for the next change.
    if (m_fd >= 0 && m_writable && empty())
        m_owned = true;
}

void ArchiveJournal::removeLeftover()
{
    struct stat status;
    // Only a regular file is removed, and only while this object holds no journal open.
    if (m_fd < 0 && ::lstat(m_path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        Storage::removeFile(m_path.c_str());
}

size_t ArchiveJournal::readAt(int archive, void* buffer, size_t length, uint64_t offset) const
{
    if (!m_pending)
        return Storage::readFullyAt(archive, buffer, length, offset);
    // A pending change's archive ends at its old size: reads past it give nothing.
    if (offset >= m_sizeBefore)
        return 0;
    length = size_t(std::min<uint64_t>(length, m_sizeBefore - offset));
    const size_t got = Storage::readFullyAt(archive, buffer, length, offset);
    auto* out = static_cast<unsigned char*>(buffer);
    for (const Record& record : m_records) {
        const uint64_t from = std::max(offset, record.offset);
        const uint64_t to = std::min(offset + length, record.offset + record.length);
        if (from < to)
            std::memcpy(out + (from - offset), m_bytes.data() + record.at + (from - record.offset), size_t(to - from));
    }
    return got;
}

bool ArchiveJournal::begin(int archive, int64_t size)
{
    // A pending or broken change must be rolled back before another one may start.
    if (m_broken || m_pending)
        return false;
    if (size < 0)
        size = Storage::fileSize(archive);
    if (size < 0)
        return false;
    m_sizeBefore = uint64_t(size);
    m_records.clear();
    // The header stays zeroed until seal fills it; assign keeps the buffer's capacity for the next
    // change.
    m_bytes.assign(kHeaderBytes, 0);
    ++m_changeId;
    return true;
}

bool ArchiveJournal::keep(int archive, uint64_t offset, uint64_t length)
{
    // bytes past the old end are new: rolling back cuts them off
    if (offset >= m_sizeBefore || length == 0)
        return true;
    // For example, an old size of 1000 with offset 900 and length 300 keeps 100 bytes.
    length = std::min(length, m_sizeBefore - offset);
    // The length field of a record is 32 bits.
    if (length > UINT32_MAX)
        return false;
    const size_t at = m_bytes.size();
    m_bytes.resize(at + kRecordHead + size_t(length));
    put<uint64_t>(m_bytes.data() + at, offset);
    put<uint32_t>(m_bytes.data() + at + 8, uint32_t(length));
    put<uint32_t>(m_bytes.data() + at + 12, 0);
    // The current archive bytes are copied: keep must come before the change writes them.
    if (Storage::readFullyAt(archive, m_bytes.data() + at + kRecordHead, size_t(length), offset) != length)
        return false;
    m_records.push_back({ offset, length, at + kRecordHead });
    return true;
}

bool ArchiveJournal::seal()
{
    if (!openFile())
        return false;
    const size_t recordBytes = m_bytes.size() - kHeaderBytes;
    unsigned char* head = m_bytes.data();
    std::memcpy(head, kMagic, sizeof(kMagic));
    put<uint64_t>(head + kAtChangeId, m_changeId);
    put<uint64_t>(head + kAtSizeBefore, m_sizeBefore);
    put<uint64_t>(head + kAtRecordBytes, recordBytes);
    put<uint32_t>(head + kAtRecordCount, uint32_t(m_records.size()));
    // The records hash is stored before the header hash is taken, since the header hash covers it.
    put<uint32_t>(head + kAtRecordsHash, XXH32(head + kHeaderBytes, recordBytes, kSeed));
    put<uint32_t>(head + kAtHeaderHash, XXH32(head, kAtHeaderHash, kSeed));
    unsigned char trailer[kTrailerBytes];
    std::memcpy(trailer, kEndMagic, sizeof(kEndMagic));
    put<uint64_t>(trailer + sizeof(kEndMagic), m_changeId);
    // m_bytes now also holds the trailer; records still point at their bytes by offset, so they
    // stay valid.
    m_bytes.insert(m_bytes.end(), trailer, trailer + sizeof(trailer));
    // one write: a crash part way leaves no trailer of this change, and the archive untouched
    if (Storage::writeFullyAt(m_fd, m_bytes.data(), m_bytes.size(), 0) != m_bytes.size())
        return false;
    return !m_durable || Storage::syncFile(m_fd);
}

bool ArchiveJournal::empty()
{
    // Only the header is zeroed; the records left behind do no harm, as a zero magic reads as
    // None.
    static constexpr unsigned char zeros[kHeaderBytes] = {};
    if (Storage::writeFullyAt(m_fd, zeros, sizeof(zeros), 0) != sizeof(zeros))
        return false;
    return !m_durable || Storage::syncFile(m_fd);
}

bool ArchiveJournal::commit(int archive)
{
    // the archive's new bytes must be on the device before the journal stops guarding them
    if (m_durable && !Storage::syncFile(archive))
        return false;
    if (!empty())
        return false;
    releaseLarge();
    return true;
}

void ArchiveJournal::releaseLarge()
{
    // the old bytes of a large block rewritten in place are not kept for every later change
    if (m_bytes.capacity() > kKeptCapacity) {
        m_records.clear();
        // Records are cleared with the buffer because their offsets point into it.
        decltype(m_bytes)().swap(m_bytes);
    }
}

bool ArchiveJournal::rollBack(int archive)
{
    for (const Record& record : m_records) {
        // Writing the same old bytes again gives the same result, so a rollBack that failed may be
        // tried again.
        if (Storage::writeFullyAt(archive, m_bytes.data() + record.at, size_t(record.length), record.offset)
            != record.length)
            return false;
    }
    const int64_t size = Storage::fileSize(archive);
    // Truncation also cuts off everything the change appended.
    if (size < 0 || (uint64_t(size) != m_sizeBefore && !Storage::truncateFile(archive, m_sizeBefore)))
        return false;
    if (m_durable && !Storage::syncFile(archive))
        return false;
    // Until the journal is emptied the change stays pending and on disk, so a later open rolls it
    // back again.
    if (m_fd < 0 || !m_writable || !empty())
        return false;
    m_owned = true;
    m_pending = false;
    m_records.clear();
    releaseLarge();
    return true;
}

} // namespace Tolvanex
