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
#include <vector>

namespace TvzBench {
void sdl2TilesFrame(int repeats);
void sdl2AtlasFrame(int sprites, int side);
}

using namespace TvzBench;

namespace {

constexpr int kAtlasSide = 1024;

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
        atlas = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kAtlasSide, kAtlasSide);
        if (!atlas)
            std::abort();
        std::vector<Uint32> pixels(size_t(kAtlasSide) * kAtlasSide);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = 0xFF000000u | Uint32(i * 2654435761u >> 8);
        SDL_UpdateTexture(atlas, nullptr, pixels.data(), kAtlasSide * 4);
        SDL_SetTextureScaleMode(atlas, SDL_SCALEMODE_NEAREST);
    }

    // `sprites` quads of 32x32 pixels, each showing a quarter of the atlas's width and height from its
    // middle, with texture coordinates a few repeats on (as a game that keeps growing coordinates has).
    void atlasFrame(int sprites)
    {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        const SDL_FColor white{1, 1, 1, 1};
        for (int i = 0; i < sprites; ++i) {
            float x = 0, y = 0;
            drawPosition(i, 32, &x, &y);
            const SDL_Vertex vertices[4] = {{{x, y}, white, {3.375f, 5.375f}}, {{x + 32, y}, white, {3.625f, 5.375f}},
                {{x + 32, y + 32}, white, {3.625f, 5.625f}}, {{x, y + 32}, white, {3.375f, 5.625f}}};
            const int indices[6] = {0, 1, 2, 0, 2, 3};
            if (!SDL_RenderGeometry(renderer, atlas, vertices, 4, indices, 6))
                std::abort();
        }
        SDL_RenderPresent(renderer);
    }
    SDL_Texture* atlas = nullptr;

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

void PairedAtlas(benchmark::State& state)
{
    LayerScene& s = scene();
    double layerTime = 0.0, sdl2Time = 0.0;
    for (auto _ : state) {
        const double start = threadSeconds();
        s.atlasFrame(int(state.range(0)));
        const double middle = threadSeconds();
        sdl2AtlasFrame(int(state.range(0)), kAtlasSide);
        const double end = threadSeconds();
        layerTime += middle - start;
        sdl2Time += end - middle;
    }
    state.counters["ratio"] = sdl2Time > 0.0 ? layerTime / sdl2Time : 0.0;
}

} // namespace

BENCHMARK(PairedAtlas)->Name("Paired/AtlasSprites")->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(Layer)->Name("Wrapped/layer")->Arg(16)->Arg(180)->Unit(benchmark::kMillisecond);
BENCHMARK(Sdl2)->Name("Tiles/sdl2")->Arg(16)->Arg(180)->Unit(benchmark::kMillisecond);
BENCHMARK(Paired)->Name("Paired/Wrapped")->Arg(16)->Arg(180)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
