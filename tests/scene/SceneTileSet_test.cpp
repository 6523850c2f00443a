// Tile sets of a scene built from real Tile objects and images, and the tiles they draw: global id
// lookup, layer validation, animation on the manual clock, and tile layers and tile objects read
// back from the screen.
#include "Scene.h"
#include "Tile.h"
#include "graphics/GraphicsFixture.h"
#include "scene/ScenePrivate.h"
#include "support/LogCapture.h"

#include <cstdio>
#include <memory>
#include <string>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

class SceneTileSetTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        m_log = std::make_unique<LogCapture>(*Main::Instance()->ILogMgr()->get(0));
        const int id = Main::Instance()->ISceneMgr()->create("tiles", 4);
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

    // A Tile object owning an image made from the surface, cut into tiles of w x h.
    int tileSetFrom(SDL_Surface* surface, const char* name, int w, int h)
    {
        Image* image = imageFrom(surface, (std::string("img_") + name).c_str());
        const int id = tiles().create(name, kTileVersion);
        EXPECT_GT(id, 0);
        EXPECT_EQ(tiles().get(id)->assignImage(int(image->getID()), 1), 0);
        EXPECT_TRUE(tiles().get(id)->setOffset(1, w, h));
        return id;
    }
    // The four 2x2 quadrants as tiles 0 red, 1 green, 2 blue, 3 white.
    int quadTiles(const char* name = "quads") { return tileSetFrom(makeQuadrants(), name, 2, 2); }

    // A tile layer of rows x cols cells of cw x ch.
    int tileLayer(const char* name, int rows, int cols, int cw, int ch)
    {
        const int id = scene->createLayer(name, SLT_TILE, -1, cols, rows);
        EXPECT_GT(id, 0);
        SceneLayerTile* layer = scene->accessLayerTile(id);
        layer->setCellWidth(cw);
        layer->setCellHeight(ch);
        return id;
    }

    // One pass of a layer on a cleared screen, with the context a scene would give it for a view at
    // (x, y) into the viewport (4, 2, 40, 20).
    int draw(SceneLayer& layer, float x, float y)
    {
        SceneLayerContext ctx {};
        ctx.viewport = kView;
        ctx.x = ctx.originX = x;
        ctx.y = ctx.originY = y;
        ctx.alpha = 255;
        screen->clear(0, 0, 0, 255);
        return layer.render(scene, ctx);
    }
    RGB at(int x, int y) { return screenPixel(screen, kView.x + x, kView.y + y); }

    static constexpr SDL_Rect kView { 4, 2, 40, 20 };
    Scene* scene = nullptr;

private:
    std::unique_ptr<LogCapture> m_log;
};

std::string hex(int id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", unsigned(id));
    return text;
}

