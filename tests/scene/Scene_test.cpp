// Scenes: slots, features, viewport, overlays, conversions, map size and the report.
#include "Scene.h"
#include "scene/ScenePrivate.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace Tolvanex;
using TvzTest::countOf;
using TvzTest::HeadlessEngine;
using TvzTest::LogCapture;

namespace {

// Fixture giving each test a fresh headless engine and one scene named "level" with 3 layer slots.
// The log capture lets tests search everything the scene wrote, and `scenes` and `scene` are
// borrowed pointers that stay valid only while `m_engine` lives.
class SceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_engine = std::make_unique<HeadlessEngine>();
        m_log = std::make_unique<LogCapture>(m_engine->defaultLog());
        scenes = m_engine->main().ISceneMgr();
        // The second argument sets the slot count: a new scene reports 3 slots of type SLT_NONE,
        // and the manager test gets 2 slots from `create("two", 2)`.
        const int id = scenes->create("level", 3);
        ASSERT_GT(id, 0);
        scene = scenes->get(id);
    }
    void TearDown() override
    {
        // The capture was built on the engine's default log, so it is released before the engine
        // that owns that log.
        m_log.reset();
        m_engine.reset();
    }
    std::string logText() const { return m_log->text(); }

    SceneMgr* scenes = nullptr;
    Scene* scene = nullptr;

private:
    std::unique_ptr<HeadlessEngine> m_engine;
    std::unique_ptr<LogCapture> m_log;
};

// Checks the defaults of a new scene and of a new layer, and that an overlay query needs every one
// of the asked-for bits to be on.
TEST_F(SceneTest, ANewSceneHasItsDefaults)
{
    SDL_Rect v {};
    ASSERT_TRUE(scene->getViewport(&v));
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.w, 320);
    EXPECT_EQ(v.h, 200);
    EXPECT_EQ(scene->getBackgroundColor(), 0u);
    // With no overlay on, asking about mask 0 is true; once any overlay is enabled, the same query
    // turns false.
    EXPECT_TRUE(scene->isDebugOverlayEnabled(0));
    const unsigned colours[] = { 0x00FF00FFu, 0xFF400060u, 0x00FFFFFFu, 0x00FFFF80u };
    const int bits[] = { SDO_OBJECTS, SDO_CELLGRID, SDO_TRIGGERS, SDO_DEADZONE };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(scene->getDebugOverlayColor(bits[i]), colours[i]);
    // 3 is not accepted as an overlay key: it reads back colour 0 and cannot be given a colour.
    EXPECT_EQ(scene->getDebugOverlayColor(3), 0u);
    EXPECT_FALSE(scene->setDebugOverlayColor(3, 1));
    EXPECT_EQ(scene->getLayerCount(SLT_NONE), 3);
    EXPECT_FALSE(scene->getCreationDate().empty());

    // The layer state a new layer starts from
    const int id = scene->createLayer("img", SLT_IMAGE, -1, 0, 0);
    const SceneLayer::PIMPL& s = scene->accessLayerImage(id)->impl();
    EXPECT_EQ(s.features, 0);
    EXPECT_EQ(s.alpha, 255);
    EXPECT_EQ(s.parallaxX, 1.0f);
    EXPECT_EQ(s.cameraMode, SCM_MANUAL);
    EXPECT_TRUE(s.camera.clamp);
    EXPECT_EQ(s.camera.screenAnchorX, 0.5f);
    EXPECT_EQ(s.targetLayerId, -1);
    EXPECT_EQ(s.shakeDecay, 5.0f);

    scene->setDebugOverlay(SDO_CELLGRID, true);
    EXPECT_FALSE(scene->isDebugOverlayEnabled(0));
    EXPECT_TRUE(scene->isDebugOverlayEnabled(SDO_CELLGRID));
    // Only SDO_CELLGRID is on, so a mask that also holds SDO_OBJECTS fails: every requested bit
    // must be set.
    EXPECT_FALSE(scene->isDebugOverlayEnabled(SDO_CELLGRID | SDO_OBJECTS));
}

