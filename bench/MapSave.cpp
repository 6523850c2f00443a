// Cost of saving a scene as a TMX map against writing the same document with tinyxml2 alone: a map of
// 256x256 cells with three tile layers (CSV data) over one tile set referred to by file, and an object
// layer of 5,000 objects (rectangles with a property, every tenth a polygon).
// - Save: Scene::save to a file in a temporary folder;
// - Floor: the same elements, attributes and CSV text built with tinyxml2 and written to a file.
#include "Image.h"
#include "Main.h"
#include "Scene.h"
#include "Tile.h"
#include "Timer.h"
#include "scene/ScenePrivate.h"

#include <SDL3/SDL_surface.h>
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Tolvanex;

namespace {

constexpr int kSide = 256;
constexpr int kTile = 16;
constexpr int kLayers = 3;
constexpr int kObjects = 5000;

unsigned cellAt(int layer, int row, int col) { return 1 + unsigned((row * 131 + col * 7 + layer * 17) % 64); }

struct Fixture {
    Main* main = nullptr;
    Scene* scene = nullptr;
    std::filesystem::path dir;

    Fixture()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        main = Main::Instance();
        main->ITimer()->init(TS_INIT);
        char pattern[] = "/tmp/tvz-bench-XXXXXX";
        dir = mkdtemp(pattern);
        scene = main->ISceneMgr()->get(main->ISceneMgr()->create("bench", 4));

        SDL_Surface* sheet = SDL_CreateSurface(8 * kTile, 8 * kTile, SDL_PIXELFORMAT_ARGB8888);
        const int image = main->IImageMgr()->loadFromSurface(sheet, "sheet");
        SDL_DestroySurface(sheet);
        const int tile = main->ITileMgr()->create("tiles", kTileVersion);
        main->ITileMgr()->get(tile)->assignImage(image, 1);
        main->ITileMgr()->get(tile)->setOffset(1, kTile, kTile);
        const int gid = scene->createTileSet(tile, 1);
        scene->setTileSetSource(gid, SSM_DISK, "", "tiles.tsx"); // referred to: the map alone is written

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
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_Save(benchmark::State& state)
{
    Fixture& f = fixture();
    const string file = (f.dir / "level.tmx").string().c_str();
    for (auto _ : state)
        if (f.scene->save(file, "", "", false) != 0)
            state.SkipWithError("save failed");
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void property(tinyxml2::XMLElement* parent, const char* name, const char* value)
{
    tinyxml2::XMLElement* p = parent->InsertNewChildElement("property");
    p->SetAttribute("name", name);
    p->SetAttribute("value", value);
}

void BM_Floor(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string file = (f.dir / "floor.tmx").string();
    for (auto _ : state) {
        tinyxml2::XMLDocument doc;
        doc.InsertEndChild(doc.NewDeclaration());
        tinyxml2::XMLElement* map = doc.NewElement("map");
        doc.InsertEndChild(map);
        map->SetAttribute("version", "1.10");
        map->SetAttribute("orientation", "orthogonal");
        map->SetAttribute("width", kSide);
        map->SetAttribute("height", kSide);
        map->SetAttribute("tilewidth", kTile);
        map->SetAttribute("tileheight", kTile);
        tinyxml2::XMLElement* set = map->InsertNewChildElement("tileset");
        set->SetAttribute("firstgid", 1);
        set->SetAttribute("source", "tiles.tsx");
        for (int l = 0; l < kLayers; ++l) {
            tinyxml2::XMLElement* layer = map->InsertNewChildElement("layer");
            layer->SetAttribute("id", l + 1);
            layer->SetAttribute("name", "ground");
            tinyxml2::XMLElement* props = layer->InsertNewChildElement("properties");
            property(props, "tvzte_position_x", "0");
            property(props, "tvzte_position_y", "0");
            layer->SetAttribute("width", kSide);
            layer->SetAttribute("height", kSide);
            std::string csv;
            csv.reserve(size_t(kSide) * kSide * 4);
            char number[16];
            for (int r = 0; r < kSide; ++r)
                for (int c = 0; c < kSide; ++c) {
                    const int n = std::snprintf(number, sizeof number, "%u", cellAt(l, r, c));
                    csv.append(number, size_t(n));
                    if (c + 1 < kSide || r + 1 < kSide)
                        csv.append(c + 1 < kSide ? "," : ",\n");
                }
            tinyxml2::XMLElement* data = layer->InsertNewChildElement("data");
            data->SetAttribute("encoding", "csv");
            data->SetText(csv.c_str());
        }
        tinyxml2::XMLElement* group = map->InsertNewChildElement("objectgroup");
        group->SetAttribute("id", 4);
        group->SetAttribute("name", "things");
        for (int i = 0; i < kObjects; ++i) {
            tinyxml2::XMLElement* o = group->InsertNewChildElement("object");
            o->SetAttribute("id", i + 1);
            o->SetAttribute("name", "crate");
            o->SetAttribute("x", float((i * 37) % (kSide * kTile)));
            o->SetAttribute("y", float((i * 53) % (kSide * kTile)));
            o->SetAttribute("width", 16.0f);
            o->SetAttribute("height", 24.0f);
            if (i % 10 == 0)
                o->InsertNewChildElement("polygon")->SetAttribute("points", "0.00,0.00 16.00,0.00 8.00,12.50");
            property(o->InsertNewChildElement("properties"), "weight", "12");
        }
        if (doc.SaveFile(file.c_str(), false) != tinyxml2::XML_SUCCESS)
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
