// The engine's clock and frame-rate bookkeeper, with micro-benchmarks. The engine object owns the one
// timer (Main::ITimer()); it does nothing until the game calls init.
#pragma once
#include "Base.h"

#include <SDL3/SDL_stdinc.h>

namespace Tolvanex {

enum eTimerState : int {
    TS_INIT = 0,  // starts the timer and clears both preferred rates
    TS_RESET = 1, // restarts a running timer and keeps its rates
};

// Highest preferred rates; larger values are clamped.
constexpr Uint16 kTimerMaxRenderRate = 500;
constexpr Uint16 kTimerMaxLogicRate = 20000;

class TVZ_API Timer final : public Base
{
public:
    class PIMPL;

    enum eBenchMetric : int {
        BM_LATENCY = 0,    // milliseconds per run, lower is better
        BM_THROUGHPUT = 1, // operations per second, higher is better
    };
    // A copy of a benchmark's statistics.
    struct Stats {
        double fastest = 0, slowest = 0, range = 0, average = 0, median = 0, variance = 0, stdDev = 0;
        unsigned long long runs = 0;
    };

    Timer();
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Starts (TS_INIT, or any value but TS_RESET) or restarts (TS_RESET) the counting. TS_RESET on a
    // timer that was never started answers false.
    bool init(eTimerState state);
    // Preferred rates in frames per second, 0 for unlimited, clamped to 500 and 20000. They also
    // seed the current and average rates. False before init.
    bool setRate(Uint16 renderRate, Uint16 logicRate);

    // Preferred rates; -1 before init.
    int getRFR() const;
    int getLFR() const;
    // Frames counted in the last closed rate window (at least a second long); 0 before init.
    Uint32 getCurrentRFR() const;
    Uint32 getCurrentLFR() const;
    // Frames per second since init; -1 before init.
    float getAverageRFR() const;
    float getAverageLFR() const;
    Uint32 getRenderFrames() const;
    Uint32 getLogicFrames() const;
    // Seconds since init as of the last update (at least 0.001); -1 before init.
    float getTime() const;
    // Milliseconds since init as of the last update, and read now; 0 before init.
    Uint64 getTicks() const;
    Uint64 getTicksNow() const;
    // Nanoseconds since init, read now, from the performance counter; 0 before init.
    Uint64 getHiResTime() const;

    // Once per pass of the frame loop: refreshes the averages (every 250 ms) and closes the rate
    // window (every second). -1 before init, with a warning the first time only.
    int update();
    // Count one rendered frame / logic step; -1 (nothing counted) before init.
    int incRF();
    int incLF();
    bool info(int mode) override;

    // Micro-benchmarks; they do not need init.
    int benchCreate(const string& name, int expectedRuns, const string& unit, eBenchMetric metric);
    bool benchStart(int id);
    bool benchStop(int id, unsigned long long operations);
    bool benchClose(int id); // -1 closes all
    bool benchStats(int id, Stats& out);
    bool benchInfo(int id);
    bool benchInfoEx(int id, const string& title);
    bool benchInfoEx(const vector<int>& ids, const string& title);
    // The address the HTML report loads its charting script from, kept for the process; by default
    // "https://code.highcharts.com/highcharts.js". False (nothing changed) for an empty or overlong one.
    bool benchSetChartScript(const string& url);

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

} // namespace Tolvanex
