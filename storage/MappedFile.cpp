#include "storage/MappedFile.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace Tolvanex::Storage {
namespace {

constexpr uint32_t kPrime1 = 2654435761u;
constexpr uint32_t kPrime2 = 2246822519u;
constexpr uint32_t kPrime3 = 3266489917u;
constexpr uint32_t kPrime4 = 668265263u;
constexpr uint32_t kPrime5 = 374761393u;
// How far ahead of the copy the source is prefetched: the hardware prefetcher stops at each 4 KiB
// page, and the hash's loads would otherwise wait on memory at every one.
constexpr size_t kPrefetchAhead = 4096;
constexpr size_t kStripe = 16;
constexpr size_t kLine = 64;

inline uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

inline uint32_t read32(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline uint32_t round32(uint32_t acc, uint32_t input) { return rotl(acc + input * kPrime2, 13) * kPrime1; }

// Guarded copies: the thread's jump buffer and the source range it covers, set only around a copy.
struct Guard {
    sigjmp_buf jump;
    const unsigned char* begin;
    const unsigned char* end;
};
thread_local Guard* t_guard = nullptr;
struct sigaction g_previous;
bool g_guardReady = false;
std::once_flag g_installOnce;

void onBusError(int signal, siginfo_t* info, void* context)
{
    // Only a fault made by the kernel carries an address; a SIGBUS sent with kill or sigqueue
    // holds the sender's id in the same place. A memory error found in the background
    // (BUS_MCEERR_AO) is sent too: no instruction waits on it to fault again.
    const bool fault = info && info->si_code > 0 && info->si_code != BUS_MCEERR_AO;
    Guard* guard = t_guard;
    if (guard && fault) {
        const auto* at = static_cast<const unsigned char*>(info->si_addr);
        if (at >= guard->begin && at < guard->end)
            siglongjmp(guard->jump, 1);
    }
    // Not a guarded copy's: the handler from before, or what its SIG_DFL or SIG_IGN would do.
    if (g_previous.sa_handler == SIG_IGN && !fault)
        return; // a sent one is ignored; a fault cannot be (the kernel kills then)
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        // run with the signals blocked that the kernel would have blocked for it
        sigset_t mask = g_previous.sa_mask;
        if (!(g_previous.sa_flags & SA_NODEFER))
            sigaddset(&mask, signal);
        sigset_t before;
        ::pthread_sigmask(SIG_BLOCK, &mask, &before);
        if (g_previous.sa_flags & SA_RESETHAND) {
            struct sigaction reset {
            };
            reset.sa_handler = SIG_DFL;
            sigemptyset(&reset.sa_mask);
            ::sigaction(signal, &reset, nullptr); // a one-shot handler: gone once it runs
        }
        if (g_previous.sa_flags & SA_SIGINFO)
            g_previous.sa_sigaction(signal, info, context);
        else
            g_previous.sa_handler(signal);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    struct sigaction fallback {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    if (!fault)
        ::raise(signal); // sent, not a fault: it would not come again by itself
    // a fault repeats on return, now with the default action
}

void installGuard()
{
    struct sigaction action {
    };
    action.sa_sigaction = onBusError;
    // SA_NODEFER: a jump out of the handler leaves SIGBUS unblocked without restoring the mask
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    g_guardReady = ::sigaction(SIGBUS, &action, &g_previous) == 0;
}

// The guard is installed and still the process's SIGBUS handler: a game that sets its own
// afterwards would otherwise receive the faults of a cut file.
bool guardInForce()
{
    std::call_once(g_installOnce, installGuard);
    if (!g_guardReady)
        return false;
    struct sigaction current {
    };
    return ::sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO)
        && current.sa_sigaction == onBusError;
}

} // namespace

uint32_t copyHashed(const void* from, void* to, size_t length, uint32_t seed)
{
    const auto* in = static_cast<const unsigned char*>(from);
    auto* out = static_cast<unsigned char*>(to);
    size_t at = 0;
    uint32_t h;
    if (length >= kStripe) {
        uint32_t v1 = seed + kPrime1 + kPrime2;
        uint32_t v2 = seed + kPrime2;
        uint32_t v3 = seed;
        uint32_t v4 = seed - kPrime1;
        const size_t stripes = length - length % kStripe;
        const size_t prefetchEnd = length > kPrefetchAhead ? length - kPrefetchAhead : 0;
        for (; at < stripes; at += kStripe) {
            if (at % kLine == 0 && at < prefetchEnd)
                __builtin_prefetch(in + at + kPrefetchAhead);
            unsigned char stripe[kStripe];
            std::memcpy(stripe, in + at, kStripe);
            std::memcpy(out + at, stripe, kStripe);
            v1 = round32(v1, read32(stripe));
            v2 = round32(v2, read32(stripe + 4));
            v3 = round32(v3, read32(stripe + 8));
            v4 = round32(v4, read32(stripe + 12));
        }
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
    } else {
        h = seed + kPrime5;
    }
    h += uint32_t(length);
    std::memcpy(out + at, in + at, length - at);
    for (; at + 4 <= length; at += 4)
        h = rotl(h + read32(in + at) * kPrime3, 17) * kPrime4;
    for (; at < length; ++at)
        h = rotl(h + in[at] * kPrime5, 11) * kPrime1;
    h ^= h >> 15;
    h *= kPrime2;
    h ^= h >> 13;
    h *= kPrime3;
    h ^= h >> 16;
    return h;
}

bool copyHashedGuarded(const void* from, void* to, size_t length, uint32_t seed, uint32_t& hash)
{
    std::call_once(g_installOnce, installGuard);
    if (!g_guardReady)
        return false;
    Guard guard;
    guard.begin = static_cast<const unsigned char*>(from);
    guard.end = guard.begin + length;
    Guard* const outer = t_guard; // a copy made from a signal handler of this thread
    if (sigsetjmp(guard.jump, 0) != 0) {
        t_guard = outer;
        return false;
    }
    t_guard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    hash = copyHashed(from, to, length, seed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_guard = outer;
    return true;
}

const unsigned char* FileMapping::cover(int fd, uint64_t size)
{
    if (fd != m_fd) {
        drop();
        m_fd = fd;
    }
    if (m_failed || fd < 0 || size == 0 || size > SIZE_MAX / 2)
        return nullptr;
    if (!guardInForce())
        return nullptr; // without the guard a cut file would crash the process
    if (size <= m_length)
        return static_cast<const unsigned char*>(m_base);
    // A file that grows is mapped with room to spare (the pages past its end are never touched),
    // so that loads of appended blocks do not remap each time.
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    size_t length = std::max<size_t>(size_t(size), m_length + m_length / 2);
    length = (length + page - 1) / page * page;
    void* base = m_base ? ::mremap(m_base, m_length, length, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        drop();
        m_fd = fd;
        m_failed = true;
        return nullptr;
    }
    m_base = base;
    m_length = length;
    return static_cast<const unsigned char*>(m_base);
}

void FileMapping::drop()
{
    if (m_base)
        ::munmap(m_base, m_length);
    m_base = nullptr;
    m_length = 0;
    m_fd = -1;
    m_failed = false;
}

} // namespace Tolvanex::Storage
