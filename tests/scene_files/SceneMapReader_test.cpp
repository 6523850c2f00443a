// The map reader: TMX maps written by the tests (every data encoding, inline, external and spaced tile
// sets, collections with animations, image and object layers, the engine's properties) loaded from
// disk and from archives and checked cell by cell; the maps it refuses, each with its code.
#include "scene_files/MapFixture.h"

#include "ConfigMgr.h"
#include "Physics.h"
#include "Screen.h"

#include <SDL3/SDL_error.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// The fixture map's grid is four cells across and three down, matching the twelve entries of
// kCells. csv() also uses kCols to end each row with a line break.
constexpr int kCols = 4, kRows = 3;

// The cells every layer of the fixture map holds, flips included.
const std::vector<Uint32> kCells = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 | 0x80000000u, 12 | 0x40000000u };

// Standard base64 of a byte string. Each full group of three bytes becomes four characters, and a
// leftover of one or two bytes is padded with "==" or "=". The fixture's 12 cells are 48 bytes,
// which is sixteen full groups, so its encoding is 64 characters with no padding.
std::string base64(const std::string& bytes)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // The bound i + 2 < size takes only complete triples, leaving 0, 1 or 2 bytes for the padded
    // tail below.
    for (; i + 2 < bytes.size(); i += 3) {
        // The Uint8 casts stop bytes above 0x7F from sign-extending into the upper bits of the
        // 24-bit group where char is signed.
        const Uint32 v = Uint8(bytes[i]) << 16 | Uint8(bytes[i + 1]) << 8 | Uint8(bytes[i + 2]);
        out += { abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63] };
    }
    // With one byte left, only 8 of the group's 24 bits carry data: two characters come from it
    // and two pads follow.
    if (bytes.size() - i == 1) {
        const Uint32 v = Uint8(bytes[i]) << 16;
        out += { abc[v >> 18], abc[(v >> 12) & 63], '=', '=' };
    } else if (bytes.size() - i == 2) {
        const Uint32 v = Uint8(bytes[i]) << 16 | Uint8(bytes[i + 1]) << 8;
        out += { abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '=' };
    }
    return out;
}

// Lays out each cell as four little-endian bytes, the order TMX base64 data uses. For example 11 |
// 0x80000000 becomes 0x0B, 0x00, 0x00, 0x80, so the flip bit lands in the last byte of its cell.
std::string cellBytes(const std::vector<Uint32>& cells)
{
    std::string bytes;
    for (Uint32 c : cells)
        for (int b = 0; b < 4; ++b)
            bytes += char((c >> (8 * b)) & 0xFF);
    return bytes;
}

// Compresses at level 9 into a buffer sized by compressBound, the worst case for this input. It
// then shrinks the string to the size compress2 wrote back through `size`. A failing status is
// recorded as a test failure, but the string is still returned.
std::string zlibbed(const std::string& bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  uLong(bytes.size()), 9),
        Z_OK);
    out.resize(size);
    return out;
}

// Comma-separated cells, opening with a line break and breaking after every kCols cells. The comma
// stays before the break, so {1,2,3,4,5} gives "\n1,2,3,4,\n5".
std::string csv(const std::vector<Uint32>& cells)
{
    std::string out = "\n";
    for (size_t i = 0; i < cells.size(); ++i)
        out += std::to_string(cells[i]) + (i + 1 < cells.size() ? "," : "") + ((i + 1) % kCols == 0 ? "\n" : "");
    return out;
}

// Three tile sets: an inline grid (ids 1-4) whose image lies in a sibling folder, a TSX sheet with
// spacing and margin (5-10) in another sibling folder, and a TSX collection beside the map (11-12).
std::string fixtureMap(const std::string& extraTop = "", const std::string& extraLayers = "")
{
    // extraTop lands after the map's properties, before the tile sets; extraLayers lands after the
    // object group, just before the closing tag. Layers 1 to 3 carry the same kCells as csv, plain
    // base64 and zlib base64. That lets expectFixtureScene check each of them against one list.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" tiledversion="1.10.2" orientation="orthogonal" renderorder="right-down" width="4" height="3"
     tilewidth="8" tileheight="8" infinite="0" backgroundcolor="#80ff0000" nextlayerid="6" nextobjectid="1">
 <editorsettings><export target="x"/></editorsettings>
 <properties>
  <property name="tvzte_version" type="int" value="30"/>
  <property name="tvzte_name" value="World"/>
  <property name="tvzte_creation_date" value="Mon"/>
  <property name="tvzte_viewport_width" value="640"/>
  <property name="tvzte_viewport_height" value="360"/>
 </properties>
)" + extraTop
        + R"(
 <tileset firstgid="1" name="inline" tilewidth="8" tileheight="8" tilecount="4" columns="2">
  <image source="../gfx/inline.png" width="16" height="16"/>
  <tile id="1"><animation><frame tileid="1" duration="100"/><frame tileid="2" duration="50"/><frame tileid="3"/></animation></tile>
 </tileset>
 <tileset firstgid="5" source="../tilesets/spaced.tsx"/>
 <tileset firstgid="11" source="coll.tsx"/>
 <layer id="1" name="csv" width="4" height="3"><data encoding="csv">)"
        + csv(kCells) + R"(</data></layer>
 <layer id="2" name="b64" opacity="0.5" visible="0" parallaxx="0.5" repeatx="1">
  <properties>
   <property name="tvzte_autoscroll" value="1"/>
   <property name="tvzte_speed_x" value="-2.5"/>
   <property name="tvzte_position_y" value="12"/>
   <property name="tvzte_cellgridcolor" value="-16776961"/>
   <property name="tvzte_pause"/>
  </properties>
  <data encoding="base64">)"
        + base64(cellBytes(kCells)) + R"(</data>
 </layer>
 <layer id="3" name="zlib" opacity="0.55"><data encoding="base64" compression="zlib">)"
        + base64(zlibbed(cellBytes(kCells))) + R"(</data></layer>
 <imagelayer id="4" name="back" opacity="0.52" repeaty="1"><image source="../gfx/back.png" trans="#ff00ff"/></imagelayer>
 <objectgroup id="5" name="things"><object id="1" name="spot" x="4" y="4"><point/></object></objectgroup>
)" + extraLayers
        + "</map>\n";
}

// Margin 1 on each side and spacing 1 between tiles give 1 + 8 + 1 + 8 + 1 + 8 + 1 = 28 pixels
// wide and 1 + 8 + 1 + 8 + 1 = 19 high, for three columns and two rows. The loaded set is expected
// to be packed gap-free at 24x16.
const char* kSpacedTsx = R"(<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" name="spaced" tilewidth="8" tileheight="8" spacing="1" margin="1" tilecount="6" columns="3">
 <image source="../gfx/spaced.png" width="28" height="19"/>
</tileset>
)";

// columns="0" with an image per tile makes this a collection. Member sources are relative to the
// TSX, which writeArt puts in maps/, so they resolve to maps/art/a.png and maps/art/sub/b.png.
// Tile 0 states its size, 16x8; tile 1 states none.
const char* kCollectionTsx = R"(<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" name="coll" tilewidth="16" tileheight="16" tilecount="2" columns="0">
 <grid orientation="orthogonal" width="1" height="1"/>
 <tile id="0"><image width="16" height="8" source="art/a.png"/></tile>
 <tile id="1"><properties><property name="p" value="1"/></properties><image source="art/sub/b.png"/></tile>
