// The allocator backend against glibc malloc, mimalloc and jemalloc: alloc/free mixes of 8 B to
// 512 KiB, freed by the allocating thread or by another one, with 1, 2 and 8 threads.
//
// mimalloc and jemalloc are loaded privately (dlopen with RTLD_LOCAL) and called through their own
// entry points (mi_malloc / mi_free, mallocx / dallocx): Debian's builds also export malloc and
// free, which would otherwise replace glibc's for the whole process and for every contender.
#include "core/ltalloc.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// ---- Contenders ---------------------------------------------------------------------------------

struct Contender {
    void* (*alloc)(size_t) = nullptr;
    void (*release)(void*) = nullptr;
};

void* (*g_miMalloc)(size_t);
void (*g_miFree)(void*);
void* (*g_jeMallocx)(size_t, int);
void (*g_jeDallocx)(void*, int);

void* jeAlloc(size_t n) { return g_jeMallocx(n, 0); }
void jeFree(void* p) { g_jeDallocx(p, 0); }

const Contender kLtalloc{ltmalloc, ltfree};
const Contender kGlibc{malloc, free};
Contender g_mimalloc;
Contender g_jemalloc;

bool loadForeignAllocators()
{
    if (void* mi = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL)) {
        g_miMalloc = reinterpret_cast<void* (*)(size_t)>(dlsym(mi, "mi_malloc"));
        g_miFree = reinterpret_cast<void (*)(void*)>(dlsym(mi, "mi_free"));
        if (g_miMalloc && g_miFree)
            g_mimalloc = Contender{g_miMalloc, g_miFree};
    }
    void* je = dlopen("libjemalloc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!je)
        return false;
    g_jeMallocx = reinterpret_cast<void* (*)(size_t, int)>(dlsym(je, "mallocx"));
    g_jeDallocx = reinterpret_cast<void (*)(void*, int)>(dlsym(je, "dallocx"));
    if (g_jeMallocx && g_jeDallocx)
        g_jemalloc = Contender{jeAlloc, jeFree};
    return true;
}

// ---- Workloads ----------------------------------------------------------------------------------

enum class Mix { Small, Mixed };

// A fixed sequence of request sizes. Small: 8 B to 1 KiB. Mixed: mostly small, with a tail up to
// 512 KiB (about one request in 50 above 4 KiB), the shape of a game's containers and buffers.
const std::vector<uint32_t>& sizesOf(Mix mix)
{
    static const std::array<std::vector<uint32_t>, 2> tables = [] {
        std::vector<uint32_t> small, mixed;
        uint64_t state = 0x9E3779B97F4A7C15ull;
        auto next = [&] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        for (int i = 0; i < 4096; ++i) {
            small.push_back(uint32_t(8 + next() % 1017));
            const uint64_t r = next();
            uint32_t size;
            if (r % 50 == 0)
                size = uint32_t(4097 + next() % (512 * 1024 - 4097));
            else if (r % 5 == 0)
                size = uint32_t(1025 + next() % 3072);
            else
                size = uint32_t(8 + next() % 249);
            mixed.push_back(size);
        }
        return std::array<std::vector<uint32_t>, 2>{small, mixed};
    }();
    return tables[mix == Mix::Small ? 0 : 1];
}

inline void touch(void* p, size_t n)
{
    static_cast<volatile char*>(p)[0] = 1;
    static_cast<volatile char*>(p)[n - 1] = 2;
}

// Each thread keeps a window of live blocks and replaces one per step: a block lives for a while
// and is freed by the thread that made it.
void sameThread(benchmark::State& state, const Contender& c, Mix mix)
{
    if (!c.alloc) {
        state.SkipWithError("allocator not available");
        return;
    }
    constexpr size_t kWindow = 512;
    const std::vector<uint32_t>& sizes = sizesOf(mix);
    std::vector<void*> live(kWindow, nullptr);
    size_t at = size_t(state.thread_index()) * 977;
    size_t slot = 0;
    for (auto _ : state) {
        void*& s = live[slot];
        if (s)
            c.release(s);
        const size_t size = sizes[at++ & 4095];
        s = c.alloc(size);
        touch(s, size);
        slot = (slot + 1) & (kWindow - 1);
    }
    for (void* p : live)
        if (p)
            c.release(p);
    state.SetItemsProcessed(state.iterations());
}

