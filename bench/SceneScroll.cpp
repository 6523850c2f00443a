// Cost of a scrolling scene frame against the renderer alone, on the software renderer of an
// offscreen 640x480 screen: a tile layer of 16x16 tiles followed by a snapping camera that tracks a
// moving object, under a repeated image layer linked to it with a parallax ratio of 0.5.
// - Scene/<side>: Scene::update + Scene::render per frame, for maps of 256x256 and 2048x2048 cells
//   (the frame must not grow with the map: at most 1.05x from the small map to the large one);
// - Direct/<side>: the same tiles and image pieces drawn straight with the SDL renderer from lists
//   computed before the timing, at the layer positions the scene took (the scene at most 1.15x).
#include "ConfigMgr.h"
#include "Image.h"
#include "Main.h"
#include "Scene.h"
#include "Tile.h"
#include "Timer.h"

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Tolvanex;

namespace {

constexpr int kScreenW = 640;
constexpr int kScreenH = 480;
constexpr int kTileSide = 16;
constexpr int kTileSetAcross = 8; // the tile set's image: 8x8 tiles of 16x16
constexpr int kSkySide = 256;
constexpr int kFrames = 240; // one cycle of the object's path

SDL_Surface* gradient(int w, int h, Uint8 alpha)
{
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SDL_WriteSurfacePixel(s, x, y, Uint8(x * 3), Uint8(y * 5), 128, alpha);
    return s;
}

unsigned cellAt(int row, int col) { return 1 + unsigned((row * 131 + col * 7) % (kTileSetAcross * kTileSetAcross)); }

// Where the followed object is in frame f: a diagonal sweep, wrapping, over the part of the map both
// sizes have, so that both draw the same frames.
SDL_FPoint objectAt(int f)
{
    const float span = float(256 * kTileSide - 64);
    return { std::fmod(100.0f + float(f) * 37.0f, span), std::fmod(80.0f + float(f) * 23.0f, span) };
}

struct Engine {
    Main* main = nullptr;
    Screen* screen = nullptr;
    SDL_Texture* tileTexture = nullptr;
    SDL_Texture* skyTexture = nullptr;

    Engine()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        main = Main::Instance();
        main->ITimer()->init(TS_INIT);
        screen = main->IConfigMgr()->get(0);
        screen->setDriver(CRD_SOFTWARE);
        screen->setSize(kScreenW, kScreenH);
        screen->show();
        SDL_Surface* tiles = gradient(kTileSide * kTileSetAcross, kTileSide * kTileSetAcross, 255);
        tileTexture = SDL_CreateTextureFromSurface(screen->getRenderer(), tiles);
        SDL_DestroySurface(tiles);
        SDL_Surface* sky = gradient(kSkySide, kSkySide, 255);
        skyTexture = SDL_CreateTextureFromSurface(screen->getRenderer(), sky);
        SDL_DestroySurface(sky);
    }
};

Engine& engine()
{
    static Engine made;
    return made;
}

// One scene per map size, with the layer positions it takes over one cycle.
struct ScrollScene {
    Scene* scene = nullptr;
    SceneObject* player = nullptr;
    int sky = 0, floor = 0, things = 0;
    int mapCells = 0;
    std::vector<SDL_FPoint> floorAt, skyAt;

    explicit ScrollScene(int cells)
        : mapCells(cells)
    {
        Engine& e = engine();
        SceneMgr* scenes = e.main->ISceneMgr();
        const std::string suffix = std::to_string(cells);
        scene = scenes->get(scenes->create(("scroll" + suffix).c_str(), 3));
        ImageMgr* images = e.main->IImageMgr();
        TileMgr* tileMgr = e.main->ITileMgr();
        SDL_Surface* tileImage = gradient(kTileSide * kTileSetAcross, kTileSide * kTileSetAcross, 255);
        const int tileSet = tileMgr->create(("floor" + suffix).c_str(), kTileVersion);
        tileMgr->get(tileSet)->assignImage(images->loadFromSurface(tileImage, ("floorImage" + suffix).c_str()), 1);
        tileMgr->get(tileSet)->setOffset(1, kTileSide, kTileSide);
        SDL_DestroySurface(tileImage);
        scene->createTileSet(tileSet, 1);

        sky = scene->createLayer("sky", SLT_IMAGE, -1, 0, 0);
        SDL_Surface* skyImage = gradient(kSkySide, kSkySide, 255);
        scene->accessLayerImage(sky)->setImage(images->loadFromSurface(skyImage, ("sky" + suffix).c_str()));
        SDL_DestroySurface(skyImage);
        scene->setLayerFeatures(sky, SLF_LOOPX | SLF_LOOPY | SLF_RENDER, true);
        scene->setLayerParallaxRatio(sky, 0.5f, 0.5f);

        floor = scene->createLayer("floor", SLT_TILE, -1, cells, cells);
        SceneLayerTile* layer = scene->accessLayerTile(floor);
        layer->setCellWidth(kTileSide);
        layer->setCellHeight(kTileSide);
        for (int r = 0; r < cells; ++r)
            for (int c = 0; c < cells; ++c)
                layer->setCellValue(r, c, cellAt(r, c));
        scene->setLayerFeatures(floor, SLF_UPDATE | SLF_RENDER, true);

        things = scene->createLayer("things", SLT_OBJECT, -1, 64, 0);
        scene->setLayerFeatures(things, SLF_UPDATE, true);
        player = new SceneObject;
        player->setSize(32, 32);
        const int id = scene->accessLayerObject(things)->addObject(player);
        scene->update(); // the object joins its layer
        scene->setCameraMode(floor, SCM_SNAP);
        scene->setCameraTarget(floor, things, id);
        SDL_Rect view { 0, 0, kScreenW, kScreenH };
        scene->setViewport(&view);

        // One cycle ahead of the timing: where the layers go, for the direct lists
        for (int f = 0; f < kFrames; ++f) {
            step(f);
            SDL_FPoint a {}, b {};
            scene->getLayerPosition(floor, &a.x, &a.y);
            scene->getLayerPosition(sky, &b.x, &b.y);
            floorAt.push_back(a);
            skyAt.push_back(b);
        }
    }
    void step(int f)
    {
        const SDL_FPoint p = objectAt(f);
        player->setPosition(p.x, p.y);
        scene->update();
    }
};

