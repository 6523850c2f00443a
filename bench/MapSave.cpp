// Cost of saving a scene as a TMX map against writing the same document with tinyxml2 alone: a map of
// 256x256 cells with three tile layers (CSV data) over one tile set referred to by file, and an object
// layer of 5,000 objects (rectangles with a property, every tenth a polygon).
// - Save: Scene::save to a file in a temporary folder;
// - Floor: the same elements, attributes and CSV text built with tinyxml2 and written to a file.
#include "Image.h"
#include "Main.h"
#include "MapFixture.h"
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

using namespace MapBench;

// The scene both benchmarks in this file write, built once: the engine is started headless, and
// the level from MapFixture fills a scene made under the manager's version 4. The destructor
// removes the temporary folder with everything written to it.
struct Fixture {
    Main* main = nullptr;
    Scene* scene = nullptr;
    std::filesystem::path dir;

    Fixture()
    {
        main = MapBench::startEngine(dir);
        scene = main->ISceneMgr()->get(main->ISceneMgr()->create("bench", 4));

        const int gid = MapBench::buildLevel(main, scene);
        // The floor writes the same source attribute, so both sides write only the map file.
        scene->setTileSetSource(gid, SSM_DISK, "", "tiles.tsx"); // referred to: the map alone is written
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture()
{
    // A function-local static is built on the first call, before any timed loop, and is destroyed
    // at exit.
    static Fixture f;
    return f;
}

void BM_Save(benchmark::State& state)
{
    Fixture& f = fixture();
    // Every iteration writes over the same file, so one file stays on disk however many iterations
    // run.
    const string file = (f.dir / "level.tmx").string().c_str();
    for (auto _ : state)
        if (f.scene->save(file, "", "", false) != 0)
            state.SkipWithError("save failed");
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

// Adds one name/value property element under `parent`; the floor uses it for the two properties on
// each layer and the one on each object.
void property(tinyxml2::XMLElement* parent, const char* name, const char* value)
{
    tinyxml2::XMLElement* p = parent->InsertNewChildElement("property");
    p->SetAttribute("name", name);
    p->SetAttribute("value", value);
}

// The document is rebuilt on each iteration, so building it and writing it are both timed, as with
// Scene::save.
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
            // Cell values are 1 to 64, so each cell takes at most two digits and a comma: 4 bytes
            // per cell (262,144 in all) leaves room for every layer.
            csv.reserve(size_t(kSide) * kSide * 4);
            char number[16];
            for (int r = 0; r < kSide; ++r)
                for (int c = 0; c < kSide; ++c) {
                    const int n = std::snprintf(number, sizeof number, "%u", cellAt(l, r, c));
                    csv.append(number, size_t(n));
                    // Every cell but the last is followed by a separator, and the last cell of a
                    // row by a comma and a newline. For example, r=0, c=255 gets ",\n", and r=255,
                    // c=255 gets none.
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
            // These are the positions buildLevel gives. For example, i=200 gives x = 7400 % 4096 =
            // 3304.
            o->SetAttribute("x", float((i * 37) % (kSide * kTile)));
            o->SetAttribute("y", float((i * 53) % (kSide * kTile)));
            o->SetAttribute("width", 16.0f);
            o->SetAttribute("height", 24.0f);
            // Objects 0, 10, 20 and so on carry buildLevel's triangle, written here as fixed text
            // with two decimals.
            if (i % 10 == 0)
                o->InsertNewChildElement("polygon")->SetAttribute("points", "0.00,0.00 16.00,0.00 8.00,12.50");
            property(o->InsertNewChildElement("properties"), "weight", "12");
        }
        // Passing false to tinyxml2's compact flag writes the document indented, one element per
        // line.
        if (doc.SaveFile(file.c_str(), false) != tinyxml2::XML_SUCCESS)
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