// The cases run in order and share one scene, so each row starts from the slots the rows before it
// left.
TEST_F(SceneTest, SlotsAreChosenByTheRequestedId)
{
    struct Case {
        const char* label;
        int id;
        int result;
        int slotsAfter;
        const char* logged;
    };
    // Traced from 3 slots: ID 5 adds one empty slot (4) before filling 5, giving 5 slots. ID 21
    // adds slots 6 to 20, which is the 15 logged. ID 38 would need 17 more slots past 21, over the
    // limit of 16, so nothing changes. Zero and values below -1 are refused without growing the
    // table. The last row finds slot 2 as the lowest free one.
    const Case cases[] = {
        { "first free", -1, 1, 3, "created layer 'L' (type 3) at index 1" },
        { "a free slot", 3, 3, 3, nullptr },
        { "occupied", 1, SCENE_NO_SLOT, 3, "layer ID 1 is already occupied by 'L'" },
        { "zero", 0, SCENE_NO_SLOT, 3, nullptr },
        { "below -1", -2, SCENE_NO_SLOT, 3, nullptr },
        { "just past the end", 5, 5, 5, "inserted 1 empty layers to reach ID 5" },
        { "gap of 15", 21, 21, 21, "inserted 15 empty layers to reach ID 21" },
        { "gap of 16", 38, SCENE_NO_SLOT, 21,
            "layer ID 38 exceeds maximum gap limit (17 layers needed, max 16). creation aborted." },
        { "first free again", -1, 2, 21, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(scene->createLayer("L", SLT_IMAGE, c.id, 0, 0), c.result);
        EXPECT_EQ(scene->getLayerCount(SLT_NONE), c.slotsAfter);
        if (c.logged) {
            EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
        }
    }
    // Five creations succeeded, at 1, 3, 5, 21 and 2, so five image layers exist.
    EXPECT_EQ(scene->getLayerCount(SLT_IMAGE), 5);

    // Filling every slot makes -1 append one
    for (int id = 1; id <= 21; ++id) {
        // Only empty slots are filled, so after this loop no free slot is left below 22.
        if (scene->getLayerType(id) == SLT_NONE) {
            ASSERT_EQ(scene->createLayer("F", SLT_TILE, id, 1, 1), id);
        }
    }
    // With all 21 slots taken, -1 grows the table by one and returns 22.
    EXPECT_EQ(scene->createLayer("N", SLT_TILE, -1, 1, 1), 22);
}

// Shows how bad layer types, a null or repeated adopted layer, and oversized tile grids are
// refused, and what the slot table looks like afterwards.
TEST_F(SceneTest, LayerCreationRefusals)
{
    EXPECT_EQ(scene->createLayer("x", SLT_NONE, -1, 0, 0), SCENE_BAD_ARGUMENT);
    EXPECT_NE(logText().find("[Scene] Error: createLayer() invalid layer type."), std::string::npos);
    EXPECT_EQ(scene->createLayer("x", eSceneLayerType(9), -1, 0, 0), SCENE_UNKNOWN_KIND);
    EXPECT_NE(logText().find("createLayer() unknown layer type 9."), std::string::npos);
    EXPECT_EQ(scene->addLayer(nullptr, -1), SCENE_BAD_ARGUMENT);

    // A layer adopted once is not adopted twice (it would be destroyed twice)
    auto* layer = new SceneLayerTile("mine", 2, 2);
    // The scene adopts the layer built with `new`, and the test never deletes it.
    EXPECT_EQ(scene->addLayer(layer, 2), 2);
    EXPECT_EQ(scene->addLayer(layer, 3), SCENE_BAD_ARGUMENT);
    EXPECT_NE(logText().find("added layer 'mine' (type 1) at index 2"), std::string::npos);

    // A tile layer asked for with 0 columns gets 1
    const int id = scene->createLayer("thin", SLT_TILE, -1, 0, 4);
    ASSERT_GT(id, 0);
    // The asked-for 0 columns became 1, while the 4 rows stay as asked, and a tile layer is not
    // served by the image accessor.
    EXPECT_EQ(scene->accessLayerTile(id)->getWidth(), 1);
    EXPECT_EQ(scene->accessLayerTile(id)->getHeight(), 4);
    EXPECT_EQ(scene->accessLayerImage(id), nullptr);

    // A grid past the cell cap is refused as out of memory and leaves its slot empty
    const struct {
        const char* label;
        int columns, rows;
    } tooLarge[] = { { "just past the cap", 8193, 8192 }, { "far past it", 1048576, 1048576 } };
    // The second size's cell count is 2^40, which no 32-bit int can hold, and it must still be
    // refused rather than wrap.
    for (const auto& c : tooLarge) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(scene->createLayer("vast", SLT_TILE, 3, c.columns, c.rows), SCENE_TILE_LAYER_NO_MEMORY);
        EXPECT_EQ(scene->getLayerType(3), SLT_NONE);
        EXPECT_EQ(scene->accessLayerTile(3), nullptr);
    }
    EXPECT_EQ(logText().find("created layer 'vast'"), std::string::npos);
    // Slot 1 went to "thin" and the refused creations left slot 3 empty, so -1 picks 3.
    EXPECT_EQ(scene->createLayer("next", SLT_TILE, -1, 2, 2), 3);
}

