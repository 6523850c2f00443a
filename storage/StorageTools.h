// Small helpers of the storage code: whole reads and writes on descriptors, fixed text fields,
// date stamps and zlib over the memory manager. They depend on nothing but the C library, zlib and
// the memory manager, so the CDC loader works (and is tested and fuzzed) without an engine object.
#pragma once
#include "CMemoryManager.h"

#include <cstddef>
#include <cstdint>

namespace Tolvanex::Storage {

// Reads until `length` bytes arrived, the file ended or an error occurred; the bytes read.
size_t readFully(int fd, void* buffer, size_t length);
// Same from a file offset, without moving the descriptor's position.
size_t readFullyAt(int fd, void* buffer, size_t length, uint64_t offset);
// Writes all `length` bytes (retrying short writes); false on any error.
bool writeFully(int fd, const void* buffer, size_t length);
// Same at a file offset, without moving the descriptor's position; the bytes written (all of
// them unless an error stopped it).
size_t writeFullyAt(int fd, const void* buffer, size_t length, uint64_t offset);
// Size of an open file, or -1.
int64_t fileSize(int fd);
// Cuts or extends an open file to `size` bytes.
bool truncateFile(int fd, uint64_t size);
// Flushes a file's bytes (and its size) to the device.
bool syncFile(int fd);
// Removes a file by name.
bool removeFile(const char* path);
// Renames a file over another in one step.
bool renameFile(const char* from, const char* to);
// Gives a file a second name, failing (EEXIST) when that name exists.
bool linkFile(const char* from, const char* to);
// Flushes the folder that holds `path`, so that a file made, renamed or removed there stays so
// after a power loss.
bool syncFolderOf(const char* path);

// Crash tests: every change the storage code makes to a file or a folder (writes, truncations,
// removals, renames) is counted here, and the one at a chosen count can be made to fail, or the
// process killed just before it or half way through it. Counts are per process.
enum class WriteFault {
    None,
    Fail, // that change fails (EIO)
    FailFrom, // that change fails, and so does every later one
    Kill, // SIGKILL just before the change
    Tear, // half of a write reaches the file, then SIGKILL
};
// Arms `fault` at the `at`-th change counted from now (1 = the next one); None disarms.
void armWriteFault(WriteFault fault, uint64_t at);
// Changes counted since the last armWriteFault.
uint64_t writesCounted();

// Copies a text into a fixed field of `size` bytes: cut to size - 1 characters, the rest of the
// field filled with zeros. A null source empties the field.
void copyField(char* field, const char* text, size_t size);
// Whether a field read from outside holds its terminator.
bool fieldTerminated(const char* field, size_t size);
// Local time in the C library's asctime form without the line end (24 characters), into a field
// of `size` bytes.
void dateStamp(char* field, size_t size);

// A zlib stream of `length` bytes at level `level` into `out` of capacity `*outLength`, which
// receives the stream's size; false when it does not fit or zlib fails.
bool deflateBytes(const void* data, uint32_t length, void* out, uint64_t* outLength, int level);
// Inflates a whole zlib stream into exactly `length` bytes; false for a broken stream or any other
// size of the inflated data.
bool inflateBytes(const void* stream, uint32_t streamLength, void* out, uint32_t length);
// The capacity deflateBytes may need for `length` bytes.
uint64_t deflateBound(uint32_t length);

// Reusable zlib streams: one deflate and one inflate stream, made at first use and reset for each
// later one, so repeated blocks pay neither the streams' allocation nor their set-up.
class ZlibCoder
{
public:
    ZlibCoder() = default;
    ~ZlibCoder();
    ZlibCoder(const ZlibCoder&) = delete;
    ZlibCoder& operator=(const ZlibCoder&) = delete;

    // As deflateBytes and inflateBytes, for whole blocks: the streams are zlib's format, made and read
    // by libdeflate, which is several times faster than zlib's stream interface for data held whole.
    bool deflate(const void* data, uint32_t length, void* out, uint64_t* outLength, int level);
    bool inflate(const void* stream, uint32_t streamLength, void* out, uint32_t length);
    // The room deflate needs for `length` bytes at `level` (0 when no compressor can be had).
    uint64_t bound(uint32_t length, int level);

private:
    bool compressorFor(int level);
    void* m_compressor = nullptr; // libdeflate_compressor
    int m_level = 0;
    void* m_decompressor = nullptr; // libdeflate_decompressor
};

// A buffer kept between uses and grown on demand.
class ScratchBuffer
{
public:
    ScratchBuffer() = default;
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    // At least `size` bytes, or null when they cannot be had.
    unsigned char* get(uint64_t size);

private:
    unsigned char* m_data = nullptr;
    uint64_t m_size = 0;
};

// Engine buffers (memory module 0).
inline void* allocBuffer(uint64_t size)
{
    return size == 0 || size > SIZE_MAX ? nullptr : CMem::alloc(size_t(size), MM_TVZ);
}
inline void freeBuffer(void* p)
{
    if (p)
        CMem::free(p);
}

} // namespace Tolvanex::Storage
