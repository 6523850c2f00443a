// The level both map benchmarks use: 256x256 cells of 16x16 tiles in three tile layers over one tile
// set, and an object layer of 5,000 objects (rectangles with a name and a property, every tenth a
// polygon).
#pragma once

#include "Image.h"
#include "Main.h"
#include "Scene.h"
#include "Tile.h"
#include "Timer.h"
#include "scene/ScenePrivate.h"

#include <SDL3/SDL_surface.h>

#include <cstdlib>
#include <filesystem>

namespace MapBench {

constexpr int kSide = 256;
constexpr int kTile = 16;
constexpr int kLayers = 3;
constexpr int kObjects = 5000;

// The engine started headless, and a fresh temporary folder for the benchmark's files.
inline Tolvanex::Main* startEngine(std::filesystem::path& dir)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Tolvanex::Main* main = Tolvanex::Main::Instance();
    main->ITimer()->init(Tolvanex::TS_INIT);
    char pattern[] = "/tmp/tvz-bench-XXXXXX";
    dir = mkdtemp(pattern);
    return main;
}

inline unsigned cellAt(int layer, int row, int col) { return 1 + unsigned((row * 131 + col * 7 + layer * 17) % 64); }

// Fills `scene` with the level; the tile set's first GID.
inline int buildLevel(Tolvanex::Main* main, Tolvanex::Scene* scene)
{
    using namespace Tolvanex;
    SDL_Surface* sheet = SDL_CreateSurface(8 * kTile, 8 * kTile, SDL_PIXELFORMAT_ARGB8888);
    const int image = main->IImageMgr()->loadFromSurface(sheet, "sheet");
    SDL_DestroySurface(sheet);
    const int tile = main->ITileMgr()->create("tiles", kTileVersion);
    main->ITileMgr()->get(tile)->assignImage(image, 1);
    main->ITileMgr()->get(tile)->setOffset(1, kTile, kTile);
    const int gid = scene->createTileSet(tile, 1);

    for (int l = 0; l < kLayers; ++l) {
        scene->createLayer("ground", SLT_TILE, l + 1, kSide, kSide);
        SceneLayerTile* layer = scene->accessLayerTile(l + 1);
        layer->setCellWidth(kTile);
        layer->setCellHeight(kTile);
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                layer->setCellValue(r, c, cellAt(l, r, c));
    }
    scene->createLayer("things", SLT_OBJECT, 4, 64, 0);
    SceneLayerObject* things = scene->accessLayerObject(4);
    for (int i = 0; i < kObjects; ++i) {
        auto* o = new SceneObject;
        o->impl().id = i + 1;
        o->impl().x = float((i * 37) % (kSide * kTile));
        o->impl().y = float((i * 53) % (kSide * kTile));
        o->impl().width = 16;
        o->impl().height = 24;
        o->impl().name = "crate";
        o->impl().properties["weight"] = "12";
        if (i % 10 == 0) {
            o->impl().shape.kind = SSK_POLYGON;
            o->impl().shape.points = { { 0, 0 }, { 16, 0 }, { 8, 12.5f } };
        }
        things->addObject(o);
    }
    return gid;
}

} // namespace MapBench
