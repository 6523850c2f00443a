// Layer moves, parallax, autoscroll cameras, interpolation, shake and the frame pass.
#include "Scene.h"
#include "core/MainPrivate.h"
#include "graphics/GraphicsFixture.h"
#include "scene/ScenePrivate.h"
#include "support/LogCapture.h"

#include <cmath>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// Each test starts with a graphics screen, the first log captured, a timer at 60 logic steps a
// second, and a scene "cam" with a 320 x 200 viewport. A 1000-pixel layer can therefore move from
// 0 to 1000 - 320 = 680.
class SceneCameraTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        Main& main = *Main::Instance();
        m_log = std::make_unique<LogCapture>(*main.ILogMgr()->get(0));
        ASSERT_TRUE(main.ITimer()->init(TS_INIT));
        // At 60 steps a second, one update covers 1/60 s; the autoscroll, damping and
        // interpolation numbers below rely on this.
        ASSERT_TRUE(main.ITimer()->setRate(60, 60));
        scene = main.ISceneMgr()->get(main.ISceneMgr()->create("cam", 0));
        ASSERT_NE(scene, nullptr);
        SDL_Rect view { 0, 0, 320, 200 };
        scene->setViewport(&view);
    }
    void TearDown() override
    {
        // The capture is released before GraphicsTest::TearDown runs.
        m_log.reset();
        GraphicsTest::TearDown();
    }
    // An empty tile layer `cols` x `rows` cells of 10 pixels, updated; all its (no) tiles are loaded.
    int tileLayer(const char* name, int cols, int rows)
    {
        // Cells of 10 pixels make the layer cols * 10 by rows * 10 pixels.
        const int id = scene->createLayer(name, SLT_TILE, -1, cols, rows);
        scene->accessLayerTile(id)->setCellWidth(10);
        scene->accessLayerTile(id)->setCellHeight(10);
        EXPECT_TRUE(scene->setLayerFeatures(id, SLF_UPDATE, true));
        return id;
    }
    // Reads only the X position; passing null skips Y.
    float x(int id) const
    {
        float v = 0;
        scene->getLayerPosition(id, &v, nullptr);
        return v;
    }
    std::string logText() const { return m_log->text(); }

    Scene* scene = nullptr;

private:
    std::unique_ptr<LogCapture> m_log;
};

