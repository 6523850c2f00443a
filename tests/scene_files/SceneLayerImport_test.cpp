// Pictures into layers and back: images cut into de-duplicated tile layers, compared pixel for pixel
// after drawing them out again, the accuracy limit, colour keys in several pixel formats, image
// layers, and the refusals that leave the scene and the managers as they were.
#include "Scene.h"
#include "Tile.h"
#include "graphics/GraphicsFixture.h"
#include "scene/ScenePrivate.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// The colour of pixel (x, y) of a tile of kind k: every pixel differs, so a tile drawn one pixel off
// or the wrong tile shows at once.
SDL_Color tileColour(int kind, int x, int y)
{
    return { Uint8(40 * kind + x), Uint8(10 * y + kind), Uint8((x * 7 + y * 3 + kind * 50) & 0xFF), 255 };
}

// A picture of tile kinds: kinds[row][col], -1 for a fully transparent cell.
SDL_Surface* tilePicture(
    const std::vector<std::vector<int>>& kinds, int tw, int th, SDL_PixelFormat format = SDL_PIXELFORMAT_ARGB8888)
{
    const int rows = int(kinds.size()), cols = int(kinds[0].size());
    SDL_Surface* s = SDL_CreateSurface(cols * tw, rows * th, format);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int y = 0; y < th; ++y)
                for (int x = 0; x < tw; ++x) {
                    const int kind = kinds[size_t(r)][size_t(c)];
                    const SDL_Color col = kind < 0 ? SDL_Color { 0, 0, 0, 0 } : tileColour(kind, x, y);
                    SDL_WriteSurfacePixel(s, c * tw + x, r * th + y, col.r, col.g, col.b, col.a);
                }
    return s;
}

class SceneLayerImportTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        m_log = std::make_unique<LogCapture>(*Main::Instance()->ILogMgr()->get(0));
        const int id = Main::Instance()->ISceneMgr()->create("pics", 4);
        ASSERT_GT(id, 0);
        scene = Main::Instance()->ISceneMgr()->get(id);
    }
    void TearDown() override
    {
        m_log.reset();
        GraphicsTest::TearDown();
    }
    TileMgr& tiles() { return *Main::Instance()->ITileMgr(); }
    std::string logText() const { return m_log->text(); }
    int imageId(SDL_Surface* s, const char* name) { return int(imageFrom(s, name)->getID()); }

    // Every pixel of `a` equals the pixel of `b` at the same place, alpha included.
    static void expectSamePixels(SDL_Surface* a, SDL_Surface* b)
    {
        ASSERT_EQ(a->w, b->w);
        ASSERT_EQ(a->h, b->h);
        int wrong = 0;
        for (int y = 0; y < a->h; ++y)
            for (int x = 0; x < a->w; ++x) {
                Uint8 r1, g1, b1, a1, r2, g2, b2, a2;
                SDL_ReadSurfacePixel(a, x, y, &r1, &g1, &b1, &a1);
                SDL_ReadSurfacePixel(b, x, y, &r2, &g2, &b2, &a2);
                if ((r1 != r2 || g1 != g2 || b1 != b2 || a1 != a2) && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(r1) << "," << int(g1) << "," << int(b1)
                                  << "," << int(a1) << " vs " << int(r2) << "," << int(g2) << "," << int(b2) << ","
                                  << int(a2);
            }
        EXPECT_EQ(wrong, 0);
    }

    Scene* scene = nullptr;

private:
    std::unique_ptr<LogCapture> m_log;
};

