// Tile-set readers: spaced sheets repacked in memory pixel for pixel, grid sets and collections,
// animations, the alpha property, tile sets from files and from archive members, and refusals.
#include "scene_files/MapFixture.h"

#include <filesystem>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

class TileSetReaderTest : public MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        scene = scenes().get(scenes().create("sets", 0));
        ASSERT_NE(scene, nullptr);
    }
    // Reads `text` as an inline <tileset> element of a map in the folder "maps".
    int readInline(const std::string& text, int& setIndex)
    {
        const int doc = xmls().loadFromBuffer(text.data(), int(text.size()), "inline-set");
        EXPECT_GT(doc, 0) << text;
        XML* xml = xmls().get(doc);
        EXPECT_TRUE(xml->nodeFirst());
        TMXImportContext ctx;
        ctx.scene = scene;
        ctx.log = Main::Instance()->ILogMgr()->get(0);
        ctx.mapDir = S(m_dir.file("maps"));
        ctx.tileWidth = 8;
        ctx.tileHeight = 8;
        const int result = scene->impl().loadTMXTileSet(xml, ctx, setIndex);
        string name;
        xml->nodeGetName(name);
        EXPECT_EQ(name, string("tileset")) << "the cursor is back on the element";
        xmls().close(doc);
        return result;
    }
    Uint32 pixel(SDL_Surface* s, int x, int y)
    {
        Uint8 r = 0, g = 0, b = 0, a = 0;
        SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
        return Uint32(a) << 24 | Uint32(r) << 16 | Uint32(g) << 8 | b;
    }
    SDL_Surface* setSurface(int gid)
    {
        Tile* tile = tiles().get(scene->getTileResourceID(gid));
        return tile ? images().get(tile->getImage())->getSurface() : nullptr;
    }

    Scene* scene = nullptr;
};

// The copy keeps each tile's bytes: alpha is not blended, keyed pixels are not skipped, indexed
// sheets keep their palette. The margin counts once, as the editor lays sheets out.
TEST_F(TileSetReaderTest, RepackKeepsEveryPixel)
{
    struct Case {
        const char* label;
        int cols, rows, spacing, margin, right, bottom;
    };
    const Case cases[] = {
        { "spacing and margin", 3, 2, 1, 1, 0, 0 },
        { "margin only at the top left", 3, 2, 2, 3, -3, -3 },
        { "spacing only", 2, 3, 4, 0, 0, 0 },
        { "trailing pixels", 2, 2, 1, 1, 5, 6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SDL_Surface* source = sheet(c.cols, c.rows, 8, 8, c.spacing, c.margin, c.right, c.bottom);
        // One half-transparent pixel and a key whose colour appears inside a tile.
        SDL_WriteSurfacePixel(source, c.margin + 2, c.margin + 3, 10, 20, 30, 128);
        SDL_WriteSurfacePixel(source, c.margin + 4, c.margin + 4, 255, 0, 255, 255);
        SDL_SetSurfaceColorKey(source, true, SDL_MapSurfaceRGB(source, 255, 0, 255));
        int code = 1;
        SDL_Surface* packed = repackTiledSurface(source, 8, 8, c.spacing, c.margin, code);
        ASSERT_NE(packed, nullptr);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(packed->w, c.cols * 8);
        EXPECT_EQ(packed->h, c.rows * 8);
        EXPECT_TRUE(SDL_SurfaceHasColorKey(packed));
        for (int i = 0; i < c.cols * c.rows; ++i)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const int sx = c.margin + (i % c.cols) * (8 + c.spacing) + x;
                    const int sy = c.margin + (i / c.cols) * (8 + c.spacing) + y;
                    ASSERT_EQ(pixel(packed, (i % c.cols) * 8 + x, (i / c.cols) * 8 + y), pixel(source, sx, sy))
                        << i << " " << x << "," << y;
                }
        EXPECT_EQ(pixel(packed, 2, 3), 0x800A141Eu);
        SDL_DestroySurface(packed);
        SDL_DestroySurface(source);
    }

    SDL_Surface* indexed = SDL_CreateSurface(17, 8, SDL_PIXELFORMAT_INDEX8);
    SDL_Palette* palette = SDL_CreateSurfacePalette(indexed);
    ASSERT_NE(palette, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 17; ++x)
            static_cast<Uint8*>(indexed->pixels)[y * indexed->pitch + x] = Uint8(x < 8 ? 3 : x == 8 ? 9 : 5);
    int code = 0;
    SDL_Surface* packed = repackTiledSurface(indexed, 8, 8, 1, 0, code);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->w, 16);
    EXPECT_EQ(SDL_GetSurfacePalette(packed), palette);
    EXPECT_EQ(static_cast<Uint8*>(packed->pixels)[0], 3);
    EXPECT_EQ(static_cast<Uint8*>(packed->pixels)[8], 5);
    SDL_DestroySurface(packed);

    struct Bad {
        const char* label;
        int tw, th, spacing, margin, code;
    };
    const Bad bad[] = {
        { "tile width 0", 0, 8, 0, 0, -2 },
        { "spacing swallows the tile", 8, 8, -8, 0, -2 },
        { "bigger than the image", 8, 9, 0, 0, -2 },
        { "negative margin", 8, 8, 0, -1, -2 },
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.label);
        EXPECT_EQ(repackTiledSurface(indexed, b.tw, b.th, b.spacing, b.margin, code), nullptr);
        EXPECT_EQ(code, b.code);
    }
    SDL_DestroySurface(indexed);

    // The file form writes where the caller says, and says when it could not.
    const std::string sheetFile = png("gfx/sheet.png", sheet(3, 2, 16, 16, 1, 1));
    EXPECT_EQ(convertTiledImage(S(sheetFile), S(path("out/packed.png")), 16, 16, 1, 1), 0);
    const int packedId = images().loadFromFile(S(path("out/packed.png")), "check");
    ASSERT_GT(packedId, 0);
    EXPECT_EQ(images().get(packedId)->getWidth(), 48);
    EXPECT_EQ(images().get(packedId)->getHeight(), 32);
    EXPECT_EQ(convertTiledImage(S(sheetFile), S(m_dir.file("no/such/dir/x.png")), 16, 16, 1, 1), -4);
    EXPECT_EQ(convertTiledImage(S(m_dir.file("none.png")), S(path("out/x.png")), 16, 16, 1, 1), -1);
}