</tileset>
)";

class MapReaderTest : public MapTest
{
protected:
    // The images every fixture map names, written under `root`.
    void writeArt(const std::string& root = "")
    {
        // With the default empty root, these files sit where the fixture's relative sources point
        // from maps/: ../gfx and ../tilesets. The five pictures and two TSX files, plus the map,
        // are the eight files the disk test counts.
        png(root + "gfx/inline.png", sheet(2, 2, 8, 8, 0, 0));
        png(root + "gfx/spaced.png", sheet(3, 2, 8, 8, 1, 1));
        // The left three columns are magenta, the colour the fixture's image layer names as its
        // trans key.
        png(root + "gfx/back.png", surface(6, 5, [](int x, int) { return x < 3 ? 0xFFFF00FFu : 0xFF00FF00u; }));
        png(root + "maps/art/a.png", surface(16, 8, [](int, int) { return 0xFF102030u; }));
        png(root + "maps/art/sub/b.png", surface(4, 4, [](int, int) { return 0xFF405060u; }));
        write(root + "tilesets/spaced.tsx", kSpacedTsx);
        write(root + "maps/coll.tsx", kCollectionTsx);
    }

    // The colour a Tile object's image holds at (x, y).
    Uint32 tilePixel(int tileId, int x, int y)
    {
        // A missing tile records a failure and answers 0 instead of dereferencing null below.
        Tile* tile = tiles().get(tileId);
        EXPECT_NE(tile, nullptr);
        if (!tile)
            return 0;
        SDL_Surface* s = images().get(tile->getImage())->getSurface();
        Uint8 r = 0, g = 0, b = 0, a = 0;
        SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
        // Packs the pixel as 0xAARRGGBB, the form every colour expectation in this file uses.
        return Uint32(a) << 24 | Uint32(r) << 16 | Uint32(g) << 8 | b;
    }

    // Everything the fixture map promises, checked on a loaded scene.
    void expectFixtureScene(Scene* scene)
    {
        // Fatal assertions here return only from this helper, so each caller checks its own state
        // afterwards.
        ASSERT_NE(scene, nullptr);
        Scene::PIMPL& p = scene->impl();
        EXPECT_EQ(scene->getName(), string("World"));
        // The map writes the background alpha first, as "#80ff0000"; the scene answers it as RGBA,
        // 0xFF000080.
        EXPECT_EQ(scene->getBackgroundColor(), 0xFF000080u);
        EXPECT_EQ(p.requestedViewport.w, 640);
        EXPECT_EQ(p.requestedViewport.h, 360);
        EXPECT_EQ(p.creationDate, string("Mon"));

        // Layers 1 to 3 differ only in how their data is encoded, so each must read back the same
        // twelve cells, flip bits included.
        for (int id = 1; id <= 3; ++id) {
            SCOPED_TRACE(id);
            SceneLayerTile* layer = scene->accessLayerTile(id);
            ASSERT_NE(layer, nullptr);
            ASSERT_EQ(layer->getWidth(), kCols);
            ASSERT_EQ(layer->getHeight(), kRows);
            EXPECT_EQ(layer->getCellWidth(), 8);
            for (int r = 0; r < kRows; ++r)
                for (int c = 0; c < kCols; ++c)
                    EXPECT_EQ(layer->getCellValue(r, c), kCells[size_t(r * kCols + c)]) << r << "," << c;
            // The layer must also pass the scene's own check of its cells against the loaded sets.
            EXPECT_EQ(p.validateTileLayer(id), 0);
        }
        const SceneLayer::PIMPL& csvLayer = scene->accessLayerTile(1)->impl();
        EXPECT_EQ(csvLayer.features, SLF_RENDER | SLF_UPDATE);
        EXPECT_EQ(csvLayer.alpha, 255);
        const SceneLayer::PIMPL& b64 = scene->accessLayerTile(2)->impl();
        // visible="0" clears SLF_RENDER while the layer keeps updating, and repeatx adds
        // SLF_LOOPX.
        EXPECT_EQ(b64.features, SLF_UPDATE | SLF_LOOPX);
        // 0.5 x 255 = 127.5 lies in the band around one half that the opacity test shows snapping
        // to 128.
        EXPECT_EQ(b64.alpha, 128);
        EXPECT_FLOAT_EQ(b64.parallaxX, 0.5f);
        // tvzte_autoscroll switches the camera mode, while the other tvzte_ properties fill in
        // speed and position.
        EXPECT_EQ(b64.cameraMode, SCM_AUTOSCROLL);
        EXPECT_FLOAT_EQ(b64.camera.speedX, -2.5f);
        EXPECT_FLOAT_EQ(b64.position.y, 12.0f);
        // The property holds a signed decimal: -16776961 + 2^32 = 4278190335, which is 0xFF0000FF.
        EXPECT_EQ(b64.cellGridColor, 0xFF0000FFu);
        // 0.55 x 255 = 140.25 is outside the half band and rounds to 140.
        EXPECT_EQ(scene->accessLayerTile(3)->impl().alpha, 140);

        // Inline set: image found beside the map's folder, animation read.
        ASSERT_EQ(p.tileSets.size(), 3u);
        const Scene::PIMPL::TileSet& inlineSet = *p.tileSets[0];
        EXPECT_EQ(inlineSet.tileCount, 4);
        // The animation lists three frames, but only two are kept; the third frame carries no
        // duration.
        ASSERT_EQ(inlineSet.animations.count(1), 1u);
        EXPECT_EQ(inlineSet.animations.at(1).frameIDs, (vector<int> { 1, 2 }));
        EXPECT_EQ(inlineSet.animations.at(1).frameDurations, (vector<int> { 100, 50 }));

        // Spaced set: six tiles, gap-free, each tile's own pixels.
        const Scene::PIMPL::TileSet& spaced = *p.tileSets[1];
        EXPECT_EQ(spaced.firstGID, 5);
        EXPECT_EQ(spaced.tileCount, 6);
        const int spacedTile = scene->getTileResourceID(5);
        // 3 x 8 by 2 x 8 pixels: the spacing and margin of the 28x19 sheet are gone from the
        // packed image.
        EXPECT_EQ(images().get(tiles().get(spacedTile)->getImage())->getWidth(), 24);
        EXPECT_EQ(images().get(tiles().get(spacedTile)->getImage())->getHeight(), 16);
        // Two corners and one inner pixel per tile would catch a cut shifted by the margin or by
        // the spacing.
        for (int i = 0; i < 6; ++i)
            for (const auto& [dx, dy] : { std::pair { 0, 0 }, { 7, 7 }, { 3, 6 } })
                EXPECT_EQ(tilePixel(spacedTile, (i % 3) * 8 + dx, (i / 3) * 8 + dy), tileColour(i)) << i;

        // Collection: members resolved beside the TSX, their sizes kept.
        const Scene::PIMPL::TileSet& coll = *p.tileSets[2];
        EXPECT_EQ(coll.type, STS_COLLECTION);
        EXPECT_EQ(coll.tileCount, 2);
        // Gids 11 and 12 are the collection's members 0 and 1, each shown by its own picture.
        EXPECT_EQ(tilePixel(scene->getTileResourceID(11), 0, 0), 0xFF102030u);
        EXPECT_EQ(tilePixel(scene->getTileResourceID(12), 3, 3), 0xFF405060u);

        SceneLayerImage* back = scene->accessLayerImage(4);
        ASSERT_NE(back, nullptr);
        // 0.52 x 255 = 132.6 falls inside the band snapped to one half, so the alpha is 128.
        EXPECT_EQ(back->impl().alpha, 128);
        EXPECT_EQ(back->impl().features, SLF_RENDER | SLF_UPDATE | SLF_LOOPY);
        short r = 0, g = 0, b = 0;
        // getColorKey answers 0 when a key is set, and the key's components must rebuild the trans
        // colour.
        EXPECT_EQ(images().get(back->getImageID())->getColorKey(r, g, b), 0);
        EXPECT_EQ((r << 16) | (g << 8) | b, 0xFF00FF);
        SceneLayerObject* things = scene->accessLayerObject(5);
        ASSERT_NE(things, nullptr);
        // The point object may still be queued in pendingAdds rather than counted, so both are
        // summed.
        EXPECT_EQ(things->getObjectCount() + int(things->implObject().pendingAdds.size()), 1);
    }
};