TEST_F(SceneLayerImportTest, TilesAreSharedAndTheLayerDrawsBackTheSamePicture)
{
    const std::vector<std::vector<int>> kinds = {
        { 0, 1, 0, 2 },
        { 1, 0, -1, 0 },
        { 2, 2, 1, -1 },
    };
    const int source = imageId(tilePicture(kinds, 16, 16), "level");
    ASSERT_EQ(scene->importLayerFromImage(2, source, "", 16, 16, 100.0f, -1), 0);

    SceneLayerTile* layer = scene->accessLayerTile(2);
    ASSERT_NE(layer, nullptr);
    Tolvanex::string name;
    ASSERT_TRUE(scene->getLayerName(2, name));
    EXPECT_EQ(name, "ImportedLayer-pics");
    EXPECT_EQ(scene->getLayerFeatures(2), SLF_UPDATE | SLF_RENDER);
    EXPECT_EQ(layer->impl().tileSetsReady, 1);
    // Distinct tiles are numbered in reading order from the new set's first id; empty cells hold 0.
    const unsigned expected[3][4] = { { 1, 2, 1, 3 }, { 2, 1, 0, 1 }, { 3, 3, 2, 0 } };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(layer->getCellValue(r, c), expected[r][c]) << r << "," << c;
    EXPECT_NE(logText().find("Found 3 unique tiles from a total of 12 (%75 compression)."), std::string::npos);

    // Three tiles pack two across and two down; the set's image holds the first occurrences.
    Tile* tile = tiles().get(scene->getTileResourceID(1));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->getName(), "pics-ImportedTileSet");
    Image* packed = images().get(tile->getImage());
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->getWidth(), 32);
    EXPECT_EQ(packed->getHeight(), 32);

    const int target = images().create("out", kImageVersion);
    ASSERT_EQ(scene->exportLayerToImage(0, target), 0);
    SDL_Surface* original = tilePicture(kinds, 16, 16);
    expectSamePixels(images().get(target)->getSurface(), original);

    // The same through a PNG file, whose name gets its extension.
    TempDir dir;
    ASSERT_EQ(scene->exportLayerToFile(2, dir.file("drawn").c_str()), 0);
    const int reloaded = images().loadFromFile(dir.file("drawn.png").c_str(), "reloaded");
    ASSERT_GT(reloaded, 0);
    expectSamePixels(images().get(reloaded)->getSurface(), original);
    SDL_DestroySurface(original);
    // A picture that cannot be written is a failure, and the temporary image is gone.
    std::filesystem::create_directories(dir.file("taken.png"));
    const int before = images().getCount();
    EXPECT_EQ(scene->exportLayerToFile(2, dir.file("taken").c_str()), -767);
    EXPECT_EQ(images().getCount(), before);

    // A second import into the same scene makes a set of its own, after the four places of the first.
    ASSERT_EQ(scene->importLayerFromImage(3, source, "again", 16, 16, 100.0f, -1), 0);
    EXPECT_EQ(scene->accessLayerTile(3)->getCellValue(0, 0), 5u);
    EXPECT_EQ(tiles().get(scene->getTileResourceID(5))->getName(), "pics-ImportedTileSet-2");
}

TEST_F(SceneLayerImportTest, AccuracySetsHowManyPixelsMayDiffer)
{
    // Two 16x16 tiles that differ in k pixels away from the sampled and corner pixels.
    struct Case {
        const char* label;
        int differing;
        float accuracy;
        int distinct;
    };
    // 98.4375 % of 256 pixels leaves a limit of 4 differing pixels: fewer merge, 4 do not.
    const Case cases[] = {
        { "identical at 100", 0, 100.0f, 1 },
        { "one pixel at 100", 1, 100.0f, 2 },
        { "three below the limit", 3, 98.4375f, 1 },
        { "four at the limit", 4, 98.4375f, 2 },
        { "above 100 counts as 100", 1, 150.0f, 2 },
        { "below 1 counts as 1", 40, 0.0f, 1 },
        { "no number counts as 100", 1, std::nanf(""), 2 },
    };
    int slot = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SDL_Surface* s = tilePicture({ { 0, 0 } }, 16, 16);
        int changed = 0;
        for (int y = 1; y < 16 && changed < c.differing; ++y)
            for (int x = 1; x < 15 && changed < c.differing; ++x)
                if (x % 4 != 0 && y % 4 != 0) {
                    const SDL_Color col = tileColour(0, x, y);
                    SDL_WriteSurfacePixel(s, 16 + x, y, col.r, col.g, Uint8(col.b ^ 1), 255);
                    ++changed;
                }
        const int id = imageId(s, c.label);
        scene->closeLayer(slot);
        ASSERT_EQ(scene->importLayerFromImage(slot, id, "", 16, 16, c.accuracy, -1), 0);
        const unsigned first = scene->accessLayerTile(slot)->getCellValue(0, 0);
        EXPECT_EQ(scene->accessLayerTile(slot)->getCellValue(0, 1), c.distinct == 1 ? first : first + 1);
        slot = slot % 4 + 1;
    }
    EXPECT_NE(logText().find("accuracy of %100.00 on tile matching (max deviation of 0 pixels)"), std::string::npos);
    EXPECT_NE(logText().find("accuracy of %1.00 on tile matching (max deviation of 253 pixels)"), std::string::npos);
}