TEST_F(TileSetReaderTest, GridSetsCollectionsAndAnimations)
{
    png("maps/grid.png", sheet(2, 2, 8, 8, 0, 0));
    png("maps/a/tree.png", surface(8, 16, [](int, int) { return 0xFF00AA00u; }));
    png("maps/b/tree.png", surface(4, 4, [](int, int) { return 0xFF0000AAu; }));
    png("maps/rock.png", surface(8, 8, [](int, int) { return 0xFF777777u; }));

    // An image first: a grid set, its <tile> elements give animations only.
    int index = -1;
    ASSERT_EQ(readInline(R"(<tileset firstgid="1" name="grid">
          <properties><property name="tvzte_alphamod" value="100"/></properties>
          <image source="grid.png" trans="00ff00"/>
          <tile id="0"><animation><frame tileid="0" duration="10"/><frame tileid="3" duration="20"/></animation></tile>
          <tile id="1"><animation><frame tileid="1"/><frame duration="5"/></animation></tile>
          <tile id="2"><image source="rock.png"/><objectgroup/></tile>
          <tile id="3"><animation><frame tileid="2147483647" duration="5"/><frame tileid="-3" duration="5"/>
            <frame tileid="2" duration="6"/></animation></tile>
          <wangsets/>
        </tileset>)",
                  index),
        0);
    EXPECT_EQ(index, 0);
    const Scene::PIMPL::TileSet& grid = *scene->impl().tileSets[0];
    EXPECT_EQ(grid.type, STS_TILESET);
    EXPECT_EQ(grid.tileCount, 4);
    ASSERT_EQ(grid.animations.size(), 2u);
    EXPECT_EQ(grid.animations.at(0).frameIDs, (vector<int> { 0, 3 }));
    EXPECT_EQ(grid.animations.at(0).frameDurations, (vector<int> { 10, 20 }));
    // Frames naming a tile no global id can reach are skipped; the tile shows the one left.
    EXPECT_EQ(grid.animations.at(3).frameIDs, (vector<int> { 2 }));
    int tileObject = 0;
    unsigned tileIndex = 0;
    ASSERT_EQ(scene->impl().getTileResource(4, tileObject, tileIndex), 0);
    EXPECT_EQ(tileIndex, 2u);
    Image* gridImage = images().get(tiles().get(scene->getTileResourceID(1))->getImage());
    EXPECT_EQ(gridImage->getAlphaMod(), 100);
    short r = 0, g = 0, b = 0;
    EXPECT_EQ(gridImage->getColorKey(r, g, b), 0);
    EXPECT_EQ((r << 16) | (g << 8) | b, 0x00FF00);
    EXPECT_EQ(grid.storageMode, SSM_DISK);
    EXPECT_EQ(grid.fileName, string("grid.png"));
    const std::string log = logText();
    EXPECT_NE(log.find("tileset/tile/image found but TileSet is not a collection (ignored)"), std::string::npos);
    EXPECT_NE(log.find("tileset/tile/objectgroup found (ignored)"), std::string::npos);
    EXPECT_NE(log.find("wangsets found (ignored)."), std::string::npos);

    // A <tile> first: a collection; the later <image> of the set is not read. Two members share a
    // file name: the second Tile object name is taken, so it is left out.
    index = -1;
    ASSERT_EQ(readInline(R"(<tileset firstgid="10" name="things">
          <tile id="0"><image source="a/tree.png"/></tile>
          <tile id="1"><image source="b/tree.png"/></tile>
          <tile id="4"><image source="rock.png" width="4" height="4" trans="777777"/>
            <animation><frame tileid="0" duration="7"/></animation></tile>
          <image source="grid.png"/>
          <properties><property name="tvzte_alphamod" value="10"/></properties>
        </tileset>)",
                  index),
        1);
    const Scene::PIMPL::TileSet& things = *scene->impl().tileSets[1];
    EXPECT_EQ(things.type, STS_COLLECTION);
    EXPECT_EQ(things.tileCount, 2);
    EXPECT_EQ(things.storageMode, SSM_INTERNAL);
    EXPECT_EQ(things.tileResources.count(10), 1u);
    EXPECT_EQ(things.tileResources.count(11), 0u);
    ASSERT_EQ(things.tileResources.count(14), 1u);
    Tile* rock = tiles().get(things.tileResources.at(14));
    EXPECT_EQ(rock->getTileCount(nullptr, nullptr), 4);
    EXPECT_EQ(images().get(rock->getImage())->getAlphaMod(), 255);
    EXPECT_EQ(things.animations.at(4).frameIDs, (vector<int> { 0 }));
    EXPECT_EQ(pixel(setSurface(10), 0, 15), 0xFF00AA00u);

    // Refusals: no firstgid, no name, no child, an occupied first id for a collection, no tile that
    // could be loaded. A missing firstgid or an occupied first id leave the index as it was; the
    // others answer -1 in it.
    struct Refusal {
        const char* label;
        const char* text;
        int index;
    };
    const Refusal refusals[] = {
        { "no firstgid", R"(<tileset name="x"><image source="grid.png"/></tileset>)", 77 },
        { "no name", R"(<tileset firstgid="50"><image source="grid.png"/></tileset>)", -1 },
        { "no child", R"(<tileset firstgid="50" name="x"/>)", -1 },
        { "occupied", R"(<tileset firstgid="14" name="x"><tile id="0"><image source="rock.png"/></tile></tileset>)",
            77 },
        { "missing image", R"(<tileset firstgid="50" name="x"><image source="gone.png"/></tileset>)", -1 },
        // The tiles after a picture that failed start a collection, which has no member: no set.
        { "missing image, then its tiles' data",
            R"(<tileset firstgid="50" name="x"><image source="gone.png"/>)"
            R"(<tile id="0"><animation><frame tileid="0" duration="5"/></animation></tile></tileset>)",
            -1 },
        { "collection of animations only",
            R"(<tileset firstgid="50" name="x"><tile id="0"><animation><frame tileid="0" duration="5"/>)"
            R"(</animation></tile><tile id="1"><objectgroup/></tile><image source="grid.png"/></tileset>)",
            -1 },
        { "every member picture missing",
            R"(<tileset firstgid="50" name="x"><tile id="0"><image source="gone.png"/></tile>)"
            R"(<tile id="1"><image source="lost.png"/><animation><frame tileid="0" duration="5"/></animation>)"
            R"(</tile></tileset>)",
            -1 },
    };
    const int tilesBefore = tiles().getCount(), imagesBefore = images().getCount();
    for (const Refusal& f : refusals) {
        SCOPED_TRACE(f.label);
        index = 77;
        EXPECT_EQ(readInline(f.text, index), -1);
        EXPECT_EQ(index, f.index);
        EXPECT_EQ(scene->impl().tileSets.size(), 2u);
    }
    EXPECT_EQ(tiles().getCount(), tilesBefore);
    EXPECT_EQ(images().getCount(), imagesBefore);
    EXPECT_NE(logText().find("Error: firstgid 14 is already occupied, aborting."), std::string::npos);
    EXPECT_NE(logText().find("Error: TileSet collection 'x' with firstgid '50' has no tile that could be loaded."),
        std::string::npos);

    // One member of two loaded: a collection of that one, with the animations of its tiles. Its
    // first id is free again for it after the refusals above.
    ASSERT_EQ(readInline(R"(<tileset firstgid="50" name="pair">
          <tile id="0"><image source="gone.png"/><animation><frame tileid="1" duration="5"/></animation></tile>
          <tile id="1"><image source="rock.png"/></tile>
        </tileset>)",
                  index),
        2);
    EXPECT_EQ(index, 2);
    const Scene::PIMPL::TileSet& pair = *scene->impl().tileSets[2];
    EXPECT_EQ(pair.type, STS_COLLECTION);
    EXPECT_EQ(pair.firstGID, 50);
    EXPECT_EQ(pair.tileCount, 1);
    EXPECT_EQ(pair.tileResources.count(50), 0u);
    ASSERT_EQ(pair.tileResources.count(51), 1u);
    EXPECT_EQ(pair.animations.at(0).frameIDs, (vector<int> { 1 }));
    EXPECT_EQ(pixel(setSurface(51), 0, 0), 0xFF777777u);
}

