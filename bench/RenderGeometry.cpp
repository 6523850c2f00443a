// One quad whose texture coordinates run 0..N both ways, drawn with the layer's SDL_RenderGeometry
// over a 640x480 software screen (a 2x2 texture, nearest, repeated N x N times), against plain SDL2
// drawing the same N x N tiles as quads with coordinates in [0, 1] (sdl2/RenderGeometrySdl2.cpp).
// `Paired` times one frame of each in turn on the thread's CPU clock; its counter `ratio` is the
// layer's time over SDL2's.
#include "sdl2/Peer.h"

#include <SDL3/SDL_init.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_video.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace TvzBench {
void sdl2TilesFrame(int repeats);
}

using namespace TvzBench;

namespace {

struct LayerScene {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;

    LayerScene()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!SDL_InitSubSystem(SDL_INIT_VIDEO))
            std::abort();
        window = SDL_CreateWindow("geometry", kScreenW, kScreenH, SDL_WINDOW_HIDDEN);
        renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
        texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 2, 2)
                           : nullptr;
        if (!texture)
            std::abort();
        const Uint32 texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
        SDL_UpdateTexture(texture, nullptr, texels, 8);
        SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST);
    }

    void frame(int repeats)
    {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        const float n = float(repeats), w = float(kScreenW), h = float(kScreenH);
        const SDL_FColor white{1, 1, 1, 1};
        const SDL_Vertex vertices[4] = {{{0, 0}, white, {0, 0}}, {{w, 0}, white, {n, 0}}, {{w, h}, white, {n, n}},
            {{0, h}, white, {0, n}}};
        const int indices[6] = {0, 1, 2, 0, 2, 3};
        if (!SDL_RenderGeometry(renderer, texture, vertices, 4, indices, 6))
            std::abort();
        SDL_RenderPresent(renderer);
    }
};

LayerScene& scene()
{
    static auto* made = new LayerScene;
    return *made;
}

void Layer(benchmark::State& state)
{
    LayerScene& s = scene();
    for (auto _ : state)
        s.frame(int(state.range(0)));
}

void Sdl2(benchmark::State& state)
{
    scene();  // the layer starts SDL first
    for (auto _ : state)
        sdl2TilesFrame(int(state.range(0)));
}

void Paired(benchmark::State& state)
{
    LayerScene& s = scene();
    double layerTime = 0.0, sdl2Time = 0.0;
    for (auto _ : state) {
        const double start = threadSeconds();
        s.frame(int(state.range(0)));
        const double middle = threadSeconds();
        sdl2TilesFrame(int(state.range(0)));
        const double end = threadSeconds();
        layerTime += middle - start;
        sdl2Time += end - middle;
    }
    state.counters["ratio"] = sdl2Time > 0.0 ? layerTime / sdl2Time : 0.0;
}

} // namespace

BENCHMARK(Layer)->Name("Wrapped/layer")->Arg(16)->Arg(180)->Unit(benchmark::kMillisecond);
BENCHMARK(Sdl2)->Name("Tiles/sdl2")->Arg(16)->Arg(180)->Unit(benchmark::kMillisecond);
BENCHMARK(Paired)->Name("Paired/Wrapped")->Arg(16)->Arg(180)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