TEST_F(SceneTileSetTest, SetsClaimGlobalIdsAndResolveThem)
{
    Scene::PIMPL& p = scene->impl();
    EXPECT_EQ(p.getValidGlobalID(-1, 10), 1) << "a scene without sets starts at 1";
    const int grid = quadTiles();
    ASSERT_EQ(scene->createTileSet(grid, -1), 1);
    Image* dot = imageFrom(makePlain(3, 5, kBlue), "dot");
    const int dotId = int(dot->getID());
    ASSERT_EQ(scene->createTileSet(dotId, -1), 5);
    const int wrapper = scene->getTileResourceID(5);
    ASSERT_GT(wrapper, 0);
    EXPECT_EQ(std::string(tiles().get(wrapper)->getName().c_str()), "dotTVZTETS" + hex(dotId));
    EXPECT_EQ(tiles().get(wrapper)->getImage(), dotId) << "the image went to its wrapper";
    int w = 0, h = 0;
    EXPECT_FALSE(tiles().get(wrapper)->getOffset(&w, &h)) << "the wrapper is not cut into tiles";
    EXPECT_EQ(w * 100 + h, 305) << "the whole image is the wrapper's one tile";
    EXPECT_NE(logText().find("Resource type: Image"), std::string::npos);
    EXPECT_NE(logText().find("TileSet 'dot' with Global ID '5' loaded: 1 tiles."), std::string::npos);

    EXPECT_EQ(scene->getTileResourceID(0), -1);
    EXPECT_EQ(scene->getTileResourceID(4), grid);
    EXPECT_EQ(scene->getTileResourceID(6), -2);
    EXPECT_EQ(scene->getTileSetType(2), STS_TILESET);
    EXPECT_EQ(scene->getTileSetType(0x80000005), STS_COLLECTION) << "flip bits are not part of the id";
    EXPECT_EQ(scene->getTileSetType(6), -1);
    EXPECT_EQ(p.getValidGlobalID(-1, 1), 6);
    // A member image larger than the cells widens the layer's range as a cut tile does
    const int small = tileLayer("small", 1, 1, 2, 2);
    scene->accessLayerTile(small)->setCellValue(0, 0, 5);
    ASSERT_EQ(p.validateTileLayer(small), 0);
    EXPECT_EQ(scene->accessLayerTile(small)->impl().tileOverhangX, 1);
    EXPECT_EQ(scene->accessLayerTile(small)->impl().tileOverhangY, 3);

    struct Lookup {
        unsigned cell;
        int result, object;
        unsigned index;
    };
    const Lookup lookups[] = {
        { 1, 0, grid, 0 },
        { 0x80000002u, 0, grid, 0x80000001u },
        { 0x20000004u, 0, grid, 0x20000003u },
        { 0x40000005u, 0, wrapper, 0x40000000u },
        { 7, -1, -7, 77 }, // outputs untouched
        { 0x80000000u, -1, -7, 77 },
    };
    for (const Lookup& l : lookups) {
        int object = -7;
        unsigned index = 77;
        EXPECT_EQ(p.getTileResource(l.cell, object, index), l.result) << std::hex << l.cell;
        EXPECT_EQ(object, l.object) << std::hex << l.cell;
        EXPECT_EQ(index, l.index) << std::hex << l.cell;
    }
}

TEST_F(SceneTileSetTest, RefusedSetsLeaveTheResourceWithItsCaller)
{
    const int grid = quadTiles();
    ASSERT_EQ(scene->createTileSet(grid, 1), 1);
    const int other = quadTiles("other");
    EXPECT_EQ(scene->createTileSet(other, 3), -1);
    EXPECT_NE(logText().find("[Scene] Error: TileSet Global ID range [3, 6] collides with existing TileSet (ID 1)."),
        std::string::npos);
    EXPECT_EQ(scene->createTileSet(other, 0), -1);
    EXPECT_EQ(scene->createTileSet(other, -5), -1);
    EXPECT_EQ(countOf(logText(), "collides"), 1) << "ids below 1 are refused without a message";
    EXPECT_NE(tiles().get(other), nullptr);

    // An image given a member's id does not replace the member
    Image* a = imageFrom(makePlain(2, 2, kRed), "a");
    ASSERT_EQ(scene->createTileSet(int(a->getID()), 9), 9);
    const int member = scene->getTileResourceID(9);
    Image* b = imageFrom(makePlain(2, 2, kGreen), "b");
    const int bId = int(b->getID());
    EXPECT_EQ(scene->createTileSet(bId, 9), -1);
    EXPECT_EQ(scene->getTileResourceID(9), member);
    EXPECT_EQ(images().get(bId), b);
    EXPECT_EQ(tiles().getCount(), 3) << "no wrapper is left behind";
    // The same image twice: its wrapper's name is taken
    EXPECT_LT(scene->createTileSet(int(a->getID()), -1), 0);
    EXPECT_EQ(scene->impl().getValidGlobalID(-1, 1), 10);

    EXPECT_EQ(scene->createTileSet(0x13000fff, -1), -1790);
    EXPECT_EQ(scene->createTileSet(0x10000fff, -1), -1791);
    EXPECT_EQ(scene->createTileSet(0x55000001, -1), -511);
    EXPECT_NE(logText().find("Error: unknown resource signature (0x55000000)."), std::string::npos);

    // Long image names are cut so that the id survives in the wrapper's name
    const std::string longName(60, 'n');
    Image* c = imageFrom(makePlain(2, 2, kWhite), longName.c_str());
    ASSERT_EQ(scene->createTileSet(int(c->getID()), -1), 10);
    const std::string wrapperName = tiles().get(scene->getTileResourceID(10))->getName().c_str();
    EXPECT_LT(wrapperName.size(), size_t(kNameMaxLen));
    const std::string suffix = "TVZTETS" + hex(int(c->getID()));
    ASSERT_GT(wrapperName.size(), suffix.size());
    EXPECT_EQ(wrapperName.substr(wrapperName.size() - suffix.size()), suffix);
}

