/*
 * Gives the storage code whole reads and writes on descriptors (looped in slices with EINTR
 * retried), file and folder changes, fixed text fields, date stamps and zlib streams made either
 * by zlib with zng_alloc and zng_free or by libdeflate. Every write, truncation, removal, rename
 * and link first passes nextWrite, which counts it and lets a fault armed by armWriteFault fail
 * it, kill the process before it, or tear it half way. Reads and syncs are not counted. ZlibCoder
 * and ScratchBuffer keep their allocations between calls.
 */
#include "storage/StorageTools.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <libdeflate.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace Tolvanex::Storage {
namespace {

// One read or write call moves at most this much.
constexpr size_t kIoSlice = size_t(1) << 30;

// Repeats one read or write call (`move(done, slice)`) until `length` bytes moved, the call moved
// nothing or failed; the bytes moved.
template <class Move> size_t moveAll(size_t length, Move move)
{
    // Example: 3 GiB asks for three 1 GiB slices; a call that moves 0 bytes (end of file) ends the
    // loop early, so callers compare the result with `length`.
    size_t done = 0;
    while (done < length) {
        const ssize_t moved = move(done, std::min(length - done, kIoSlice));
        // errno is read only after a failed call; an interrupted call repeats the same slice
        // without counting anything.
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            break;
        done += size_t(moved);
    }
    return done;
}

// Changes counted since the last armWriteFault, and the 1-based count at which the armed fault
// strikes.
std::atomic<uint64_t> g_writes { 0 };
std::atomic<uint64_t> g_faultAt { 0 };
std::atomic<WriteFault> g_fault { WriteFault::None };

// Counts one change; what the armed fault asks for it (None: go ahead).
WriteFault nextWrite()
{
    // Example: armed with at = 3, the third change sees count 3 and `first` is true; later changes
    // have a count above 3, so Fail and Tear strike once while FailFrom fails every one of them.
    const uint64_t count = g_writes.fetch_add(1, std::memory_order_relaxed) + 1;
    const WriteFault fault = g_fault.load(std::memory_order_relaxed);
    if (fault == WriteFault::None || count < g_faultAt.load(std::memory_order_relaxed))
        return WriteFault::None;
    const bool first = count == g_faultAt.load(std::memory_order_relaxed);
    if (fault == WriteFault::Kill)
        ::raise(SIGKILL);
    if (fault == WriteFault::FailFrom || (fault == WriteFault::Fail && first)) {
        // Set so that a caller reporting errno sees an ordinary I/O error.
        errno = EIO;
        return WriteFault::Fail;
    }
    return first ? fault : WriteFault::None;
}

// A change other than a write: false when a fault stops it.
bool mayChange()
{
    // Kill never returns from nextWrite; only a Fail result gets here as false.
    const WriteFault fault = nextWrite();
    if (fault == WriteFault::Tear)
        ::raise(SIGKILL); // nothing to do half of
    return fault == WriteFault::None;
}

// Writes through `move` as moveAll does, after the fault check.
template <class Move> size_t guardedWrite(size_t length, Move move)
{
    const WriteFault fault = nextWrite();
    // With nothing written the caller sees a short count; Tear writes the first half (5 of 10
    // bytes) before the kill.
    if (fault == WriteFault::Fail)
        return 0;
    if (fault == WriteFault::Tear) {
        moveAll(length / 2, move);
        ::raise(SIGKILL);
    }
    return moveAll(length, move);
}

} // namespace

void armWriteFault(WriteFault fault, uint64_t at)
{
    // Disarmed first so that a change counted meanwhile cannot pair the old fault with the new
    // count; at = 0 disarms because counts start at 1 and every one would be at or past it.
    g_fault.store(WriteFault::None);
    g_writes.store(0);
    g_faultAt.store(at);
    g_fault.store(at == 0 ? WriteFault::None : fault);
}

uint64_t writesCounted() { return g_writes.load(); }

// The fault check comes first, so a refused truncation leaves the file as it was.
bool truncateFile(int fd, uint64_t size) { return mayChange() && ::ftruncate(fd, off_t(size)) == 0; }

// Not counted: a sync changes nothing a crash test could tear.
bool syncFile(int fd) { return ::fdatasync(fd) == 0; }

bool removeFile(const char* path) { return mayChange() && ::unlink(path) == 0; }

bool renameFile(const char* from, const char* to) { return mayChange() && ::rename(from, to) == 0; }

bool linkFile(const char* from, const char* to) { return mayChange() && ::link(from, to) == 0; }

bool syncFolderOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    // Examples: "/a/b" gives "/a", "/b" gives "/" (the root keeps its slash), "b" gives ".".
    const std::string folder = slash ? std::string(path, size_t(slash - path) + (slash == path ? 1 : 0)) : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // fsync on the directory descriptor is what makes its entries durable.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

size_t readFully(int fd, void* buffer, size_t length)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    return moveAll(length, [&](size_t done, size_t slice) { return ::read(fd, bytes + done, slice); });
}

size_t readFullyAt(int fd, void* buffer, size_t length, uint64_t offset)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    // Each slice resumes at offset + done, so a short pread continues where the last one stopped.
    return moveAll(
        length, [&](size_t done, size_t slice) { return ::pread(fd, bytes + done, slice, off_t(offset + done)); });
}

bool writeFully(int fd, const void* buffer, size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // Success only when every byte went out; a failure or a zero-byte write leaves the count
    // short.
    return guardedWrite(length, [&](size_t done, size_t slice) { return ::write(fd, bytes + done, slice); }) == length;
}

