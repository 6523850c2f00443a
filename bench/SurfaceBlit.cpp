// Alpha-blended surface blits, as images drawing into images make them: kDraws copies of a 32x32
// ARGB8888 sprite with alpha onto a 640x480 ARGB8888 surface, through the SDL layer's SDL_BlitSurface
// and through plain SDL2's (sdl2/SurfaceBlitSdl2.cpp), timed in turn. The layer blends with exact
// arithmetic where SDL2 approximates, so the two targets differ by a level here and there.
#include "sdl2/BlitScenes.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_surface.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

using namespace TvzBench;

namespace {

// The sprite side for the layer's blend scene. It is passed to sdl2BlendBlits as well, so both
// sides blit the same 32x32 sprite. With it, drawPosition keeps every copy inside the 640x480
// target: x stays in 0..607 and y in 0..447.
constexpr int kSide = 32;

// The scene is built once, as a static in BM_BlendBlitsPaired, and has no destructor. Its target
// keeps blending new copies over those of every earlier iteration and run.
struct LayerScene {
    SDL_Surface* target = nullptr;
    SDL_Surface* sprite = nullptr;

    LayerScene()
    {
        target = SDL_CreateSurface(kScreenW, kScreenH, SDL_PIXELFORMAT_ARGB8888);
        sprite = SDL_CreateSurface(kSide, kSide, SDL_PIXELFORMAT_ARGB8888);
        // If either surface cannot be made, the process ends, because nothing could be timed
        // without both.
        if (!target || !sprite) {
            fprintf(stderr, "layer: %s\n", SDL_GetError());
            exit(1);
        }
        for (int y = 0; y < kSide; ++y) {
            // Each row is reached through pitch rather than kSide * 4, since surface rows may be
            // padded. With side 32, spritePixel gives alpha 128 + x * 4 (128 at x = 0, 252 at x =
            // 31), so every pixel is partly transparent.
            auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(sprite->pixels) + y * sprite->pitch);
            for (int x = 0; x < kSide; ++x)
                row[x] = spritePixel(kSide, x, y);
        }
        // Without this mode, SDL_BlitSurface would copy the sprite's pixels instead of weighting
        // them by their alpha.
        SDL_SetSurfaceBlendMode(sprite, SDL_BLENDMODE_BLEND);
    }
};

void layerBlendBlits(LayerScene& s)
{
    // Positions depend only on i, so each call and the SDL2 side draw the same kDraws places. For
    // example, i = 1 lands at (37, 91).
    for (int i = 0; i < kDraws; ++i) {
        float x = 0.0f, y = 0.0f;
        drawPosition(i, kSide, &x, &y);
        // SDL_BlitSurface uses only the position of the destination rectangle; the copied size
        // comes from the whole source sprite.
        const SDL_Rect at { int(x), int(y), 0, 0 };
        SDL_BlitSurface(s.sprite, nullptr, s.target, &at);
    }
}

// The counter `ratio` is the layer's time over SDL2's; the benchmark's own time covers both.
void BM_BlendBlitsPaired(benchmark::State& state)
{
    // The static is built on the first run and reused by later runs and repetitions.
    static LayerScene scene;
    double layerTime = 0.0, sdl2Time = 0.0;
    for (auto _ : state) {
        // Both sides are timed back to back inside one iteration, on thread CPU time, so each sees
        // the same load. Time the thread spends off the CPU counts for neither.
        const double start = threadSeconds();
        layerBlendBlits(scene);
        const double middle = threadSeconds();
        sdl2BlendBlits(kSide);
        const double end = threadSeconds();
        layerTime += middle - start;
        sdl2Time += end - middle;
    }
    // A value below 1 means the layer is faster; for example, 2 s against 4 s gives 0.5. When no
    // SDL2 time was summed, the counter is 0 instead of dividing by zero.
    state.counters["ratio"] = sdl2Time > 0.0 ? layerTime / sdl2Time : 0.0;
}
BENCHMARK(BM_BlendBlitsPaired)->Unit(benchmark::kMillisecond);

// The layer's side of a scene (see sdl2/BlitScenes.h).
struct LayerBlitScene {
    SDL_Surface* target = nullptr;
    SDL_Surface* sprite = nullptr;