TEST_F(SceneTest, LayersAreNamedClosedAndCounted)
{
    const int id = scene->createLayer("a", SLT_IMAGE, 2, 0, 0);
    string name;
    EXPECT_TRUE(scene->getLayerName(id, name));
    EXPECT_EQ(name, "a");
    EXPECT_FALSE(scene->setLayerName(id, ""));
    EXPECT_TRUE(scene->setLayerName(id, "b"));
    EXPECT_TRUE(scene->getLayerName(id, name));
    EXPECT_EQ(name, "b");
    EXPECT_FALSE(scene->getLayerName(1, name)); // empty slot

    // An ID past the slot table and an empty slot inside it give two different error codes.
    EXPECT_EQ(scene->getLayerAlphaMod(9), SCENE_BAD_LAYER_ID);
    EXPECT_EQ(scene->getLayerAlphaMod(1), SCENE_EMPTY_SLOT);
    // Alpha is clamped to 0..255, so 300 reads back as 255 and -4 as 0.
    EXPECT_TRUE(scene->setLayerAlphaMod(id, 300));
    EXPECT_EQ(scene->getLayerAlphaMod(id), 255);
    EXPECT_TRUE(scene->setLayerAlphaMod(id, -4));
    EXPECT_EQ(scene->getLayerAlphaMod(id), 0);
    EXPECT_NE(logText().find("layer 'b' with ID '2' changed alpha modulation to '0'"), std::string::npos);

    // `closeLayer` treats an empty slot as already closed and succeeds, but fails for an ID past
    // the table.
    EXPECT_TRUE(scene->closeLayer(1)); // empty slot: nothing to do
    EXPECT_FALSE(scene->closeLayer(4)); // beyond the slots
    EXPECT_TRUE(scene->closeLayer(id));
    EXPECT_EQ(scene->getLayerType(id), SLT_NONE);
    EXPECT_EQ(scene->getLayerCount(SLT_NONE), 3); // slots never shrink

    scene->createLayer("t", SLT_TILE, -1, 2, 2);
    // `clear` removes every layer and resets the creation date, yet keeps the 3 slots.
    scene->clear();
    EXPECT_EQ(scene->getLayerCount(SLT_NONE), 3);
    EXPECT_EQ(scene->getLayerCount(SLT_TILE), 0);
    EXPECT_TRUE(scene->getCreationDate().empty());
}