// setLayerPosition returns 1 when the layer moved and 0 when it stayed. Moves clamp to 0 to 680.
// PH_CENTER places the layer at (1000 - 320) / 2 = 340 plus the given 5, which is 345. PH_KEEP
// ignores its value and keeps x, here the 0 left by the case before.
TEST_F(SceneCameraTest, RequestedMovesClampAndAlign)
{
    const int floor = tileLayer("floor", 100, 10); // 1000 x 100 pixels
    struct Case {
        const char* label;
        Position px;
        int result;
        float x;
    };
    const Case cases[] = {
        { "plain", { 100, 0 }, 1, 100 },
        { "same again", { 100, 0 }, 0, 100 },
        { "clamped at the far side", { 5000, 0 }, 1, 680 },
        { "clamped at 0", { -50, 0 }, 1, 0 },
        { "centred plus 5", { 5, PH_CENTER }, 1, 345 },
        { "right", { 0, PH_RIGHT }, 1, 680 },
        { "left", { 0, PH_LEFT }, 1, 0 },
        { "kept", { 77, PH_KEEP }, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Y is passed as PH_KEEP each time, so only X changes.
        EXPECT_EQ(scene->setLayerPosition(floor, c.px, Position { 0, PH_KEEP }), c.result);
        EXPECT_EQ(x(floor), c.x);
    }
    // The log tags each move with its cause, here a request.
    EXPECT_NE(logText().find("changed X position to '100.00' value(Request)"), std::string::npos);

    // A looping layer is never clamped
    scene->setLayerFeatures(floor, SLF_LOOPX, true);
    EXPECT_EQ(scene->setLayerPosition(floor, Position { 5000, 0 }, Position { 0, PH_KEEP }), 1);
    EXPECT_EQ(x(floor), 5000);

    // Refusals
    EXPECT_EQ(scene->setLayerPosition(9, Position {}, Position {}), SCENE_BAD_LAYER_ID);
    const int image = scene->createLayer("img", SLT_IMAGE, -1, 0, 0);
    // An image layer is refused with -255.
    EXPECT_EQ(scene->setLayerPosition(image, Position { 1, 0 }, Position {}), -255);
    const int unready = scene->createLayer("unready", SLT_TILE, -1, 2, 2);
    // A tile layer made without the cell sizes and update feature that tileLayer sets is refused
    // with -254.
    EXPECT_EQ(scene->setLayerPosition(unready, Position { 1, 0 }, Position {}), -254);

    // Paused layers stay; a request makes a following camera manual
    scene->setLayerFeatures(floor, SLF_PAUSE, true);
    // A paused layer reports 0 and does not move.
    EXPECT_EQ(scene->setLayerPosition(floor, Position { 1, 0 }, Position {}), 0);
    scene->setLayerFeatures(floor, SLF_PAUSE, false);
    scene->setCameraMode(floor, SCM_SMOOTH);
    EXPECT_EQ(scene->setLayerPosition(floor, Position { 1, 0 }, Position { 0, PH_KEEP }), 1);
    // The request moves the layer and switches its smooth camera to manual.
    EXPECT_EQ(scene->getCameraMode(floor), SCM_MANUAL);
}

// Moving a driver moves the other manual layers by their parallax ratio: 100 * 0.5 = 50 for half
// and 100 * 0 = 0 for still. The smooth camera layer is not moved. narrow is 400 wide, so its
// limit is 400 - 320 = 80; its request of 100 is clamped and logged.
TEST_F(SceneCameraTest, ParallaxMovesManualLayers)
{
    const int driver = tileLayer("driver", 1000, 10);
    const int half = tileLayer("half", 1000, 10);
    const int still = tileLayer("still", 1000, 10);
    const int camera = tileLayer("camera", 1000, 10);
    const int narrow = tileLayer("narrow", 40, 10); // 400 wide: follows only to 80
    scene->setLayerParallaxRatio(half, 0.5f, 0.5f);
    scene->setLayerParallaxRatio(still, 0.0f, 1.0f);
    scene->setCameraMode(camera, SCM_SMOOTH);
    EXPECT_NE(logText().find("layer 'half' with ID '2' changed parallax ratio to (0.50, 0.50)."), std::string::npos);

    EXPECT_EQ(scene->setLayerPosition(driver, Position { 100, 0 }, Position { 0, PH_KEEP }), 1);
    EXPECT_EQ(x(half), 50);
    EXPECT_EQ(x(still), 0);
    EXPECT_EQ(x(camera), 0);
    EXPECT_EQ(x(narrow), 80);
    EXPECT_NE(logText().find("changed X position to '50.00' value(Cascade)"), std::string::npos);
    const char* warning
        = "linked layer clamp on axis X. Driver 'driver'(ID 1) requested follower 'narrow'(ID 5)=100.00 "
          "but was clamped to 80.00.";
    EXPECT_EQ(countOf(logText(), warning), 1);
    scene->setLayerPosition(driver, Position { 2000, 0 }, Position { 0, PH_KEEP });
    scene->setLayerPosition(driver, Position { 3000, 0 }, Position { 0, PH_KEEP });
    // The two further clamps of the same pair add no second warning.
    EXPECT_EQ(countOf(logText(), "linked layer clamp on axis X. Driver 'driver'(ID 1) requested follower 'narrow'"), 1);

    float rx = 0, ry = 0;
    EXPECT_EQ(scene->getLayerParallaxRatio(half, &rx, &ry), 0);
    EXPECT_EQ(rx, 0.5f);
    // An unknown layer gives -1.
    EXPECT_EQ(scene->getLayerParallaxRatio(99, &rx, &ry), -1);
}

// At 120 pixels a second and 60 steps a second, each update moves the layer 2 pixels.
TEST_F(SceneCameraTest, AutoscrollAtTheLogicRate)
{
    const int sky = tileLayer("sky", 100, 10); // 1000 pixels wide
    scene->setCameraMode(sky, SCM_AUTOSCROLL);
    SceneCameraParams params;
    params.speedX = 120;
    ASSERT_TRUE(scene->setCameraParams(sky, params));
    EXPECT_EQ(scene->update(), 0);
    EXPECT_FLOAT_EQ(x(sky), 2.0f);
    // Smoothing would move 0.31 px, within 3 px of the target: the full step is taken
    params.damping = 10;
    scene->setCameraParams(sky, params);
    scene->update();
    // With damping 10 the smoothed step would be 2 * (1 - e^(-10/60)), so the whole step is taken
    // and x goes from 2 to 4.
    EXPECT_FLOAT_EQ(x(sky), 4.0f);
    // Clamped to the layer: 680 at most
    for (int i = 0; i < 400; ++i)
        scene->update();
    // At 2 pixels per update the layer would pass 680 well within 400 updates, and the clamp holds
    // it there.
    EXPECT_FLOAT_EQ(x(sky), 680.0f);
    // Stored settings are cleaned
    params.damping = -3;
    params.screenAnchorX = 4;
    params.deadzone.w = -1;
    scene->setCameraParams(sky, params);
    SceneCameraParams back;
    ASSERT_TRUE(scene->getCameraParams(sky, &back));
    // Parameters are cleaned when set: a negative damping becomes 0, an anchor of 4 becomes 1 and
    // a negative deadzone width becomes 0.
    EXPECT_EQ(back.damping, 0);
    EXPECT_EQ(back.screenAnchorX, 1);
    EXPECT_EQ(back.deadzone.w, 0);
    // Layer 7 does not exist.
    EXPECT_EQ(scene->update(7), SCENE_BAD_LAYER_ID);
}

// The target's centre, at (500 + 16, 300 + 16), is put at the viewport's centre (160, 100), giving
// 516 - 160 = 356 and 316 - 100 = 216. With damping 10, one update covers 1 - e^(-10/60) of that
// distance.
TEST_F(SceneCameraTest, FollowingCamerasTrackTheirTarget)
{
    const int floor = tileLayer("floor", 200, 200); // 2000 x 2000 pixels
    const int things = scene->createLayer("things", SLT_OBJECT, -1, 0, 0);
    auto* hero = new SceneObject();
    hero->setSize(32, 32);
    const int heroId = scene->accessLayerObject(things)->addObject(hero);
    ASSERT_GT(heroId, 0);
    ASSERT_TRUE(scene->setCameraTarget(floor, things, heroId));

    // The callback is a capture-free lambda, so it reads these statics; each case sets them before
    // its update.
    static SDL_FPoint shift {};
    static bool shifted = false;
    auto offset = [](Scene*, int, SDL_FPoint* point, void*) {
        EXPECT_EQ(point->x, 0); // handed over zeroed
        *point = shift;
        return shifted;
    };
    const SDL_FRect box { 100, 50, 400, 300 }; // x within 100..180, y within 50..150
    struct Case {
        const char* label;
        int mode;
        float damping;
        SDL_FRect deadzone;
        const SDL_FRect* bounds;
        bool clamp;
        bool offsetGiven;
        SDL_FPoint object; // top-left of the 32 x 32 target
        SDL_FPoint expected;
    };
    // The 100 x 80 deadzone reaches 50 either side of the centre. A target centre of 184 + 16 =
    // 200 is 40 right of 160 and stays inside; 214 + 16 = 230 is 70 right, 20 past the edge, so
    // the camera moves 20. The offset (10, -5) turns 356, 216 into 346, 221. Against the layer,
    // the camera stops at 2000 - 320 = 1680 and 2000 - 200 = 1800.
    const Case cases[] = {
        { "snap", SCM_SNAP, 0, {}, nullptr, false, false, { 500, 300 }, { 356, 216 } },
        { "smooth without damping", SCM_SMOOTH, 0, {}, nullptr, false, false, { 500, 300 }, { 356, 216 } },
        { "smooth, damping 10", SCM_SMOOTH, 10, {}, nullptr, false, false, { 500, 300 },
            { 356 * (1 - std::exp(-10.0f / 60)), 216 * (1 - std::exp(-10.0f / 60)) } },
        { "unknown modes smooth", -1, 0, {}, nullptr, false, false, { 500, 300 }, { 356, 216 } },
        { "manual stays", SCM_MANUAL, 0, {}, nullptr, false, false, { 500, 300 }, { 0, 0 } },
        { "deadzone, 40 right of centre", SCM_DEADZONE, 0, { 0, 0, 100, 80 }, nullptr, false, false, { 184, 84 },
            { 0, 0 } },
        { "deadzone, 70 right of centre", SCM_DEADZONE, 0, { 0, 0, 100, 80 }, nullptr, false, false, { 214, 84 },
            { 20, 0 } },
        { "offset given", SCM_OFFSET, 0, {}, nullptr, false, true, { 500, 300 }, { 346, 221 } },
        { "offset declined", SCM_OFFSET, 0, {}, nullptr, false, false, { 500, 300 }, { 356, 216 } },
        { "clamped to the bounds, far side", SCM_SNAP, 0, {}, &box, true, false, { 500, 300 }, { 180, 150 } },
        { "clamped to the bounds, near side", SCM_SNAP, 0, {}, &box, true, false, { 0, 0 }, { 100, 50 } },
        { "clamped to the layer", SCM_SNAP, 0, {}, nullptr, true, false, { 5000, 5000 }, { 1680, 1800 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts with the camera at 0, 0.
        ASSERT_TRUE(scene->setCameraPosition(floor, 0, 0, true));
        SceneCameraParams params;
        params.damping = c.damping;
        params.deadzone = c.deadzone;
        params.clamp = c.clamp;
        ASSERT_TRUE(scene->setCameraParams(floor, params));
        // nullptr removes any bounds left by an earlier case.
        ASSERT_TRUE(scene->setCameraBounds(floor, c.bounds));
        shift = { 10, -5 };
        shifted = c.offsetGiven;
        ASSERT_TRUE(scene->setCameraOffsetCallback(floor, offset, nullptr));
        ASSERT_TRUE(scene->setCameraMode(floor, eSceneCameraMode(c.mode)));
        hero->setPosition(c.object.x, c.object.y);
        EXPECT_EQ(scene->update(), 0);
        float x = 0, y = 0;
        scene->getLayerPosition(floor, &x, &y);
        EXPECT_NEAR(x, c.expected.x, 1e-3);
        EXPECT_NEAR(y, c.expected.y, 1e-3);
    }
}

// Two updates take snapshots at x 10 and then 20; render draws between them by the fraction of a
// logic step left in the accumulator.
TEST_F(SceneCameraTest, DrawnPositionsAreInterpolatedAndShaken)
{
    const int floor = tileLayer("floor", 1000, 10);
    ASSERT_TRUE(scene->setLayerFeatures(floor, SLF_RENDER | SLF_SMOOTHSCROLL, true));
    scene->setLayerPosition(floor, Position { 10, 0 }, Position { 0, PH_KEEP });
    scene->update();
    scene->setLayerPosition(floor, Position { 20, 0 }, Position { 0, PH_KEEP });
    scene->update();
    Main& main = *Main::Instance();
    // 2.25 logic steps built up: a quarter of the way from 10 to 20
    main.impl().logicAccumulator = Uint64(2.25 * (1e9 / 60));
    EXPECT_EQ(scene->render(), 0);
    // renderPosition, the interpolated place, is read straight from the layer's impl.
    SceneLayer::PIMPL& s = scene->accessLayerTile(floor)->impl();
    EXPECT_NEAR(s.renderPosition.x, 12.5f, 1e-3);
    // A move too small to interpolate is drawn at the snapshot
    scene->setLayerPosition(floor, Position { 20.005f, 0 }, Position { 0, PH_KEEP });
    scene->update();
    scene->render();
    EXPECT_FLOAT_EQ(s.renderPosition.x, 20.005f);

    // Shake: the offset stays within the decayed amplitude, and renderPosition keeps the unshaken place
    ASSERT_TRUE(scene->setCameraShake(floor, 8.0f, 1000, 5.0f));
    HeadlessEngine::advanceMs(500);
    static float drawnX = 0;
    // drawnX records the x the render-end callback sees, which includes the shake.
    scene->setLayerOnRenderEnd(floor, [](const SceneLayerContext& ctx) { drawnX = ctx.x; });
    // The shake has an 8-pixel amplitude, 1000 ms duration and decay 5. At 500 ms the amplitude is
    // 8 * e^(-5 * 0.5), about 0.66.
    const float amplitude = 8.0f * std::exp(-2.5f);
    int shaken = 0;
    for (int i = 0; i < 8; ++i) {
        scene->render();
        EXPECT_LE(std::fabs(drawnX - 20.005f), amplitude + 1e-4f);
        shaken += drawnX != 20.005f;
        EXPECT_FLOAT_EQ(s.renderPosition.x, 20.005f);
        HeadlessEngine::advanceMs(1);
    }
    // At least one of the eight frames must be drawn away from the unshaken place.
    EXPECT_GT(shaken, 0);
    HeadlessEngine::advanceMs(600);
    scene->render();
    // Past its 1000 ms duration, the shake has ended.
    EXPECT_FALSE(s.shakeActive);
    // A shake decayed below 0.001 pixels adds nothing, though it has not ended
    ASSERT_TRUE(scene->setCameraShake(floor, 8.0f, 1000, 10.0f));
    HeadlessEngine::advanceMs(900); // 8 e^-9: 0.00099
    for (int i = 0; i < 4; ++i) {
        scene->render();
        EXPECT_EQ(drawnX, 20.005f);
        HeadlessEngine::advanceMs(1);
    }
    // The shake is still running, though it adds nothing.
    EXPECT_TRUE(s.shakeActive);
    EXPECT_TRUE(scene->setCameraShake(floor, 8.0f, 0, 5.0f)); // 0 ms clears
    EXPECT_FALSE(s.shakeActive);
    // A zero duration stops the shake but keeps the new decay.
    EXPECT_EQ(s.shakeDecay, 5.0f);

    // Without updates a layer keeps being drawn at its last snapshot
    ASSERT_TRUE(scene->setLayerFeatures(floor, SLF_UPDATE, false));
    scene->setLayerPosition(floor, Position { 40, 0 }, Position { 0, PH_KEEP });
    scene->update();
    scene->render();
    // With SLF_UPDATE off, the request to 40 does not reach the drawn position.
    EXPECT_EQ(drawnX, 20.005f);
}

// The second argument is a screen code: an image's class code gets -511, and a screen code whose
// slot holds nothing gets SCENE_EMPTY_SLOT. Layer 9 does not exist.
TEST_F(SceneCameraTest, RenderChecksItsScreenAndKeepsTheClip)
{
    const int floor = tileLayer("floor", 10, 10);
    scene->setLayerFeatures(floor, SLF_RENDER, true);
    EXPECT_EQ(scene->render(0, int(kImageClassCode)), -511);
    EXPECT_EQ(scene->render(0, int(kScreenClassCode | 0x55)), SCENE_EMPTY_SLOT);
    EXPECT_EQ(scene->render(9, 0), SCENE_BAD_LAYER_ID);

    // Background fills the viewport only; a clip set by the game comes back afterwards
    SDL_Rect view { 8, 8, 16, 16 };
    scene->setViewport(&view);
    scene->setBackgroundColor(0xFF0000FFu);
    SDL_Rect gameClip { 0, 0, 40, 40 };
    screen->setClipRect(&gameClip);
    screen->clear(0, 0, 0, 255);
    EXPECT_EQ(scene->render(), 0);
    // The viewport covers pixels 8 to 23 on each axis: those are red, and pixels at 24 or 7 stay
    // black.
    EXPECT_EQ(screenPixel(screen, 8, 8), kRed);
    EXPECT_EQ(screenPixel(screen, 23, 23), kRed);
    EXPECT_EQ(screenPixel(screen, 24, 24), kBlack);
    EXPECT_EQ(screenPixel(screen, 7, 8), kBlack);
    SDL_Rect clip {};
    ASSERT_TRUE(screen->getClipRect(&clip));
    // The game's 40-wide clip comes back after the render.
    EXPECT_EQ(clip.w, 40);

    // The deadzone overlay outlines the zone about the screen anchor: 10 x 6 at (11, 13)
    SceneCameraParams params;
    params.deadzone = { 0, 0, 10, 6 };
    ASSERT_TRUE(scene->setCameraParams(floor, params));
    ASSERT_TRUE(scene->setCameraMode(floor, SCM_DEADZONE));
    ASSERT_TRUE(scene->setDebugOverlay(SDO_DEADZONE, true));
    ASSERT_TRUE(scene->setDebugOverlayColor(SDO_DEADZONE, 0x00FF00FFu));
    screen->clear(0, 0, 0, 255);
    EXPECT_EQ(scene->render(), 0);
    // The viewport's centre is (16, 16), so the 10 x 6 zone spans x 11 to 20 and y 13 to 18. (15,
    // 13) and (11, 16) lie on its outline, while (15, 16) inside and (15, 11) outside show the red
    // background.
    EXPECT_EQ(screenPixel(screen, 15, 13), kGreen);
    EXPECT_EQ(screenPixel(screen, 11, 16), kGreen);
    EXPECT_EQ(screenPixel(screen, 15, 16), kRed);
    EXPECT_EQ(screenPixel(screen, 15, 11), kRed);
    screen->setClipRect(nullptr);
    scene->render();
    // With no game clip set, clipping stays off after the render.
    EXPECT_FALSE(screen->isClipRectEnabled());
}

// pause sets SLF_PAUSE on the featured layer, and that autoscroll layer then stays put. After
// resume, one update moves it 60 / 60 = 1 pixel.
TEST_F(SceneCameraTest, PauseFreezesAndResumeThaws)
{
    const int floor = tileLayer("floor", 1000, 10);
    scene->setLayerFeatures(floor, SLF_RENDER, true);
    scene->setCameraMode(floor, SCM_AUTOSCROLL);
    SceneCameraParams params;
    params.speedX = 60;
    scene->setCameraParams(floor, params);
    EXPECT_TRUE(scene->pause());
    EXPECT_TRUE(scene->getLayerFeatures(floor) & SLF_PAUSE);
    scene->update();
    EXPECT_EQ(x(floor), 0);
    EXPECT_TRUE(scene->resume());
    scene->update();
    EXPECT_FLOAT_EQ(x(floor), 1.0f);
    const int bare = scene->createLayer("bare", SLT_IMAGE, -1, 0, 0);
    EXPECT_TRUE(scene->pause()); // a layer without features is left alone
    // The bare image layer had no features and still has none.
    EXPECT_EQ(scene->getLayerFeatures(bare), 0);
}

TEST_F(SceneCameraTest, CallbacksMayCloseTheirLayerAndTheirScene)
{
    // Closing inside a pass waits for its end: the pass never touches a destroyed layer or scene
    static Scene* current = nullptr;
    // These statics serve the capture-free callbacks below.
    static int layerToClose = 0;
    current = scene;
    const int a = tileLayer("a", 10, 10);
    layerToClose = tileLayer("b", 10, 10);
    scene->setLayerOnUpdateEnd(a, [](const SceneLayerContext&) { current->closeLayer(layerToClose); });
    EXPECT_EQ(scene->update(), 0);
    // The closed layer is gone once the update pass ends, and a, whose callback closed it,
    // remains.
    EXPECT_EQ(scene->getLayerType(layerToClose), SLT_NONE);
    EXPECT_EQ(scene->getLayerType(a), SLT_TILE);

    scene->setLayerFeatures(a, SLF_RENDER, true);
    scene->setLayerOnRenderEnd(a, [](const SceneLayerContext&) {
        current->clear();
        Main::Instance()->ISceneMgr()->close(int(current->getID()));
    });
    // The id is read before rendering, because the scene is closed inside the pass.
    const int id = int(scene->getID());
    EXPECT_EQ(scene->render(), 0);
    // render still returns 0, and afterwards the manager no longer knows the id.
    EXPECT_EQ(Main::Instance()->ISceneMgr()->get(id), nullptr);
}

} // namespace