TEST_F(SceneLayerImportTest, TheColourKeyEmptiesCellsInEveryPixelFormat)
{
    // Orange has different red and blue, so its raw value differs from 0xRRGGBB in most formats.
    const SDL_PixelFormat formats[]
        = { SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_XRGB8888 };
    int slot = 1;
    for (const SDL_PixelFormat format : formats) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        SDL_Surface* s = tilePicture({ { 0, 1 } }, 8, 8, format);
        const SDL_Rect keyed { 8, 0, 8, 8 };
        SDL_FillSurfaceRect(s, &keyed, SDL_MapSurfaceRGB(s, 0xFF, 0x80, 0x00));
        const int id = imageId(s, SDL_GetPixelFormatName(format));
        scene->closeLayer(slot);
        ASSERT_EQ(scene->importLayerFromImage(slot, id, "", 8, 8, 100.0f, 0xFF8000), 0);
        EXPECT_NE(scene->accessLayerTile(slot)->getCellValue(0, 0), 0u);
        EXPECT_EQ(scene->accessLayerTile(slot)->getCellValue(0, 1), 0u);
        slot = slot % 4 + 1;
    }
}

TEST_F(SceneLayerImportTest, RefusalsLeaveEverythingAsItWas)
{
    const int picture = imageId(tilePicture({ { 0, 1 } }, 16, 16), "picture");
    SDL_Surface* keyOnly = makePlain(16, 16, { 255, 0, 255 });
    const int allKey = imageId(keyOnly, "allkey");
    const int blank = images().create("blank", kImageVersion);
    ASSERT_GT(scene->createLayer("taken", SLT_OBJECT, 1, 32, 0), 0);

    struct Case {
        const char* label;
        int layerId, image, tw, th, key, code;
    };
    const Case cases[] = {
        { "layer id 0", 0, picture, 16, 16, -1, -1791 },
        { "beyond the slots", 5, picture, 16, 16, -1, -1791 },
        { "slot taken", 1, picture, 16, 16, -1, -255 },
        { "no such image", 2, 12345, 16, 16, -1, -1790 },
        { "image without pixels", 2, blank, 16, 16, -1, -1790 },
        { "not divisible", 2, picture, 12, 16, -1, -511 },
        { "only key-coloured cells", 2, allKey, 8, 8, 0xFF00FF, -253 },
    };
    const int imageCount = images().getCount(), tileCount = tiles().getCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(scene->importLayerFromImage(c.layerId, c.image, "x", c.tw, c.th, 100.0f, c.key), c.code);
        EXPECT_EQ(images().getCount(), imageCount);
        EXPECT_EQ(tiles().getCount(), tileCount);
        EXPECT_EQ(scene->getLayerCount(SLT_NONE), 4);
        EXPECT_EQ(scene->getLayerType(2), SLT_NONE);
        EXPECT_EQ(scene->getTileSetType(1), -1);
    }
    EXPECT_NE(logText().find("is not divisible by the tile size (12x16)"), std::string::npos);
    EXPECT_NE(logText().find("failed to convert the image to a tileset"), std::string::npos);
    // The log's prefix and indentation are back after every refusal.
    Main::Instance()->ILogMgr()->get(0)->msg(LL_INFO, "after\n");
    EXPECT_NE(logText().find("\nafter\n"), std::string::npos);
}

