// The allocator backend, called directly (it is compiled and tested in every build, also where the
// memory manager takes its blocks from the C heap).
#include "core/ltalloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// One mebibyte: the chunk size, and the step that large blocks are rounded to, as the cases show.
constexpr size_t kMiB = size_t(1) << 20;

// Report text collected from lt_info. summary clears it before each call, so tests can also search
// the last capture.
std::string g_info;

// Sink handed to lt_info. It formats one piece of the report into a 512-byte buffer and appends
// it; a longer piece is cut to 511 characters, while the return value is the full length that
// vsnprintf reports.
int captureInfo(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_info += line;
    return n;
}

// Four figures from the allocator's report; a figure stays -1 when its line was not found.
// chunksEverMapped counts the 1 MiB chunks mapped so far, largeCount counts large allocations made
// (frees do not lower it), and memory and peak are in KB.
struct Summary {
    long chunksEverMapped = -1;
    long largeCount = -1;
    long memoryKb = -1;
    long peakKb = -1;
};

// Each figure is found by its line's exact prefix and parsed with sscanf. The text after a number
// in a pattern need not match, since sscanf stores each number before it stops.
Summary summary()
{
    g_info.clear();
    lt_info(captureInfo);
    Summary s;
    const char* small = strstr(g_info.c_str(), "  - Small allocs (=<512 KB): ");
    const char* large = strstr(g_info.c_str(), "  - Large allocs           : ");
    const char* usage = strstr(g_info.c_str(), "  - Memory usage           : ");
    if (small)
        sscanf(small, "  - Small allocs (=<512 KB): %ld x 1024 KB chunks (limit: 65)", &s.chunksEverMapped);
    if (large)
        sscanf(large, "  - Large allocs           : %ld (OS-managed)", &s.largeCount);
    if (usage)
        sscanf(usage, "  - Memory usage           : %ld KB (peak %ld KB)", &s.memoryKb, &s.peakKb);
    return s;
}