// A sheet whose spacing and margin leave no tile is used as stored, and the log says so; a declared
// column count that the repacked image does not hold is reported.
TEST_F(TileSetReaderTest, RepackFailuresAndMismatchesAreReported)
{
    png("maps/small.png", sheet(2, 2, 8, 8, 0, 0));
    png("maps/spaced.png", sheet(3, 2, 8, 8, 1, 1));
    int index = -1;
    ASSERT_EQ(
        readInline(R"(<tileset firstgid="1" name="tight" margin="20"><image source="small.png"/></tileset>)", index), 0)
        << logText();
    EXPECT_NE(logText().find("Warning: tileset 'tight' could not be repacked without its spacing and margin (-2); "
                             "tiles are cut as stored."),
        std::string::npos)
        << logText();
    EXPECT_EQ(scene->impl().tileSets[0]->tileCount, 4);
    ASSERT_NE(setSurface(1), nullptr);
    EXPECT_EQ(setSurface(1)->w, 16);

    ASSERT_EQ(readInline(R"(<tileset firstgid="10" name="spaced" spacing="1" margin="1" columns="4">
          <image source="spaced.png"/></tileset>)",
                  index),
        1);
    EXPECT_NE(logText().find("Warning: tileset 'spaced' declares 4 columns but its image holds 3."), std::string::npos);
    EXPECT_EQ(scene->impl().tileSets[1]->tileCount, 6);
}

