// What the timer keeps from games: its clocks, frame counters and rate windows, and the tables of the
// micro-benchmarks.
#pragma once
#include "Timer.h"
#include "core/ManagerPrivate.h"

#include <unordered_map>

namespace Tolvanex {

class Timer::PIMPL final : public PIMPL_B
{
public:
    struct Bench; // one micro-benchmark, defined beside the benchmark code

    PIMPL();
    ~PIMPL() override;

    uint8_t initialised = 0;
    uint8_t warned = 0;     // the not-initialised warning was written; never cleared
    Uint64 ticks = 0;       // SDL milliseconds read by the last update
    Uint64 startTicks = 0;  // SDL_GetTicks() at init
    Uint64 startCounter = 0; // SDL_GetPerformanceCounter() at init
    Uint32 renderFrames = 0;
    Uint32 logicFrames = 0;
    Uint16 renderRate = 0; // preferred; 0 unlimited
    Uint16 logicRate = 0;
    Uint32 currentRenderRate = 0;
    Uint32 currentLogicRate = 0;
    float averageRenderRate = 0;
    float averageLogicRate = 0;
    float executionTime = 0;
    Uint32 windowRenderFrames = 0;
    Uint32 windowLogicFrames = 0;
    Uint64 rateWindowStart = 0; // absolute SDL milliseconds
    Uint64 averageTime = 0;     // absolute SDL milliseconds

    std::unordered_map<uint32_t, Bench*, std::hash<uint32_t>, std::equal_to<uint32_t>,
        stl_allocator<std::pair<const uint32_t, Bench*>>>
        benchById;
    std::unordered_map<string, uint32_t, StringHash, std::equal_to<string>,
        stl_allocator<std::pair<const string, uint32_t>>>
        benchIdByName;
    int nextBenchId = 1;
};

} // namespace Tolvanex