TEST_F(SceneLayerImportTest, WithoutATileSizeTheImageBecomesAnImageLayer)
{
    const int source = imageId(makeQuadrants(), "quads");
    ASSERT_EQ(scene->importLayerFromImage(3, source, "sky", 0, 16, 100.0f, -1), 0);
    SceneLayerImage* layer = scene->accessLayerImage(3);
    ASSERT_NE(layer, nullptr);
    Image* shown = images().get(layer->getImageID());
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(layer->getImageID(), source);
    EXPECT_EQ(shown->getName(), "pics-quads");
    Tolvanex::string file, archive, path;
    eSceneStorageMode mode = SSM_DISK;
    layer->getSource(file, archive, path, mode);
    EXPECT_EQ(mode, SSM_INTERNAL);
    EXPECT_EQ(scene->getLayerAlphaMod(3), 255);
    EXPECT_EQ(scene->getLayerFeatures(3), 0);

    // Drawn out again once it is shown.
    scene->setLayerFeatures(3, SLF_RENDER, true);
    const int target = images().create("out", kImageVersion);
    ASSERT_EQ(scene->exportLayerToImage(3, target), 0);
    SDL_Surface* original = makeQuadrants();
    expectSamePixels(images().get(target)->getSurface(), original);
    SDL_DestroySurface(original);
}

TEST_F(SceneLayerImportTest, TheBackgroundFillsTheWholeExport)
{
    // The empty cells lie on the last column and the last row, out to the picture's far edges.
    const std::vector<std::vector<int>> kinds = { { 0, -1 }, { -1, 1 }, { 2, -1 } };
    const int source = imageId(tilePicture(kinds, 8, 8), "level");
    ASSERT_EQ(scene->importLayerFromImage(1, source, "", 8, 8, 100.0f, -1), 0);
    scene->setBackgroundColor(0x336699CCu);

    const int target = images().create("out", kImageVersion);
    ASSERT_EQ(scene->exportLayerToImage(0, target), 0);
    SDL_Surface* expected = tilePicture(kinds, 8, 8);
    for (int y = 0; y < expected->h; ++y)
        for (int x = 0; x < expected->w; ++x)
            if (kinds[size_t(y / 8)][size_t(x / 8)] < 0)
                SDL_WriteSurfacePixel(expected, x, y, 0x33, 0x66, 0x99, 0xCC);
    expectSamePixels(images().get(target)->getSurface(), expected);
    SDL_DestroySurface(expected);
}

TEST_F(SceneLayerImportTest, ExportRefusals)
{
    ASSERT_GT(scene->createLayer("things", SLT_OBJECT, 1, 32, 0), 0);
    const int empty = images().create("empty", kImageVersion);
    const int full = imageId(makeQuadrants(), "full");
    EXPECT_EQ(scene->exportLayerToImage(-1, empty), -1791);
    EXPECT_EQ(scene->exportLayerToImage(5, empty), -1791);
    EXPECT_EQ(scene->exportLayerToImage(0, full), -255);
    EXPECT_EQ(scene->exportLayerToImage(0, 999), -255);
    EXPECT_EQ(scene->exportLayerToImage(0, empty), -254); // an object layer draws nothing
    EXPECT_EQ(scene->exportLayerToImage(2, empty), -254); // an empty slot
    EXPECT_EQ(images().get(empty)->getSurface(), nullptr);
}

} // namespace
