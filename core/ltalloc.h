// The allocator backend: a thread-caching small-block allocator. Requests up to 512 KiB come from
// power-of-two size classes carved out of 1 MiB-aligned chunks; each thread caches free blocks per
// class without a lock and trades them with a central cache per class in batches. Larger requests
// are mapped from the system directly. Ready before any constructor runs; any thread may call it,
// and a block may be freed by another thread than the one that allocated it.
#pragma once
#include <cstddef>

// A block of at least n bytes, aligned to its block size (a power of two) up to 512 KiB and to
// 1 MiB above; null when the system refuses memory. 0 bytes give an 8-byte block.
void* ltmalloc(size_t n);
// Null does nothing.
void ltfree(void* p);
// The usable size: the block size of a small block, the mapped length of a large one, 0 for null.
size_t ltmsize(void* p);
// count × size zero-filled bytes; null when the product overflows.
void* ltcalloc(size_t count, size_t size);
// Null p allocates; n = 0 frees and returns null; a block that already holds n bytes comes back
// unchanged. On failure null is returned and p stays valid.
void* ltrealloc(void* p, size_t n);
// A block aligned to `alignment` (a power of two, up to 1 MiB).
void* ltmemalign(size_t alignment, size_t n);
// Returns wholly free chunks to the system, keeping up to about `keep` bytes of them for reuse.
// Only blocks back in the central caches count as free.
void ltsqueeze(size_t keep);
// Gives the calling thread's cached blocks back to the central caches (also run at thread exit).
void ltonthreadexit();
// Writes the four-line summary (version, chunks, large allocations, memory use) through `print`.
void lt_info(int (*print)(const char*, ...));
// Ends the backend's life: hands the calling thread's cache back, unmaps every chunk that holds no
// live block and the spare chunks. Chunks still holding blocks (static containers destroyed later
// at exit, other threads' caches) stay mapped so that nothing is pulled from under them; threads
// that exit afterwards leave their caches alone.
void lt_destroy();

// Version of the backend, as lt_info prints it.
extern const char* const kLtallocVersion;