// Loads the fixture straight from disk by file path, after writing its art beside it.
TEST_F(MapReaderTest, LoadsEveryEncodingAndTileSetKindFromDisk)
{
    writeArt();
    const std::string map = write("maps/level.tmx", fixtureMap());
    const int id = scenes().loadFromFile(S(map));
    ASSERT_GT(id, 0) << logText();
    expectFixtureScene(scenes().get(id));
    Scene::PIMPL& p = scenes().get(id)->impl();
    // Relative sources are stored as absolute folders: the inline picture's ../gfx resolved from
    // maps/, and each external set's own folder.
    EXPECT_EQ(p.tileSets[0]->path, S(m_dir.file("gfx")));
    EXPECT_EQ(p.tileSets[0]->fileName, string("inline.png"));
    EXPECT_EQ(p.tileSets[1]->fileName, string("spaced.tsx"));
    EXPECT_EQ(p.tileSets[1]->storageMode, SSM_DISK);
    EXPECT_EQ(p.tileSets[1]->path, S(m_dir.file("tilesets")));
    EXPECT_EQ(p.tileSets[2]->path, S(m_dir.file("maps")));
    string file, archive, dir;
    eSceneStorageMode mode = SSM_INTERNAL;
    scenes().get(id)->accessLayerImage(4)->getSource(file, archive, dir, mode);
    EXPECT_EQ(file, string("back.png"));
    EXPECT_EQ(dir, S(m_dir.file("gfx")));
    EXPECT_EQ(mode, SSM_DISK);

    const std::string log = logText();
    EXPECT_NE(log.find("TMX successfully loaded ("), std::string::npos) << log;
    EXPECT_NE(log.find(" (Native VERIZORU format)."), std::string::npos);
    EXPECT_NE(log.find("Map background: '0xff000080' (RGBA)"), std::string::npos);
    // A property without a value attribute draws a warning that names the property and the layer;
    // the map is not refused.
    EXPECT_NE(
        log.find("[SceneMgr] Warning: property 'tvzte_pause' on layer 'b64' is missing 'value'"), std::string::npos);
    EXPECT_NE(log.find("tileset 'inline' tilecount: 4 (ignored)"), std::string::npos);
    // Loading writes nothing: the spaced sheet was repacked in memory.
    int files = 0;
    // writeArt's seven files plus the map make eight. test.log is the log capture's file and is
    // not counted.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.path()))
        files += entry.is_regular_file() && entry.path().filename() != "test.log" ? 1 : 0;
    EXPECT_EQ(files, 8);

    // The prefix and the indentation are undone: the next line starts at the margin.
    Main::Instance()->ILogMgr()->get(0)->msg(LL_INFO, "after\n");
    EXPECT_NE(logText().find("\nafter\n"), std::string::npos) << logText();

    // A second load of the same map: the scene takes the file's name, as "World" is in use; the
    // image layer shows the same file under a name of its own; the Tile object names of every set
    // are taken, so it loads with missing resources: both grid sets are missing (the tile data after
    // the inline set's picture starts a collection that has no member), and so is the collection,
    // none of whose members could be loaded.
    const size_t beforeSecond = logText().size();
    // The first load's Tile names are still taken, so no tile set loads a second time, while every
    // layer still does.
    const int second = scenes().loadFromFile(S(map));
    ASSERT_GT(second, 0);
    // "World" belongs to the open first scene, so this scene falls back to the file's stem.
    EXPECT_EQ(scenes().get(second)->getName(), string("level"));
    // The picture is read once, straight under its own name: no refusal of the file's name.
    EXPECT_EQ(logText().find("couldn't create new image 'back'", beforeSecond), std::string::npos)
        << logText().substr(beforeSecond);
    // The counts are 0/3 TileSets but 3/3 layers and 1/1 imagelayers: only the sets fail.
    EXPECT_NE(logText().find("Warning: TMX loaded with missing resources (0/3 TileSets, 3/3 layers, 1/1 imagelayers"),
        std::string::npos);
    EXPECT_TRUE(scenes().get(second)->impl().tileSets.empty());
    EXPECT_NE(scenes().get(second)->accessLayerImage(4), nullptr);
}

TEST_F(MapReaderTest, LoadsFromAnArchiveByPathAndById)
{
    // The same tree as members of one archive; cdc:// names an image in a second archive beside it.
    const std::string archive = path("assets/levels.cdc");
    const std::string other = path("assets/extra.cdc");
    pngBlock(archive, "gfx/inline.png", sheet(2, 2, 8, 8, 0, 0));
    pngBlock(archive, "gfx/spaced.png", sheet(3, 2, 8, 8, 1, 1));
    pngBlock(other, "back.png", surface(6, 5, [](int, int) { return 0xFF00FF00u; }));
    pngBlock(archive, "maps/art/a.png", surface(16, 8, [](int, int) { return 0xFF102030u; }));
    pngBlock(archive, "maps/art/sub/b.png", surface(4, 4, [](int, int) { return 0xFF405060u; }));
    xmlBlock(archive, "tilesets/spaced.tsx", kSpacedTsx);
    xmlBlock(archive, "maps/coll.tsx", kCollectionTsx);
    std::string map = fixtureMap();
    map.replace(map.find("../gfx/back.png"), 15, "cdc://extra.cdc/back.png");
    xmlBlock(archive, "maps/level.tmx", map);

    // Loading by the archive's file path opens it only for this load: no archive stays registered
    // afterwards.
    const int byPath = scenes().load(S(archive), "maps/level.tmx");
    ASSERT_GT(byPath, 0) << logText();
    expectFixtureScene(scenes().get(byPath));
    const Scene::PIMPL::TileSet& spaced = *scenes().get(byPath)->impl().tileSets[1];
    EXPECT_EQ(spaced.storageMode, SSM_CDC);
    EXPECT_EQ(spaced.archive, S(archive));
    EXPECT_EQ(spaced.fileName, string("tilesets/spaced.tsx"));
    EXPECT_EQ(archives().getCount(), 0);
    ASSERT_TRUE(scenes().close(byPath));

    // The same archive, registered first and then named by its id, must give the same scene.
    const int archiveId = archives().load(S(archive));
    ASSERT_GT(archiveId, 0);
    const int byId = scenes().load(archiveId, "maps/level.tmx");
    ASSERT_GT(byId, 0) << logText();
    expectFixtureScene(scenes().get(byId));
    // An id that names no registered archive is refused with -1789.
    EXPECT_EQ(scenes().load(archiveId + 99, "maps/level.tmx"), -1789);
    archives().close(archiveId);
}

