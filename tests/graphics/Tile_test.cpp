// Tile sets: the grid a tile size makes, tiles drawn by number on the software renderer, and the
// "TVZ_TILE" block.
#include "graphics/GraphicsFixture.h"
#include "graphics/ImagePrivate.h"
#include "graphics/TilePrivate.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "Archive.h"
#include "Tile.h"

#include <cstring>
#include <limits>
#include <string>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// Tile n (from 1) of a 16x16 grid has its own colour.
RGB tileColor(int n) { return { n * 20, 255 - n * 20, (n % 2) * 255 }; }

// Makes a w x h ARGB8888 surface with each size x size cell filled with tileColor of its number,
// counted from 1 row by row. With 64x48 at 16 there are 4 across and 3 down, so the cell at
// (16,16) is row 1, col 1, and gets number 1*4 + 1 + 1 = 6.
SDL_Surface* makeTiles(int w, int h, int size)
{
    SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
    // The fill colour (1,2,3) remains only where w or h leaves a strip too small for a whole cell,
    // because the loops below use integer division.
    SDL_FillSurfaceRect(s, nullptr, SDL_MapSurfaceRGB(s, 1, 2, 3));
    const int across = w / size;
    for (int row = 0; row < h / size; ++row) {
        for (int col = 0; col < across; ++col) {
            const RGB c = tileColor(row * across + col + 1);
            const SDL_Rect cell { col * size, row * size, size, size };
            SDL_FillSurfaceRect(s, &cell, SDL_MapSurfaceRGB(s, Uint8(c.r), Uint8(c.g), Uint8(c.b)));
        }
    }
    return s;
}

// Tile tests share the graphics fixture, and tiles() reaches the tile manager through the Main
// singleton.
class TileTest : public GraphicsTest
{
protected:
    TileMgr& tiles() { return *Tolvanex::Main::Instance()->ITileMgr(); }

    // A tile set owning an image made from the surface (destroyed here).
    int tileFrom(SDL_Surface* surface, const char* name)
    {
        // The source image is named "src_" plus the set's name, so a set called "grid" uses the
        // image "src_grid".
        Image* image = imageFrom(surface, (string("src_") + name).c_str());
        // The EXPECTs here let the helper keep going and return the id, because a failing ASSERT
        // cannot return a value from an int function.
        const int id = tiles().create(name, kTileVersion);
        EXPECT_GT(id, 0);
        EXPECT_EQ(tiles().get(id)->assignImage(int(image->getID()), 1), 0);
        return id;
    }
};

} // namespace

