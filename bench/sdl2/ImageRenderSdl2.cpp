// The drawing scenes of bench_ImageRender made with plain SDL2, as a game without the engine would:
// a renderer asked for by flag, SDL_RenderCopyF for sprites.
#include "Peer.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace TvzBench {

namespace {

// The sprite is filled on a temporary ARGB8888 surface, uploaded as a texture for the renderer,
// and then the surface is freed.
SDL_Texture* makeSprite(SDL_Renderer* renderer, int side)
{
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, side, side, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < side; ++y) {
        // Rows are reached through pitch, because the surface may pad them.
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(picture->pixels) + y * picture->pitch);
        for (int x = 0; x < side; ++x)
            row[x] = spritePixel(side, x, y);
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, picture);
    // Blend mode makes the gradient's alpha (128 and up) show when the texture is copied onto the
    // screen.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_FreeSurface(picture);
    return texture;
}

struct Sdl2Scene {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* sprite8 = nullptr;
    SDL_Texture* sprite32 = nullptr;
    SDL_Texture* nearest8 = nullptr;  // the 8x8 sprite scaled with nearest sampling
    // line holds kDraws + 1 points, drawn as kDraws joined segments; rects holds kDraws rectangles
    // for the single-call list scene.
    std::vector<SDL_FPoint> line;
    std::vector<SDL_FRect> rects;

    Sdl2Scene()
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            fprintf(stderr, "SDL2: %s\n", SDL_GetError());
            exit(1);
        }
        window
            = SDL_CreateWindow("plain SDL2", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kScreenW, kScreenH, 0);
        // SDL_RENDERER_SOFTWARE asks for the software renderer by flag. A missing window skips
        // renderer creation and falls into the same exit.
        renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
        if (!renderer) {
            fprintf(stderr, "SDL2: %s\n", SDL_GetError());
            exit(1);
        }
        sprite8 = makeSprite(renderer, 8);
        sprite32 = makeSprite(renderer, 32);
        // Scale mode is set per texture, so a second 8x8 texture takes nearest sampling while
        // sprite8 keeps the default.
        nearest8 = makeSprite(renderer, 8);
        SDL_SetTextureScaleMode(nearest8, SDL_ScaleModeNearest);
        // The loop runs to kDraws inclusive so the polyline gets one more point than there are
        // rectangles. The rectangles stop at kDraws - 1.
        for (int i = 0; i <= kDraws; ++i) {
            SDL_FPoint point;
            linePoint(i, &point.x, &point.y);
            line.push_back(point);
            if (i < kDraws) {
                SDL_FRect rect { 0.0f, 0.0f, 8.0f, 8.0f };
                // Passing side 8 keeps each 8x8 rectangle inside the screen, as with the 8x8
                // sprites.
                drawPosition(i, 8, &rect.x, &rect.y);
                rects.push_back(rect);
            }
        }
    }
};

// Made after the engine's screen and never taken down: the engine quits SDL2 at exit.
Sdl2Scene& scene()
{
    // The object is allocated on the first call, and the pointer keeps it alive for every later
    // benchmark and hash call.
    static auto* made = new Sdl2Scene;
    return *made;
}

// side picks where each copy is placed and drawnSide its size on screen. Scaled8 passes
// kScaledSide (12) for both, so the 8x8 texture is stretched to 12x12.
void sprites(SDL_Renderer* renderer, SDL_Texture* texture, int side, int drawnSide)
{
    for (int i = 0; i < kDraws; ++i) {
        SDL_FRect dst { 0.0f, 0.0f, float(drawnSide), float(drawnSide) };
        drawPosition(i, side, &dst.x, &dst.y);
        SDL_RenderCopyF(renderer, texture, nullptr, &dst);
    }
}