// Each map is refused with its code and leaves no scene; partial failures keep what loaded.
TEST_F(MapReaderTest, RefusedMapsAndPartialLoads)
{
    writeArt();
    const std::string head
        = R"(<map version="1.10" orientation="orthogonal" width="2" height="1" tilewidth="8" tileheight="8">)";
    // Two cells, for the two-cell-wide map of `head`.
    const std::string okLayer = R"(<layer id="1" name="a"><data encoding="csv">0,0</data></layer>)";
    // 8192 x 8192 = 67108864 = 2^26, the most one layer may hold.
    const std::string full
        = R"(<map version="1.10" orientation="orthogonal" width="8192" height="8192" tilewidth="8" tileheight="8">)";
    // Refused maps never reach their data, so a stand-in text serves.
    auto zlibLayer = [](int id) {
        // Four such layers total 268435456 cells, four times the map's budget, so the map is
        // refused before any layer's data is read.
        return "<layer id=\"" + std::to_string(id) + "\" name=\"z" + std::to_string(id)
            + "\"><data encoding=\"base64\" compression=\"zlib\">AAAA</data></layer>";
    };
    // A layer refused for its missing name still counts, so the budget is reached without making
    // a grid of 2^26 cells: 8192 x 8191 cells, then a second layer of `width` cells.
    auto budgetMap = [](int width) {
        // Layer 1 has no name and is refused, yet its 8192 x 8191 = 67100672 cells still count.
        // Layer 2 adds `width` cells: 8193 makes 67108865, one past 2^26, while 8192 lands exactly
        // on the budget.
        return R"(<map version="1.10" orientation="orthogonal" width="8192" height="8191" tilewidth="8" tileheight="8">)"
               R"(<layer id="1"/><layer id="2" name="b" height="1" width=")"
            + std::to_string(width) + R"("><properties/></layer></map>)";
    };
    struct Case {
        const char* label;
        std::string text;
        int code;
        const char* line;
    };
    const Case cases[] = {
        { "not xml", "<map", -1, nullptr },
        { "root not map", "<tileset/>", -255, nullptr },
        { "no orientation", R"(<map width="2" height="1" tilewidth="8" tileheight="8">)" + okLayer + "</map>", -253,
            "Error: unsupported orientation '' (only orthogonal is supported)." },
        { "isometric",
            R"(<map orientation="isometric" width="2" height="1" tilewidth="8" tileheight="8">)" + okLayer + "</map>",
            -253, "Error: unsupported orientation 'isometric'" },
        { "no width", R"(<map orientation="orthogonal" height="1" tilewidth="8" tileheight="8">)" + okLayer + "</map>",
            -251, "Error: TMX missing mandatory dimensions." },
        { "pixel size overflows",
            R"(<map orientation="orthogonal" width="70000" height="1" tilewidth="70000" tileheight="8">)" + okLayer
                + "</map>",
            -251, "Error: TMX map dimensions out of range" },
        { "only tile sets", head + R"(<tileset firstgid="1" source="../tilesets/spaced.tsx"/></map>)", -1,
            "Error: TMX load failed - no layers could be loaded." },
        { "gzip layer only",
            head + R"(<layer id="1" name="g"><data encoding="base64" compression="gzip">AAAA</data></layer></map>)", -1,
            "Error: failed to parse <data> for layer 'g'." },
        { "infinite map in chunks",
            R"(<map orientation="orthogonal" infinite="1" width="2" height="1" tilewidth="8" tileheight="8">)"
            R"(<layer id="1" name="c"><data encoding="csv"><chunk x="0" y="0" width="2" height="1">1,1</chunk></data></layer></map>)",
            -1, "Error: failed to parse <data> for layer 'c'." },
        { "layer without data", head + R"(<layer id="1" name="e"/></map>)", -1, nullptr },
        { "layer too large",
            head
                + R"(<layer id="1" name="big" width="10000" height="10000"><data encoding="csv">0</data></layer></map>)",
            -1, "Error: failed to create layer 'big' (ID 1)." },
        { "grouped layers", head + "<group id=\"1\" name=\"g\">" + okLayer + "</group></map>", -1,
            "group found (ignored)" },
        // All tile layers of a map together hold at most 2^26 cells, the most one layer holds: a
        // small file of well compressed layers is refused before any grid is made.
        { "four full-size zlib layers", full + zlibLayer(1) + zlibLayer(2) + zlibLayer(3) + zlibLayer(4) + "</map>",
            -251, "Error: TMX map tile layers too large (268435456 cells in 4 layers, at most 67108864 in one map)." },
        { "one cell past the map's budget", budgetMap(8193), -251,
            "Error: TMX map tile layers too large (67108865 cells in 2 layers, at most 67108864 in one map)." },
    };
    // Numbers the files so every case writes a map of its own.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t mark = logText().size();
        const std::string file = write("maps/bad" + std::to_string(n++) + ".tmx", c.text);
        const int result = scenes().loadFromFile(S(file));
        // For text that is not XML at all, the code is only required to be negative.
        if (std::string(c.label) == "not xml") {
            EXPECT_LT(result, 0);
        } else {
            EXPECT_EQ(result, c.code);
        }
        // A refused map leaves no scene behind, whatever its code.
        EXPECT_EQ(scenes().getCount(), 0);
        // Cases without an expected line check only the code. The line is searched for only after
        // `mark`, so messages from earlier cases cannot satisfy it.
        if (c.line) {
            EXPECT_NE(logText().find(c.line, mark), std::string::npos) << logText().substr(mark);
        }
    }

    // A map right at the budget loads.
    const int atBudget = scenes().loadFromFile(S(write("maps/budget.tmx", budgetMap(8192))));
    // The budget is inclusive: exactly 2^26 cells across the map loads, and the second layer keeps
    // its full width.
    ASSERT_GT(atBudget, 0) << logText();
    ASSERT_NE(scenes().get(atBudget)->accessLayerTile(2), nullptr);
    EXPECT_EQ(scenes().get(atBudget)->accessLayerTile(2)->getWidth(), 8192);
    ASSERT_TRUE(scenes().close(atBudget));

    // Every refusal undid the log's prefix and indentation.
    Main::Instance()->ILogMgr()->get(0)->msg(LL_INFO, "after refusals\n");
    // The search includes the leading line break, so "after refusals" must start a fresh line.
    EXPECT_NE(logText().find("\nafter refusals\n"), std::string::npos);

    // Missing pieces: a layer without a name, a gzip layer, a set that is not there; a layer with
    // properties only loads with an empty grid.
    const std::string partial = head + R"(<tileset firstgid="1" source="none.tsx"/>)"
        + R"(<layer id="1" name="a"><data encoding="csv">0,0</data></layer>)"
        + R"(<layer id="2"><data encoding="csv">0,0</data></layer>)"
        + R"(<layer id="3" name="g"><data encoding="base64" compression="gzip">AAAA</data></layer>)"
        + R"(<layer id="5" name="p"><properties><property name="x" value="1"/></properties></layer>)"
        + R"(<layer id="6" name="n" opacity="nan"><data encoding="csv">0,0</data></layer>)"
        + R"(<imagelayer id="7" name="two"><image source="../gfx/back.png"/><image source="../gfx/inline.png"/></imagelayer>)"
        + R"(<imagelayer id="8" name="gone"><image source="../gfx/back.png"/><image source="../gfx/gone.png"/></imagelayer>)"
        + R"(<whatever/></map>)";
    // Layers 1, 5 and 6 load, while 2 (no name) and 3 (gzip) do not, giving 3/5 layers. Id 4 is
    // left out of the numbering, which draws the non-continuous warning.
    const int id = scenes().loadFromFile(S(write("maps/partial.tmx", partial)));
    ASSERT_GT(id, 0);
    Scene* scene = scenes().get(id);
    EXPECT_NE(scene->accessLayerTile(1), nullptr);
    EXPECT_EQ(scene->accessLayerTile(2), nullptr);
    EXPECT_EQ(scene->accessLayerTile(3), nullptr);
    ASSERT_NE(scene->accessLayerTile(5), nullptr);
    // A layer with only properties still gets a grid, and every cell of it is empty.
    EXPECT_EQ(scene->accessLayerTile(5)->getCellValue(0, 1), 0u);
    // An opacity that reads as "not a number" counts as absent.
    ASSERT_NE(scene->accessLayerTile(6), nullptr);
    // A NaN opacity is treated as absent, so the layer stays fully opaque.
    EXPECT_EQ(scene->accessLayerTile(6)->impl().alpha, 255);
    // Of several images the last one decides; the ones before it are not left behind.
    ASSERT_NE(scene->accessLayerImage(7), nullptr);
    // Width 16 is inline.png, the second of the two images, so the last <image> is the one used.
    EXPECT_EQ(images().get(scene->accessLayerImage(7)->getImageID())->getWidth(), 16);
    // Layer 8's last image does not exist, so the layer is dropped even though its first image,
    // back.png, is there.
    EXPECT_EQ(scene->accessLayerImage(8), nullptr);
    // Only layer 7's image remains: back.png, read for both image layers, was released again.
    EXPECT_EQ(images().getCount(), 1);
    // The map has no tvzte_name, so the scene takes the file's stem.
    EXPECT_EQ(scene->getName(), string("partial"));
    const std::string log = logText();
    EXPECT_NE(log.find("Warning: TMX loaded with missing resources (0/1 TileSets, 3/5 layers, 1/2 imagelayers, "
                       "0/0 objectgroups)."),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Warning: detected non-continuous layer ID numbering"), std::string::npos);
    EXPECT_NE(log.find("Warning: unknown TMX node 'whatever' found (ignored)."), std::string::npos);
    EXPECT_NE(log.find("Error: layer missing mandatory attributes (id/name)."), std::string::npos);
}

