// The allocator backend. Layout of the memory it hands out:
//
// - Size classes: a request of n bytes (rounded up to 8) has class c = index of the highest set bit
//   of (n - 1) and block size 2^(c+1): 8 B (class 2) to 512 KiB (class 18).
// - Chunks of 1 MiB at 1 MiB-aligned addresses. The first 32-bit word holds the class, so any
//   address that is not a multiple of 1 MiB is a small block and finds its class by clearing its
//   low 20 bits. Blocks fill the chunk's end, so each lies at a multiple of its own size. Class 2
//   chunks also hold a ChunkSm record of batch heads (an 8-byte block has room for one link only).
//   While a chunk is being carved, its last 8 bytes may hold the carve position of an older
//   partially carved chunk of the same class, so carving returns there when this one is used up.
// - Per thread and class: a free list, a reserve batch and a counter whose hysteresis keeps a
//   thread working around a batch boundary from moving batches to and fro.
// - Per class a central cache (whole batches, loose blocks, the partial chunk), each on its own
//   cache line under its own spin lock. No path holds two locks at once.
// - Larger requests are mapped directly (whole MiB); their lengths live in a bit trie keyed by
//   address, whose nodes come from page-sized mappings.
//
// All state is constant-initialised, so the backend works before any constructor has run.
#include "core/ltalloc.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LT_PAUSE() _mm_pause()
#else
#define LT_PAUSE() ((void)0)
#endif

#define LT_LIKELY(x) __builtin_expect(!!(x), 1)
#define LT_UNLIKELY(x) __builtin_expect(!!(x), 0)

const char* const kLtallocVersion = "2.0.2-TVZ";

