// Drawing cost of images against the renderer alone: one frame of 10,000 textured 32x32 sprites
// drawn through Image::render, and the same draws made straight with the SDL renderer calls, on the
// software renderer of an offscreen 640x480 screen. The engine's frame should stay within 1.10x.
#include "ConfigMgr.h"
#include "Image.h"
#include "Main.h"

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace Tolvanex;

namespace {

constexpr int kSprites = 10000;
constexpr int kSpriteSide = 32;
constexpr int kScreenW = 640;
constexpr int kScreenH = 480;

// The engine with one shown screen and a 32x32 picture with an alpha gradient.
struct Scene {
    Screen* screen = nullptr;
    Image* image = nullptr;
    SDL_Texture* texture = nullptr; // the same picture as a plain SDL texture

    Scene()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        Main* main = Main::Instance();
        screen = main->IConfigMgr()->get(0);
        screen->setDriver(CRD_SOFTWARE);
        screen->setSize(kScreenW, kScreenH);
        screen->show();

        SDL_Surface* picture = SDL_CreateSurface(kSpriteSide, kSpriteSide, SDL_PIXELFORMAT_ARGB8888);
        for (int y = 0; y < kSpriteSide; ++y)
            for (int x = 0; x < kSpriteSide; ++x)
                SDL_WriteSurfacePixel(picture, x, y, Uint8(x * 8), Uint8(y * 8), 128, Uint8(128 + x * 4));
        ImageMgr* images = main->IImageMgr();
        image = images->get(images->loadFromSurface(picture, "sprite"));
        texture = SDL_CreateTextureFromSurface(screen->getRenderer(), picture);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_DestroySurface(picture);
        image->render(0, nullptr, nullptr); // the texture exists before the timing starts
    }
};

Scene& scene()
{
    static Scene made;
    return made;
}

SDL_FRect spriteAt(int i)
{
    return SDL_FRect { float((i * 37) % (kScreenW - kSpriteSide)), float((i * 91) % (kScreenH - kSpriteSide)),
        float(kSpriteSide), float(kSpriteSide) };
}

void BM_FrameThroughImageRender(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        s.screen->clear(0, 0, 0, 255);
        for (int i = 0; i < kSprites; ++i) {
            SDL_FRect dst = spriteAt(i);
            s.image->render(0, nullptr, &dst);
        }
        SDL_RenderPresent(s.screen->getRenderer());
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

void BM_FrameThroughSdlRenderer(benchmark::State& state)
{
    Scene& s = scene();
    SDL_Renderer* renderer = s.screen->getRenderer();
    for (auto _ : state) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (int i = 0; i < kSprites; ++i) {
            SDL_FRect dst = spriteAt(i);
            SDL_RenderTexture(renderer, s.texture, nullptr, &dst);
        }
        SDL_RenderPresent(renderer);
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

} // namespace

BENCHMARK(BM_FrameThroughSdlRenderer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameThroughImageRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameThroughSdlRenderer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameThroughImageRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