// Each case feeds enable, tileW and tileH to setOffset; mode is what getOffset then returns, and
// across, down, width and height are what the getters fill in. For 70x50 cut at 16, 70/16 = 4 and
// 50/16 = 3, so the leftover 6 and 2 pixels form no tile. A 0x0 size becomes 1x1, so 64x48 gives
// 64*48 = 3072 tiles. A tile wider than the image, or an enable of 0, still lets setOffset return
// true but leaves a single 64x48 tile.
TEST_F(TileTest, TileSizeMakesTheGrid)
{
    struct Case {
        const char* label;
        int imageW, imageH, enable, tileW, tileH;
        bool mode;
        int across, down, width, height;
    };
    const Case cases[] = {
        { "64x48 in 16x16", 64, 48, 1, 16, 16, true, 4, 3, 16, 16 },
        { "remainders are never tiles", 70, 50, 1, 16, 16, true, 4, 3, 16, 16 },
        { "0x0 is 1x1", 64, 48, 1, 0, 0, true, 64, 48, 1, 1 },
        { "a tile wider than the image", 64, 48, 1, 100, 16, false, 1, 1, 64, 48 },
        { "switched off", 64, 48, 0, 16, 16, false, 1, 1, 64, 48 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Tile& tile = *tiles().get(tileFrom(makePlain(c.imageW, c.imageH, kRed), "grid"));
        // A new tile set shows its whole image as tile 1.
        EXPECT_FALSE(tile.getOffset(nullptr, nullptr));
        EXPECT_EQ(tile.getTileCount(nullptr, nullptr), 1);
        EXPECT_TRUE(tile.setOffset(c.enable, c.tileW, c.tileH));
        int across = 0, down = 0, width = 0, height = 0;
        EXPECT_EQ(tile.getOffset(&width, &height), c.mode);
        EXPECT_EQ(tile.getTileCount(&across, &down), c.across * c.down);
        EXPECT_EQ(across, c.across);
        EXPECT_EQ(down, c.down);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        // Closing with 0 empties the manager, which the getCount check in the block-loading test
        // confirms, so every case creates its "grid" set afresh.
        tiles().close(0);
    }
    // A set with no image cannot be cut into tiles, and drawing from it returns -254.
    const int empty = tiles().create("empty", kTileVersion);
    EXPECT_FALSE(tiles().get(empty)->setOffset(1, 16, 16));
    EXPECT_EQ(tiles().get(empty)->render(1, 0), -254);
}

TEST_F(TileTest, RendersTilesByNumberAtThePosition)
{
    Tile& tile = *tiles().get(tileFrom(makeTiles(64, 48, 16), "floor"));
    ASSERT_TRUE(tile.setOffset(1, 16, 16));
    screen->clear(0, 0, 0, 255);

    struct Case {
        int index;
        float x, y;
    };
    // In the 4-across sheet, tile 5 is row 1, col 0 and tile 12 is the last cell. Tile 1 drawn at
    // (40,8) covers x 40..55, so (56,8) stays black. At y 0, (32,0) lies between tile 5 (x 0..15)
    // and tile 1, so it stays black too.
    const Case drawn[] = { { 5, 0, 0 }, { 12, 16, 16 }, { 1, 40, 8 } };
    for (const Case& c : drawn) {
        tile.setPosition(c.x, c.y);
        ASSERT_EQ(tile.render(c.index, 0), 0);
    }
    for (const Case& c : drawn) {
        SCOPED_TRACE(c.index);
        // Checking (x,y) and (x+15,y+15) shows that each draw fills exactly its 16x16 cell from
        // the set position.
        EXPECT_EQ(screenPixel(screen, int(c.x), int(c.y)), tileColor(c.index));
        EXPECT_EQ(screenPixel(screen, int(c.x) + 15, int(c.y) + 15), tileColor(c.index));
    }
    EXPECT_EQ(screenPixel(screen, 32, 0), kBlack);
    EXPECT_EQ(screenPixel(screen, 56, 8), kBlack); // tile 1 is 16 wide
    // 0 and -1 fall below the first tile, and 13 is one past 4*3 = 12.
    for (int bad : { 0, 13, -1 })
        EXPECT_EQ(tile.render(bad, 0), -511) << bad;

    // Scaled: twice the size, and next to nothing for scales of 0 or below.
    screen->clear(0, 0, 0, 255);
    tile.setPosition(8, 8);
    // At scale 2 the 16-pixel tile covers 32 pixels from (8,8), which is 8..39, so (39,39) shows
    // tile 12 and (40,40) stays black.
    ASSERT_EQ(tile.renderEx(12, 2.0f, 2.0f, 0.0, nullptr, SDL_FLIP_NONE, 0), 0);
    EXPECT_EQ(screenPixel(screen, 8, 8), tileColor(12));
    EXPECT_EQ(screenPixel(screen, 39, 39), tileColor(12));
    EXPECT_EQ(screenPixel(screen, 40, 40), kBlack);
    screen->clear(0, 0, 0, 255);
    // With a scale of 0 on x and -1 on y, render still returns 0 but (9,9) stays black.
    ASSERT_EQ(tile.renderEx(12, 0.0f, -1.0f, 0.0, nullptr, SDL_FLIP_NONE, 0), 0);
    EXPECT_EQ(screenPixel(screen, 9, 9), kBlack);

    // Not cut: the whole image, whatever the index.
    ASSERT_TRUE(tile.setOffset(0, 0, 0));
    screen->clear(0, 0, 0, 255);
    tile.setPosition(0, 0);
    // With cutting off, index 99 is not refused, and the whole 64x48 sheet is drawn, so its
    // corners show cells 1 and 12.
    ASSERT_EQ(tile.render(99, 0), 0);
    EXPECT_EQ(screenPixel(screen, 0, 0), tileColor(1));
    EXPECT_EQ(screenPixel(screen, 63, 47), tileColor(12));
}

TEST_F(TileTest, RendersIntoAnImage)
{
    Tile& tile = *tiles().get(tileFrom(makeTiles(64, 48, 16), "stamp"));
    ASSERT_TRUE(tile.setOffset(1, 16, 16));
    Image* canvas = imageFrom(makePlain(20, 20, kBlack), "canvas");
    tile.setPosition(4, 4);
    // Passing an image id instead of 0 draws into that image's surface. Tile 7 at (4,4) spans
    // 4..19, which reaches exactly to the edge of the 20x20 canvas.
    ASSERT_EQ(tile.render(7, int(canvas->getID())), 0);
    EXPECT_EQ(pixelAt(canvas->getSurface(), 4, 4), tileColor(7));
    EXPECT_EQ(pixelAt(canvas->getSurface(), 19, 19), tileColor(7));
    EXPECT_EQ(pixelAt(canvas->getSurface(), 3, 4), kBlack);
}

// Tiles drawn into an image at places and scales past the int range: each draw either leaves the
// canvas as it was or fills what of the tile lies on it (under UBSan, an out-of-range conversion
// stops the suite).
TEST_F(TileTest, FarPlacesAndHugeScalesDrawOnlyWhatLiesOnTheCanvas)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    Tile& tile = *tiles().get(tileFrom(makeTiles(64, 48, 16), "far"));
    ASSERT_TRUE(tile.setOffset(1, 16, 16));
    Image* canvas = imageFrom(makePlain(20, 20, kBlack), "canvas");
    SDL_Surface* pixels = canvas->impl().surface;
    struct Case {
        const char* label;
        float x, y, scale;
        bool covers; // true: the whole canvas shows tile 7, false: the canvas stays black
    };
    // The first four cases place the tile where no part can touch the canvas (y = 2^31, x = -1e30,
    // NaN, infinity). A scale of 1e30 or infinity from the origin covers the canvas. At -2^30 with
    // scale 2^27 the tile spans 16*2^27 = 2^31, reaching from -2^30 to +2^30 and so covering the
    // canvas. The last case starts to the right of it.
    const Case cases[] = {
        { "2^31 down", 10, 2147483648.0f, 1, false },
        { "far left", -1e30f, 0, 1, false },
        { "no number", kNaN, kNaN, 1, false },
        { "infinitely far", kInf, 0, 1, false },
        { "scaled 1e30 from the origin", 0, 0, 1e30f, true },
        { "scaled infinitely from the origin", 0, 0, kInf, true },
        { "scaled 2^27 about the canvas", -1073741824.0f, -1073741824.0f, 134217728.0f, true },
        { "scaled 1e30 from far right", 1e30f, 0, 1e30f, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Refilling black before each case keeps one case's pixels from showing up in the next.
        SDL_FillSurfaceRect(pixels, nullptr, SDL_MapSurfaceRGB(pixels, 0, 0, 0));
        tile.setPosition(c.x, c.y);
        // renderEx returns 0 in every case, even when nothing lands, so only the pixel count tells
        // the cases apart.
        ASSERT_EQ(tile.renderEx(7, c.scale, c.scale, 0.0, nullptr, SDL_FLIP_NONE, int(canvas->getID())), 0);
        const RGB want = c.covers ? tileColor(7) : kBlack;
        int wrong = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                wrong += pixelAt(pixels, x, y) == want ? 0 : 1;
        EXPECT_EQ(wrong, 0);
    }
}

// The tile set block a fuzzer found: a sheet drawn whole, placed 2^31 - 3 pixels down (2^31 once a
// float), loaded and drawn into an image as every index it has.
TEST_F(TileTest, ABlockPlacingItsTilePastTheIntRangeDrawsNothing)
{
    TempDir dir;
    ArchiveMgr& archives = *Tolvanex::Main::Instance()->IArchiveMgr();
    // Builds a TVZ_TILE block by hand in a fresh archive. The sheet is saved first so that the
    // image name written at byte 40 can be found when the block loads.
    const int archiveId = archives.create(dir.file("far.cdc").c_str(), 0);
    ASSERT_GT(archiveId, 0);
    Image* sheet = imageFrom(makePlain(16, 16, kRed), "sheet");
    ASSERT_EQ(sheet->save(archiveId, "#T_sheet"), 0);

    // The layout matches what save writes, as BlockRoundTrip checks: version at 0, mode at 4, tile
    // width and height at 8 and 12, x and y at 32 and 36, image name at 40, 128 bytes in all. Zero
    // fill leaves the other bytes 0.
    uint8_t bytes[128] = {};
    const auto put = [&](size_t at, uint32_t value) { std::memcpy(bytes + at, &value, 4); };
    put(0, kTileVersion);
    put(4, 0x0F000001u); // not 1: the sheet is one tile
    put(8, 0x40000u); // tile width
    put(12, 8); // tile height
    put(32, 10); // x
    put(36, 0x7FFFFFFDu); // y: 2^31 as a float
    // Nine bytes copies the terminating zero along with the eight characters.
    std::memcpy(bytes + 40, "#T_sheet", 9);
    Archive::Block block;
    block.data = bytes;
    block.length = sizeof(bytes);
    std::strcpy(block.name, "far");
    std::strcpy(block.tag, "TVZ_TILE");
    ASSERT_EQ(archives.get(archiveId)->blockAdd(block), 0);

    const int id = tiles().load(archiveId, "far");
    ASSERT_GT(id, 0);
    Tile& loaded = *tiles().get(id);
    EXPECT_FLOAT_EQ(loaded.getY(), 2147483648.0f);
    Image* canvas = imageFrom(makePlain(16, 16, kBlack), "canvas");
    int drawn = 0;
    // Going from 0 to count + 1 tries the out-of-range index at each end as well as every valid
    // one, so at least one call must reach the draw.
    for (int index = 0; index <= loaded.getTileCount(nullptr, nullptr) + 1; ++index)
        drawn += loaded.render(index, int(canvas->getID())) == 0 ? 1 : 0;
    EXPECT_GT(drawn, 0); // the draw was reached, not refused
    int changed = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            changed += pixelAt(canvas->getSurface(), x, y) == kBlack ? 0 : 1;
    EXPECT_EQ(changed, 0);
}

TEST_F(TileTest, BlockRoundTrip)
{
    TempDir dir;
    ArchiveMgr& archives = *Tolvanex::Main::Instance()->IArchiveMgr();
    const int archiveId = archives.create(dir.file("tiles.cdc").c_str(), 0);
    ASSERT_GT(archiveId, 0);
    const int id = tileFrom(makeTiles(64, 48, 16), "grass");
    Tile& tile = *tiles().get(id);
    ASSERT_TRUE(tile.setOffset(1, 16, 16));
    // save truncates each coordinate toward zero, so 10.7 is stored as 10 and -3.2 as -3, not -4.
    tile.setPosition(10.7f, -3.2f);
    ASSERT_EQ(tile.save(archiveId, "lvl1"), 0);

    Archive::Block block;
    std::strcpy(block.name, "lvl1");
    std::strcpy(block.tag, "TVZ_TILE");
    // A non-negative return means the block was found. Its data then has to be handed back with
    // blockLoadReleaseData, as done below.
    ASSERT_GE(archives.get(archiveId)->blockLoad(block), 0);
    ASSERT_EQ(block.length, 128u);
    const auto* bytes = static_cast<const uint8_t*>(block.data);
    int32_t fields[5];
    std::memcpy(fields, bytes, 16);
    std::memcpy(&fields[4], bytes + 32, 4);
    int32_t y = 0;
    std::memcpy(&y, bytes + 36, 4);
    EXPECT_EQ(fields[0], 10);
    EXPECT_EQ(fields[1], 1);
    EXPECT_EQ(fields[2], 16);
    EXPECT_EQ(fields[3], 16);
    EXPECT_EQ(fields[4], 10);
    EXPECT_EQ(y, -3);
    // The image name written into the block is "#T_" plus the block's own name.
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 40), "#T_lvl1");
    archives.get(archiveId)->blockLoadReleaseData(block);
    tiles().close(0);

    // After close(0) the set is rebuilt only from the archive. The 4x3 = 12 grid comes from the
    // stored 16x16 size applied to the loaded image.
    const int back = tiles().load(archiveId, "lvl1");
    ASSERT_GT(back, 0);
    Tile& loaded = *tiles().get(back);
    int across = 0, down = 0;
    EXPECT_EQ(loaded.getTileCount(&across, &down), 12);
    EXPECT_EQ(across, 4);
    EXPECT_FLOAT_EQ(loaded.getX(), 10.0f);
    EXPECT_FLOAT_EQ(loaded.getY(), -3.0f);
    // The loaded image's owner is the tile class code, so it belongs to the tile set.
    EXPECT_EQ(images().get(loaded.getImage())->getOwner(), int(kTileClassCode));
    // A second load of the same block gives its own set, and neither it nor its image shows a
    // share count.
    const int again = tiles().load(archiveId, "lvl1");
    ASSERT_GT(again, 0);
    EXPECT_EQ(tiles().get(again)->impl().shareCount, 0);
    EXPECT_EQ(images().get(tiles().get(again)->getImage())->impl().shareCount, 0);
    EXPECT_EQ(tiles().get(again)->getTileCount(nullptr, nullptr), 12);

    // Drawn from the loaded tile set.
    screen->clear(0, 0, 0, 255);
    loaded.setPosition(0, 0);
    ASSERT_EQ(loaded.render(6, 0), 0);
    EXPECT_EQ(screenPixel(screen, 0, 0), tileColor(6));
    EXPECT_TRUE(tiles().exist(archiveId, "lvl1"));
    EXPECT_FALSE(tiles().exist(archiveId, "lvl2"));

    // Positions past the stored range are held at its ends; one that is no number stores 0.
    struct Far {
        const char* name;
        float x, y;
        int32_t storedX, storedY;
    };
    // 2^31 is clamped to INT32_MAX, and -infinity and -1e30 to INT32_MIN. NaN is stored as 0.
    // -2147483520 and 2147483520 are exact floats inside the int range, so they are stored
    // unchanged.
    const Far far[] = {
        { "far0", 2147483648.0f, -std::numeric_limits<float>::infinity(), INT32_MAX, INT32_MIN },
        { "far1", std::numeric_limits<float>::quiet_NaN(), -2147483520.0f, 0, -2147483520 },
        { "far2", 2147483520.0f, -1e30f, 2147483520, INT32_MIN },
    };
    for (const Far& f : far) {
        SCOPED_TRACE(f.name);
        loaded.setPosition(f.x, f.y);
        ASSERT_EQ(loaded.save(archiveId, f.name), 0);
        Archive::Block stored;
        std::strcpy(stored.name, f.name);
        std::strcpy(stored.tag, "TVZ_TILE");
        ASSERT_GE(archives.get(archiveId)->blockLoad(stored), 0);
        int32_t at[2] = {};
        // x and y sit next to each other at bytes 32 and 36, so one 8-byte copy reads both.
        std::memcpy(at, static_cast<const uint8_t*>(stored.data) + 32, 8);
        archives.get(archiveId)->blockLoadReleaseData(stored);
        EXPECT_EQ(at[0], f.storedX);
        EXPECT_EQ(at[1], f.storedY);
    }
}

