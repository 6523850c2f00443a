// Drawing cost of primitives into an image: 100,000 filled circles and 100,000 lines per run
// through GFX into a 640x480 image (software drawing into its surface), against the same shapes
// drawn by the software renderer's own primitives into a 640x480 target texture (filled circles
// as one renderer line per row). The per-shape time of each is reported as "per_shape".
#include "ConfigMgr.h"
#include "GFX.h"
#include "Image.h"
#include "Main.h"

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

using namespace Tolvanex;

namespace {

constexpr int kShapes = 100000;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr float kRadius = 8.0f;
constexpr float kLineLength = 40.0f;
constexpr Uint32 kColour = 0xF0A040FFu; // opaque: no blending on either side

struct Scene {
    GFX* gfx = nullptr;
    int imageId = 0;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* target = nullptr;

    Scene()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        Main* main = Main::Instance();
        gfx = main->IGFX();
        Screen* screen = main->IConfigMgr()->get(0);
        screen->setDriver(CRD_SOFTWARE);
        screen->setSize(kWidth, kHeight);
        screen->show();
        renderer = screen->getRenderer();
        target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kWidth, kHeight);

        SDL_Surface* canvas = SDL_CreateSurface(kWidth, kHeight, SDL_PIXELFORMAT_ARGB8888);
        imageId = main->IImageMgr()->loadFromSurface(canvas, "canvas");
        SDL_DestroySurface(canvas);
    }
};

Scene& scene()
{
    static Scene made;
    return made;
}

SDL_FPoint shapeAt(int i) { return SDL_FPoint { float((i * 37) % kWidth), float((i * 91) % kHeight) }; }

void report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kShapes);
    state.counters["per_shape"] = benchmark::Counter(
        double(state.iterations()) * kShapes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CirclesFilledThroughGFX(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (int i = 0; i < kShapes; ++i) {
            const SDL_FPoint at = shapeAt(i);
            s.gfx->circleFilled(at.x, at.y, kRadius, kColour, s.imageId);
        }
    }
    report(state);
}

void BM_CirclesFilledThroughRenderer(benchmark::State& state)
{
    Scene& s = scene();
    SDL_SetRenderTarget(s.renderer, s.target);
    SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(s.renderer, 0xF0, 0xA0, 0x40, 0xFF);
    for (auto _ : state) {
        for (int i = 0; i < kShapes; ++i) {
            const SDL_FPoint at = shapeAt(i);
            for (float dy = -kRadius; dy <= kRadius; dy += 1.0f) {
                const float half = std::sqrt(kRadius * kRadius - dy * dy);
                SDL_RenderLine(s.renderer, at.x - half, at.y + dy, at.x + half, at.y + dy);
            }
        }
        SDL_FlushRenderer(s.renderer); // the renderer queues draws: run them inside the timing
    }
    SDL_SetRenderTarget(s.renderer, nullptr);
    report(state);
}

void BM_LinesThroughGFX(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        for (int i = 0; i < kShapes; ++i) {
            const SDL_FPoint at = shapeAt(i);
            s.gfx->line(at.x, at.y, at.x + kLineLength, at.y + kLineLength * 0.5f, kColour, s.imageId);
        }
    }
    report(state);
}

void BM_LinesThroughRenderer(benchmark::State& state)
{
    Scene& s = scene();
    SDL_SetRenderTarget(s.renderer, s.target);
    SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(s.renderer, 0xF0, 0xA0, 0x40, 0xFF);
    for (auto _ : state) {
        for (int i = 0; i < kShapes; ++i) {
            const SDL_FPoint at = shapeAt(i);
            SDL_RenderLine(s.renderer, at.x, at.y, at.x + kLineLength, at.y + kLineLength * 0.5f);
        }
        SDL_FlushRenderer(s.renderer);
    }
    SDL_SetRenderTarget(s.renderer, nullptr);
    report(state);
}

} // namespace

BENCHMARK(BM_CirclesFilledThroughGFX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CirclesFilledThroughRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesThroughGFX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesThroughRenderer)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
