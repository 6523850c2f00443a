// The timer: clocks, preferred rates and frame statistics. The micro-benchmarks live in TimerBench*.cpp.
#include "core/TimerPrivate.h"

#include "Log.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>

namespace Tolvanex {

namespace {
// Interval between recomputations of the average rates in update. At 250 ms the averages change at
// most four times a second.
constexpr Uint64 kAverageWindowMs = 250;
// Length of the window whose frame counts become the current rates, which info prints as "Last
// second".
constexpr Uint64 kRateWindowMs = 1000;
// Nanoseconds per second, used by getHiResTime to turn performance-counter ticks into nanoseconds.
constexpr Uint64 kNsPerSecond = 1000000000ull;
constexpr int kInfoIndent = 2;
constexpr const char* kTextNotInitialised = "[Timer] Warning: Timer is not initialized.\n";
constexpr const char* kTextBenchLeft = "\n[Timer] Warning: your application has left %d microbenchmarks opened.\n";
} // namespace

// Both benchmark tables are capped at one entry per bucket on average, so they rehash as soon as
// that ratio would be exceeded.
Timer::PIMPL::PIMPL()
{
    benchById.max_load_factor(1.0f);
    benchIdByName.max_load_factor(1.0f);
}

Timer::PIMPL::~PIMPL() = default;

Timer::Timer() : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for Timer allocation.");
}

Timer::~Timer()
{
    // Benchmarks still in the table are warned about, and are listed in full when the log level is
    // debug or above. benchClose(-1) then frees them all before the state is deleted.
    const int open = int(m_priv->benchById.size());
    if (open > 0) {
        if (Log* log = Internal::defaultLog()) {
            log->msg(LL_WARNING, kTextBenchLeft, open);
            if (log->getLogLevel() >= LL_DEBUG)
                info(0);
        }
        benchClose(-1);
    }
    delete m_priv;
}

bool Timer::init(eTimerState state)
{
    PIMPL& t = *m_priv;
    // A reset needs a timer that is already initialised and keeps the preferred rates. Any other
    // state also clears those rates. Every counter and average then restarts from the current tick
    // and performance counter.
    if (state == TS_RESET && t.initialised != 1)
        return false;
    if (state != TS_RESET) {
        t.renderRate = 0;
        t.logicRate = 0;
    }
    t.renderFrames = t.logicFrames = 0;
    t.currentRenderRate = t.currentLogicRate = 0;
    t.averageRenderRate = t.averageLogicRate = 0;
    t.executionTime = 0;
    t.windowRenderFrames = t.windowLogicFrames = 0;
    t.rateWindowStart = 0;
    t.averageTime = 0;
    t.startTicks = SDL_GetTicks();
    t.startCounter = SDL_GetPerformanceCounter();
    // ticks starts one millisecond after startTicks, so before the first update getTicks reads 1
    // and getTime reads 0.001.
    t.ticks = t.startTicks + 1;
    t.initialised = 1;
    return true;
}

bool Timer::setRate(Uint16 renderRate, Uint16 logicRate)
{
    PIMPL& t = *m_priv;
    if (t.initialised != 1)
        return false;
    // Requested rates are clamped to the maximums. A rate of 0 stays 0, which info prints as
    // "Unlimited".
    t.renderRate = std::min(renderRate, kTimerMaxRenderRate);
    t.logicRate = std::min(logicRate, kTimerMaxLogicRate);
    // Current and average rates are seeded with the preferred ones, so readers see the target
    // before update has measured anything.
    t.currentRenderRate = t.renderRate;
    t.currentLogicRate = t.logicRate;
    t.averageRenderRate = float(t.renderRate);
    t.averageLogicRate = float(t.logicRate);
    return true;
}

int Timer::getRFR() const
{
    // This and the other getters return -1, -1.0f or 0 while the timer is not initialised.
    return m_priv->initialised == 1 ? int(m_priv->renderRate) : -1;
}

int Timer::getLFR() const
{
    return m_priv->initialised == 1 ? int(m_priv->logicRate) : -1;
}

Uint32 Timer::getCurrentRFR() const
{
    return m_priv->initialised == 1 ? m_priv->currentRenderRate : 0;
}

Uint32 Timer::getCurrentLFR() const
{
    return m_priv->initialised == 1 ? m_priv->currentLogicRate : 0;
}

float Timer::getAverageRFR() const
{
    return m_priv->initialised == 1 ? m_priv->averageRenderRate : -1.0f;
}

float Timer::getAverageLFR() const
{
    return m_priv->initialised == 1 ? m_priv->averageLogicRate : -1.0f;
}

Uint32 Timer::getRenderFrames() const
{
    return m_priv->initialised == 1 ? m_priv->renderFrames : 0;
}

Uint32 Timer::getLogicFrames() const
{
    return m_priv->initialised == 1 ? m_priv->logicFrames : 0;
}

float Timer::getTime() const
{
    const PIMPL& t = *m_priv;
    if (t.initialised != 1)
        return -1.0f;
    // Measured up to the last update rather than now (getTicksNow reads the clock). Zero elapsed
    // counts as 1 ms, so the result is never 0.
    const Uint64 elapsed = t.ticks - t.startTicks;
    return float(elapsed ? elapsed : 1) / 1000.0f;
}

Uint64 Timer::getTicks() const
{
    return m_priv->initialised == 1 ? m_priv->ticks - m_priv->startTicks : 0;
}