// A picture that cannot be read is tried once: its failure is said once, and nothing is left behind.
TEST_F(MapReaderTest, AnImageLayerWhosePictureCannotBeReadSaysWhyOnce)
{
    writeArt();
    const std::string whole = readFile(path("gfx/back.png"));
    // Three files an image layer names that cannot be read as a picture: half of a valid PNG, an
    // empty file, and a short byte string padded with zeros.
    const struct {
        const char* file;
        std::string content;
    } cases[] = {
        { "cut.png", whole.substr(0, whole.size() / 2) },
        { "empty.png", "" },
        { "anim.png", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + std::string(40, '\0') },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write(std::string("gfx/") + c.file, c.content);
        const std::string map
            = R"(<map version="1.10" orientation="orthogonal" width="2" height="1" tilewidth="8" tileheight="8">)"
              R"(<layer id="1" name="a"><data encoding="csv">0,0</data></layer>)"
              R"(<imagelayer id="2" name="cut"><image source="../gfx/)"
            + std::string(c.file) + R"("/></imagelayer></map>)";
        const size_t mark = logText().size();
        const int id = scenes().loadFromFile(S(write("maps/cut.tmx", map)));
        ASSERT_GT(id, 0) << logText().substr(mark);
        // The scene still loads; only the image layer is missing.
        EXPECT_EQ(scenes().get(id)->accessLayerImage(2), nullptr);
        const std::string log = logText().substr(mark);
        // Each failure is logged exactly once, not once per attempt.
        EXPECT_EQ(countOf(log, "image could not be loaded"), 1) << log;
        EXPECT_EQ(countOf(log, "Error: could not load image '"), 1) << log;
        // Nothing from the failed picture stays in the image manager.
        EXPECT_EQ(images().getCount(), 0);
        ASSERT_TRUE(scenes().close(id));
    }
}

