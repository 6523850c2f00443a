// Reading an archive's bytes through a read-only memory mapping: the block is copied in user
// space and hashed in the same sweep, so a load costs about the hash alone instead of a kernel
// copy followed by the hash.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Tolvanex::Storage {

// Copies `length` bytes from `from` to `to` (which must not overlap) and returns their XXH32 with
// `seed`, the same value as XXH32(from, length, seed). One pass: the copy's loads and stores run
// in the cycles the hash's multiply chains leave idle, and the source is prefetched ahead.
uint32_t copyHashed(const void* from, void* to, size_t length, uint32_t seed);

// copyHashed from a file mapping, guarded against the file being cut underneath it (by another
// process, or another descriptor of this one): touching a page past the file's new end raises
// SIGBUS, which here ends the copy instead of the process. False then, with `to` partly written.
// Faults outside a guarded copy go to the handler that was there before.
bool copyHashedGuarded(const void* from, void* to, size_t length, uint32_t seed, uint32_t& hash);

// A read-only shared mapping of an open file, made on first use and grown as the file grows. The
// owner's own writes (pwrite) show through it, as they would to pread; the owner drops it before
// it truncates or replaces the file, and reads through it with copyHashedGuarded, which survives
// a cut made by anyone else.
class FileMapping
{
public:
    FileMapping() = default;
    ~FileMapping() { drop(); }
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // The bytes [0, size) of the file open as `fd`, mapped; null when it cannot be mapped (the
    // caller reads with pread then; a file that failed once is not tried again until drop), and
    // while the process's SIGBUS handler is not the guard's (a handler set after it).
    const unsigned char* cover(int fd, uint64_t size);
    // Unmaps; the next cover maps again.
    void drop();
    bool isMapped() const { return m_base != nullptr; }

private:
    void* m_base = nullptr;
    size_t m_length = 0;
    int m_fd = -1;
    bool m_failed = false; // m_fd could not be mapped
};

} // namespace Tolvanex::Storage