TEST_F(SceneTileSetTest, LayersWaitForTheirSetsAndAreDisabledWithThem)
{
    Scene::PIMPL& p = scene->impl();
    const int a = tileLayer("a", 2, 2, 2, 2);
    const int b = tileLayer("b", 2, 2, 2, 2);
    const int c = tileLayer("c", 1, 1, 2, 2);
    scene->accessLayerTile(a)->setCellValue(0, 0, 3);
    scene->accessLayerTile(b)->setCellValue(1, 1, 0x80000004u);
    scene->accessLayerTile(c)->setCellValue(0, 0, 12);
    EXPECT_FALSE(scene->setLayerFeatures(a, SLF_RENDER, true));
    EXPECT_EQ(p.validateTileLayer(b), -3);
    EXPECT_NE(logText().find("Error: tile '4' in layer 'b' not found in loaded TileSets."), std::string::npos);

    const int grid = quadTiles();
    ASSERT_EQ(scene->createTileSet(grid, -1), 1);
    EXPECT_NE(logText().find("2 layers are now ready"), std::string::npos);
    EXPECT_EQ(scene->accessLayerTile(a)->impl().tileSetsReady, 1);
    EXPECT_EQ(scene->getLayerFeatures(a), 0) << "readiness does not give the features back";
    EXPECT_TRUE(scene->setLayerFeatures(a, SLF_RENDER, true));

    ASSERT_EQ(scene->createTileSet(quadTiles("late"), 11), 11);
    EXPECT_NE(logText().find("1 layer is now ready"), std::string::npos);

    EXPECT_TRUE(scene->closeTileSet(3));
    EXPECT_NE(logText().find("[Scene] Info: TileSet 'quads' with Global ID '1' freed: 4 tiles."), std::string::npos);
    EXPECT_NE(logText().find("2 layers were disabled."), std::string::npos);
    EXPECT_EQ(tiles().get(grid), nullptr) << "the set closes its Tile object";
    EXPECT_EQ(scene->getLayerFeatures(a), 0);
    EXPECT_EQ(scene->accessLayerTile(b)->impl().tileSetsReady, 0);
    EXPECT_EQ(scene->accessLayerTile(c)->impl().tileSetsReady, 1);

    const size_t before = logText().size();
    EXPECT_TRUE(scene->closeTileSet(0));
    EXPECT_TRUE(scene->closeTileSet(2)) << "no set owns it any more";
    EXPECT_EQ(logText().size(), before);
    EXPECT_TRUE(scene->closeTileSet(14));
    EXPECT_NE(logText().find("1 layer was disabled."), std::string::npos);
    EXPECT_EQ(p.getValidGlobalID(-1, 1), 1);
}