TEST_F(SceneTest, FeaturesChangeBitByBit)
{
    const int id = scene->createLayer("img", SLT_IMAGE, -1, 0, 0);
    // Render brings Update with it
    EXPECT_TRUE(scene->setLayerFeatures(id, SLF_RENDER, true));
    // Turning on Render also turns on Update, and the change is logged as its own line.
    EXPECT_EQ(scene->getLayerFeatures(id), SLF_RENDER | SLF_UPDATE);
    EXPECT_NE(logText().find("set Update flag for layer 'img' with ID '1'"), std::string::npos);
    // Clearing a set bit; clearing it again changes nothing and fails
    EXPECT_TRUE(scene->setLayerFeatures(id, SLF_RENDER, false));
    EXPECT_FALSE(scene->setLayerFeatures(id, SLF_RENDER, false));
    EXPECT_NE(logText().find("unset Render flag for layer 'img' with ID '1'"), std::string::npos);
    // Both bits on a fresh layer: Update is set first, so its own change in the loop finds it set
    const int fresh = scene->createLayer("f", SLT_IMAGE, -1, 0, 0);
    EXPECT_FALSE(scene->setLayerFeatures(fresh, SLF_UPDATE | SLF_RENDER, true));
    EXPECT_EQ(scene->getLayerFeatures(fresh), SLF_UPDATE | SLF_RENDER);
    // 0 clears everything, once with a line
    EXPECT_TRUE(scene->setLayerFeatures(fresh, 0, true));
    EXPECT_EQ(scene->getLayerFeatures(fresh), 0);
    EXPECT_EQ(countOf(logText(), "layer 'f' with ID '2' disabled."), 1);
    // Both calls return true, but only the first one, which actually changed bits, writes the
    // "disabled." line.
    EXPECT_TRUE(scene->setLayerFeatures(fresh, 0, true));
    EXPECT_EQ(countOf(logText(), "layer 'f' with ID '2' disabled."), 1);
    EXPECT_FALSE(scene->setLayerFeatures(3, SLF_UPDATE, true)); // empty slot
    EXPECT_FALSE(scene->setLayerFeatures(9, SLF_UPDATE, true)); // beyond the slots
}

// Render is held back while a tile layer uses a tile number that no loaded tile set knows. Looping
// and empty cells are not held back.
TEST_F(SceneTest, TileLayersNeedTheirTileSetsBeforeTheyDraw)
{
    const int empty = scene->createLayer("empty", SLT_TILE, -1, 4, 4);
    EXPECT_TRUE(scene->setLayerFeatures(empty, SLF_RENDER, true)); // no tiles: nothing to wait for
    const int used = scene->createLayer("used", SLT_TILE, -1, 4, 4);
    scene->accessLayerTile(used)->setCellValue(1, 1, 7);
    // Cell value 7 has no tile set to come from, so Render is refused and no bit is kept, not even
    // the Update that Render would have brought.
    EXPECT_FALSE(scene->setLayerFeatures(used, SLF_RENDER, true));
    EXPECT_EQ(scene->getLayerFeatures(used), 0);
    EXPECT_NE(logText().find("tile '7' in layer 'used' not found in loaded TileSets."), std::string::npos);
    EXPECT_NE(logText().find("attempt to set Update flag for layer 'used' with ID '2' failed (TileSets not loaded)."),
        std::string::npos);
    // Looping needs no tiles
    EXPECT_TRUE(scene->setLayerFeatures(used, SLF_LOOPX, true));
    // A cell of flip bits alone names GID 0: it is empty, and waits for no tile set
    const int flips = scene->createLayer("flips", SLT_TILE, -1, 1, 1);
    scene->accessLayerTile(flips)->setCellValue(0, 0, kCellFlipHorizontal);
    EXPECT_EQ(scene->impl().validateTileLayer(flips), 0);
    EXPECT_TRUE(scene->setLayerFeatures(flips, SLF_RENDER, true));
    // ID 8 is past the slot table, so validation returns the error value rather than a tile count.
    EXPECT_EQ(scene->impl().validateTileLayer(3 + 5), -255);
}