// What the Tiled editor can write and the reader leaves out, as a map of the editor shows it: the rest
// of the map loads, and the log names what was left out.
TEST_F(MapReaderTest, EditorFeaturesItDoesNotReadAreLeftOutWithTheirMessage)
{
    writeArt();
    const std::string okLayer = R"(<layer id="1" name="a"><data encoding="csv">1,0</data></layer>)";
    // An inline set without tilecount or columns, enough for tile 1 to show in the plain layer.
    const std::string sets = R"(<tileset firstgid="1" name="in" tilewidth="8" tileheight="8">)"
                             R"(<image source="../gfx/inline.png"/></tileset>)";
    // A chunk of an infinite map, as the editor writes it: inside <data>, between blanks.
    const std::string chunk = R"(<chunk x="0" y="0" width="2" height="1">)";
    struct Case {
        const char* label;
        const char* mapAttributes;
        std::string element;
        std::vector<const char*> lines;
        bool missing; // the missing-resources warning
    };
    // Every element is something the reader skips or refuses. Only the group is left out without a
    // missing-resources warning, so the loader counts it as ignored rather than failed.
    const Case cases[] = {
        { "zstd tile data", "",
            R"(<layer id="2" name="z"><data encoding="base64" compression="zstd">KLUv/QRYQQAAAQAAAAEAAAA8prUa</data></layer>)",
            { "Error: failed to parse <data> for layer 'z'." }, true },
        { "gzip tile data", "",
            R"(<layer id="2" name="z"><data encoding="base64" compression="gzip">H4sIAAAAAAACA2NkYGBgBGIAkrg0EQgAAAA=</data></layer>)",
            { "Error: failed to parse <data> for layer 'z'." }, true },
        { "tile data in the XML format", "",
            R"(<layer id="2" name="z"><data><tile gid="1"/><tile gid="1"/></data></layer>)",
            { "Error: failed to parse <data> for layer 'z'." }, true },
        { "tile layer without id", "", R"(<layer name="noid"><data encoding="csv">1,1</data></layer>)",
            { "Error: layer missing mandatory attributes (id/name)." }, true },
        { "image layer without id", "", R"(<imagelayer name="sky"><image source="../gfx/back.png"/></imagelayer>)",
            { "Error: image layer missing mandatory attributes (id/name)." }, true },
        { "object group without id", "",
            R"(<objectgroup name="things"><object id="1" name="spot" x="2" y="3"><point/></object></objectgroup>)",
            { "Error: objectgroup missing mandatory attributes (id/name)." }, true },
        { "group layer", "",
            R"(<group id="2" name="g"><layer id="3" name="inner"><data encoding="csv">1,1</data></layer></group>)",
            { "group found (ignored)" }, false },
        { "infinite map, csv chunks", R"(infinite="1")",
            "<layer id=\"2\" name=\"c\" width=\"2\" height=\"1\">\n  <data encoding=\"csv\">\n   " + chunk
                + "\n1,1\n</chunk>\n  </data>\n </layer>",
            { "Map infinite: 1 (ignored)", "Error: failed to parse <data> for layer 'c'." }, true },
        { "infinite map, base64 chunks", R"(infinite="1")",
            "<layer id=\"2\" name=\"c\" width=\"2\" height=\"1\">\n  <data encoding=\"base64\">\n   " + chunk
                + "AQAAAAEAAAA=</chunk>\n  </data>\n </layer>",
            { "Map infinite: 1 (ignored)", "Error: failed to parse <data> for layer 'c'." }, true },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t mark = logText().size();
        // Each map shares the same set and plain layer 1, then adds the case's element.
        // mapAttributes adds infinite="1" where the case needs it.
        const std::string text = std::string(R"(<map version="1.10" orientation="orthogonal" width="2" height="1" )")
            + R"(tilewidth="8" tileheight="8" )" + c.mapAttributes + ">" + sets + okLayer + c.element + "</map>";
        const int id = scenes().loadFromFile(S(write("maps/editor" + std::to_string(n++) + ".tmx", text)));
        ASSERT_GT(id, 0) << logText().substr(mark);
        Scene* scene = scenes().get(id);
        // Only the plain layer is there.
        ASSERT_NE(scene->accessLayerTile(1), nullptr);
        EXPECT_EQ(scene->accessLayerTile(1)->getCellValue(0, 0), 1u);
        // Summed over all three kinds there is exactly one layer, so the case's element added
        // none.
        EXPECT_EQ(
            scene->getLayerCount(SLT_TILE) + scene->getLayerCount(SLT_IMAGE) + scene->getLayerCount(SLT_OBJECT), 1);
        const std::string log = logText().substr(mark);
        for (const char* line : c.lines) {
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }
        EXPECT_EQ(log.find("Warning: TMX loaded with missing resources") != std::string::npos, c.missing) << log;
        scenes().close(id);
    }
}

TEST_F(MapReaderTest, ATileSetWhosePictureIsMissingIsNotLoaded)
{
    // TSX sets as the editor writes them, naming pictures that are not there: the picture alone; the
    // picture followed by the data of some of its tiles (an animation, a collision shape), which
    // starts a collection with no member; a collection whose member pictures are all missing.
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" tiledversion="1.10.2" name="lost" tilewidth="8" tileheight="8" tilecount="4" columns="2">
 <image source="lost.png" width="16" height="16"/>
)";
    // Tile records after the sheet's image (an animation, a collision shape) are what start a
    // collection that then has no member.
    const std::string tileData = R"(
 <tile id="1"><animation><frame tileid="1" duration="100"/><frame tileid="2" duration="100"/></animation></tile>
 <tile id="2"><objectgroup draworder="index"><object id="1" x="0" y="0" width="8" height="8"/></objectgroup></tile>
)";
    // Collection members as the editor writes them, the pictures named `first` and `second`.
    auto collection = [](const std::string& first, const std::string& second) {
        // Both members carry an image, and the second also has an animation over tiles 0 and 1.
        return R"(<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" tiledversion="1.10.2" name="lost" tilewidth="8" tileheight="8" tilecount="2" columns="0">
 <grid orientation="orthogonal" width="1" height="1"/>
 <tile id="0"><image source=")"
            + first + R"(" width="8" height="8"/></tile>
 <tile id="1"><image source=")"
            + second + R"(" width="8" height="8"/>
  <animation><frame tileid="0" duration="100"/><frame tileid="1" duration="100"/></animation></tile>
</tileset>)";
    };
    // One archive collects the TSX and TMX of every case under distinct names.
    const std::string archive = path("packs/lost.cdc");
    const struct {
        const char* label;
        std::string tsx;
        bool emptyCollection; // a collection was started and then found without members
    } sets[] = {
        { "picture only", head + "</tileset>", false },
        { "with tile data", head + tileData + "</tileset>", true },
        { "collection, every member picture missing", collection("gone0.png", "gone1.png"), true },
    };
    const char* missing = "Warning: TMX loaded with missing resources (0/1 TileSets, 1/1 layers, 0/0 imagelayers, "
                          "0/0 objectgroups).";
    // These counts are taken before all cases, and each case must return both managers to them.
    const int tilesBefore = tiles().getCount(), imagesBefore = images().getCount();
    int n = 0;
    for (const auto& set : sets) {
        SCOPED_TRACE(set.label);
        // A name per case keeps earlier cases' disk files and archive members from being
        // overwritten.
        const std::string name = "lost" + std::to_string(n++);
        const std::string map = R"(<map version="1.10" orientation="orthogonal" width="2" height="1" tilewidth="8" )"
                                R"(tileheight="8"><tileset firstgid="1" source=")"
            + name + R"(.tsx"/><layer id="1" name="ground"><data encoding="csv">1,2</data></layer></map>)";
        write("disk/" + name + ".tsx", set.tsx);
        xmlBlock(archive, name + ".tsx", set.tsx);
        xmlBlock(archive, name + ".tmx", map);
        // Each case is loaded twice: from disk by file path, and from the archive by path.
        const std::function<int()> loads[] = {
            [&] { return scenes().loadFromFile(S(write("disk/" + name + ".tmx", map))); },
            [&] { return scenes().load(S(archive), S(name + ".tmx")); },
        };
        for (const auto& load : loads) {
            const size_t mark = logText().size();
            const int id = load();
            ASSERT_GT(id, 0) << logText().substr(mark);
            Scene* scene = scenes().get(id);
            const std::string log = logText().substr(mark);
            EXPECT_NE(log.find(missing), std::string::npos) << log;
            EXPECT_EQ(log.find("TMX successfully loaded"), std::string::npos);
            // The collection error must appear exactly in the cases that started a collection.
            EXPECT_EQ(log.find("Error: TileSet collection 'lost' with firstgid '1' has no tile that could be loaded.")
                    != std::string::npos,
                set.emptyCollection);
            EXPECT_TRUE(scene->impl().tileSets.empty());
            // The layer cannot show tiles of a set that is not there.
            EXPECT_EQ(scene->getLayerFeatures(1) & SLF_RENDER, 0);
            scenes().close(id);
        }

        // The creators answer -1 and leave nothing behind.
        Scene* scene = scenes().get(scenes().create("direct", 0));
        ASSERT_NE(scene, nullptr);
        // Both direct ways of making a set refuse with -1 and add no set to the scene.
        EXPECT_EQ(scene->createTileSetFromFile(S(m_dir.file("disk/" + name + ".tsx")), 1, -1, -1), -1);
        EXPECT_EQ(scene->createTileSet(S(archive), S(name + ".tsx"), 1), -1);
        EXPECT_TRUE(scene->impl().tileSets.empty());
        scenes().close(0);
        EXPECT_EQ(tiles().getCount(), tilesBefore);
        EXPECT_EQ(images().getCount(), imagesBefore);
        // No XML document stays open after the refusals.
        EXPECT_EQ(xmls().getCount(), 0);
    }

    // One member picture of two there: a collection of that one member, and the map loads.
    const std::string half = collection("gone0.png", "here.png");
    // Cell 1 is empty, and cell 2 is the collection's second member, the one whose picture exists.
    const std::string map = R"(<map version="1.10" orientation="orthogonal" width="2" height="1" tilewidth="8" )"
                            R"(tileheight="8"><tileset firstgid="1" source="half.tsx"/>)"
                            R"(<layer id="1" name="ground"><data encoding="csv">0,2</data></layer></map>)";
    // A new surface is built for each of the two writes, one to disk and one to the archive.
    auto here = [] { return surface(8, 8, [](int, int) { return 0xFF405060u; }); };
    png("disk/here.png", here());
    pngBlock(archive, "here.png", here());
    write("disk/half.tsx", half);
    xmlBlock(archive, "half.tsx", half);
    xmlBlock(archive, "half.tmx", map);
    const std::function<int()> loads[] = {
        [&] { return scenes().loadFromFile(S(write("disk/half.tmx", map))); },
        [&] { return scenes().load(S(archive), S("half.tmx")); },
    };
    for (const auto& load : loads) {
        const size_t mark = logText().size();
        const int id = load();
        ASSERT_GT(id, 0) << logText().substr(mark);
        EXPECT_NE(logText().find("TMX successfully loaded", mark), std::string::npos) << logText().substr(mark);
        const Scene::PIMPL& p = scenes().get(id)->impl();
        ASSERT_EQ(p.tileSets.size(), 1u);
        EXPECT_EQ(p.tileSets[0]->type, STS_COLLECTION);
        EXPECT_EQ(p.tileSets[0]->tileCount, 1);
        // Member 0 failed, so gid 1 has no resource; member 1 is gid 2 and loaded. The animation
        // of tile 1 is kept.
        EXPECT_EQ(p.tileSets[0]->tileResources.count(1), 0u);
        EXPECT_EQ(p.tileSets[0]->tileResources.count(2), 1u);
        EXPECT_EQ(p.tileSets[0]->animations.count(1), 1u);
        // One loaded member is enough for the set to count and for the layer to render.
        EXPECT_NE(scenes().get(id)->getLayerFeatures(1) & SLF_RENDER, 0);
        scenes().close(id);
    }
}

