// Drawing cost of sprites and tile sets against the renderer alone, on the software renderer of an
// offscreen screen:
// - 10,000 animated 32x32 sprites stepped by SpriteMgr::update and drawn by Sprite::render each
//   frame, against the same number of draws made straight with the SDL renderer from frame
//   rectangles computed before the timing (at most 1.10x);
// - a 64x48 grid of 16x16 tiles (3,072 draws) through Tile::render, against the same draws made
//   straight with the SDL renderer (at most 1.10x).
#include "ConfigMgr.h"
#include "Image.h"
#include "Main.h"
#include "Sprite.h"
#include "Tile.h"
#include "Timer.h"

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

using namespace Tolvanex;

namespace {

// The sheet holds kFrames frames of kFrameSide pixels side by side (128x32), which the source
// rectangles of BM_SpritesThroughSdlRenderer assume.
constexpr int kSprites = 10000;
constexpr int kFrameSide = 32;
constexpr int kFrames = 4;
constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;
constexpr int kTileSide = 16;
constexpr int kTilesAcross = 64;
constexpr int kTilesDown = 48;
constexpr int kTileSetAcross = 8; // the tile set's image: 8x8 tiles of 16x16

// The caller owns the returned surface and must destroy it. The colour bytes wrap through the
// Uint8 casts, and alpha runs from 128 to 252 (128 + 31 * 4) across each 32-pixel span, so every
// pixel is partly transparent and the blend mode of each draw matters.
SDL_Surface* gradient(int w, int h)
{
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SDL_WriteSurfacePixel(s, x, y, Uint8(x * 2), Uint8(y * 4), 128, Uint8(128 + (x % 32) * 4));
    return s;
}

// The engine with one shown screen, a sheet of four frames shared by 10,000 sprites, and a tile set.
struct Scene {
    Main* main = nullptr;
    Screen* screen = nullptr;
    std::vector<Sprite*> sprites;
    Tile* tiles = nullptr;
    SDL_Texture* sheetTexture = nullptr; // the same pictures as plain SDL textures
    SDL_Texture* tileTexture = nullptr;

