// Cost of loading a TMX map against the floor any loader pays: a map of 256x256 cells with three tile
// layers (CSV, base64 and base64+zlib data) over one tile set in its own TSX file, and an object layer
// of 5,000 objects (rectangles with a name and a property, every tenth a polygon).
// - Load: SceneMgr::loadFromFile (the scene is closed outside the timing);
// - Floor: the same file parsed with tinyxml2, each layer's data decoded (CSV numbers, Base64, zlib's
//   uncompress) into a grid, and each object's attributes read.
// The fixture is made once per run: the scene is saved with Scene::save, then its second and third
// layers are re-encoded in the saved file.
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
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace Tolvanex;

namespace {

using namespace MapBench;

constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encodeBase64(const unsigned char* data, size_t size)
{
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t a = data[i];
        const uint32_t b = i + 1 < size ? data[i + 1] : 0;
        const uint32_t c = i + 2 < size ? data[i + 2] : 0;
        const uint32_t v = a << 16 | b << 8 | c;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += i + 1 < size ? kAlphabet[v >> 6 & 63] : '=';
        out += i + 2 < size ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Skips white space; false on any other byte outside the alphabet.
bool decodeBase64(const char* text, std::vector<unsigned char>& out)
{
    static int8_t values[256];
    static const bool ready = [] {
        std::memset(values, -1, sizeof values);
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
        return true;
    }();
    (void)ready;
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    for (const char* p = text; *p && *p != '='; ++p) {
        const int v = values[static_cast<unsigned char>(*p)];
        if (v < 0) {
            if (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')
                continue;
            return false;
        }
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(acc >> bits));
        }
    }
    return true;
}

std::vector<unsigned char> gridBytes(int layer)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(size_t(kSide) * kSide * 4);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            const unsigned v = cellAt(layer, r, c);
            for (int k = 0; k < 4; ++k)
                bytes.push_back(static_cast<unsigned char>(v >> (8 * k)));
        }
    return bytes;
}

struct Fixture {
    Main* main = nullptr;
    std::filesystem::path dir;
    std::string file;
    bool ready = false;

    Fixture()
    {
        main = MapBench::startEngine(dir);
        file = (dir / "level.tmx").string();
        const int sceneId = main->ISceneMgr()->create("fixture", 4);
        Scene* scene = main->ISceneMgr()->get(sceneId);

        MapBench::buildLevel(main, scene);
        // The tile set and its image are written beside the map.
        const int saved = scene->save(file.c_str(), "", "", true);
        main->ISceneMgr()->close(sceneId);
        ready = saved == 0 && reencode();
    }
    ~Fixture() { std::filesystem::remove_all(dir); }