// The effective viewport is the asked-for size cut down to the smallest pixel extent of any layer
// that does not loop on that axis.
TEST_F(SceneTest, TheViewportNarrowsToNonLoopingLayers)
{
    const int id = scene->createLayer("floor", SLT_TILE, -1, 8, 2); // 8 columns
    SceneLayerTile* tile = scene->accessLayerTile(id);
    tile->setCellWidth(32);
    tile->setCellHeight(32);
    SDL_Rect asked { 10, 20, 320, 200 };
    ASSERT_TRUE(scene->setViewport(&asked));
    SDL_Rect v {};
    scene->getViewport(&v);
    EXPECT_EQ(v.x, 10);
    EXPECT_EQ(v.y, 20);
    // 8 columns times 32 pixels is 256 and 2 rows times 32 is 64, both below the asked-for
    // 320x200, so the floor layer sets both sides.
    EXPECT_EQ(v.w, 256);
    EXPECT_EQ(v.h, 64);
    EXPECT_NE(logText().find("viewport set at (10,20) with size 320x200 (Effective: 256x64)."), std::string::npos);
    ASSERT_TRUE(scene->setLayerFeatures(id, SLF_LOOPX | SLF_LOOPY, true));
    scene->getViewport(&v);
    // Once the floor loops on both axes it limits nothing, and the full asked-for size comes back.
    EXPECT_EQ(v.w, 320);
    EXPECT_EQ(v.h, 200);

    // Every layer counts, whichever one changed, and the view follows layers that come and go
    auto expectView = [&](int w, int h) {
        SDL_Rect now {};
        scene->getViewport(&now);
        EXPECT_EQ(now.w, w);
        EXPECT_EQ(now.h, h);
    };
    ASSERT_TRUE(scene->setLayerFeatures(id, 0, true)); // all features off: no longer looping
    expectView(256, 64);
    const int wall = scene->createLayer("wall", SLT_TILE, -1, 5, 10);
    scene->accessLayerTile(wall)->setCellWidth(32);
    scene->accessLayerTile(wall)->setCellHeight(32); // 160 x 320, seen from the next step on
    scene->update();
    // The wall is 160 wide and 320 tall, so its width of 160 wins, while the floor's 64 still wins
    // the height.
    expectView(160, 64);
    ASSERT_TRUE(scene->setLayerFeatures(wall, SLF_LOOPY, true));
    // Looping on Y frees only the wall's height, which was not the limit anyway, so the view stays
    // 160x64.
    expectView(160, 64);
    ASSERT_TRUE(scene->closeLayer(wall));
    expectView(256, 64);
    // Sizes past the int range, or no number, narrow nothing and measure the map without overflow
    const int huge = scene->createLayer("huge", SLT_OBJECT, -1, 0, 0);
    ASSERT_TRUE(scene->accessLayerObject(huge)->setSize(5e9f, NAN));
    scene->update();
    expectView(256, 64);
    // The object layer's width of 5e9 is past the int range, so the map width clamps to INT32_MAX.
    // Its NaN height adds nothing, which leaves the floor's 64.
    EXPECT_EQ(scene->getWidth(), INT32_MAX);
    EXPECT_EQ(scene->getHeight(), 64);
    EXPECT_FALSE(scene->setViewport(nullptr));
}