TEST_F(SceneTileSetTest, AnimatedTilesStepWithTheClock)
{
    Timer& timer = *Main::Instance()->ITimer();
    ASSERT_TRUE(timer.init(TS_INIT));
    const int grid = quadTiles();
    ASSERT_EQ(scene->createTileSet(grid, -1), 1);
    Scene::PIMPL& p = scene->impl();
    Scene::PIMPL::AnimatedTiles& spin = p.tileSets[0]->animations[0];
    spin.frameIDs = { 1, 2, 3 };
    spin.frameDurations = { 100, 50, 100 };
    timer.update();
    spin.lastChange = timer.getTicks();
    const int layer = tileLayer("spin", 1, 1, 2, 2);
    scene->accessLayerTile(layer)->setCellValue(0, 0, 1);
    ASSERT_TRUE(scene->setLayerFeatures(layer, SLF_RENDER, true));

    struct Step {
        unsigned advanceMs;
        RGB shown;
    };
    const Step steps[] = {
        { 0, kGreen },
        { 100, kGreen }, // the duration must be exceeded
        { 1, kBlue },
        { 500, kWhite }, // one frame per step however late
        { 50, kWhite },
        { 51, kGreen },
    };
    for (const Step& s : steps) {
        HeadlessEngine::advanceMs(s.advanceMs);
        timer.update();
        ASSERT_EQ(scene->update(), 0);
        ASSERT_EQ(draw(*scene->accessLayerTile(layer), 0, 0), 0);
        EXPECT_EQ(at(1, 1), s.shown) << "after " << s.advanceMs << " ms";
    }

    // A frame naming a missing collection member fails the lookup
    Image* dot = imageFrom(makePlain(2, 2, kBlue), "dot");
    const int first = scene->createTileSet(int(dot->getID()), -1);
    ASSERT_EQ(first, 5);
    p.tileSets[1]->animations[0].frameIDs = { 1 };
    p.tileSets[1]->animations[0].frameDurations = { 100 };
    int object = 0;
    unsigned index = 0;
    EXPECT_EQ(p.getTileResource(5, object, index), -1790);
}

TEST_F(SceneTileSetTest, TileLayersDrawFlippedAndBottomAligned)
{
    // Flip bits on one 4x4 tile of four coloured quadrants
    ASSERT_EQ(scene->createTileSet(tileSetFrom(makeQuadrants(), "corner", 4, 4), -1), 1);
    const int flips = tileLayer("flips", 1, 5, 4, 4);
    SceneLayerTile& layer = *scene->accessLayerTile(flips);
    struct Flip {
        unsigned cell;
        RGB topLeft, bottomRight;
    };
    const Flip cases[] = {
        { 1, kRed, kWhite },
        { 0x80000001u, kGreen, kBlue },
        { 0x40000001u, kBlue, kGreen },
        { 0xA0000001u, kWhite, kRed }, // diagonal: turned half round whatever else is set
        { 0x10000001u, kRed, kWhite },
    };
    for (int i = 0; i < 5; ++i)
        layer.setCellValue(0, i, cases[i].cell);
    ASSERT_EQ(draw(layer, 0, 0), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(at(4 * i, 0), cases[i].topLeft) << std::hex << cases[i].cell;
        EXPECT_EQ(at(4 * i + 3, 3), cases[i].bottomRight) << std::hex << cases[i].cell;
    }

    // A 4x8 tile (red over blue) in 4x4 cells reaches one cell up; the row below the view still
    // shows its top half.
    SDL_Surface* tall = makePlain(4, 8, kBlue);
    const SDL_Rect top { 0, 0, 4, 4 };
    SDL_FillSurfaceRect(tall, &top, SDL_MapSurfaceRGB(tall, 255, 0, 0));
    ASSERT_EQ(scene->createTileSet(tileSetFrom(tall, "tall", 4, 8), -1), 2);
    const int column = tileLayer("column", 6, 1, 4, 4);
    SceneLayerTile& high = *scene->accessLayerTile(column);
    high.setCellValue(1, 0, 2);
    high.setCellValue(5, 0, 2);
    ASSERT_EQ(scene->impl().validateTileLayer(column), 0);
    EXPECT_EQ(high.impl().tileOverhangY, 4);
    ASSERT_EQ(draw(high, 0, 0), 0);
    EXPECT_EQ(at(1, 1), kRed);
    EXPECT_EQ(at(1, 5), kBlue);
    EXPECT_EQ(at(1, 9), kBlack);
    EXPECT_EQ(at(1, 17), kRed) << "row 5 lies below the 20-pixel view";
}