size_t writeFullyAt(int fd, const void* buffer, size_t length, uint64_t offset)
{
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // The count tells the caller how far a failed or torn write got.
    return guardedWrite(
        length, [&](size_t done, size_t slice) { return ::pwrite(fd, bytes + done, slice, off_t(offset + done)); });
}

int64_t fileSize(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return -1;
    return int64_t(status.st_size);
}

void copyField(char* field, const char* text, size_t size)
{
    if (size == 0)
        return;
    // Example: size 8 and text "ABCDEFGHIJ" copy 7 bytes; the zero fill then ends the field and
    // leaves no stale bytes behind.
    const size_t length = text ? strnlen(text, size - 1) : 0;
    if (length)
        std::memcpy(field, text, length);
    std::memset(field + length, 0, size - length);
}

bool fieldTerminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

void dateStamp(char* field, size_t size)
{
    const time_t now = ::time(nullptr);
    struct tm local;
    char text[64] = {};
    // If either call fails `text` stays empty and the field is zeroed; asctime's line end is
    // dropped.
    if (::localtime_r(&now, &local) && ::asctime_r(&local, text)) {
        const size_t length = std::strlen(text);
        if (length && text[length - 1] == '\n')
            text[length - 1] = 0;
    }
    copyField(field, text, size);
}

uint64_t deflateBound(uint32_t length) { return compressBound(uLong(length)); }

namespace {

bool runDeflate(z_stream& stream, const void* data, uint32_t length, void* out, uint64_t* outLength)
{
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream.avail_in = length;
    stream.next_out = static_cast<Bytef*>(out);
    // avail_out is a uInt, so a larger capacity is clamped to UINT_MAX.
    stream.avail_out = uInt(std::min<uint64_t>(*outLength, UINT_MAX));
    // One Z_FINISH call with all input; anything but Z_STREAM_END means the output ran out first.
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        return false;
    *outLength = stream.total_out;
    return true;
}

bool runInflate(z_stream& stream, const void* data, uint32_t streamLength, void* out, uint32_t length)
{
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream.avail_in = streamLength;
    stream.next_out = static_cast<Bytef*>(out);
    stream.avail_out = length;
    // Z_BUF_ERROR with the output full: the stream goes on beyond the announced length
    return inflate(&stream, Z_FINISH) == Z_STREAM_END && stream.total_out == length;
}

} // namespace

bool deflateBytes(const void* data, uint32_t length, void* out, uint64_t* outLength, int level)
{
    z_stream stream {};
    stream.zalloc = zng_alloc;
    stream.zfree = zng_free;
    if (deflateInit(&stream, level) != Z_OK)
        return false;
    const bool ok = runDeflate(stream, data, length, out, outLength);
    // Ends the stream on failure too, so its state is released either way.
    deflateEnd(&stream);
    return ok;
}

bool inflateBytes(const void* streamBytes, uint32_t streamLength, void* out, uint32_t length)
{
    z_stream stream {};
    stream.zalloc = zng_alloc;
    stream.zfree = zng_free;
    if (inflateInit(&stream) != Z_OK)
        return false;
    const bool ok = runInflate(stream, streamBytes, streamLength, out, length);
    inflateEnd(&stream);
    return ok;
}

ScratchBuffer::~ScratchBuffer() { freeBuffer(m_data); }

unsigned char* ScratchBuffer::get(uint64_t size)
{
    // The buffer never shrinks; a smaller request reuses it.
    if (size <= m_size && m_data)
        return m_data;
    // Growing discards the old contents.
    freeBuffer(m_data);
    m_data = static_cast<unsigned char*>(allocBuffer(size));
    // A failed allocation resets the size, so the next call tries again; size 0 gives null because
    // allocBuffer refuses it.
    m_size = m_data ? size : 0;
    return m_data;
}

ZlibCoder::~ZlibCoder()
{
    libdeflate_free_compressor(static_cast<libdeflate_compressor*>(m_compressor));
    libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(m_decompressor));
}

bool ZlibCoder::compressorFor(int level)
{
    // A compressor serves one level; asking for another frees it and allocates anew.
    if (m_compressor && m_level == level)
        return true;
    libdeflate_free_compressor(static_cast<libdeflate_compressor*>(m_compressor));
    m_compressor = libdeflate_alloc_compressor(level);
    // When allocation fails m_compressor is null, so the first check fails and the next call
    // retries.
    m_level = level;
    return m_compressor != nullptr;
}

uint64_t ZlibCoder::bound(uint32_t length, int level)
{
    if (!compressorFor(level))
        return 0;
    return libdeflate_zlib_compress_bound(static_cast<libdeflate_compressor*>(m_compressor), length);
}

bool ZlibCoder::deflate(const void* data, uint32_t length, void* out, uint64_t* outLength, int level)
{
    if (!compressorFor(level))
        return false;
    const size_t made = libdeflate_zlib_compress(
        static_cast<libdeflate_compressor*>(m_compressor), data, length, out, size_t(*outLength));
    if (made == 0)
        return false; // the stream did not fit
    *outLength = made;
    return true;
}

bool ZlibCoder::inflate(const void* data, uint32_t streamLength, void* out, uint32_t length)
{
    // Made once at first use and kept for every later inflate.
    if (!m_decompressor)
        m_decompressor = libdeflate_alloc_decompressor();
    if (!m_decompressor)
        return false;
    // Without a place for the length made, anything but exactly `length` bytes fails (a stream that
    // goes on beyond it, or ends before); the Adler-32 of the stream is checked as zlib checks it.
    return libdeflate_zlib_decompress(
               static_cast<libdeflate_decompressor*>(m_decompressor), data, streamLength, out, length, nullptr)
        == LIBDEFLATE_SUCCESS;
}

} // namespace Tolvanex::Storage