// Conversions subtract the viewport origin and add the layer's position. Layer 0 means the drawn
// layer, which exists only once Render is set.
TEST_F(SceneTest, ConversionsGoThroughTheChosenLayer)
{
    const int id = scene->createLayer("floor", SLT_TILE, -1, 100, 100);
    SceneLayerTile* tile = scene->accessLayerTile(id);
    tile->setCellWidth(16);
    tile->setCellHeight(8);
    SDL_Rect asked { 10, 20, 320, 200 };
    scene->setViewport(&asked);
    tile->impl().position = { 100.0f, 40.0f };

    float wx = -1, wy = -1;
    EXPECT_FALSE(scene->screenToWorld(10, 20, &wx, &wy, 0)); // no drawn layer yet
    // Traced: (150 - 100) + 10 = 60 and (50 - 40) + 20 = 30.
    EXPECT_TRUE(scene->worldToScreen(150.0f, 50.0f, &wx, &wy, id)); // no feature needed
    EXPECT_EQ(wx, 60.0f);
    EXPECT_EQ(wy, 30.0f);
    ASSERT_TRUE(scene->setLayerFeatures(id, SLF_RENDER, true));

    struct Case {
        int sx, sy;
        bool ok;
        float wx, wy;
        int col, row;
    };
    // For (329,219): world is (329 - 10 + 100, 219 - 20 + 40) = (419,239), and the cell is
    // (419/16, 239/8) truncated to (26,29). The viewport covers x 10..329 and y 20..219, so 330,
    // 220 and 9 fall outside.
    const Case cases[] = {
        { 10, 20, true, 100, 40, 6, 5 },
        { 329, 219, true, 419, 239, 26, 29 },
        { 330, 20, false, 0, 0, 0, 0 }, // the right edge is outside
        { 10, 220, false, 0, 0, 0, 0 },
        { 9, 20, false, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy);
        float x = -7, y = -7;
        int col = -7, row = -7;
        EXPECT_EQ(scene->screenToWorld(c.sx, c.sy, &x, &y, 0), c.ok);
        EXPECT_EQ(scene->screenToCell(c.sx, c.sy, &col, &row, id), c.ok);
        if (c.ok) {
            EXPECT_EQ(x, c.wx);
            EXPECT_EQ(y, c.wy);
            EXPECT_EQ(col, c.col);
            EXPECT_EQ(row, c.row);
        } else {
            EXPECT_EQ(x, -7); // outputs untouched
            EXPECT_EQ(col, -7);
        }
    }
    // Null output pointers are allowed: the call still reports whether the point is inside.
    EXPECT_TRUE(scene->screenToWorld(10, 20, nullptr, nullptr, id));
    // -1 names no layer here, so the conversion fails.
    EXPECT_FALSE(scene->screenToWorld(10, 20, &wx, &wy, -1));
}