    explicit LayerBlitScene(BlitScene scene)
    {
        // Every scene uses the same side, kSceneSide, so the two sides match.
        const int side = kSceneSide;
        target = SDL_CreateSurface(kScreenW, kScreenH, SDL_PIXELFORMAT_ARGB8888);
        // Only the two keyed scenes get an INDEX8 sprite; the others use ARGB8888.
        const bool indexed = scene == kIndexedKeyed || scene == kIndexedKeyedHalf;
        sprite = SDL_CreateSurface(side, side, indexed ? SDL_PIXELFORMAT_INDEX8 : SDL_PIXELFORMAT_ARGB8888);
        if (!target || !sprite) {
            fprintf(stderr, "layer: %s\n", SDL_GetError());
            exit(1);
        }
        if (indexed) {
            SDL_Color colours[256];
            for (int i = 0; i < 256; ++i) {
                // Palette entry i is sceneColour(i) split into red (bits 16-23), green and blue,
                // always with alpha 255.
                const uint32_t c = sceneColour(i);
                colours[i] = SDL_Color{Uint8(c >> 16), Uint8(c >> 8), Uint8(c), 255};
            }
            // SDL_CreateSurfacePalette gives the sprite a new palette and returns it, and the 256
            // colours are then written into that palette.
            SDL_SetPaletteColors(SDL_CreateSurfacePalette(sprite), colours, 0, 256);
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x)
                    static_cast<Uint8*>(sprite->pixels)[y * sprite->pitch + x] = spriteIndex(side, x, y);
            }
            // spriteIndex returns index 0 on the ring at 1 and side - 2 and on the diagonal x ==
            // y. Every other pixel gets 1 + n % 255, which is never 0, so only those pixels are
            // skipped.
            SDL_SetSurfaceColorKey(sprite, true, kSceneKeyIndex);
            SDL_SetSurfaceBlendMode(sprite, SDL_BLENDMODE_BLEND);
            // Alpha modulation 128 blends each opaque palette colour at about half weight.
            if (scene == kIndexedKeyedHalf)
                SDL_SetSurfaceAlphaMod(sprite, kSceneAlphaMod);
            // The return keeps the indexed sprite from being overwritten by the ARGB8888 fill
            // below.
            return;
        }
        for (int y = 0; y < side; ++y) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(sprite->pixels) + y * sprite->pitch);
            for (int x = 0; x < side; ++x)
                row[x] = scene == kBlendPremultiplied ? premultipliedPixel(side, x, y) : spritePixel(side, x, y);
        }
        if (scene == kAddColourMod) {
            SDL_SetSurfaceBlendMode(sprite, SDL_BLENDMODE_ADD);
            SDL_SetSurfaceColorMod(sprite, kSceneColourMod[0], kSceneColourMod[1], kSceneColourMod[2]);
        } else {
            // Of the registered scenes, only kBlendPremultiplied reaches this branch, and its
            // pixels were premultiplied above.
            SDL_SetSurfaceBlendMode(sprite, SDL_BLENDMODE_BLEND_PREMULTIPLIED);
        }
    }

    void draw() const
    {
        for (int i = 0; i < kSceneBlits; ++i) {
            float x = 0.0f, y = 0.0f;
            drawPosition(i, kSceneSide, &x, &y);
            const SDL_Rect at { int(x), int(y), 0, 0 };
            // A refused blit ends the process, so that a failing call is never timed as a fast
            // one.
            if (!SDL_BlitSurface(sprite, nullptr, target, &at)) {
                fprintf(stderr, "layer: %s\n", SDL_GetError());
                exit(1);
            }
        }
    }
};

// One scene, the layer and plain SDL2 in turn; `ratio` is the layer's time over SDL2's.
void BM_BlitScenePaired(benchmark::State& state)
{
    const auto scene = BlitScene(state.range(0));
    // One scene per kind is built the first time its argument runs and is kept afterwards. The
    // argument indexes this array, so it must be below kSceneCount.
    static LayerBlitScene* scenes[kSceneCount] = {};
    if (!scenes[scene])
        scenes[scene] = new LayerBlitScene(scene);
    double layerTime = 0.0, sdl2Time = 0.0;
    for (auto _ : state) {
        const double start = threadSeconds();
        scenes[scene]->draw();
        const double middle = threadSeconds();
        // sdl2SceneBlits draws the same scene, by number, through plain SDL2.
        sdl2SceneBlits(scene);
        const double end = threadSeconds();
        layerTime += middle - start;
        sdl2Time += end - middle;
    }
    state.counters["ratio"] = sdl2Time > 0.0 ? layerTime / sdl2Time : 0.0;
}
// Each Arg registers one run, and its "scene" label is the enum's value.
BENCHMARK(BM_BlitScenePaired)
    ->ArgName("scene")
    ->Arg(kIndexedKeyed)
    ->Arg(kIndexedKeyedHalf)
    ->Arg(kAddColourMod)
    ->Arg(kBlendPremultiplied)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