TEST_F(SceneTileSetTest, LoopingRowsWrapAndTheGridOverlayFollowsTheView)
{
    ASSERT_EQ(scene->createTileSet(quadTiles(), -1), 1);
    const int id = tileLayer("wrap", 2, 1, 2, 2);
    SceneLayerTile& layer = *scene->accessLayerTile(id);
    layer.setCellValue(0, 0, 1); // red
    layer.setCellValue(1, 0, 3); // blue
    struct Case {
        int features;
        RGB rows[4]; // screen rows 0, 2, 4, 6 with the view starting one row above the grid
    };
    const Case cases[] = {
        { 0, { kBlack, kRed, kBlue, kBlack } },
        { SLF_LOOPY, { kBlue, kRed, kBlue, kRed } },
    };
    for (const Case& c : cases) {
        layer.impl().features = c.features;
        ASSERT_EQ(draw(layer, 0, -2), 0);
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(at(0, 2 * r), c.rows[r]) << "features " << c.features << ", screen row " << 2 * r;
    }

    // The overlay: lines every cell, shifted by the view position (1, 2) within a cell of 4x4
    const int empty = tileLayer("grid", 8, 12, 4, 4);
    ASSERT_TRUE(scene->setDebugOverlay(SDO_CELLGRID, true));
    ASSERT_TRUE(scene->setDebugOverlayColor(SDO_CELLGRID, 0x00FF00FF));
    ASSERT_EQ(draw(*scene->accessLayerTile(empty), 1, 2), 0);
    EXPECT_EQ(at(3, 1), kGreen) << "vertical line at 4 - 1";
    EXPECT_EQ(at(7, 9), kGreen);
    EXPECT_EQ(at(5, 2), kGreen) << "horizontal line at 4 - 2";
    EXPECT_EQ(at(9, 14), kGreen);
    EXPECT_EQ(at(5, 4), kBlack);
    EXPECT_EQ(at(4, 1), kBlack);
    ASSERT_TRUE(scene->setDebugOverlay(SDO_CELLGRID, false));
    ASSERT_EQ(draw(*scene->accessLayerTile(empty), 1, 2), 0);
    EXPECT_EQ(at(3, 1), kBlack);
}

TEST_F(SceneTileSetTest, TileObjectsDrawTheirTileScaledAndFlipped)
{
    ASSERT_EQ(scene->createTileSet(tileSetFrom(makeQuadrants(), "corner", 4, 4), -1), 1);
    const int objects = scene->createLayer("things", SLT_OBJECT, -1, 64, 0);
    ASSERT_TRUE(scene->setLayerFeatures(objects, SLF_UPDATE, true));
    SceneLayerObject* layer = scene->accessLayerObject(objects);
    auto* crate = new SceneObject;
    SceneObject::PIMPL& o = crate->impl();
    o.shape.kind = SSK_TILE;
    o.gid = 0x80000001u;
    o.x = 10;
    o.y = 6;
    o.width = 8;
    o.height = 8;
    crate->recalculateBounds();
    ASSERT_GE(layer->addObject(crate), 0);
    ASSERT_EQ(scene->update(), 0); // the queued object joins its layer

    EXPECT_EQ(draw(*layer, 2, 1), 0); // the layer's pass remembers where it drew
    EXPECT_EQ(at(8, 5), kGreen);
    // Drawn by itself outside the pass, with a context of its own, the object sits where its layer
    // last drew: at (8, 5) in the view, twice its size, mirrored left to right
    SceneLayerContext ctx {};
    ctx.alpha = 255;
    screen->clear(0, 0, 0, 255);
    crate->render(scene, ctx);
    EXPECT_EQ(at(8, 5), kGreen);
    EXPECT_EQ(at(15, 5), kRed);
    EXPECT_EQ(at(8, 12), kWhite);
    EXPECT_EQ(at(15, 12), kBlue);
    EXPECT_EQ(at(16, 5), kBlack);
    EXPECT_EQ(at(7, 5), kBlack);

    o.gid = 7; // no set owns it: nothing drawn
    screen->clear(0, 0, 0, 255);
    crate->render(scene, ctx);
    EXPECT_EQ(at(8, 5), kBlack);
}

} // namespace