TEST_F(MapReaderTest, OpacityReadsAsTheNearestAlpha)
{
    // Opacities as the map editor writes them, with few decimals; each on a tile, an image and an
    // object layer.
    png("gfx/pic.png", surface(2, 2, [](int, int) { return 0xFF102030u; }));
    // Alpha is opacity x 255 rounded to the nearest value: 0.36 gives 91.8 and then 92, and 0.002
    // gives 0.51 and then 1. The exception is a band around one half, which snaps to 128.
    const struct {
        const char* opacity;
        int alpha;
    } cases[] = {
        { "0.36", 92 },
        { "0.16", 41 },
        { "0.1", 26 },
        { "0.3", 77 },
        { "0.002", 1 },
        { "0.001", 0 },
        { "0.999", 255 },
        { "0.48", 122 },
        { "0.49", 128 }, // 125, in the band snapped to one half
        { "0.525", 134 }, // 133.9: past the band
        { "0.55", 140 },
        { "1", 255 },
        { "0", 0 },
    };
    std::string layers;
    // One counter is shared by all three kinds, so 13 cases make 39 layers, with ids running tile,
    // image, object in turn.
    int id = 0;
    for (const auto& c : cases) {
        // Each layer's id and name, then its opacity.
        auto head = [&](const char* element) {
            const std::string n = std::to_string(++id);
            return "<" + std::string(element) + " id=\"" + n + "\" name=\"" + element + n + "\" opacity=\"" + c.opacity
                + "\"";
        };
        layers += head("layer") + "><data encoding=\"csv\">0</data></layer>";
        layers += head("imagelayer") + "><image source=\"../gfx/pic.png\"/></imagelayer>";
        layers += head("objectgroup") + "/>";
    }
    const std::string text
        = R"(<map orientation="orthogonal" width="1" height="1" tilewidth="4" tileheight="4">)" + layers + "</map>";
    const int sceneId = scenes().loadFromFile(S(write("maps/opacity.tmx", text)));
    ASSERT_GT(sceneId, 0) << logText();
    Scene* scene = scenes().get(sceneId);
    // Restarting at 0 walks the layers in the same order they were written.
    id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opacity);
        ASSERT_NE(scene->accessLayerTile(++id), nullptr);
        EXPECT_EQ(scene->getLayerAlphaMod(id), c.alpha);
        ASSERT_NE(scene->accessLayerImage(++id), nullptr);
        EXPECT_EQ(scene->getLayerAlphaMod(id), c.alpha);
        ASSERT_NE(scene->accessLayerObject(++id), nullptr);
        EXPECT_EQ(scene->getLayerAlphaMod(id), c.alpha);
    }
}