TEST_F(SceneTest, MapCoordinatesWrap)
{
    struct Case {
        int value, size;
        bool wrap;
        int result;
    };
    // Without wrapping, only 0..size-1 is valid and anything else gives -1. With wrapping the
    // value is reduced into that range, so -11 gives 9 and 23 gives 3. A size of 0 always gives
    // -1.
    const Case cases[] = {
        { 3, 10, false, 3 },
        { 10, 10, false, -1 },
        { -1, 10, false, -1 },
        { -1, 10, true, 9 },
        { -10, 10, true, 0 },
        { -11, 10, true, 9 },
        { 23, 10, true, 3 },
        { 5, 0, true, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scene::PIMPL::validateMapCoordinate(c.value, c.size, c.wrap), c.result)
            << c.value << " in " << c.size << (c.wrap ? " wrapped" : "");
}

TEST_F(SceneTest, MapSizeIsTheLargestLayer)
{
    EXPECT_EQ(scene->getWidth(), 0);
    EXPECT_NE(logText().find("No valid tile width found, using default of 32."), std::string::npos);
    EXPECT_NE(logText().find("No valid tile height found, using default of 32."), std::string::npos);
    const int a = scene->createLayer("a", SLT_TILE, -1, 10, 3);
    scene->accessLayerTile(a)->setCellWidth(16);
    scene->accessLayerTile(a)->setCellHeight(16);
    const int b = scene->createLayer("b", SLT_TILE, -1, 4, 20);
    scene->accessLayerTile(b)->setCellWidth(8);
    scene->accessLayerTile(b)->setCellHeight(8);
    // Width and height are maxima taken separately: a is 10x16 = 160 wide and 3x16 = 48 tall,
    // while b is 4x8 = 32 wide and 20x8 = 160 tall.
    EXPECT_EQ(scene->getWidth(), 160);
    EXPECT_EQ(scene->getHeight(), 160);
    int w, h, tw, th;
    scene->impl().mapDimensions(w, h, tw, th);
    EXPECT_EQ(tw, 16); // the first tile layer's cells
    EXPECT_EQ(th, 16);
}

TEST_F(SceneTest, TheReportDescribesEveryLayer)
{
    const int id = scene->createLayer("floor", SLT_TILE, 2, 3, 2);
    scene->accessLayerTile(id)->setCellWidth(16);
    scene->accessLayerTile(id)->setCellHeight(16);
    scene->setLayerFeatures(id, SLF_RENDER | SLF_LOOPX, true);
    scene->setBackgroundColor(0x11223344);
    scene->info(0);
    const std::string text = logText();
    // The 3x2 layer of 16-pixel cells is 48x32. It loops on X, so only its height of 32 narrows
    // the 320x200 viewport, giving 320x32.
    for (const char* line : { "- Scene id 0x60000000 - Level name 'level':", "Version '3.0' - Allocated layers 3",
             "Viewport: (0, 0) 320x200 (Effective: 320x32)", "Background color: '0x11223344' (RGBA)",
             "- Layer ID '2' name 'floor' (Parallax: 1.00, 1.00)", "Flags: update render repeat-x - Alpha: 255",
             "Pos: (0.00, 0.00) - MaxOffset: (0, 0)", "Camera mode: manual",
             "Type: LayerTile - Map size 3x2 - Cell size 16x16 - TileSet ready: yes",
             "Callbacks: Update(no) Render(no)" })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // Only slot 2 holds a layer, so slots 1 and 3 must not show up in the report.
    EXPECT_EQ(text.find("Layer ID '1'"), std::string::npos); // empty slots write nothing
}

// Manager-level checks: IDs come from kSceneClassCode plus a running index, names must be unique
// and non-empty, and ID 0 resolves to the first scene.
TEST(SceneMgr, CreatesNamesAndClosesScenes)
{
    HeadlessEngine engine;
    SceneMgr& scenes = *engine.main().ISceneMgr();
    const int first = scenes.create("one", 0);
    ASSERT_EQ(first, int(kSceneClassCode));
    // A duplicate name, an empty name and a name starting with '@' are each refused with the codes
    // listed, and no scene is made.
    EXPECT_EQ(scenes.create("one", 0), -255);
    EXPECT_EQ(scenes.create("", 0), -511);
    EXPECT_EQ(scenes.create("@x", 0), -511);
    const int second = scenes.create("two", 2);
    EXPECT_EQ(second, int(kSceneClassCode | 1));
    EXPECT_EQ(scenes.get(second)->getLayerCount(SLT_NONE), 2);
    EXPECT_EQ(scenes.setName(second, "two"), 0);
    // Renaming a scene to its own name succeeds, while taking another scene's name, using an empty
    // name or naming an unknown ID fails.
    EXPECT_EQ(scenes.setName(second, "one"), -246);
    EXPECT_EQ(scenes.setName(second, ""), -502);
    EXPECT_EQ(scenes.setName(0x60000099, "z"), -1782);
    EXPECT_EQ(scenes.get(0), scenes.get(first));
    EXPECT_TRUE(scenes.close(first));
    EXPECT_EQ(scenes.get(0), nullptr); // 0 is the first scene, not any scene
    EXPECT_FALSE(scenes.close(first));
    // After the first scene closes, the second remains, and `close(0)` then closes it too, as the
    // next line shows. The following `close(0)` fails because no scene is left.
    EXPECT_EQ(scenes.getCount(), 1);
    EXPECT_TRUE(scenes.close(0));
    EXPECT_FALSE(scenes.close(0));
}

} // namespace