Uint64 Timer::getTicksNow() const
{
    return m_priv->initialised == 1 ? SDL_GetTicks() - m_priv->startTicks : 0;
}

Uint64 Timer::getHiResTime() const
{
    const PIMPL& t = *m_priv;
    if (t.initialised != 1)
        return 0;
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    if (frequency == 0)
        return 0;
    // Counter ticks since init are split into whole seconds and a remainder. For example,
    // frequency 10,000,000 and elapsed 25,000,003 give 2 s and 5,000,003, so 2,000,000,000 +
    // 500,000,300 = 2,500,000,300 ns.
    const Uint64 elapsed = SDL_GetPerformanceCounter() - t.startCounter;
    // Whole seconds and the remainder apart, so that nothing overflows over a process's life.
    const Uint64 seconds = elapsed / frequency;
    const Uint64 remainder = elapsed % frequency;
    return seconds * kNsPerSecond + Uint64((unsigned __int128)remainder * kNsPerSecond / frequency);
}

int Timer::update()
{
    PIMPL& t = *m_priv;
    if (t.initialised != 1) {
        // The warning is logged only on the first call; every later call just returns -1.
        if (!t.warned) {
            t.warned = 1;
            if (Log* log = Internal::defaultLog())
                log->msg(LL_WARNING, "%s", kTextNotInitialised);
        }
        return -1;
    }
    const Uint64 now = SDL_GetTicks();
    t.ticks = now;
    // averageTime starts at 0, so the first update after init normally recomputes. Averages are
    // total frames over total seconds since init: 300 render frames after 5,000 ms give 60.0.
    if (now > t.averageTime + kAverageWindowMs) {
        t.averageTime = now;
        const Uint64 elapsed = now - t.startTicks;
        t.executionTime = float(elapsed ? elapsed : 1) / 1000.0f;
        t.averageRenderRate = float(t.renderFrames) / t.executionTime;
        t.averageLogicRate = float(t.logicFrames) / t.executionTime;
    }
    // When a window has passed, its frame counts become the current rates and the counts restart.
    // For example, 58 frames counted since the last window start make the current rate 58.
    if (now > t.rateWindowStart + kRateWindowMs) {
        t.rateWindowStart = now;
        t.currentRenderRate = t.windowRenderFrames;
        t.currentLogicRate = t.windowLogicFrames;
        t.windowRenderFrames = 0;
        t.windowLogicFrames = 0;
    }
    return 0;
}

int Timer::incRF()
{
    PIMPL& t = *m_priv;
    if (t.initialised != 1)
        return -1;
    // The total feeds the average rate and the window count feeds the current rate, so this must
    // run once per rendered frame between updates.
    ++t.renderFrames;
    ++t.windowRenderFrames;
    return 0;
}

int Timer::incLF()
{
    PIMPL& t = *m_priv;
    if (t.initialised != 1)
        return -1;
    // Same pairing as incRF, for logic frames.
    ++t.logicFrames;
    ++t.windowLogicFrames;
    return 0;
}

bool Timer::info(int mode)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& t = *m_priv;
    log->msg(LL_INFO, "\n[Timer Interface] Info:\n");
    log->setPrefix("|");
    log->pushIndent(kInfoIndent);
    if (t.initialised != 1) {
        log->msg(LL_INFO, "- Timer is not initialized.\n");
    } else {
        log->msg(LL_INFO, "- Execution time: %.2fs (%llu ticks)\n", double(t.executionTime),
            (unsigned long long)getTicks());
        log->msg(LL_INFO, "- Total Logic Frames: %d - Total Render Frames: %d\n", int(t.logicFrames),
            int(t.renderFrames));
        if (t.logicRate)
            log->msg(LL_INFO, "- Logic Frame Rate: Preferred %d - Last second %d - Average %.2f\n", int(t.logicRate),
                int(t.currentLogicRate), double(t.averageLogicRate));
        else
            log->msg(LL_INFO, "- Logic Frame Rate: Unlimited - Last second %d - Average %.2f\n",
                int(t.currentLogicRate), double(t.averageLogicRate));
        if (t.renderRate)
            log->msg(LL_INFO, "- Render Frame Rate: Preferred %d - Last second %d - Average %.2f\n",
                int(t.renderRate), int(t.currentRenderRate), double(t.averageRenderRate));
        else
            log->msg(LL_INFO, "- Render Frame Rate: Unlimited - Last second %d - Average %.2f\n",
                int(t.currentRenderRate), double(t.averageRenderRate));
        log->msg(LL_INFO, "- Microbenchmarks: %d\n", int(t.benchById.size()));
        // Mode -1 omits the per-benchmark details; any other value prints each benchmark through
        // benchInfo.
        if (mode != -1) {
            // Ids follow the unordered table's iteration order, not ascending id order.
            vector<uint32_t> ids;
            for (const auto& entry : t.benchById)
                ids.push_back(entry.first);
            for (uint32_t id : ids) {
                log->msg(LL_INFO, "\n");
                log->pushIndent(kInfoIndent);
                benchInfo(int(id));
                log->popIndent();
            }
        }
    }
    // Undoes the indent and prefix set above, so later log output is unaffected.
    log->popIndent();
    log->clearPrefix();
    log->msg(LL_INFO, "\n");
    return true;
}

} // namespace Tolvanex