// A cell of tile id 0 is empty whatever flip bits it carries, as a script may write it: the layer
// stays enabled and draws its other cells, in every encoding of the data.
TEST_F(MapReaderTest, AnEmptyCellWithFlipBitsLeavesTheRestOfTheLayerDrawing)
{
    png("gfx/two.png", sheet(2, 1, 8, 8, 0, 0));
    Screen* screen = main().IConfigMgr()->get(0);
    ASSERT_NE(screen, nullptr);
    // The four-cell row is 32x8 pixels and fits in a 64x48 window.
    screen->setSize(64, 48);
    ASSERT_TRUE(screen->show()) << SDL_GetError();
    // Each flip flag alone on tile id 0, then all four flags at once.
    for (const Uint32 flips : { 0x80000000u, 0x40000000u, 0x20000000u, 0x10000000u, 0xF0000000u }) {
        // The flagged empty cell sits between real tiles 1, 2 and 1.
        const std::vector<Uint32> cells = { 1, flips, 2, 1 };
        const struct {
            const char* label;
            std::string data;
        } encodings[] = {
            { "csv", R"(<data encoding="csv">)" + csv(cells) + "</data>" },
            { "base64", R"(<data encoding="base64">)" + base64(cellBytes(cells)) + "</data>" },
            { "zlib",
                R"(<data encoding="base64" compression="zlib">)" + base64(zlibbed(cellBytes(cells))) + "</data>" },
        };
        for (const auto& encoding : encodings) {
            SCOPED_TRACE(std::string(encoding.label) + ", empty cell " + std::to_string(flips));
            // Every run overwrites the same map file; its scene is closed before the next run.
            const std::string map = write("maps/empty.tmx",
                R"(<map version="1.10" orientation="orthogonal" width="4" height="1" tilewidth="8" tileheight="8">)"
                R"(<tileset firstgid="1" name="two" tilewidth="8" tileheight="8" tilecount="2" columns="2">)"
                R"(<image source="../gfx/two.png" width="16" height="8"/></tileset>)"
                R"(<layer id="1" name="ground">)"
                    + encoding.data + "</layer></map>");
            const size_t mark = logText().size();
            const int id = scenes().loadFromFile(S(map));
            ASSERT_GT(id, 0) << logText();
            Scene* scene = scenes().get(id);
            EXPECT_EQ(scene->accessLayerTile(1)->impl().features, SLF_RENDER | SLF_UPDATE);
            // Searching only after `mark` keeps earlier loads' messages out of this check.
            EXPECT_EQ(logText().find("rendering disabled", mark), std::string::npos) << logText().substr(mark);
            // The white clear lets the empty cell show as white in the snapshot.
            ASSERT_TRUE(screen->clear(255, 255, 255, 255));
            ASSERT_EQ(scene->render(0, 0), 0);
            SDL_Surface* frame = screen->getSnapshot();
            ASSERT_NE(frame, nullptr);
            const Uint32 want[] = { tileColour(0), 0xFFFFFFFFu, tileColour(1), tileColour(0) };
            for (int c = 0; c < 4; ++c)
                for (const auto& [dx, dy] : { std::pair { 0, 0 }, { 7, 7 } }) {
                    Uint8 r = 0, g = 0, b = 0, a = 0;
                    ASSERT_TRUE(SDL_ReadSurfacePixel(frame, c * 8 + dx, dy, &r, &g, &b, &a));
                    // Alpha is forced to opaque, so only the drawn RGB is compared.
                    EXPECT_EQ(0xFF000000u | Uint32(r) << 16 | Uint32(g) << 8 | b, want[c]) << "cell " << c;
                }
            SDL_DestroySurface(frame);
            // Empty for everything else a game sees: the cell reads 0, a box dropped onto it from
            // above falls through, and the map saves it as 0.
            SceneLayerTile* layer = scene->accessLayerTile(1);
            EXPECT_EQ(layer->getCellValue(0, 1), 0u);
            SDL_FRect moved {};
            // hitY and grounded start true, so reading false afterwards shows that the call wrote
            // them.
            bool hitX = false, hitY = true, grounded = true;
            // A 6x6 box over cell 1 (x 9 to 15) starts at y -8 and ends at -4, 4 lower, because
            // the empty cell stops nothing.
            ASSERT_TRUE(main().IPhysics()->sweepAABBOnLayerTile(
                { 9, -8, 6, 6 }, 0, 4, layer, &moved, &hitX, &hitY, &grounded, nullptr, nullptr));
            EXPECT_FALSE(hitY);
            EXPECT_EQ(moved.y, -4.0f);
            const std::string saved = path("maps/saved.tmx");
            ASSERT_EQ(scene->save(S(saved), "saved", "", false), 0);
            // The saved data must hold 0 for the flagged empty cell.
            EXPECT_NE(readFile(saved).find(">1,0,2,1<"), std::string::npos) << readFile(saved);
            scenes().close(id);
        }
    }
    // A cell set through the layer is held the same way.
    const int id = scenes().loadFromFile(S(path("maps/saved.tmx")));
    ASSERT_GT(id, 0);
    SceneLayerTile* layer = scenes().get(id)->accessLayerTile(1);
    // The saved file is the last one the loop wrote. Through setCellValue a flagged id 0 still
    // reads as 0, while flags on a real tile are kept: 0x80000002 reads back unchanged.
    EXPECT_TRUE(layer->setCellValue(0, 3, 0x80000000u));
    EXPECT_EQ(layer->getCellValue(0, 3), 0u);
    EXPECT_TRUE(layer->setCellValue(0, 3, 0x80000002u));
    EXPECT_EQ(layer->getCellValue(0, 3), 0x80000002u);
    scenes().close(id);
}

TEST_F(MapReaderTest, MapAttributesAndVersions)
{
    struct Case {
        const char* label;
        const char* attributes;
        const char* props;
        unsigned background;
        bool rangeWarning;
        bool native;
    };
    // "#ff0000" has no alpha and reads as opaque red, 0xFF0000FF. Versions 1.11, 1 and 2.0 draw
    // the tested-range warning, while 1.9 and 1.10 do not. A tvzte_version of 31 is reported as
    // v3.1, newer than the engine's v3.0.
    const Case cases[] = {
        { "rgb background, 1.9", R"(version="1.9" backgroundcolor="#ff0000")", "", 0xFF0000FFu, false, false },
        { "no background, 1.11", R"(version="1.11")", "", 0, true, false },
        { "bare 1", R"(version="1")", "", 0, true, false },
        { "2.0", R"(version="2.0")", "", 0, true, false },
        { "newer engine map", R"(version="1.10")", R"(<property name="tvzte_version" value="31"/>)", 0, false, true },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t mark = logText().size();
        const std::string text = std::string("<map orientation=\"orthogonal\" width=\"1\" height=\"1\" tilewidth=\"4\" "
                                             "tileheight=\"4\" ")
            + c.attributes + "><properties>" + c.props
            + R"(</properties><layer id="1" name="a"><data encoding="csv">0</data></layer></map>)";
        // With no tvzte_name given, the file's stem becomes the scene's name.
        const std::string name = "attr" + std::to_string(n++);
        const int id = scenes().loadFromFile(S(write(name + ".tmx", text)));
        ASSERT_GT(id, 0) << logText();
        Scene* scene = scenes().get(id);
        EXPECT_EQ(scene->getBackgroundColor(), c.background);
        EXPECT_EQ(scene->getName(), S(name));
        const std::string log = logText().substr(mark);
        EXPECT_EQ(log.find("is outside tested range") != std::string::npos, c.rangeWarning);
        if (c.native) {
            EXPECT_NE(log.find("Warning: map version (v3.1) is newer than engine version (v3.0)."), std::string::npos);
        } else {
            // No engine version: the default viewport stays.
            EXPECT_EQ(scene->impl().requestedViewport.w, 320);
            EXPECT_EQ(scene->impl().requestedViewport.h, 200);
        }
        scenes().close(id);
    }
    // Loading a map again while its scene is open: the name is in use.
    ASSERT_GT(scenes().loadFromFile(S(m_dir.file("attr0.tmx"))), 0);
    // attr0's scene is open, and a second load would take the same name, so it is refused with
    // -255 and no second scene is made.
    EXPECT_EQ(scenes().loadFromFile(S(m_dir.file("attr0.tmx"))), -255);
    EXPECT_EQ(scenes().getCount(), 1);
}

} // namespace