// Runs `body` in a child process; it returns an empty text on success, else what went wrong.
template <class Body>
void inChild(Body body)
{
    // The threadsafe style runs the statement in a fresh run of the test binary, not a fork of
    // this process. The child therefore starts with its own allocator state and none of this
    // process's threads or cached blocks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body's failure text goes to stderr for the log. _exit ends the child without running
    // static destructors or exit handlers, so the exit code reflects only the body; the empty
    // pattern accepts any output.
    EXPECT_EXIT(
        {
            const std::string failure = body();
            if (!failure.empty())
                fprintf(stderr, "%s\n", failure.c_str());
            fflush(stderr);
            _exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Used inside a child body: a failed condition returns the line and the condition's text, which
// inChild prints before exiting with code 1. Bodies therefore return std::string.
#define CHILD_CHECK(cond)                                                                                        \
    do {                                                                                                         \
        if (!(cond))                                                                                             \
            return std::string("line ") + std::to_string(__LINE__) + ": " #cond;                                 \
    } while (0)

// A byte derived from the block's address, so blocks whose contents were swapped or overwritten
// show up. For an address of 0x1000: 0x100 * 31 + 7 = 7943, whose low byte is 7.
uint8_t patternOf(const void* p) { return uint8_t((uintptr_t(p) >> 4) * 31 + 7); }

void fill(void* p, size_t n) { memset(p, patternOf(p), n); }

// True when the first n bytes all still hold the block's pattern; an n of 0 gives true.
bool intact(const void* p, size_t n)
{
    const auto* bytes = static_cast<const uint8_t*>(p);
    const uint8_t expected = patternOf(p);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != expected)
            return false;
    return true;
}

} // namespace

// Requests up to 512 KiB round up to a power of two of at least 8 bytes (0 and 1 give 8, 1000
// gives 1024). Larger ones round up to whole MiB (524289 gives 1 MiB, 1 MiB + 1 gives 2 MiB). Each
// block is aligned to its size, up to 1 MiB.
TEST(Allocator, SizeClassesAndAlignment)
{
    struct Case {
        size_t request;
        size_t usable;
    };
    const Case cases[] = {
        {0, 8}, {1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {33, 64}, {1000, 1024}, {1025, 2048},
        {4096, 4096}, {65537, 131072}, {262145, 524288}, {524288, 524288}, {524289, kMiB}, {kMiB + 1, 2 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        void* p = ltmalloc(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(ltmsize(p), c.usable);
        // Because of the min with kMiB, a 2 MiB block is checked for 1 MiB alignment only.
        EXPECT_EQ(uintptr_t(p) % std::min(c.usable, kMiB), 0u) << "a block is aligned to its size";
        memset(p, 0xA5, c.usable);  // the whole usable size is ours
        ltfree(p);
    }
    // A null pointer has size 0, and freeing it does nothing.
    EXPECT_EQ(ltmsize(nullptr), 0u);
    ltfree(nullptr);
}

TEST(Allocator, MemalignCallocAndRefusals)
{
    struct Case {
        size_t alignment;
        size_t size;
        size_t usable;  // 0: refused
    };
    const Case cases[] = {
        {64, 10, 64}, {64, 0, 64}, {4096, 100, 4096}, {4, 3, 8}, {kMiB, 1, kMiB}, {2 * kMiB, 1, 0}, {48, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alignment << " / " << c.size);
        void* p = ltmemalign(c.alignment, c.size);
        if (c.usable == 0) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(uintptr_t(p) % c.alignment, 0u);
        EXPECT_EQ(ltmsize(p), c.usable);
        ltfree(p);
    }

    // 3 * (SIZE_MAX / 2) overflows size_t, so calloc must refuse it; a request of SIZE_MAX - 3 is
    // refused as well.
    EXPECT_EQ(ltcalloc(SIZE_MAX / 2, 3), nullptr);
    EXPECT_EQ(ltmalloc(SIZE_MAX - 3), nullptr);
    // A reused block comes back zeroed.
    void* dirty = ltmalloc(200);
    memset(dirty, 0xFF, 200);
    ltfree(dirty);
    auto* zeroed = static_cast<uint8_t*>(ltcalloc(25, 8));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(zeroed[i], 0) << i;
    ltfree(zeroed);
}

TEST(Allocator, ReallocAcrossClassesAndIntoMappings)
{
    auto* p = static_cast<uint8_t*>(ltmalloc(20));
    for (int i = 0; i < 20; ++i)
        p[i] = uint8_t(i + 1);
    // 20 bytes sit in a 32-byte block, so growing to 24 stays in place.
    EXPECT_EQ(ltrealloc(p, 24), p) << "fits the 32-byte block";

    struct Step {
        size_t size;
        size_t usable;
    };
    // Each step moves the block to the class of its new size, keeping the first 20 bytes. The last
    // step shrinks a 5 MiB mapping to 100 bytes, and the block and its size stay as they were.
    const Step steps[] = {{40, 64}, {3000, 4096}, {600000, kMiB}, {5 * kMiB, 5 * kMiB}, {100, 5 * kMiB}};
    size_t kept = 20;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.size);
        const size_t oldUsable = ltmsize(p);
        auto* grown = static_cast<uint8_t*>(ltrealloc(p, s.size));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(ltmsize(grown), s.usable);
        for (size_t i = 0; i < kept; ++i)
            ASSERT_EQ(grown[i], uint8_t(i + 1)) << i;
        if (s.size <= oldUsable) {
            EXPECT_EQ(grown, p) << "shrinking keeps the block";
        }
        p = grown;
    }
    // A size of 0 returns null, and a null pointer makes realloc allocate (12 bytes in the 16-byte
    // class).
    EXPECT_EQ(ltrealloc(p, 0), nullptr);
    void* fresh = ltrealloc(nullptr, 12);
    EXPECT_EQ(ltmsize(fresh), 16u);
    ltfree(fresh);
}

TEST(Allocator, LargeBlocksAreCountedAndReleased)
{
    const Summary before = summary();
    // 3 MiB - 5 rounds to 3 MiB and 700000 to 1 MiB. Both are large blocks, so the report's large
    // count grows by 2 and memory by 4096 KB.
    void* a = ltmalloc(3 * kMiB - 5);
    void* b = ltmalloc(700000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ltmsize(a), 3 * kMiB);
    EXPECT_EQ(ltmsize(b), kMiB);
    const Summary held = summary();
    EXPECT_EQ(held.largeCount, before.largeCount + 2);
    EXPECT_EQ(held.memoryKb, before.memoryKb + 4096);
    ltfree(a);
    const Summary after = summary();
    // Freeing the 3 MiB block takes exactly 3072 KB off the memory figure.
    EXPECT_EQ(after.memoryKb, held.memoryKb - 3072);
    EXPECT_EQ(after.largeCount, held.largeCount) << "the count of large allocations only grows";
    EXPECT_EQ(ltmsize(b), kMiB) << "the trie still finds the other block";
    ltfree(b);
    EXPECT_EQ(summary().memoryKb, before.memoryKb);
    // The last captured report must also name the backend.
    EXPECT_NE(g_info.find("  - Backend                : ltalloc 2.0.2-TVZ\n"), std::string::npos);
}

TEST(Allocator, ManyLargeBlocksKeepTheirLengths)
{
    // Mapped blocks come and go in random order, so the length trie splits on many bits, empties
    // sides, collapses to its root and needs more than one node page; the system reuses the
    // addresses of unmapped blocks.
    std::vector<std::pair<void*, size_t>> live;
    // The fixed seed gives every run the same path. Up to 300 blocks are live; while any are live,
    // a new one comes 3 times in 5. Each is 1 to 3 MiB less under 1000 bytes, which rounds back up
    // to the whole MiB recorded.
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
        if (live.size() < 300 && (live.empty() || random() % 5 < 3)) {
            const size_t mib = 1 + random() % 3;
            void* p = ltmalloc(mib * kMiB - random() % 1000);
            ASSERT_NE(p, nullptr);
            live.push_back({p, mib * kMiB});
        } else {
            // The freed slot is filled with the last entry, which shuffles the order of later
            // frees.
            const size_t pick = random() % live.size();
            ltfree(live[pick].first);
            live[pick] = live.back();
            live.pop_back();
        }
        // Every 97 steps, each live block's size is checked against its rounded length.
        if (step % 97 == 0) {
            for (const auto& [p, length] : live)
                ASSERT_EQ(ltmsize(p), length) << "step " << step;
        }
    }
    for (const auto& [p, length] : live) {
        ASSERT_EQ(ltmsize(p), length);
        ltfree(p);
    }
}

TEST(Allocator, ThreadExitHandsBlocksBack)
{
    constexpr int kCount = 300;
    // 4000-byte requests use the 4 KiB class.
    constexpr size_t kSize = 4000;  // 4 KiB blocks, batches of 64
    std::set<void*> first;
    // Each thread frees everything it took and then exits. Its exit must hand the cached blocks
    // back, so the second thread gets at least 280 of the same 300 addresses.
    std::thread([&] {
        std::vector<void*> held;
        for (int i = 0; i < kCount; ++i)
            held.push_back(ltmalloc(kSize));
        first.insert(held.begin(), held.end());
        for (void* p : held)
            ltfree(p);
    }).join();
    std::set<void*> second;
    std::thread([&] {
        std::vector<void*> held;
        for (int i = 0; i < kCount; ++i)
            held.push_back(ltmalloc(kSize));
        second.insert(held.begin(), held.end());
        for (void* p : held)
            ltfree(p);
    }).join();
    size_t reused = 0;
    for (void* p : second)
        reused += first.count(p);
    EXPECT_GE(reused, size_t(kCount) - 20) << "the second thread should get the first one's blocks back";
}

TEST(Allocator, ThreadsFreeEachOthersBlocks)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    const Summary before = summary();
    std::mutex exchangeLock;
    std::vector<std::pair<void*, size_t>> exchange;  // blocks handed to whichever thread comes next
    std::atomic<int> damaged{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(unsigned(t) * 7919u + 1);
            std::vector<std::pair<void*, size_t>> own;
            for (int round = 0; round < kRounds; ++round) {
                // Shifting 8 by 0..16 gives 8 B to 512 KiB; the subtraction that follows takes off
                // up to half, so a 4096 draw ends between 2048 and 4096 bytes.
                size_t size = size_t(8) << (random() % 17);  // 8 B .. 512 KiB
                size = size - random() % (size / 2 + 1);
                // Rounds 0, 500, ..., 3500 take a mapped block, eight per thread.
                if (round % 500 == 0)
                    size = kMiB + random() % kMiB;  // now and then a mapped block
                void* p = ltmalloc(size);
                if (!p) {
                    ++damaged;
                    continue;
                }
                // Only the first 256 bytes, or the whole block when it is smaller, are patterned
                // and later checked.
                fill(p, std::min<size_t>(size, 256));
                own.push_back({p, std::min<size_t>(size, 256)});
                // When a thread holds more than 64 blocks, or at random one time in three, one
                // block leaves its list: it is either handed on or checked and freed.
                if (own.size() > 64 || random() % 3 == 0) {
                    const size_t pick = random() % own.size();
                    auto block = own[pick];
                    own[pick] = own.back();
                    own.pop_back();
                    if (random() % 2) {
                        std::lock_guard<std::mutex> guard(exchangeLock);
                        exchange.push_back(block);
                    } else {
                        if (!intact(block.first, block.second))
                            ++damaged;
                        ltfree(block.first);
                    }
                }
                std::pair<void*, size_t> foreign{nullptr, 0};
                {
                    std::lock_guard<std::mutex> guard(exchangeLock);
                    // Half the time a thread also frees a block that another thread handed over,
                    // checking its pattern first.
                    if (!exchange.empty() && random() % 2) {
                        foreign = exchange.back();
                        exchange.pop_back();
                    }
                }
                if (foreign.first) {
                    if (!intact(foreign.first, foreign.second))
                        ++damaged;
                    ltfree(foreign.first);
                }
            }
            for (auto& block : own) {
                if (!intact(block.first, block.second))
                    ++damaged;
                ltfree(block.first);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Blocks still in the shared list after every thread has ended are checked and freed here.
    for (auto& block : exchange) {
        EXPECT_TRUE(intact(block.first, block.second));
        ltfree(block.first);
    }
    EXPECT_EQ(damaged.load(), 0);
    const Summary after = summary();
    // Every mapped block was released: the memory line holds chunks only, as before.
    EXPECT_EQ(after.memoryKb - after.chunksEverMapped * 1024, before.memoryKb - before.chunksEverMapped * 1024);
    EXPECT_GT(after.largeCount, before.largeCount);
}

TEST(Allocator, SqueezeReturnsWhollyFreeChunks)
{
    inChild([]() -> std::string {
        // 32 KiB requests fill 31 blocks per 1 MiB chunk, so 124 blocks span at least four chunks.
        // Each chunk is found by masking the address down to its 1 MiB boundary.
        constexpr size_t kSize = 32 * 1024;  // 31 blocks per chunk
        std::vector<void*> blocks;
        std::set<uintptr_t> chunks;
        for (int i = 0; i < 31 * 4; ++i) {
            blocks.push_back(ltmalloc(kSize));
            chunks.insert(uintptr_t(blocks.back()) & ~(kMiB - 1));
        }
        CHILD_CHECK(chunks.size() >= 4);
        // The first block stays allocated, so its chunk cannot be released.
        void* kept = blocks.front();  // keeps its chunk mapped
        for (size_t i = 1; i < blocks.size(); ++i)
            ltfree(blocks[i]);
        const Summary cached = summary();
        // Moves this thread's cached blocks back, so that chunks whose blocks are all free can be
        // squeezed.
        ltonthreadexit();  // blocks still in a thread's cache keep their chunks
        ltsqueeze(0);
        const Summary squeezed = summary();
        // Released memory must come in whole chunks (multiples of 1024 KB). At most two chunks
        // stay, the kept block's and one only partly used, and at least one must stay; the
        // ever-mapped count does not drop.
        const long released = (cached.memoryKb - squeezed.memoryKb) / 1024;
        CHILD_CHECK((cached.memoryKb - squeezed.memoryKb) % 1024 == 0);
        CHILD_CHECK(released >= long(chunks.size()) - 2);  // all but the kept block's and the partial one
        CHILD_CHECK(released < long(chunks.size()));
        CHILD_CHECK(squeezed.chunksEverMapped == cached.chunksEverMapped);
        // The class still works, and the kept block is untouched.
        memset(kept, 1, kSize);
        std::vector<void*> again;
        for (int i = 0; i < 31 * 4; ++i) {
            again.push_back(ltmalloc(kSize));
            CHILD_CHECK(again.back() != nullptr && again.back() != kept);
            memset(again.back(), 2, kSize);
        }
        CHILD_CHECK(static_cast<uint8_t*>(kept)[kSize - 1] == 1);
        return "";
    });
}

TEST(Allocator, FreedMappingsServeTheNextLargeBlocks)
{
    // A freed large block stays mapped for the next large request, which takes the smallest kept
    // one that fits and hands the surplus back; only a few, within a bound, are kept, and the
    // summary counts none of them. Each check of a mapping asks the system whether it is there.
    inChild([]() -> std::string {
        // mincore succeeds only when every page in the range is mapped; only the first 64 pages
        // are asked about.
        auto mapped = [](void* p, size_t length) {
            unsigned char pages[64];
            const size_t page = size_t(sysconf(_SC_PAGESIZE));
            return mincore(p, std::min(length, page * 64), pages) == 0;
        };
        // Squeezing first drops any large block kept from earlier in this child.
        ltsqueeze(0);  // nothing kept from before
        const Summary before = summary();
        auto* first = static_cast<uint8_t*>(ltmalloc(3 * kMiB));
        CHILD_CHECK(first != nullptr);
        memset(first, 0xAB, 3 * kMiB);
        ltfree(first);
        // A freed large block no longer counts in the memory figure, though it is still mapped.
        CHILD_CHECK(summary().memoryKb == before.memoryKb);
        CHILD_CHECK(mapped(first, 3 * kMiB));

        // Reused whole, then cleared for calloc.
        void* again = ltmalloc(3 * kMiB - 100);
        CHILD_CHECK(again == first);
        CHILD_CHECK(ltmsize(again) == 3 * kMiB);
        ltfree(again);
        // calloc(3, 1 MiB) asks for 3 MiB and gets the same block, which held 0xAB, so it must be
        // cleared. A stride of 4093 plus the last byte samples every 4 KiB page.
        auto* zeroed = static_cast<uint8_t*>(ltcalloc(3, kMiB));
        CHILD_CHECK(zeroed == first);
        for (size_t i = 0; i < 3 * kMiB; i += 4093)
            CHILD_CHECK(zeroed[i] == 0);
        CHILD_CHECK(zeroed[3 * kMiB - 1] == 0);
        ltfree(zeroed);

        // A smaller request takes the front; the rest goes back to the system.
        void* smaller = ltmalloc(kMiB);
        CHILD_CHECK(smaller == first);
        CHILD_CHECK(ltmsize(smaller) == kMiB);
        CHILD_CHECK(!mapped(first + kMiB, 2 * kMiB));
        CHILD_CHECK(summary().memoryKb == before.memoryKb + 1024);
        ltfree(smaller);

        // At most eight are kept: the oldest goes when a ninth comes.
        std::vector<void*> blocks;
        // Nine 2 MiB blocks (1 MiB + 1 rounds up) are freed in order; only the first one freed is
        // unmapped, and the other eight stay kept.
        for (int i = 0; i < 9; ++i)
            blocks.push_back(ltmalloc(kMiB + 1));
        for (void* p : blocks)
            ltfree(p);
        CHILD_CHECK(!mapped(blocks[0], 2 * kMiB));
        for (int i = 1; i < 9; ++i)
            CHILD_CHECK(mapped(blocks[size_t(i)], 2 * kMiB));

        // A block beyond the bound is never kept, and squeezing gives back every kept one.
        void* huge = ltmalloc(200 * kMiB);
        CHILD_CHECK(huge != nullptr);
        ltfree(huge);
        CHILD_CHECK(!mapped(huge, 200 * kMiB));
        ltsqueeze(0);
        for (int i = 1; i < 9; ++i)
            CHILD_CHECK(!mapped(blocks[size_t(i)], 2 * kMiB));
        const Summary after = summary();
        CHILD_CHECK(after.memoryKb == before.memoryKb);
        // This child made 14 large allocations: first, again, zeroed, smaller, the nine blocks and
        // huge. Each reuse of a kept mapping is counted.
        CHILD_CHECK(after.largeCount == before.largeCount + 14);
        return "";
    });
}

TEST(Allocator, DestroyKeepsLiveBlocksAndLaterThreadExits)
{
    inChild([]() -> std::string {
        std::vector<void*> freed;
        std::set<uintptr_t> freedChunks;
        // 5000 blocks of 8 B to 16 KiB (8 shifted by 0..11) spread over many chunks, and all are
        // freed before destroy.
        for (int i = 0; i < 5000; ++i) {
            freed.push_back(ltmalloc(size_t(8) << (i % 12)));
            freedChunks.insert(uintptr_t(freed.back()) & ~(kMiB - 1));
        }
        void* live = ltmalloc(100);  // a static container destroyed after the memory manager
        memset(live, 3, 100);
        // A 2 MiB mapped block that destroy must leave in place.
        void* large = ltmalloc(2 * kMiB);
        for (void* p : freed)
            ltfree(p);

        // Handshake: the late thread fills and empties its cache of 48-byte blocks, sets 1, and
        // waits for 2. The main thread calls lt_destroy in between, so the thread exits after
        // destroy.
        std::atomic<int> stage{0};
        std::thread late([&] {
            std::vector<void*> own;
            for (int i = 0; i < 600; ++i)
                own.push_back(ltmalloc(48));
            for (void* p : own)
                ltfree(p);
            stage = 1;
            while (stage != 2)
                std::this_thread::yield();
        });
        while (stage != 1)
            std::this_thread::yield();

        const Summary before = summary();
        lt_destroy();
        stage = 2;
        late.join();  // its exit hook must leave the released chunks alone

        const Summary after = summary();
        CHILD_CHECK(after.chunksEverMapped == before.chunksEverMapped);
        // Kept: the large block, the chunk of the live block, those the late thread's cache holds
        // (and any that the library's own static objects use); the rest is gone.
        const long released = (before.memoryKb - after.memoryKb) / 1024;
        CHILD_CHECK(released >= long(freedChunks.size()) - 4);
        // At least 3072 KB remain: 2048 KB for the large block and 1024 KB for the live block's
        // chunk.
        CHILD_CHECK(after.memoryKb >= 2048 + 1024);
        // The live block keeps its contents and can still be written to and later freed.
        CHILD_CHECK(static_cast<uint8_t*>(live)[99] == 3);
        memset(live, 4, 100);
        ltfree(large);
        // The caches stay consistent: freed classes map new chunks when they are used again.
        for (size_t size : {size_t(8), size_t(48), size_t(4000)}) {
            std::vector<void*> again;
            for (int i = 0; i < 1000; ++i) {
                again.push_back(ltmalloc(size));
                CHILD_CHECK(again.back() != nullptr);
                memset(again.back(), 5, size);
            }
            for (void* p : again)
                ltfree(p);
        }
        return "";
    });
}