// A single-producer single-consumer ring: thread i hands blocks to thread i + 1.
struct alignas(64) Ring {
    static constexpr size_t kSlots = 1024;
    std::atomic<size_t> head{0};
    alignas(64) std::atomic<size_t> tail{0};
    alignas(64) void* slots[kSlots];

    bool push(void* p)
    {
        const size_t h = head.load(std::memory_order_relaxed);
        if (h - tail.load(std::memory_order_acquire) == kSlots)
            return false;
        slots[h % kSlots] = p;
        head.store(h + 1, std::memory_order_release);
        return true;
    }
    void* pop()
    {
        const size_t t = tail.load(std::memory_order_relaxed);
        if (t == head.load(std::memory_order_acquire))
            return nullptr;
        void* p = slots[t % kSlots];
        tail.store(t + 1, std::memory_order_release);
        return p;
    }
};

constexpr int kMaxThreads = 8;
Ring g_rings[kMaxThreads];

// Every thread allocates, hands each block to the next thread and frees what the previous thread
// handed to it, so every block is freed on another thread than the one that made it.
void crossThread(benchmark::State& state, const Contender& c, Mix mix)
{
    if (!c.alloc) {
        state.SkipWithError("allocator not available");
        return;
    }
    const int threads = state.threads();
    const int me = state.thread_index();
    Ring& outbox = g_rings[(me + 1) % threads];
    Ring& inbox = g_rings[me];
    const std::vector<uint32_t>& sizes = sizesOf(mix);
    size_t at = size_t(me) * 977;
    for (auto _ : state) {
        const size_t size = sizes[at++ & 4095];
        void* p = c.alloc(size);
        touch(p, size);
        if (!outbox.push(p))
            c.release(p);  // the receiver is behind: free here rather than wait
        if (void* q = inbox.pop())
            c.release(q);
    }
    // The stop barrier has passed: nobody pushes any more.
    while (void* q = inbox.pop())
        c.release(q);
    state.SetItemsProcessed(state.iterations());
}

void registerAll()
{
    struct Named {
        const char* name;
        const Contender* contender;
    };
    const Named contenders[] = {{"ltalloc", &kLtalloc}, {"glibc", &kGlibc}, {"mimalloc", &g_mimalloc},
        {"jemalloc", &g_jemalloc}};
    const std::pair<const char*, Mix> mixes[] = {{"Small", Mix::Small}, {"Mixed", Mix::Mixed}};
    for (const auto& [mixName, mix] : mixes) {
        for (const Named& n : contenders) {
            const Contender* c = n.contender;
            const Mix m = mix;
            benchmark::RegisterBenchmark((std::string("SameThread/") + mixName + "/" + n.name).c_str(),
                [c, m](benchmark::State& s) { sameThread(s, *c, m); })
                ->Threads(1)
                ->Threads(2)
                ->Threads(8)
                ->UseRealTime();
            benchmark::RegisterBenchmark((std::string("CrossThread/") + mixName + "/" + n.name).c_str(),
                [c, m](benchmark::State& s) { crossThread(s, *c, m); })
                ->Threads(2)
                ->Threads(8)
                ->UseRealTime();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // jemalloc keeps its thread data in static TLS, which a library opened at run time gets only
    // with a larger reserve; it can be set only at start, so start again with it once.
    if (!loadForeignAllocators() && !getenv("TVZ_BENCH_REEXEC")) {
        setenv("TVZ_BENCH_REEXEC", "1", 1);
        setenv("GLIBC_TUNABLES", "glibc.rtld.optional_static_tls=65536", 1);
        execv("/proc/self/exe", argv);
    }
    if (!g_mimalloc.alloc)
        fprintf(stderr, "mimalloc not found: its rows are skipped\n");
    if (!g_jemalloc.alloc)
        fprintf(stderr, "jemalloc not found: its rows are skipped\n");
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