    Scene()
    {
        // The last argument 0 keeps any value already set in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        main = Main::Instance();
        main->ITimer()->init(TS_INIT);
        screen = main->IConfigMgr()->get(0);
        screen->setDriver(CRD_SOFTWARE);
        screen->setSize(kScreenW, kScreenH);
        screen->show();
        ImageMgr* images = main->IImageMgr();

        SDL_Surface* sheet = gradient(kFrameSide * kFrames, kFrameSide);
        sheetTexture = SDL_CreateTextureFromSurface(screen->getRenderer(), sheet);
        // Blending is set on the plain texture so that the direct draws mix the gradient's partial
        // alpha.
        SDL_SetTextureBlendMode(sheetTexture, SDL_BLENDMODE_BLEND);
        SpriteMgr* manager = main->ISpriteMgr();
        const int root = manager->create("walker", kSpriteVersion);
        manager->get(root)->assignImage(images->loadFromSurface(sheet, "sheet"), 1);
        manager->get(root)->setOffset(kFrameSide, kFrameSide);
        manager->get(root)->setFrameTime(0, -1, 16);
        // The surface can go once both the texture and the engine image have been made from it.
        SDL_DestroySurface(sheet);
        sprites.push_back(manager->get(root));
        // sprites[0] is the root itself; the other 9,999 come from child(root).
        for (int i = 1; i < kSprites; ++i)
            sprites.push_back(manager->get(manager->child(root)));
        for (int i = 0; i < kSprites; ++i) {
            // Each sprite starts on a different one of the four frames. The positions keep every
            // 32x32 sprite inside 1024x768; for example i = 30 gives (1110 % 992, 2730 % 736) =
            // (118, 522), the same formula BM_SpritesThroughSdlRenderer uses for its destinations.
            sprites[size_t(i)]->selectFrame(0, i % kFrames);
            sprites[size_t(i)]->setPosition(
                float((i * 37) % (kScreenW - kFrameSide)), float((i * 91) % (kScreenH - kFrameSide)), 0);
        }
        sprites[0]->render(0); // the texture exists before the timing starts

        SDL_Surface* tileImage = gradient(kTileSide * kTileSetAcross, kTileSide * kTileSetAcross);
        tileTexture = SDL_CreateTextureFromSurface(screen->getRenderer(), tileImage);
        SDL_SetTextureBlendMode(tileTexture, SDL_BLENDMODE_BLEND);
        TileMgr* tileManager = main->ITileMgr();
        tiles = tileManager->get(tileManager->create("floor", kTileVersion));
        tiles->assignImage(images->loadFromSurface(tileImage, "floorImage"), 1);
        tiles->setOffset(1, kTileSide, kTileSide);
        SDL_DestroySurface(tileImage);
        // Tile 1 is drawn once here, as the sprite above, so the first timed frame pays no setup.
        tiles->render(1, 0);
    }
};

Scene& scene()
{
    static Scene made;
    return made;
}

// Returns a 1-based index into the 64 tiles of the set; cell 10 gives 1 + 70 % 64 = 7. The direct
// benchmark subtracts 1 to find the source: n = 6 is column 6, row 0, at (96, 0).
int tileAt(int cell) { return 1 + (cell * 7) % (kTileSetAcross * kTileSetAcross); }

void BM_SpritesThroughSpriteMgr(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        // The timer is stepped in every iteration together with the manager, so the animation step
        // is part of each measured frame.
        s.main->ITimer()->update();
        s.main->ISpriteMgr()->update();
        s.screen->clear(0, 0, 0, 255);
        // Each sprite renders itself with argument 0, the same argument given to the warm-up
        // render in the constructor.
        for (Sprite* sprite : s.sprites)
            sprite->render(0);
        SDL_RenderPresent(s.screen->getRenderer());
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

void BM_SpritesThroughSdlRenderer(benchmark::State& state)
{
    Scene& s = scene();
    SDL_Renderer* renderer = s.screen->getRenderer();
    std::vector<SDL_FRect> sources, destinations;
    // The rectangles are built before the timing, so the loop measures only the SDL calls.
    for (int i = 0; i < kSprites; ++i) {
        sources.push_back({ float((i % kFrames) * kFrameSide), 0, float(kFrameSide), float(kFrameSide) });
        destinations.push_back({ float((i * 37) % (kScreenW - kFrameSide)), float((i * 91) % (kScreenH - kFrameSide)),
            float(kFrameSide), float(kFrameSide) });
    }
    for (auto _ : state) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (int i = 0; i < kSprites; ++i)
            SDL_RenderTexture(renderer, s.sheetTexture, &sources[size_t(i)], &destinations[size_t(i)]);
        SDL_RenderPresent(renderer);
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}

void BM_TilesThroughTileRender(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        s.screen->clear(0, 0, 0, 255);
        // One Tile object is moved before every draw: cell 65 lands at column 1, row 1, so at (16,
        // 16). That is 3,072 setPosition and render pairs per frame.
        for (int cell = 0; cell < kTilesAcross * kTilesDown; ++cell) {
            s.tiles->setPosition(float((cell % kTilesAcross) * kTileSide), float((cell / kTilesAcross) * kTileSide));
            s.tiles->render(tileAt(cell), 0);
        }
        SDL_RenderPresent(s.screen->getRenderer());
    }
    state.SetItemsProcessed(state.iterations() * kTilesAcross * kTilesDown);
}

void BM_TilesThroughSdlRenderer(benchmark::State& state)
{
    Scene& s = scene();
    SDL_Renderer* renderer = s.screen->getRenderer();
    std::vector<SDL_FRect> sources, destinations;
    for (int cell = 0; cell < kTilesAcross * kTilesDown; ++cell) {
        const int n = tileAt(cell) - 1;
        // Source rectangles index the 8x8 set row by row from the 0-based tile number.
        sources.push_back({ float((n % kTileSetAcross) * kTileSide), float((n / kTileSetAcross) * kTileSide),
            float(kTileSide), float(kTileSide) });
        destinations.push_back({ float((cell % kTilesAcross) * kTileSide), float((cell / kTilesAcross) * kTileSide),
            float(kTileSide), float(kTileSide) });
    }
    for (auto _ : state) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (size_t i = 0; i < sources.size(); ++i)
            SDL_RenderTexture(renderer, s.tileTexture, &sources[i], &destinations[i]);
        SDL_RenderPresent(renderer);
    }
    state.SetItemsProcessed(state.iterations() * kTilesAcross * kTilesDown);
}

} // namespace

// The direct versions are registered before the engine ones, and each runs for at least 2 seconds.
BENCHMARK(BM_SpritesThroughSdlRenderer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SpritesThroughSpriteMgr)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TilesThroughSdlRenderer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TilesThroughTileRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
