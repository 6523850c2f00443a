// The calls an idle pass of a game loop makes, with plain SDL2: the event poll on an empty queue, the
// keyboard state and the clock.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// SDL2's video (offscreen) with one window, for one benchmark run.
struct Sdl2Video {
    SDL_Window* window = nullptr;
    Sdl2Video()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            fprintf(stderr, "SDL2: %s\n", SDL_GetError());
            exit(1);
        }
        window = SDL_CreateWindow("plain SDL2", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 48, 0);
        SDL_Event event;
        while (SDL_PollEvent(&event)) { }
    }
    ~Sdl2Video()
    {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

void Poll(benchmark::State& state)
{
    Sdl2Video video;
    SDL_Event event;
    for (auto _ : state)
        benchmark::DoNotOptimize(SDL_PollEvent(&event));
}

void KeyboardState(benchmark::State& state)
{
    Sdl2Video video;
    int count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SDL_GetKeyboardState(&count));
}

void IdlePass(benchmark::State& state)
{
    Sdl2Video video;
    SDL_Event event;
    int count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SDL_PollEvent(&event));
        benchmark::DoNotOptimize(SDL_GetKeyboardState(&count));
        benchmark::DoNotOptimize(SDL_GetPerformanceCounter());
    }
}

} // namespace

BENCHMARK(Poll)->Name("Poll/sdl2");
BENCHMARK(KeyboardState)->Name("KeyboardState/sdl2");
BENCHMARK(IdlePass)->Name("IdlePass/sdl2");