namespace {

constexpr uintptr_t kChunkSize = uintptr_t(1) << 20;
constexpr size_t kMaxSmallSize = 512 * 1024;
constexpr unsigned kClassCount = 65;
constexpr unsigned kFirstClass = 2;
constexpr unsigned kLastSmallClass = 18;
constexpr unsigned kSmBatchHeads = 512;

// ---- Spin locks ---------------------------------------------------------------------------------

void spinLock(std::atomic<uint32_t>& lock)
{
    while (lock.exchange(1, std::memory_order_acquire) != 0) {
        while (lock.load(std::memory_order_relaxed) != 0)
            LT_PAUSE();
    }
}

void spinUnlock(std::atomic<uint32_t>& lock) { lock.store(0, std::memory_order_release); }

struct LockGuard {
    explicit LockGuard(std::atomic<uint32_t>& l) : lock(l) { spinLock(lock); }
    ~LockGuard() { spinUnlock(lock); }
    std::atomic<uint32_t>& lock;
};

// ---- Size classes -------------------------------------------------------------------------------

inline unsigned sizeClassOf(size_t n)
{
    // n = 0 and sizes whose rounding overflows land in class 63, which never holds blocks, so they
    // reach the slow path.
    const size_t rounded = (n + 7) & ~size_t(7);
    return 63u - unsigned(__builtin_clzll((unsigned long long)(rounded - 1) | 1));
}

inline size_t blockSizeOf(unsigned cls) { return size_t(2) << cls; }

inline uint32_t batchSizeOf(unsigned cls) { return ((0x1FFFFu >> cls) & 0xFFu) + 1; }

inline uint32_t blocksPerChunk(unsigned cls) { return (cls < 3 ? 1044416u : 1048512u) >> (cls + 1); }

inline char* chunkOf(const void* p) { return reinterpret_cast<char*>(uintptr_t(p) & ~(kChunkSize - 1)); }

inline char** chunkTailLink(char* chunk) { return reinterpret_cast<char**>(chunk + kChunkSize - sizeof(char*)); }

// ---- Data ---------------------------------------------------------------------------------------

struct FreeBlock {
    FreeBlock* next;
    FreeBlock* nextBatch;  // only in the first block of a batch, class 3 and up
};

// Batch heads of class 2, kept in the header of each class-2 chunk. The list keeps full arrays on
// the "prev" side of the current one and empty arrays on its "next" side.
struct ChunkSm {
    ChunkSm* prev;
    ChunkSm* next;
    uint64_t count;
    FreeBlock* heads[kSmBatchHeads];
};
constexpr size_t kChunkSmOffset = 8;
static_assert(kChunkSmOffset + sizeof(ChunkSm) <= 4160, "class-2 header overlaps its first block");

struct ThreadCache {
    FreeBlock* freeList;
    FreeBlock* tempList;  // the reserve batch
    int32_t counter;
};

struct alignas(64) CentralCache {
    std::atomic<uint32_t> lock;
    uint32_t remaining;   // blocks not yet carved in the partial chunk
    char* position;       // next uncarved block
    void* batches;        // class 3+: FreeBlock list linked by nextBatch; class 2: current ChunkSm
    FreeBlock* freeList;  // loose blocks
    uint32_t freeCount;
    char* lowestChunk;
    char* highestChunk;
};

// Initial-exec: inside the shared library the fast paths then reach the thread's cache without a
// call to the dynamic linker.
#define LT_TLS __attribute__((tls_model("initial-exec")))
thread_local ThreadCache threadCache[kClassCount] LT_TLS;
thread_local bool thread_initialized LT_TLS;

CentralCache centralCache[kClassCount];

struct ChunkPool {
    std::atomic<uint32_t> lock;
    char* chunks;  // spare chunks linked through their first word
    size_t bytes;
};
ChunkPool pad;

// Counters, under lockTVZStats.
std::atomic<uint32_t> lockTVZStats;
size_t iChunkRequestsPeak;
size_t iChunkRequests;
size_t iDirectOSRequests;
size_t iAllocSize;
size_t iAllocSizePeak;

// Every chunk mapped from the system. Kept on the C heap and never destroyed, so that neither the
// order of static initialisation nor that of exit can pull it away.
struct ChunkRecord {
    char** items;
    size_t count;
    size_t capacity;
};
ChunkRecord vecTVZMemStats;

std::atomic<bool> backendDestroyed;

pthread_key_t threadKey;
std::atomic<uint32_t> threadKeyLock;
bool threadKeyMade;

size_t pageSize()
{
    static std::atomic<size_t> cached{0};
    size_t size = cached.load(std::memory_order_relaxed);
    if (size == 0) {
        const long queried = sysconf(_SC_PAGESIZE);
        size = queried > 0 ? size_t(queried) : 4096;
        cached.store(size, std::memory_order_relaxed);
    }
    return size;
}

// ---- System memory ------------------------------------------------------------------------------

char* sysMap(size_t length)
{
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

// `length` bytes at a 1 MiB-aligned address, or null.
char* sys_aligned_alloc(size_t length)
{
    char* p = sysMap(length);
    if (!p || (uintptr_t(p) & (kChunkSize - 1)) == 0)
        return p;
    munmap(p, length);
    const size_t page = pageSize();
    const size_t padded = length + kChunkSize - page;
    p = sysMap(padded);
    if (!p)
        return nullptr;
    char* aligned = reinterpret_cast<char*>((uintptr_t(p) + kChunkSize - 1) & ~(kChunkSize - 1));
    const size_t head = size_t(aligned - p);
    if (head)
        munmap(p, head);
    const size_t tail = kChunkSize - page - head;
    if (tail)
        munmap(aligned + length, tail);
    return aligned;
}

bool recordChunk(char* chunk)
{
    LockGuard guard(lockTVZStats);
    ChunkRecord& rec = vecTVZMemStats;
    if (rec.count == rec.capacity) {
        const size_t capacity = rec.capacity ? rec.capacity * 2 : 256;
        auto* grown = static_cast<char**>(std::realloc(rec.items, capacity * sizeof(char*)));
        if (!grown)
            return false;
        rec.items = grown;
        rec.capacity = capacity;
    }
    rec.items[rec.count++] = chunk;
    ++iChunkRequestsPeak;
    ++iChunkRequests;
    return true;
}

void unmapChunk(char* chunk)
{
    munmap(chunk, kChunkSize);
    LockGuard guard(lockTVZStats);
    ChunkRecord& rec = vecTVZMemStats;
    for (size_t i = 0; i < rec.count; ++i) {
        if (rec.items[i] == chunk) {
            rec.items[i] = rec.items[--rec.count];
            --iChunkRequests;
            break;
        }
    }
}

char* newChunk()
{
    {
        LockGuard guard(pad.lock);
        if (char* chunk = pad.chunks) {
            pad.chunks = *reinterpret_cast<char**>(chunk);
            pad.bytes -= kChunkSize;
            *chunkTailLink(chunk) = nullptr;
            return chunk;
        }
    }
    char* chunk = sys_aligned_alloc(kChunkSize);
    if (chunk && !recordChunk(chunk)) {
        munmap(chunk, kChunkSize);
        return nullptr;
    }
    return chunk;
}

// ---- Large allocations: the length trie ---------------------------------------------------------

// Child words are tagged: the low bit set marks a leaf holding length | 1; the value 1 alone is an
// empty side. keys[i] is an address inside child i; its low byte (free, since addresses are
// 1 MiB-aligned) holds, in keys[0], the index of the address bit that decides between the children.
struct PTrieNode {
    uintptr_t keys[2];
    uintptr_t children[2];
};
constexpr uintptr_t kEmpty = 1;
constexpr uintptr_t kBitMask = 0xFF;

struct PTrie {
    uintptr_t root = kEmpty;
    PTrieNode* freeNodes = nullptr;
    char* nextNode = nullptr;  // next unused node of the current node page
    std::atomic<uint32_t> lock{0};
};
constinit PTrie largeAllocSizes;

inline bool isLeaf(uintptr_t word) { return (word & 1) != 0; }
inline PTrieNode* asNode(uintptr_t word) { return reinterpret_cast<PTrieNode*>(word); }
inline unsigned bitOf(const PTrieNode* node) { return unsigned(node->keys[0] & kBitMask); }
inline uintptr_t keyOf(const PTrieNode* node, int side) { return node->keys[side] & ~kBitMask; }
inline void setKey(PTrieNode* node, int side, uintptr_t key)
{
    node->keys[side] = (key & ~kBitMask) | (node->keys[side] & (side == 0 ? kBitMask : 0));
}
// An address inside the node's subtree: every one shares the bits above the node's bit.
inline uintptr_t anyKeyOf(const PTrieNode* node) { return keyOf(node, node->children[0] != kEmpty ? 0 : 1); }
inline int sideOf(uintptr_t address, unsigned bit) { return int((address >> bit) & 1); }

// A node for the trie; the caller holds the lock, which is released while a page is mapped.
PTrieNode* takeNode(PTrie& trie)
{
    if (PTrieNode* node = trie.freeNodes) {
        trie.freeNodes = *reinterpret_cast<PTrieNode**>(node);
        return node;
    }
    const size_t page = pageSize();
    for (;;) {
        if (char* next = trie.nextNode) {
            char* pageStart = reinterpret_cast<char*>(uintptr_t(next) & ~(page - 1));
            char* after = next + sizeof(PTrieNode);
            // The page's last word holds the position that was current when it was mapped.
            if (after + sizeof(PTrieNode) > pageStart + page - sizeof(char*))
                trie.nextNode = *reinterpret_cast<char**>(pageStart + page - sizeof(char*));
            else
                trie.nextNode = after;
            return reinterpret_cast<PTrieNode*>(next);
        }
        spinUnlock(trie.lock);
        char* fresh = sysMap(page);
        spinLock(trie.lock);
        if (!fresh)
            return nullptr;
        *reinterpret_cast<char**>(fresh + page - sizeof(char*)) = trie.nextNode;
        trie.nextNode = fresh;
    }
}

bool trieInsert(PTrie& trie, uintptr_t address, size_t length)
{
    LockGuard guard(trie.lock);
    PTrieNode* fresh = takeNode(trie);
    if (!fresh)
        return false;
    if (trie.root == kEmpty) {
        fresh->keys[0] = address;  // bit 0: every aligned address takes child 0
        fresh->keys[1] = 0;
        fresh->children[0] = length | 1;
        fresh->children[1] = kEmpty;
        trie.root = uintptr_t(fresh);
        return true;
    }
    uintptr_t* link = &trie.root;
    PTrieNode* parent = nullptr;
    int parentSide = 0;
    for (;;) {
        const uintptr_t word = *link;
        uintptr_t key;
        if (isLeaf(word)) {
            if (word == kEmpty) {  // an emptied side: the address takes it
                *link = length | 1;
                setKey(parent, parentSide, address);
                *reinterpret_cast<PTrieNode**>(fresh) = trie.freeNodes;
                trie.freeNodes = fresh;
                return true;
            }
            key = keyOf(parent, parentSide);
            if (key == address) {
                *link = length | 1;
                *reinterpret_cast<PTrieNode**>(fresh) = trie.freeNodes;
                trie.freeNodes = fresh;
                return true;
            }
        } else {
            PTrieNode* node = asNode(word);
            const unsigned bit = bitOf(node);
            key = anyKeyOf(node);
            if (((key ^ address) >> bit) >> 1 == 0) {
                parent = node;
                parentSide = sideOf(address, bit);
                link = &node->children[parentSide];
                continue;
            }
        }
        // Split here on the highest bit in which the address and the subtree differ.
        const unsigned bit = 63u - unsigned(__builtin_clzll((unsigned long long)(key ^ address)));
        const int side = sideOf(address, bit);
        fresh->keys[0] = 0;
        fresh->keys[1] = 0;
        setKey(fresh, side, address);
        fresh->children[side] = length | 1;
        setKey(fresh, 1 - side, key);
        fresh->children[1 - side] = word;
        fresh->keys[0] = (fresh->keys[0] & ~kBitMask) | bit;
        *link = uintptr_t(fresh);
        return true;
    }
}

// The leaf's word slot for the address, with its parent and side; null when absent.
uintptr_t* trieFind(PTrie& trie, uintptr_t address, PTrieNode** parentOut, int* sideOut, uintptr_t** parentLinkOut)
{
    uintptr_t* parentLink = &trie.root;
    uintptr_t word = trie.root;
    if (word == kEmpty)
        return nullptr;
    for (;;) {
        PTrieNode* node = asNode(word);
        const int side = sideOf(address, bitOf(node));
        uintptr_t* link = &node->children[side];
        if (isLeaf(*link)) {
            if (*link == kEmpty || keyOf(node, side) != address)
                return nullptr;
            *parentOut = node;
            *sideOut = side;
            *parentLinkOut = parentLink;
            return link;
        }
        parentLink = link;
        word = *link;
    }
}

size_t trieLookup(PTrie& trie, uintptr_t address)
{
    LockGuard guard(trie.lock);
    PTrieNode* parent;
    int side;
    uintptr_t* parentLink;
    uintptr_t* leaf = trieFind(trie, address, &parent, &side, &parentLink);
    return leaf ? size_t(*leaf & ~uintptr_t(1)) : 0;
}

// Removes the address and returns its length; 0 when absent.
size_t trieRemove(PTrie& trie, uintptr_t address)
{
    LockGuard guard(trie.lock);
    PTrieNode* parent;
    int side;
    uintptr_t* parentLink;
    uintptr_t* leaf = trieFind(trie, address, &parent, &side, &parentLink);
    if (!leaf)
        return 0;
    const size_t length = size_t(*leaf & ~uintptr_t(1));
    const uintptr_t other = parent->children[1 - side];
    if (parentLink == &trie.root && isLeaf(other) && other != kEmpty) {
        // The root keeps one node so that the remaining leaf keeps its key.
        const uintptr_t otherKey = keyOf(parent, 1 - side);
        parent->keys[0] = otherKey;
        parent->keys[1] = 0;
        parent->children[0] = other;
        parent->children[1] = kEmpty;
        return length;
    }
    *parentLink = other;
    if (isLeaf(other) && other != kEmpty) {
        // The grandparent's key for this side must name the leaf that moved up.
        PTrieNode* grand = reinterpret_cast<PTrieNode*>(
            reinterpret_cast<char*>(parentLink) - offsetof(PTrieNode, children));
        const int grandSide = int(parentLink - grand->children);
        setKey(grand, grandSide, keyOf(parent, 1 - side));
    }
    *reinterpret_cast<PTrieNode**>(parent) = trie.freeNodes;
    trie.freeNodes = parent;
    return length;
}

// Freed large mappings kept for the next large requests. Unmapping each at its free made every
// later large block fault in and clear fresh pages from the system, which for a decoded picture
// costs as much as a good part of the decoding. A few recent ones stay mapped, within a bound; a
// request takes the smallest that fits and hands the surplus back to the system. They count as
// neither live allocations nor chunks in the summary.
constexpr unsigned kLargeCacheSlots = 8;
constexpr size_t kLargeCacheBytes = size_t(128) << 20;

struct LargeCache {
    std::atomic<uint32_t> lock;
    unsigned count;
    size_t bytes;
    char* blocks[kLargeCacheSlots];  // oldest first
    size_t lengths[kLargeCacheSlots];
};
LargeCache largeCache;

// A kept mapping of at least `length` bytes cut to exactly `length`, or null.
char* takeCachedLarge(size_t length)
{
    char* block = nullptr;
    size_t blockLength = 0;
    {
        LockGuard guard(largeCache.lock);
        unsigned best = kLargeCacheSlots;
        for (unsigned i = 0; i < largeCache.count; ++i) {
            if (largeCache.lengths[i] >= length && (best == kLargeCacheSlots || largeCache.lengths[i] < largeCache.lengths[best]))
                best = i;
        }
        if (best == kLargeCacheSlots)
            return nullptr;
        block = largeCache.blocks[best];
        blockLength = largeCache.lengths[best];
        largeCache.bytes -= blockLength;
        --largeCache.count;
        for (unsigned i = best; i < largeCache.count; ++i) {
            largeCache.blocks[i] = largeCache.blocks[i + 1];
            largeCache.lengths[i] = largeCache.lengths[i + 1];
        }
    }
    if (blockLength > length)
        munmap(block + length, blockLength - length);
    return block;
}

// Keeps a freed mapping, making room by unmapping the oldest; one beyond the bound, or any after
// the backend's end, goes back to the system at once.
void releaseLarge(char* block, size_t length)
{
    char* evicted[kLargeCacheSlots];
    size_t evictedLengths[kLargeCacheSlots];
    unsigned evictions = 0;
    bool kept = false;
    if (length <= kLargeCacheBytes && !backendDestroyed.load(std::memory_order_acquire)) {
        LockGuard guard(largeCache.lock);
        while (largeCache.count > 0
            && (largeCache.count == kLargeCacheSlots || largeCache.bytes + length > kLargeCacheBytes)) {
            evicted[evictions] = largeCache.blocks[0];
            evictedLengths[evictions++] = largeCache.lengths[0];
            largeCache.bytes -= largeCache.lengths[0];
            --largeCache.count;
            for (unsigned i = 0; i < largeCache.count; ++i) {
                largeCache.blocks[i] = largeCache.blocks[i + 1];
                largeCache.lengths[i] = largeCache.lengths[i + 1];
            }
        }
        largeCache.blocks[largeCache.count] = block;
        largeCache.lengths[largeCache.count++] = length;
        largeCache.bytes += length;
        kept = true;
    }
    if (!kept)
        munmap(block, length);
    for (unsigned i = 0; i < evictions; ++i)
        munmap(evicted[i], evictedLengths[i]);
}

// Unmaps every kept mapping.
void releaseCachedLarge()
{
    for (;;) {
        char* block;
        size_t length;
        {
            LockGuard guard(largeCache.lock);
            if (largeCache.count == 0)
                return;
            --largeCache.count;
            block = largeCache.blocks[largeCache.count];
            length = largeCache.lengths[largeCache.count];
            largeCache.bytes -= length;
        }
        munmap(block, length);
    }
}

// A large block; `zeroed` clears a reused mapping (fresh ones come zeroed from the system).
__attribute__((noinline)) void* largeAlloc(size_t n, bool zeroed = false)
{
    if (n > SIZE_MAX - kChunkSize)
        return nullptr;
    const size_t length = (n + kChunkSize - 1) & ~(kChunkSize - 1);
    char* p = takeCachedLarge(length);
    if (p && zeroed)
        memset(p, 0, length);
    if (!p)
        p = sys_aligned_alloc(length);
    if (!p)
        return nullptr;
    if (!trieInsert(largeAllocSizes, uintptr_t(p), length)) {
        munmap(p, length);
        return nullptr;
    }
    LockGuard guard(lockTVZStats);
    ++iDirectOSRequests;
    iAllocSize += length;
    if (iAllocSizePeak < iAllocSize)
        iAllocSizePeak = iAllocSize;
    return p;
}

__attribute__((noinline)) void largeFree(void* p)
{
    const size_t length = trieRemove(largeAllocSizes, uintptr_t(p));
    if (length == 0)
        return;
    {
        LockGuard guard(lockTVZStats);
        iAllocSize -= length;
    }
    releaseLarge(static_cast<char*>(p), length);
}

// ---- Thread caches and central caches -----------------------------------------------------------

void release_thread_cache(void*);

void init_pthread_key()
{
    LockGuard guard(threadKeyLock);
    if (!threadKeyMade)
        threadKeyMade = pthread_key_create(&threadKey, release_thread_cache) == 0;
}

void initThread()
{
    thread_initialized = true;
    init_pthread_key();
    if (threadKeyMade)
        pthread_setspecific(threadKey, reinterpret_cast<void*>(1));
}

// Puts a whole batch into the central cache. Caller holds the class's lock.
void pushBatch(CentralCache& cc, unsigned cls, FreeBlock* batch)
{
    if (cls >= 3) {
        batch->nextBatch = static_cast<FreeBlock*>(cc.batches);
        cc.batches = batch;
        return;
    }
    auto* sm = static_cast<ChunkSm*>(cc.batches);
    if (sm && sm->count == kSmBatchHeads && sm->next)
        sm = sm->next;
    if (sm && sm->count < kSmBatchHeads) {
        cc.batches = sm;
        sm->heads[sm->count++] = batch;
        return;
    }
    // Cannot happen while every class-2 chunk brings room for more batches than it holds blocks
    // for; kept loose rather than lost.
    FreeBlock* tail = batch;
    uint32_t count = 1;
    while (tail->next) {
        tail = tail->next;
        ++count;
    }
    tail->next = cc.freeList;
    cc.freeList = batch;
    cc.freeCount += count;
}

// Takes a whole batch from the central cache, or null. Caller holds the class's lock.
FreeBlock* popBatch(CentralCache& cc, unsigned cls)
{
    if (cls >= 3) {
        auto* batch = static_cast<FreeBlock*>(cc.batches);
        if (batch)
            cc.batches = batch->nextBatch;
        return batch;
    }
    auto* sm = static_cast<ChunkSm*>(cc.batches);
    if (!sm)
        return nullptr;
    if (sm->count == 0 && sm->prev) {
        sm = sm->prev;
        cc.batches = sm;
    }
    return sm->count ? sm->heads[--sm->count] : nullptr;
}

__attribute__((noinline)) void move_to_central_cache(ThreadCache* tc, unsigned cls)
{
    if (!thread_initialized)
        initThread();
    tc->counter = int32_t(batchSizeOf(cls)) - 1;
    if (tc->tempList) {
        CentralCache& cc = centralCache[cls];
        LockGuard guard(cc.lock);
        pushBatch(cc, cls, tc->tempList);
    }
    tc->tempList = tc->freeList;
    tc->freeList = nullptr;
}

// The slow path of a free: the block goes in after the list has moved on.
__attribute__((noinline)) void move_and_free(ThreadCache* tc, unsigned cls, FreeBlock* block)
{
    move_to_central_cache(tc, cls);
    block->next = tc->freeList;
    tc->freeList = block;
}

FreeBlock* linkBlocks(char* first, uint32_t count, size_t blockSize)
{
    char* p = first;
    for (uint32_t i = 1; i < count; ++i, p += blockSize)
        reinterpret_cast<FreeBlock*>(p)->next = reinterpret_cast<FreeBlock*>(p + blockSize);
    reinterpret_cast<FreeBlock*>(p)->next = nullptr;
    return reinterpret_cast<FreeBlock*>(first);
}

__attribute__((noinline)) void* fetch_from_central_cache(size_t n, ThreadCache* tc, unsigned cls)
{
    if (n == 0)
        return ltmalloc(1);
    if (n > kMaxSmallSize)
        return largeAlloc(n);
    if (!thread_initialized)
        initThread();

    const uint32_t batch = batchSizeOf(cls);
    const size_t blockSize = blockSizeOf(cls);
    tc->counter = 1;
    if (FreeBlock* reserve = tc->tempList) {
        tc->tempList = nullptr;
        tc->freeList = reserve->next;
        return reserve;
    }

    CentralCache& cc = centralCache[cls];
    spinLock(cc.lock);
    if (FreeBlock* whole = popBatch(cc, cls)) {
        spinUnlock(cc.lock);
        tc->freeList = whole->next;
        return whole;
    }
    if (FreeBlock* loose = cc.freeList) {
        const uint32_t count = cc.freeCount;
        if (count > batch + 1) {
            FreeBlock* last = loose;
            for (uint32_t i = 1; i < batch; ++i)
                last = last->next;
            cc.freeList = last->next;
            cc.freeCount = count - batch;
            last->next = nullptr;
        } else {
            cc.freeList = nullptr;
            cc.freeCount = 0;
            tc->counter = int32_t(batch + 1 - count);
        }
        spinUnlock(cc.lock);
        tc->freeList = loose->next;
        return loose;
    }
    if (const uint32_t remaining = cc.remaining) {
        char* first = cc.position;
        uint32_t take = batch;
        if (remaining < batch) {
            take = remaining;
            tc->counter = int32_t(batch + 1 - remaining);
        }
        cc.remaining = remaining - take;
        if (cc.remaining == 0) {
            // Read before the blocks are linked: the link may share the last block's first word.
            char* older = *chunkTailLink(chunkOf(first));
            cc.position = older;
            if (older)
                cc.remaining = uint32_t((kChunkSize - (uintptr_t(older) & (kChunkSize - 1))) >> (cls + 1));
        } else {
            cc.position = first + take * blockSize;
        }
        spinUnlock(cc.lock);
        FreeBlock* head = linkBlocks(first, take, blockSize);
        tc->freeList = head->next;
        return head;
    }
    spinUnlock(cc.lock);

    char* chunk = newChunk();
    if (!chunk)
        return nullptr;
    *reinterpret_cast<uint32_t*>(chunk) = cls;
    const uint32_t blocks = blocksPerChunk(cls);
    char* first = chunk + kChunkSize - size_t(blocks) * blockSize;
    uint32_t take = batch;
    if (blocks < batch) {
        take = blocks;
        tc->counter = int32_t(batch + 1 - blocks);
    }
    spinLock(cc.lock);
    if (!cc.lowestChunk || chunk < cc.lowestChunk)
        cc.lowestChunk = chunk;
    if (chunk > cc.highestChunk)
        cc.highestChunk = chunk;
    if (cls == 2) {
        auto* sm = reinterpret_cast<ChunkSm*>(chunk + kChunkSmOffset);
        sm->count = 0;
        auto* current = static_cast<ChunkSm*>(cc.batches);
        if (!current) {
            sm->prev = sm->next = nullptr;
            cc.batches = sm;
        } else {
            sm->prev = current;
            sm->next = current->next;
            if (current->next)
                current->next->prev = sm;
            current->next = sm;
        }
    }
    // A chunk carved whole at once leaves the partial chunk another thread may have left current;
    // otherwise this one becomes current and remembers that one in its last (uncarved) block.
    if (blocks > take) {
        if (cc.remaining)
            *chunkTailLink(chunk) = cc.position;
        cc.remaining = blocks - take;
        cc.position = first + take * blockSize;
    }
    spinUnlock(cc.lock);
    FreeBlock* head = linkBlocks(first, take, blockSize);
    tc->freeList = head->next;
    return head;
}

void releaseCaches()
{
    for (unsigned cls = 0; cls < kClassCount; ++cls) {
        ThreadCache* tc = &threadCache[cls];
        if (!tc->freeList && !tc->tempList)
            continue;
        CentralCache& cc = centralCache[cls];
        FreeBlock* loose = tc->freeList;
        FreeBlock* tail = loose;
        uint32_t count = 0;
        if (loose) {
            count = 1;
            while (tail->next) {
                tail = tail->next;
                ++count;
            }
        }
        {
            LockGuard guard(cc.lock);
            if (tc->tempList)
                pushBatch(cc, cls, tc->tempList);
            if (loose) {
                tail->next = cc.freeList;
                cc.freeList = loose;
                cc.freeCount += count;
            }
        }
        tc->freeList = nullptr;
        tc->tempList = nullptr;
        tc->counter = 0;
    }
}

void release_thread_cache(void*)
{
    if (backendDestroyed.load(std::memory_order_acquire))
        return;
    releaseCaches();
    // Destructors that run later in this thread's exit may free again: register anew then.
    thread_initialized = false;
}

// ---- Returning chunks ---------------------------------------------------------------------------

struct BlockList {
    FreeBlock* head = nullptr;
    FreeBlock* tail = nullptr;
    uint32_t count = 0;
    void push(FreeBlock* b)
    {
        b->next = head;
        head = b;
        if (!tail)
            tail = b;
        ++count;
    }
};

// Splits whole batches off the front of `loose` onto `batches`; the rest stays loose.
FreeBlock* regroupIntoBatches(BlockList& loose, uint32_t batch, FreeBlock* batches)
{
    while (loose.count >= batch) {
        FreeBlock* head = loose.head;
        FreeBlock* last = head;
        for (uint32_t i = 1; i < batch; ++i)
            last = last->next;
        loose.head = last->next;
        loose.count -= batch;
        last->next = nullptr;
        head->nextBatch = batches;
        batches = head;
    }
    if (!loose.head)
        loose.tail = nullptr;
    return batches;
}

// Released chunks (linked through their first word) join the pool while it holds less than
// `keep` bytes; the others go back to the system.
void returnChunks(char* released, size_t keep)
{
    while (char* chunk = released) {
        released = *reinterpret_cast<char**>(chunk);
        {
            LockGuard guard(pad.lock);
            if (pad.bytes < keep) {
                *reinterpret_cast<char**>(chunk) = pad.chunks;
                pad.chunks = chunk;
                pad.bytes += kChunkSize;
                continue;
            }
        }
        unmapChunk(chunk);
    }
}

ChunkSm* firstChunkSm(void* batches)
{
    auto* sm = static_cast<ChunkSm*>(batches);
    while (sm && sm->prev)
        sm = sm->prev;
    return sm;
}

// Counts the free blocks of a class per chunk (one slot per MiB from `low`): whole batches, loose
// blocks and, from `position` on, the uncarved rest of partially carved chunks.
void countFreeBlocks(unsigned cls, uint32_t* counts, char* low, void* batches, FreeBlock* loose, char* position,
    uint32_t remaining)
{
    auto count = [&](const void* p, uint32_t n) { counts[size_t(chunkOf(p) - low) / kChunkSize] += n; };
    if (cls >= 3) {
        for (auto* b = static_cast<FreeBlock*>(batches); b; b = b->nextBatch)
            for (FreeBlock* p = b; p; p = p->next)
                count(p, 1);
    } else {
        for (ChunkSm* sm = firstChunkSm(batches); sm; sm = sm->next)
            for (uint64_t i = 0; i < sm->count; ++i)
                for (FreeBlock* p = sm->heads[i]; p; p = p->next)
                    count(p, 1);
    }
    for (FreeBlock* p = loose; p; p = p->next)
        count(p, 1);
    for (char* pos = position; pos; pos = *chunkTailLink(chunkOf(pos))) {
        const uint32_t uncarved = pos == position
            ? remaining
            : uint32_t((kChunkSize - (uintptr_t(pos) & (kChunkSize - 1))) >> (cls + 1));
        count(pos, uncarved);
    }
}

// True when every class-2 chunk (one batch array each) is wholly free.
bool allChunksFree(const uint32_t* counts, size_t slots, void* batches, uint32_t perChunk)
{
    uint64_t chunks = 0;
    for (ChunkSm* sm = firstChunkSm(batches); sm; sm = sm->next)
        ++chunks;
    uint64_t free = 0;
    for (size_t i = 0; i < slots; ++i)
        free += counts[i];
    return chunks != 0 && free == chunks * perChunk;
}

// Gives the wholly free chunks of a class back (to the pool up to `keep` bytes, else unmapped).
// At destroy (`final`) the uncarved rest of partial chunks counts as free and class 2 is included,
// but only when all of its chunks are free, since their headers hold its batch arrays.
void releaseFreeChunks(unsigned cls, size_t keep, bool final)
{
    CentralCache& cc = centralCache[cls];
    void* batches;
    FreeBlock* loose;
    char* low;
    char* high;
    char* position = nullptr;
    uint32_t remaining = 0;
    {
        LockGuard guard(cc.lock);
        low = cc.lowestChunk;
        high = cc.highestChunk;
        if (!low || (!final && size_t(high - low) <= kChunkSize))
            return;
        batches = cc.batches;
        loose = cc.freeList;
        cc.batches = nullptr;
        cc.freeList = nullptr;
        cc.freeCount = 0;
        if (final) {
            position = cc.position;
            remaining = cc.remaining;
            cc.position = nullptr;
            cc.remaining = 0;
        }
    }
    const size_t slots = size_t(high - low) / kChunkSize + 1;
    const size_t arrayBytes = (slots * sizeof(uint32_t) + pageSize() - 1) & ~(pageSize() - 1);
    auto* counts = reinterpret_cast<uint32_t*>(sysMap(arrayBytes));

    const uint32_t perChunk = blocksPerChunk(cls);
    if (counts) {
        countFreeBlocks(cls, counts, low, batches, loose, position, remaining);
        if (cls == 2 && !allChunksFree(counts, slots, batches, perChunk)) {
            // Class 2 goes only as a whole: its batch arrays live in the headers of its chunks.
            munmap(counts, arrayBytes);
            counts = nullptr;
        }
    }
    char* released = nullptr;
    bool chainReleased = false;
    BlockList keptLoose;
    FreeBlock* keptBatches = nullptr;
    if (counts) {
        auto isReleased = [&](const void* p) {
            return counts[size_t(chunkOf(p) - low) / kChunkSize] == perChunk;
        };
        if (cls >= 3) {
            for (auto* b = static_cast<FreeBlock*>(batches); b;) {
                FreeBlock* nextBatch = b->nextBatch;
                bool clean = true;
                for (FreeBlock* p = b; p && clean; p = p->next)
                    clean = !isReleased(p);
                if (clean) {
                    b->nextBatch = keptBatches;
                    keptBatches = b;
                } else {
                    for (FreeBlock* p = b; p;) {
                        FreeBlock* next = p->next;
                        if (!isReleased(p))
                            keptLoose.push(p);
                        p = next;
                    }
                }
                b = nextBatch;
            }
        }
        for (FreeBlock* p = loose; p;) {
            FreeBlock* next = p->next;
            if (!isReleased(p))
                keptLoose.push(p);
            p = next;
        }
        for (char* pos = position; pos && final; pos = *chunkTailLink(chunkOf(pos)))
            chainReleased = chainReleased || isReleased(pos);
        // Collect released chunks (the class word is no longer needed: link through it).
        for (size_t i = 0; i < slots; ++i) {
            if (counts[i] != perChunk)
                continue;
            char* chunk = low + i * kChunkSize;
            *reinterpret_cast<char**>(chunk) = released;
            released = chunk;
        }
        munmap(counts, arrayBytes);
        if (cls == 2 && released) {
            batches = nullptr;  // the arrays lived in the released headers
            keptLoose = BlockList();
        }
        if (cls >= 3)
            batches = keptBatches;  // the scan relinked every kept batch
        if (cls >= 3 && released)
            batches = regroupIntoBatches(keptLoose, batchSizeOf(cls), keptBatches);
    } else {
        for (FreeBlock* p = loose; p;) {
            FreeBlock* next = p->next;
            keptLoose.push(p);
            p = next;
        }
    }
    {
        LockGuard guard(cc.lock);
        if (cls >= 3 && batches) {
            auto* tail = static_cast<FreeBlock*>(batches);
            while (tail->nextBatch)
                tail = tail->nextBatch;
            tail->nextBatch = static_cast<FreeBlock*>(cc.batches);
            cc.batches = batches;
        } else if (cls == 2 && batches) {
            cc.batches = batches;
        }
        if (keptLoose.head) {
            keptLoose.tail->next = cc.freeList;
            cc.freeList = keptLoose.head;
            cc.freeCount += keptLoose.count;
        }
        if (final && !chainReleased && position && cc.remaining == 0) {
            cc.position = position;
            cc.remaining = remaining;
        }
        if (cls == 2 && released && cc.batches == nullptr)
            cc.lowestChunk = cc.highestChunk = nullptr;
    }
    returnChunks(released, keep);
}

} // namespace

// ---- Interface ----------------------------------------------------------------------------------

void* ltmalloc(size_t n)
{
    const unsigned cls = sizeClassOf(n);
    ThreadCache* tc = &threadCache[cls];
    FreeBlock* block = tc->freeList;
    if (LT_LIKELY(block != nullptr)) {
        tc->freeList = block->next;
        ++tc->counter;
        return block;
    }
    return fetch_from_central_cache(n, tc, cls);
}

void ltfree(void* p)
{
    if (LT_LIKELY((uintptr_t(p) & (kChunkSize - 1)) != 0)) {
        const unsigned cls = *reinterpret_cast<const uint32_t*>(chunkOf(p));
        ThreadCache* tc = &threadCache[cls];
        auto* block = static_cast<FreeBlock*>(p);
        if (LT_UNLIKELY(--tc->counter < 0))
            return move_and_free(tc, cls, block);
        block->next = tc->freeList;
        tc->freeList = block;
        return;
    }
    if (p)
        largeFree(p);
}

size_t ltmsize(void* p)
{
    if ((uintptr_t(p) & (kChunkSize - 1)) != 0)
        return size_t(2) << *reinterpret_cast<const uint32_t*>(chunkOf(p));
    if (!p)
        return 0;
    return trieLookup(largeAllocSizes, uintptr_t(p));
}

void* ltcalloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    const size_t total = count * size;
    if (total > kMaxSmallSize)
        return largeAlloc(total, true);
    void* p = ltmalloc(total);
    if (p)
        memset(p, 0, total);
    return p;
}