TEST_F(TileTest, InfoDescribesTheTiling)
{
    // The capture collects what info writes to log 0, so the lines below can be searched for in
    // its text.
    LogCapture capture(*Tolvanex::Main::Instance()->ILogMgr()->get(0));
    const int id = tileFrom(makeTiles(64, 48, 16), "floor");
    Tile& tile = *tiles().get(id);
    tile.setPosition(1.5f, -2.0f);
    ASSERT_TRUE(tile.info(0));
    ASSERT_TRUE(tile.setOffset(1, 16, 16));
    ASSERT_TRUE(tile.info(0));
    char position[64];
    // Builds the expected position line: one decimal per coordinate, and the image id in %#6x
    // form.
    std::snprintf(position, sizeof position, "Position (1.5,-2.0) - Image id  %#6x", unsigned(tile.getImage()));
    const std::string text = capture.text();
    for (const char* line :
        { "- Tile id 0x13000000 'floor':", "Version '1.0' - Stand-alone", static_cast<const char*>(position),
            "Tileset mode disabled", "Tileset mode enabled - Offsets (16,16) - Number of tiles (4x3)" })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

TEST_F(TileTest, LoadedBlocksTakeTheGridFromTheirImage)
{
    TempDir dir;
    ArchiveMgr& archives = *Tolvanex::Main::Instance()->IArchiveMgr();
    const int archiveId = archives.create(dir.file("tiles.cdc").c_str(), 0);
    ASSERT_GT(archiveId, 0);
    // A good block is saved and copied out. Each case then writes its own tile width and height at
    // bytes 8 and 12, truncates the copy to the case's length, and adds it back as "changed".
    Tile& tile = *tiles().get(tileFrom(makeTiles(64, 48, 16), "grass"));
    ASSERT_TRUE(tile.setOffset(1, 16, 16));
    ASSERT_EQ(tile.save(archiveId, "good"), 0);
    tiles().close(0);

    Archive::Block good;
    std::strcpy(good.name, "good");
    std::strcpy(good.tag, "TVZ_TILE");
    ASSERT_GE(archives.get(archiveId)->blockLoad(good), 0);
    const std::string bytes(static_cast<const char*>(good.data), good.length);
    archives.get(archiveId)->blockLoadReleaseData(good);

    struct Case {
        const char* label;
        size_t length;
        int32_t tileW, tileH;
        int count; // -1: refused
    };
    // A 100-byte block is refused and leaves the manager empty. Sizes of -5 and 0 become 1, giving
    // 64*48 = 3072 tiles. A width of 1000 exceeds the 64-pixel image and gives 0 tiles.
    const Case cases[] = {
        { "shorter than a tile block", 100, 16, 16, -1 },
        { "sizes below 1 count as 1", 128, -5, 0, 64 * 48 },
        { "a tile larger than the image gives no tile", 128, 1000, 16, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string changed = bytes.substr(0, c.length);
        // The check keeps the two writes at bytes 8..15 inside the copy.
        if (c.length >= 16) {
            std::memcpy(&changed[8], &c.tileW, 4);
            std::memcpy(&changed[12], &c.tileH, 4);
        }
        Archive::Block block;
        block.data = changed.data();
        block.length = uint32_t(changed.size());
        std::strcpy(block.name, "changed");
        std::strcpy(block.tag, "TVZ_TILE");
        ASSERT_EQ(archives.get(archiveId)->blockAdd(block), 0);
        const int id = tiles().load(archiveId, "changed");
        if (c.count < 0) {
            EXPECT_LT(id, 0);
            EXPECT_EQ(tiles().getCount(), 0);
            continue;
        }
        ASSERT_GT(id, 0);
        EXPECT_EQ(tiles().get(id)->getTileCount(nullptr, nullptr), c.count);
        // Every index outside the grid is refused rather than drawn from outside the image.
        EXPECT_EQ(tiles().get(id)->render(c.count + 1, 0), -511);
        tiles().close(0);
    }
}