ScrollScene& scrollScene(int cells)
{
    static std::map<int, std::unique_ptr<ScrollScene>> made;
    auto& slot = made[cells];
    if (!slot)
        slot = std::make_unique<ScrollScene>(cells);
    return *slot;
}

void BM_Scene(benchmark::State& state)
{
    ScrollScene& s = scrollScene(int(state.range(0)));
    Screen* screen = engine().screen;
    int f = 0;
    for (auto _ : state) {
        s.step(f);
        screen->clear(0, 0, 0, 255);
        s.scene->render();
        SDL_RenderPresent(screen->getRenderer());
        f = (f + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}

// The draws of one frame: sky copies and visible tiles at the positions the scene took.
struct DrawList {
    std::vector<SDL_FRect> skySrc, skyDst, tileSrc, tileDst;
};

// Pieces of the repeated sky as the image layer cuts them: the first column and row start inside the
// picture (at a fractional offset when the parallax halves an odd position), the others at its edge.
DrawList listFor(const ScrollScene& s, int f)
{
    DrawList out;
    const float side = float(kSkySide);
    const SDL_FPoint sky = s.skyAt[size_t(f)];
    float sx = std::fmod(sky.x, side), sy = std::fmod(sky.y, side);
    if (sx < 0)
        sx += side;
    if (sy < 0)
        sy += side;
    for (float y = 0, srcY = sy; y < float(kScreenH); y += side - srcY, srcY = 0)
        for (float x = 0, srcX = sx; x < float(kScreenW); x += side - srcX, srcX = 0) {
            out.skySrc.push_back({ srcX, srcY, side - srcX, side - srcY });
            out.skyDst.push_back({ x, y, side - srcX, side - srcY });
        }
    const SDL_FPoint p = s.floorAt[size_t(f)];
    const int firstCol = int(std::floor(p.x)) / kTileSide, firstRow = int(std::floor(p.y)) / kTileSide;
    const int endCol = std::min(s.mapCells, int(std::ceil((p.x + float(kScreenW)) / float(kTileSide))));
    const int endRow = std::min(s.mapCells, int(std::ceil((p.y + float(kScreenH)) / float(kTileSide))));
    for (int r = firstRow; r < endRow; ++r)
        for (int c = firstCol; c < endCol; ++c) {
            const int n = int(cellAt(r, c)) - 1;
            out.tileSrc.push_back({ float((n % kTileSetAcross) * kTileSide), float((n / kTileSetAcross) * kTileSide),
                float(kTileSide), float(kTileSide) });
            out.tileDst.push_back(
                { float(c * kTileSide) - p.x, float(r * kTileSide) - p.y, float(kTileSide), float(kTileSide) });
        }
    return out;
}

void drawList(const Engine& e, const DrawList& l)
{
    SDL_Renderer* renderer = e.screen->getRenderer();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    for (size_t i = 0; i < l.skyDst.size(); ++i)
        SDL_RenderTexture(renderer, e.skyTexture, &l.skySrc[i], &l.skyDst[i]);
    for (size_t i = 0; i < l.tileDst.size(); ++i)
        SDL_RenderTexture(renderer, e.tileTexture, &l.tileSrc[i], &l.tileDst[i]);
}

// The pixels that differ between the scene's last frame of the cycle and its direct list.
int differingPixels(ScrollScene& s)
{
    Engine& e = engine();
    s.step(kFrames - 1); // a snapping camera goes where the object is, whatever came before
    e.screen->clear(0, 0, 0, 255);
    s.scene->render();
    SDL_Surface* scene = e.screen->getSnapshot();
    drawList(e, listFor(s, kFrames - 1));
    SDL_Surface* direct = e.screen->getSnapshot();
    int differing = 0;
    for (int y = 0; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x) {
            Uint8 r1, g1, b1, a1, r2, g2, b2, a2;
            SDL_ReadSurfacePixel(scene, x, y, &r1, &g1, &b1, &a1);
            SDL_ReadSurfacePixel(direct, x, y, &r2, &g2, &b2, &a2);
            differing += std::abs(r1 - r2) > 2 || std::abs(g1 - g2) > 2 || std::abs(b1 - b2) > 2;
        }
    SDL_DestroySurface(scene);
    SDL_DestroySurface(direct);
    return differing;
}

void BM_Direct(benchmark::State& state)
{
    ScrollScene& s = scrollScene(int(state.range(0)));
    Engine& e = engine();
    std::vector<DrawList> lists;
    for (int f = 0; f < kFrames; ++f)
        lists.push_back(listFor(s, f));
    if (const int differing = differingPixels(s); differing > 0) {
        state.SkipWithError(
            ("the direct list differs from the scene in " + std::to_string(differing) + " pixels").c_str());
        return;
    }
    int f = 0;
    for (auto _ : state) {
        drawList(e, lists[size_t(f)]);
        SDL_RenderPresent(e.screen->getRenderer());
        f = (f + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Direct)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Scene)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