void* ltrealloc(void* p, size_t n)
{
    if (!p)
        return ltmalloc(n);
    if (n == 0) {
        ltfree(p);
        return nullptr;
    }
    const size_t old = ltmsize(p);
    if (old >= n)
        return p;
    void* grown = ltmalloc(n);
    if (!grown)
        return nullptr;
    memcpy(grown, p, old);
    ltfree(p);
    return grown;
}

void* ltmemalign(size_t alignment, size_t n)
{
    if (alignment > kChunkSize || (alignment & (alignment - 1)) != 0)
        return nullptr;
    if (alignment < 8)
        alignment = 8;
    if (n == 0)
        n = 1;
    if (n > SIZE_MAX - alignment)
        return nullptr;
    return ltmalloc((n + alignment - 1) & ~(alignment - 1));
}

void ltsqueeze(size_t keep)
{
    for (unsigned cls = 3; cls <= kLastSmallClass; ++cls)
        releaseFreeChunks(cls, keep, false);
    releaseCachedLarge();
}

void ltonthreadexit()
{
    if (!backendDestroyed.load(std::memory_order_acquire))
        releaseCaches();
}

void lt_info(int (*print)(const char*, ...))
{
    size_t peak, current, direct, size, sizePeak;
    {
        LockGuard guard(lockTVZStats);
        peak = iChunkRequestsPeak;
        current = iChunkRequests;
        direct = iDirectOSRequests;
        size = iAllocSize;
        sizePeak = iAllocSizePeak;
    }
    print("  - Backend                : ltalloc %s\n", kLtallocVersion);
    print("  - Small allocs (=<%d KB): %zd x %d KB chunks (limit: %d)\n", 512, ssize_t(peak), 1024, 65);
    print("  - Large allocs           : %zd (OS-managed)\n", ssize_t(direct));
    print("  - Memory usage           : %zd KB (peak %zd KB)\n", ssize_t(size / 1024 + current * 1024),
        ssize_t(sizePeak / 1024 + peak * 1024));
}

void lt_destroy()
{
    if (backendDestroyed.exchange(true))
        return;
    releaseCaches();
    for (unsigned cls = kFirstClass; cls <= kLastSmallClass; ++cls)
        releaseFreeChunks(cls, 0, true);
    char* spare;
    {
        LockGuard guard(pad.lock);
        spare = pad.chunks;
        pad.chunks = nullptr;
        pad.bytes = 0;
    }
    while (char* chunk = spare) {
        spare = *reinterpret_cast<char**>(chunk);
        unmapChunk(chunk);
    }
    releaseCachedLarge();
}