void draw(Sdl2Scene& s, Scene which)
{
    SDL_Renderer* renderer = s.renderer;
    // Clearing to opaque black each frame matters because hashCoverage counts a pixel as covered
    // only when it is not black.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    switch (which) {
    case Scene::Sprites8:
        sprites(renderer, s.sprite8, 8, 8);
        break;
    case Scene::Sprites32:
        sprites(renderer, s.sprite32, 32, 32);
        break;
    case Scene::Scaled8:
        sprites(renderer, s.nearest8, kScaledSide, kScaledSide);
        break;
    case Scene::Rects:
        for (int i = 0; i < kDraws; ++i) {
            const uint32_t colour = rectColour(i);
            // rectColour gives 24 bits, and each cast keeps one byte: red from bits 16-23, green
            // from 8-15, blue from 0-7.
            SDL_SetRenderDrawColor(renderer, Uint8(colour >> 16), Uint8(colour >> 8), Uint8(colour), 255);
            SDL_FRect rect { 0.0f, 0.0f, 8.0f, 8.0f };
            drawPosition(i, 8, &rect.x, &rect.y);
            SDL_RenderFillRectF(renderer, &rect);
        }
        break;
    case Scene::RectList:
        SDL_SetRenderDrawColor(renderer, Uint8(kRectListColour >> 16), Uint8(kRectListColour >> 8),
            Uint8(kRectListColour), 255);
        // All kDraws rectangles go in one call, in the one colour set just above.
        SDL_RenderFillRectsF(renderer, s.rects.data(), int(s.rects.size()));
        break;
    case Scene::Polyline:
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        SDL_RenderDrawLinesF(renderer, s.line.data(), int(s.line.size()));
        break;
    }
}

// One instantiation per scene, each registered under its own name below.
template <Scene which> void Sdl2(benchmark::State& state)
{
    Sdl2Scene& s = scene();
    for (auto _ : state) {
        draw(s, which);
        // Presenting inside the loop makes each iteration one full frame, clear included.
        SDL_RenderPresent(s.renderer);
    }
    // Items are kDraws per frame: sprites, rectangles or polyline segments.
    state.SetItemsProcessed(state.iterations() * kDraws);
}

} // namespace

void sdl2Frame(Scene which)
{
    Sdl2Scene& s = scene();
    draw(s, which);
    SDL_RenderPresent(s.renderer);
}

namespace {

uint64_t frameHash(Scene which, bool coverage)
{
    Sdl2Scene& s = scene();
    draw(s, which);
    // The buffer is tightly packed, so the pitch given to the read and to the hashes is kScreenW *
    // 4 bytes.
    std::vector<Uint32> pixels(size_t(kScreenW) * kScreenH);
    // The pixels are read before present, since SDL2 treats the back buffer as undefined after
    // presenting. A failed read returns 0 without presenting.
    if (SDL_RenderReadPixels(s.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), kScreenW * 4) != 0)
        return 0;
    SDL_RenderPresent(s.renderer);
    return coverage ? hashCoverage(pixels.data(), kScreenW, kScreenH, kScreenW * 4)
                    : hashRows(pixels.data(), kScreenW, kScreenH, kScreenW * 4);
}

} // namespace

uint64_t sdl2SceneHash(Scene which)
{
    return frameHash(which, false);
}

uint64_t sdl2SceneCoverage(Scene which)
{
    return frameHash(which, true);
}

// The "/sdl2" suffix in each name sets these runs apart from the engine's runs of the same scenes.
BENCHMARK(Sdl2<Scene::Sprites8>)->Name("Sprites8/sdl2")->Unit(benchmark::kMillisecond);
BENCHMARK(Sdl2<Scene::Sprites32>)->Name("Sprites32/sdl2")->Unit(benchmark::kMillisecond);
BENCHMARK(Sdl2<Scene::Rects>)->Name("Rects/sdl2")->Unit(benchmark::kMillisecond);
BENCHMARK(Sdl2<Scene::RectList>)->Name("RectList/sdl2")->Unit(benchmark::kMillisecond);
BENCHMARK(Sdl2<Scene::Polyline>)->Name("Polyline/sdl2")->Unit(benchmark::kMillisecond);
BENCHMARK(Sdl2<Scene::Scaled8>)->Name("Scaled8/sdl2")->Unit(benchmark::kMillisecond);

} // namespace TvzBench
