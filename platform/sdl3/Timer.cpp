// Ticks, the performance counter and delays, on the monotonic clock (nanosecond resolution), with
// the manual clock of the test hooks layered on top.
#include <PlatformTestHooks.h>
#include <SDL3/SDL_timer.h>

#include <atomic>
#include <time.h>

namespace {

Uint64 monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Uint64(now.tv_sec) * SDL_NS_PER_SECOND + Uint64(now.tv_nsec);
}

// Taken at load: the layer's epoch, as SDL's ticks count from SDL's first use.
const Uint64 g_epochNs = monotonicNs();
std::atomic<bool> g_manual{false};
std::atomic<Uint64> g_manualNs{0};

Uint64 nowNs()
{
    if (g_manual.load(std::memory_order_acquire))
        return g_manualNs.load(std::memory_order_acquire);
    return monotonicNs() - g_epochNs;
}

} // namespace

Uint64 SDL_GetTicks(void)
{
    return nowNs() / SDL_NS_PER_MS;
}

Uint64 SDL_GetTicksNS(void)
{
    return nowNs();
}

// The counter runs in nanoseconds, so its frequency is fixed.
Uint64 SDL_GetPerformanceCounter(void)
{
    return nowNs();
}

Uint64 SDL_GetPerformanceFrequency(void)
{
    return SDL_NS_PER_SECOND;
}

void SDL_DelayNS(Uint64 ns)
{
    if (g_manual.load(std::memory_order_acquire)) {
        g_manualNs.fetch_add(ns, std::memory_order_acq_rel);
        return;
    }
    timespec remaining{time_t(ns / SDL_NS_PER_SECOND), long(ns % SDL_NS_PER_SECOND)};
    while (nanosleep(&remaining, &remaining) != 0) {
    }
}

void SDL_Delay(Uint32 ms)
{
    SDL_DelayNS(SDL_MS_TO_NS(ms));
}

namespace TvzPlatform {

void setManualClock(bool manual)
{
    if (manual == g_manual.load())
        return;
    if (manual)
        g_manualNs.store(monotonicNs() - g_epochNs);
    g_manual.store(manual, std::memory_order_release);
}

bool isManualClock()
{
    return g_manual.load();
}

void advanceClockNs(Uint64 ns)
{
    g_manualNs.fetch_add(ns);
}

void setClockNs(Uint64 ns)
{
    g_manualNs.store(ns);
}

} // namespace TvzPlatform
