// The engine's per-pass costs: an idle pass of the frame loop (a logic tick and an empty render
// pass), the timer's per-pass operations, and log messages that are written or filtered out. The pass
// and the calls it makes through the SDL layer (event poll on an empty queue, keyboard state, clock)
// run beside the same calls in plain SDL2, made in sdl2/FrameLoopSdl2.cpp.
#include "ConfigMgr.h"
#include "Log.h"
#include "Main.h"
#include "Timer.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

using namespace Tolvanex;

namespace {

Main& headlessEngine()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return *Main::Instance();
}

// The layer's video (offscreen) with one window, for one benchmark run.
struct LayerVideo {
    SDL_Window* window = nullptr;
    LayerVideo()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!SDL_Init(SDL_INIT_VIDEO)) {
            fprintf(stderr, "SDL: %s\n", SDL_GetError());
            exit(1);
        }
        window = SDL_CreateWindow("layer", 64, 48, 0);
        SDL_Event event;
        while (SDL_PollEvent(&event)) { }
    }
    ~LayerVideo()
    {
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

void LayerPoll(benchmark::State& state)
{
    LayerVideo video;
    SDL_Event event;
    for (auto _ : state)
        benchmark::DoNotOptimize(SDL_PollEvent(&event));
}
BENCHMARK(LayerPoll)->Name("Poll/layer");

void LayerKeyboardState(benchmark::State& state)
{
    LayerVideo video;
    int count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SDL_GetKeyboardState(&count));
}
BENCHMARK(LayerKeyboardState)->Name("KeyboardState/layer");

void LayerIdlePass(benchmark::State& state)
{
    LayerVideo video;
    SDL_Event event;
    int count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SDL_PollEvent(&event));
        benchmark::DoNotOptimize(SDL_GetKeyboardState(&count));
        benchmark::DoNotOptimize(SDL_GetPerformanceCounter());
    }
}
BENCHMARK(LayerIdlePass)->Name("IdlePass/layer");

// No logic rate and no render cap: every pass runs one logic tick and one render pass. The video
// subsystem and a window are up, as for the plain SDL2 pass it is read against.
void IdlePass(benchmark::State& state)
{
    LayerVideo video;
    Main& engine = headlessEngine();
    engine.ITimer()->init(TS_INIT);
    engine.ITimer()->setRate(0, 0);
    SDL_Event event;
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.update(&event));
    Main::Terminate();
}
BENCHMARK(IdlePass)->Name("IdlePass/engine");

void TimerPerPass(benchmark::State& state)
{
    Timer timer;
    timer.init(TS_INIT);
    timer.setRate(60, 100);
    for (auto _ : state) {
        benchmark::DoNotOptimize(timer.getLFR());
        benchmark::DoNotOptimize(timer.getHiResTime());
        timer.incLF();
        timer.incRF();
        timer.update();
    }
}
BENCHMARK(TimerPerPass);

// A message above the log's level costs three atomic loads.
void LogFiltered(benchmark::State& state)
{
    Main& engine = headlessEngine();
    Log& log = *engine.ILogMgr()->get(0);
    log.init("bench", LL_WARNING, LM_FILE, "/dev/null");
    for (auto _ : state)
        benchmark::DoNotOptimize(log.msg(LL_DEBUG, "filtered %d\n", 42));
    Main::Terminate();
}
BENCHMARK(LogFiltered);

void LogToFile(benchmark::State& state)
{
    Main& engine = headlessEngine();
    Log& log = *engine.ILogMgr()->get(0);
    log.init("bench", LL_TRACE, LM_FILE, "/dev/null");
    log.setTimeStamp(true);
    log.pushIndent(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(log.msg(LL_WARNING, "written %d\n", 42));
    Main::Terminate();
}
BENCHMARK(LogToFile);

} // namespace

BENCHMARK_MAIN();
