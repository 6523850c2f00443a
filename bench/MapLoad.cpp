// Cost of loading a TMX map against the floor any loader pays: a map of 256x256 cells with three tile
// layers (CSV, base64 and base64+zlib data) over one tile set in its own TSX file, and an object layer
// of 5,000 objects (rectangles with a name and a property, every tenth a polygon).
// - Load: SceneMgr::loadFromFile (the scene is closed outside the timing);
// - Floor: the same file parsed with tinyxml2, each layer's data decoded (CSV numbers, Base64, zlib's
//   uncompress) into a grid, and each object's attributes read.
// The fixture is made once per run: the scene is saved with Scene::save, then its second and third
// layers are re-encoded in the saved file.
// - LoadLargeLayers: the resident memory a load of one 8192 x 8192 zlib layer, or four in one map,
//   adds at its peak.
#include "Image.h"
#include "Main.h"
#include "BenchSupport.h"
#include "MapFixture.h"
#include "Scene.h"
#include "Tile.h"
#include "Timer.h"
#include "scene/ScenePrivate.h"

#include <SDL3/SDL_surface.h>
#include <benchmark/benchmark.h>
#include <tinyxml2.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

// Tile layers as large as a map may hold: the peak of resident memory one load adds. The maps are
// written once per run beside the fixture: one 8192 x 8192 layer (2^26 cells, 256 MiB of cell
// values) of empty cells as base64 over zlib, a file of 0.35 MB, and four such layers in one file.
constexpr int kLargeSide = 8192;

// A zlib stream of `count` zero bytes, deflated from a small buffer.
std::string zlibZeros(size_t count)
{
    z_stream stream {};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::vector<unsigned char> zeros(size_t(1) << 16), out(size_t(1) << 16);
    std::string packed;
    for (size_t left = count;;) {
        const size_t piece = std::min(left, zeros.size());
        left -= piece;
        stream.next_in = zeros.data();
        stream.avail_in = uInt(piece);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            result = deflate(&stream, flush);
            packed.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
        if (result == Z_STREAM_END || left == 0)
            break;
    }
    deflateEnd(&stream);
    return packed;
}

struct LargeMaps {
    std::string one, four;

    LargeMaps()
    {
        const std::string packed = zlibZeros(size_t(kLargeSide) * kLargeSide * 4);
        const std::string data = encodeBase64(reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
        one = write("large1.tmx", 1, data);
        four = write("large4.tmx", 4, data);
    }

    static std::string write(const char* name, int layers, const std::string& data)
    {
        const std::string side = std::to_string(kLargeSide);
        std::string text = "<?xml version=\"1.0\"?>\n<map version=\"1.10\" orientation=\"orthogonal\" width=\"" + side
            + "\" height=\"" + side + "\" tilewidth=\"16\" tileheight=\"16\">\n";
        for (int l = 1; l <= layers; ++l)
            text += " <layer id=\"" + std::to_string(l) + "\" name=\"l" + std::to_string(l)
                + "\"><data encoding=\"base64\" compression=\"zlib\">" + data + "</data></layer>\n";
        text += "</map>\n";
        const std::string path = (fixture().dir / name).string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        if (file)
            std::fclose(file);
        return written ? path : std::string();
    }
};

using BenchSupport::statusKiB;

// Counters: `peak_MiB`, what the load added to the resident memory at its peak; `loaded`, 1 when
// the map loaded (four full layers are refused: past the map's cell budget).
void BM_LoadLargeLayers(benchmark::State& state)
{
    static const LargeMaps maps;
    const std::string& file = state.range(0) == 1 ? maps.one : maps.four;
    SceneMgr* scenes = fixture().main->ISceneMgr();
    if (file.empty()) {
        state.SkipWithError("large map not written");
        return;
    }
    for (auto _ : state) {
        // The peak is counted again from here (Linux: writing 5 to clear_refs resets it).
        const bool wasReset = BenchSupport::resetPeakResident();
        const long before = statusKiB("VmRSS");
        const int id = scenes->loadFromFile(file.c_str());
        const long peak = statusKiB("VmHWM");
        state.PauseTiming();
        if (id > 0)
            scenes->close(id);
        state.ResumeTiming();
        if (!wasReset) {
            state.SkipWithError("the peak of resident memory cannot be reset here");
            break;
        }
        state.counters["peak_MiB"] = double(peak - before) / 1024.0;
        state.counters["loaded"] = id > 0 ? 1 : 0;
    }
}
BENCHMARK(BM_LoadLargeLayers)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