    // The second layer as plain base64, the third as base64 over zlib.
    bool reencode()
    {
        tinyxml2::XMLDocument doc;
        if (doc.LoadFile(file.c_str()) != tinyxml2::XML_SUCCESS)
            return false;
        int index = 0;
        for (tinyxml2::XMLElement* layer = doc.RootElement()->FirstChildElement("layer"); layer;
             layer = layer->NextSiblingElement("layer"), ++index) {
            tinyxml2::XMLElement* data = layer->FirstChildElement("data");
            if (!data || index == 0)
                continue;
            std::vector<unsigned char> bytes = gridBytes(index);
            data->SetAttribute("encoding", "base64");
            if (index == 2) {
                uLongf size = compressBound(uLong(bytes.size()));
                std::vector<unsigned char> packed(size);
                if (compress(packed.data(), &size, bytes.data(), uLong(bytes.size())) != Z_OK)
                    return false;
                packed.resize(size);
                bytes.swap(packed);
                data->SetAttribute("compression", "zlib");
            }
            data->SetText(encodeBase64(bytes.data(), bytes.size()).c_str());
        }
        return index == kLayers && doc.SaveFile(file.c_str()) == tinyxml2::XML_SUCCESS;
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Every cell of every layer as the fixture wrote it: the benchmark stops on a wrong load.
bool sceneMatches(Scene* scene)
{
    for (int l = 0; l < kLayers; ++l) {
        SceneLayerTile* layer = scene->accessLayerTile(l + 1);
        if (!layer)
            return false;
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                if (layer->getCellValue(r, c) != cellAt(l, r, c))
                    return false;
    }
    SceneLayerObject* things = scene->accessLayerObject(4);
    return things && things->getObjectCount() == kObjects;
}

void BM_Load(benchmark::State& state)
{
    Fixture& f = fixture();
    SceneMgr* scenes = f.main->ISceneMgr();
    if (!f.ready) {
        state.SkipWithError("fixture not written");
        return;
    }
    {
        const int id = scenes->loadFromFile(f.file.c_str());
        const bool ok = id > 0 && sceneMatches(scenes->get(id));
        if (id > 0)
            scenes->close(id);
        if (!ok) {
            state.SkipWithError("map not loaded as written");
            return;
        }
    }
    for (auto _ : state) {
        const int id = scenes->loadFromFile(f.file.c_str());
        if (id <= 0) {
            state.SkipWithError("load failed");
            break;
        }
        state.PauseTiming(); // tearing the scene down is no part of loading it
        scenes->close(id);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

bool decodeLayer(const tinyxml2::XMLElement* data, std::vector<uint32_t>& grid, std::vector<unsigned char>& bytes)
{
    const char* text = data->GetText();
    const char* encoding = data->Attribute("encoding");
    if (!text || !encoding)
        return false;
    grid.assign(size_t(kSide) * kSide, 0);
    if (std::strcmp(encoding, "csv") == 0) {
        char* p = const_cast<char*>(text);
        for (size_t i = 0; i < grid.size(); ++i) {
            while (*p == ',' || *p == '\n' || *p == '\r' || *p == ' ')
                ++p;
            char* end = nullptr;
            grid[i] = uint32_t(std::strtoul(p, &end, 10));
            if (end == p)
                return false;
            p = end;
        }
        return true;
    }
    if (!decodeBase64(text, bytes))
        return false;
    const size_t needed = grid.size() * 4;
    if (data->Attribute("compression", "zlib")) {
        uLongf size = uLongf(needed);
        return uncompress(reinterpret_cast<Bytef*>(grid.data()), &size, bytes.data(), uLong(bytes.size())) == Z_OK
            && size == needed;
    }
    if (bytes.size() < needed)
        return false;
    std::memcpy(grid.data(), bytes.data(), needed);
    return true;
}

void BM_Floor(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("fixture not written");
        return;
    }
    std::vector<uint32_t> grid;
    std::vector<unsigned char> bytes;
    for (auto _ : state) {
        tinyxml2::XMLDocument doc;
        if (doc.LoadFile(f.file.c_str()) != tinyxml2::XML_SUCCESS) {
            state.SkipWithError("parse failed");
            break;
        }
        const tinyxml2::XMLElement* map = doc.RootElement();
        uint64_t sum = 0;
        for (const tinyxml2::XMLElement* layer = map->FirstChildElement("layer"); layer;
             layer = layer->NextSiblingElement("layer")) {
            const tinyxml2::XMLElement* data = layer->FirstChildElement("data");
            if (!data || !decodeLayer(data, grid, bytes)) {
                state.SkipWithError("layer not decoded");
                return;
            }
            sum += grid[grid.size() / 2];
        }
        for (const tinyxml2::XMLElement* group = map->FirstChildElement("objectgroup"); group;
             group = group->NextSiblingElement("objectgroup"))
            for (const tinyxml2::XMLElement* o = group->FirstChildElement("object"); o;
                 o = o->NextSiblingElement("object")) {
                sum += unsigned(o->IntAttribute("id")) + unsigned(o->FloatAttribute("x"))
                    + unsigned(o->FloatAttribute("y")) + unsigned(o->FloatAttribute("width"))
                    + unsigned(o->FloatAttribute("height"));
                benchmark::DoNotOptimize(o->Attribute("name"));
            }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