TEST_F(TileSetReaderTest, FromFilesAndArchiveMembers)
{
    const std::string grid = png("gfx/tiles.png", sheet(2, 2, 8, 8, 0, 0));
    write("gfx/tiles.PNG", readFile(grid));
    struct Case {
        const char* label;
        std::string file;
        int tw, th;
        int gid;
        int type;
        int count;
    };
    const Case cases[] = {
        { "grid", grid, 8, 8, 1, STS_TILESET, 4 },
        { "collection", grid, -1, 8, 20, STS_COLLECTION, 1 },
        { "zero size cuts 1x1", grid, 0, 0, 30, STS_TILESET, 256 },
        { "upper-case extension", m_dir.file("gfx/tiles.PNG"), 8, 8, -1, -1, 0 },
        { "not an image", m_dir.file("gfx/tiles.jpg"), 8, 8, -1, -1, 0 },
        { "taken ids", grid, 8, 8, -1, -1, 0 },
    };
    int firstGID = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh scene per case: Tile object names are global, and each set gets its own.
        Scene* own = scenes().get(scenes().create(std::string("file-" + std::to_string(firstGID)).c_str(), 0));
        if (std::string(c.label) == "taken ids") {
            ASSERT_EQ(own->createTileSetFromFile(S(grid), 1, -1, -1), 1);
        }
        const int gid = own->createTileSetFromFile(S(c.file), c.gid > 0 ? c.gid : 1, c.tw, c.th);
        if (c.gid < 0) {
            EXPECT_LT(gid, 0);
        } else {
            ASSERT_EQ(gid, c.gid);
            EXPECT_EQ(own->getTileSetType(gid), c.type);
            const Scene::PIMPL::TileSet& set = *own->impl().tileSets[0];
            EXPECT_EQ(set.tileCount, c.count);
            EXPECT_EQ(set.path, S(m_dir.file("gfx")));
            EXPECT_EQ(set.fileName, string("tiles.png"));
        }
        firstGID += 1;
    }
    EXPECT_NE(logText().find("[Scene] Error: file type not supported '"), std::string::npos);

    // A TSX member with its image in the same archive, tile-set and image blocks, a missing member.
    const std::string archive = path("packs/levels.cdc");
    pngBlock(archive, "art/forest.png", sheet(3, 2, 8, 8, 1, 1));
    xmlBlock(archive, "sets/forest.tsx",
        R"(<tileset name="forest" tilewidth="8" tileheight="8" spacing="1" margin="1"><image source="../art/forest.png"/></tileset>)");
    pngBlock(archive, "lone.png", surface(5, 5, [](int, int) { return 0xFF123456u; }));
    {
        const int picture = image(sheet(2, 1, 8, 8, 0, 0), "blockpic");
        const int tile = tiles().create("blockset", kTileVersion);
        ASSERT_EQ(tiles().get(tile)->assignImage(picture, 1), 0);
        tiles().get(tile)->setOffset(1, 8, 8);
        ASSERT_GE(tiles().get(tile)->save(S(archive), "blockset"), 0);
        tiles().close(tile);
    }
    const int before = archives().getCount();
    EXPECT_EQ(scene->createTileSet(S(archive), "sets/forest.tsx", 100), 100);
    EXPECT_EQ(scene->createTileSet(S(archive), "blockset", 200), 200);
    EXPECT_EQ(scene->createTileSet(S(archive), "lone.png", 300), 300);
    EXPECT_EQ(scene->createTileSet(S(archive), "missing", 400), -1);
    EXPECT_LT(scene->createTileSet(S(m_dir.file("none.cdc")), "x", 500), 0);
    EXPECT_EQ(archives().getCount(), before);
    EXPECT_NE(logText().find("[Scene] Error: resource 'missing' not found or unsupported in CDC '"), std::string::npos);

    const auto& sets = scene->impl().tileSets;
    ASSERT_EQ(sets.size(), 3u);
    struct Source {
        int index;
        const char* file;
        int count;
        int type;
    };
    const Source sources[] = { { 0, "sets/forest.tsx", 6, STS_TILESET }, { 1, "blockset", 2, STS_TILESET },
        { 2, "lone.png", 1, STS_COLLECTION } };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.file);
        EXPECT_EQ(sets[size_t(s.index)]->storageMode, SSM_CDC);
        EXPECT_EQ(sets[size_t(s.index)]->archive, S(archive));
        EXPECT_EQ(sets[size_t(s.index)]->fileName, string(s.file));
        EXPECT_EQ(sets[size_t(s.index)]->tileCount, s.count);
        EXPECT_EQ(sets[size_t(s.index)]->type, s.type);
    }
    // The archive's sheet is repacked too: tile 4 (second row, second column) is its own colour.
    EXPECT_EQ(pixel(setSurface(100), 8 + 3, 8 + 3), tileColour(4));
}

// A set name that reads like a path chooses no file: loading writes nothing anywhere.
TEST_F(TileSetReaderTest, LoadingWritesNoFile)
{
    png("maps/s.png", sheet(2, 2, 8, 8, 2, 1));
    const auto count = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir.path()))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    };
    const int files = count();
    int firstGID = 100;
    for (const char* name : { "../../evil", "sub/dir", "plain" }) {
        SCOPED_TRACE(name);
        int index = -1;
        const std::string text = std::string(R"(<tileset firstgid=")") + std::to_string(firstGID) + "\" name=\"" + name
            + R"(" spacing="2" margin="1"><image source="s.png"/></tileset>)";
        readInline(text, index);
        EXPECT_EQ(count(), files);
        firstGID += 100;
    }
    // The plain one loaded, gap-free.
    ASSERT_NE(setSurface(300), nullptr);
    EXPECT_EQ(setSurface(300)->w, 16);
}

} // namespace
