// Collision tests: velocities, boxes, objects and trigger shapes, tile sweeps and the ground probe, and
// sprites against sprites, rectangles and points on generated sheets.
#include "Physics.h"
#include "Scene.h"
#include "Sprite.h"
#include "scene/ScenePrivate.h"
#include "support/HeadlessEngine.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_surface.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace Tolvanex;
using TvzTest::HeadlessEngine;

namespace {

// Builds a test object owned by the caller. The shape kind (a rectangle unless another kind is
// passed), position and size are written straight into its impl, and recalculateBounds then
// derives from them the bounds the overlap calls read.
std::unique_ptr<SceneObject> box(float x, float y, float w, float h, int kind = SSK_RECTANGLE)
{
    auto object = std::make_unique<SceneObject>();
    object->impl().shape.kind = kind;
    object->impl().x = x;
    object->impl().y = y;
    object->impl().width = w;
    object->impl().height = h;
    object->recalculateBounds();
    return object;
}

// integrateVelocity adds acceleration times dt: 2 + 10 * 0.5 = 7. A negative dt or zero
// acceleration reports false and leaves v alone. The damping results fit a factor of 1 - damping *
// dt floored at 0: 10 * (1 - 0.5 * 0.5) = 7.5, while 4 * 0.5 = 2 drives v to 0.
TEST(Physics, Velocities)
{
    float v = 2;
    EXPECT_TRUE(Physics::integrateVelocity(v, 10, 0.5f));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(Physics::integrateVelocity(v, 10, -0.1f));
    EXPECT_FALSE(Physics::integrateVelocity(v, 0, 1));
    EXPECT_EQ(v, 7);
    v = 10;
    EXPECT_TRUE(Physics::applyLinearDamping(v, 4, 0.5f));
    EXPECT_EQ(v, 0);
    v = 10;
    EXPECT_TRUE(Physics::applyLinearDamping(v, 0.5f, 0.5f));
    EXPECT_EQ(v, 7.5f);
    EXPECT_FALSE(Physics::applyLinearDamping(v, -1, 0.5f));
    v = -12;
    // clampVelocity keeps the sign and limits the magnitude, so -12 becomes -10; 3 is within the
    // limit, so it stays and the call reports false.
    EXPECT_TRUE(Physics::clampVelocity(v, 10));
    EXPECT_EQ(v, -10);
    v = 3;
    EXPECT_FALSE(Physics::clampVelocity(v, 10));
    SDL_FRect r { 1, 2, 3, 4 };
    // With r lying inside the second rectangle, resolve reports false and leaves r where it was.
    EXPECT_FALSE(Physics::resolve(r, SDL_FRect { 0, 0, 9, 9 }));
    EXPECT_EQ(r.x, 1);
}

// Boxes here are min x, min y, max x, max y. Boxes that only touch, like the pair meeting at x 10,
// do not overlap. The intersection is written as x, y, w, h: the second pair shares 9.5 to 10 on
// each axis, a square 0.5 wide.
TEST(Physics, BoxesOverlapStrictly)
{
    using B = Physics::AABB;
    SDL_FRect out { -1, -1, -1, -1 };
    EXPECT_FALSE(Physics::overlapsAABB(B { 0, 0, 10, 10 }, B { 10, 0, 20, 10 }, &out));
    EXPECT_EQ(out.x, -1); // untouched
    ASSERT_TRUE(Physics::overlapsAABB(B { 0, 0, 10, 10 }, B { 9.5f, 9.5f, 20, 20 }, &out));
    EXPECT_EQ(out.x, 9.5f);
    EXPECT_EQ(out.y, 9.5f);
    EXPECT_EQ(out.w, 0.5f);
    EXPECT_EQ(out.h, 0.5f);
    EXPECT_TRUE(Physics::containsPoint(B { 0, 0, 10, 10 }, 0, 0));
    // Containment includes the min edges and excludes the max edges.
    EXPECT_FALSE(Physics::containsPoint(B { 0, 0, 10, 10 }, 10, 10));
    // A NaN or infinite coordinate, or a min past its max, makes a box invalid, and an invalid box
    // neither overlaps nor contains anything.
    for (const B& bad : { B { NAN, 0, 1, 1 }, B { 0, 0, INFINITY, 1 }, B { 2, 0, 1, 1 } }) {
        EXPECT_FALSE(Physics::isValidAABB(bad));
        EXPECT_FALSE(Physics::overlapsAABB(bad, B { -100, -100, 100, 100 }, nullptr));
        EXPECT_FALSE(Physics::containsPoint(bad, 0.5f, 0.5f));
    }
}

// PCM_SHAPE decides by sampling pixel centres, a whole coordinate plus 0.5, inside the boxes'
// intersection; PCM_AABB compares the boxes alone.
TEST(Physics, ShapesAreSampledAtPixelCentres)
{
    HeadlessEngine engine;
    const auto a = box(0, 0, 10, 10);
    const auto b = box(9.5f, 9.5f, 10, 10);
    SDL_FRect out {};
    EXPECT_TRUE(Physics::overlapsObject(a.get(), b.get(), PCM_SHAPE, &out)); // one sample: (9.5, 9.5)
    const auto c = box(3.2f, 0, 0.3f, 1);
    const auto d = box(0, 0, 10, 10);
    // The one sample (3.5, 0.5) lies on c's right edge, which c does not contain
    EXPECT_FALSE(Physics::overlapsObject(c.get(), d.get(), PCM_SHAPE, nullptr));
    // The boxes do meet, with c spanning 3.2 to 3.5 inside d, so the box test alone finds the
    // overlap.
    EXPECT_TRUE(Physics::overlapsObject(c.get(), d.get(), PCM_AABB, nullptr));
    // Two ellipses whose boxes overlap only in their empty corners
    const auto e1 = box(0, 0, 10, 10, SSK_ELLIPSE);
    // The boxes share the square from 8 to 10 on each axis, which lies in the corners each ellipse
    // leaves empty.
    const auto e2 = box(8, 8, 10, 10, SSK_ELLIPSE);
    EXPECT_TRUE(Physics::overlapsObject(e1.get(), e2.get(), PCM_AABB, &out));
    EXPECT_FALSE(Physics::overlapsObject(e1.get(), e2.get(), PCM_SHAPE, &out));
    EXPECT_EQ(out.w, 2); // the intersection is written even when the shapes miss
    EXPECT_FALSE(Physics::overlapsObject(nullptr, e2.get(), PCM_AABB, nullptr));

    // A trigger ring around its owner
    const auto owner = box(100, 100, 10, 10);
    SceneShapeData ring;
    ring.kind = SSK_ELLIPSE;
    ring.aabb = { -20, -20, 30, 30 };
    const auto nearby = box(90, 90, 4, 4); // inside the ring's box and the ellipse
    const auto corner = box(81, 81, 2, 2); // inside the ring's box, outside the ellipse
    const auto far = box(200, 200, 4, 4);
    EXPECT_TRUE(Physics::overlapsObjectTrigger(owner.get(), ring, nearby.get(), PCM_SHAPE, nullptr));
    EXPECT_TRUE(Physics::overlapsObjectTrigger(owner.get(), ring, corner.get(), PCM_AABB, nullptr));
    EXPECT_FALSE(Physics::overlapsObjectTrigger(owner.get(), ring, corner.get(), PCM_SHAPE, nullptr));
    EXPECT_FALSE(Physics::overlapsObjectTrigger(owner.get(), ring, far.get(), PCM_AABB, nullptr));

    std::vector<uint32_t> none;
    vector<uint32_t> include { 5 }, exclude { 7 };
    // With a non-empty include list a hash must be in it, and any hash in the exclude list is
    // refused. With both lists empty, 9 matches.
    EXPECT_TRUE(Physics::matchTypeHash(5, include, exclude));
    EXPECT_FALSE(Physics::matchTypeHash(6, include, exclude));
    EXPECT_FALSE(Physics::matchTypeHash(7, vector<uint32_t> {}, exclude));
    EXPECT_TRUE(Physics::matchTypeHash(9, vector<uint32_t> {}, vector<uint32_t> {}));
}

// Each test gets a new headless engine and a 10 x 10 layer of 16-pixel cells, 160 pixels on each
// side; physics() reaches the engine's Physics.
class TileSweepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<HeadlessEngine>();
        layer = std::make_unique<SceneLayerTile>("walls", 10, 10);
        layer->setCellWidth(16);
        layer->setCellHeight(16);
    }
    std::unique_ptr<HeadlessEngine> engine;
    std::unique_ptr<SceneLayerTile> layer;
    Physics& physics() { return *engine->main().IPhysics(); }
};

TEST_F(TileSweepTest, BoxesStopAtSolidCells)
{
    layer->setCellValue(-1, 3, 1); // column 3 solid
    SDL_FRect out {};
    bool hitX = false, hitY = true, grounded = true;
    // The arguments are the box, the move in x and y, the layer, the result box, the hit and
    // ground flags, and an optional cell predicate with its user pointer. Column 3 starts at 48,
    // so the 16-wide box stops with its right edge there, at x 32. hitY and grounded start true to
    // show that the sweep writes false.
    ASSERT_TRUE(physics().sweepAABBOnLayerTile(
        { 0, 0, 16, 16 }, 40, 0, layer.get(), &out, &hitX, &hitY, &grounded, nullptr, nullptr));
    EXPECT_EQ(out.x, 32);
    EXPECT_TRUE(hitX);
    EXPECT_FALSE(hitY);
    EXPECT_FALSE(grounded);

    // Column 1 begins at 16, where the box's right edge already is, so the box cannot move at all.
    layer->setCellValue(-1, 1, 1);
    physics().sweepAABBOnLayerTile(
        { 0, 0, 16, 16 }, 40, 0, layer.get(), &out, &hitX, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(out.x, 0);
    EXPECT_TRUE(hitX);

    // The map's borders: left and bottom are walls, the top is open
    layer->setCellValue(-1, -1, 0);
    // All cells were just cleared, with -1 for both row and column. Moving left 30 from x 4 stops
    // at the left border, x 0.
    physics().sweepAABBOnLayerTile(
        { 4, 20, 8, 8 }, -30, 0, layer.get(), &out, &hitX, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(out.x, 0);
    // Moving up 100 from y 20 passes the open top: 20 - 100 = -80, with no hit.
    physics().sweepAABBOnLayerTile(
        { 4, 20, 8, 8 }, 0, -100, layer.get(), &out, nullptr, &hitY, nullptr, nullptr, nullptr);
    EXPECT_EQ(out.y, -80);
    EXPECT_FALSE(hitY);
    // The layer is 10 * 16 = 160 tall, and the 8-tall box stops with its bottom there.
    physics().sweepAABBOnLayerTile(
        { 4, 140, 8, 8 }, 0, 50, layer.get(), &out, nullptr, &hitY, &grounded, nullptr, nullptr);
    EXPECT_EQ(out.y, 152); // rests on the bottom border at 160
    EXPECT_TRUE(hitY);
    EXPECT_TRUE(grounded);

    // A predicate decides alone
    auto onlyRow5 = [](const SceneLayerTile*, int, int row, unsigned, void*) { return row == 5; };
    // With a predicate the cell values are not consulted. Every cell is empty now, yet row 5 (y 80
    // to 96) stops the 8-tall box at 80 - 8 = 72.
    physics().sweepAABBOnLayerTile(
        { 4, 0, 8, 8 }, 0, 200, layer.get(), &out, nullptr, &hitY, nullptr, onlyRow5, nullptr);
    EXPECT_EQ(out.y, 72);
    EXPECT_TRUE(hitY);

    // Refusals write nothing
    out = { -1, -1, -1, -1 };
    // A NaN move, a move of 1e30 and a null layer are each refused with false before anything is
    // written.
    EXPECT_FALSE(physics().sweepAABBOnLayerTile(
        { 0, 0, 1, 1 }, NAN, 0, layer.get(), &out, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(physics().sweepAABBOnLayerTile(
        { 0, 0, 1, 1 }, 1e30f, 0, layer.get(), &out, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(physics().sweepAABBOnLayerTile(
        { 0, 0, 1, 1 }, 1, 0, nullptr, &out, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(out.x, -1);
}

TEST_F(TileSweepTest, WorkIsBoundedAndStopsAtTheNearestWall)
{
    // Open space everywhere: the predicate counts what it is asked
    auto never = [](const SceneLayerTile*, int, int, unsigned, void* calls) {
        ++*static_cast<int64_t*>(calls);
        return false;
    };
    int64_t calls = 0;
    SDL_FRect out {};
    // A box 2^19 cells tall moved 2^19 cells would ask about 2^38 cells: refused at once
    const float far = float(16 << 19);
    // far is 16 << 19 pixels, or 2^19 cells. These calls fail on their size alone, before any cell
    // is asked about, as the zero count shows.
    EXPECT_FALSE(physics().sweepAABBOnLayerTile(
        { 0, 0, 16, far }, far, 0, layer.get(), &out, nullptr, nullptr, nullptr, never, &calls));
    EXPECT_FALSE(physics().sweepAABBOnLayerTile(
        { 0, 0, far, 16 }, 0, far, layer.get(), &out, nullptr, nullptr, nullptr, never, &calls));
    EXPECT_FALSE(physics().isGroundedOnLayerTile({ 0, 0, far, 16 }, layer.get(), far, never, &calls));
    EXPECT_EQ(calls, 0);

    // A long move through open space is still walked: one cell per column crossed
    ASSERT_TRUE(physics().sweepAABBOnLayerTile(
        { 0, 0, 16, 16 }, 16000, 0, layer.get(), &out, nullptr, nullptr, nullptr, never, &calls));
    EXPECT_EQ(out.x, 16000);
    // 16000 / 16 = 1000 columns are crossed, and the one-row box asks about one cell in each.
    EXPECT_EQ(calls, 1000);

    // Behind the first wall nothing more is asked
    auto wallsFrom3 = [](const SceneLayerTile*, int col, int, unsigned, void* calls) {
        ++*static_cast<int64_t*>(calls);
        return col >= 3;
    };
    calls = 0;
    ASSERT_TRUE(physics().sweepAABBOnLayerTile(
        { 0, 0, 16, 16 }, 16000, 0, layer.get(), &out, nullptr, nullptr, nullptr, wallsFrom3, &calls));
    EXPECT_EQ(out.x, 32);
    // The box starts in column 0 and asks about columns 1, 2 and 3. Column 3 is a wall, so the box
    // stops at 48 - 16 = 32 after three calls.
    EXPECT_EQ(calls, 3);
}

// The third argument is how far below the box to look for ground. A 16-tall box at y 48 ends at
// 64, the top of row 4, and stands on it with no distance. At y 46 it ends at 62, 2 pixels above
// the row, so a probe of 3 reaches the row and a probe of 1 does not.
TEST_F(TileSweepTest, GroundProbe)
{
    layer->setCellValue(4, -1, 1); // row 4 (y 64..80) solid
    EXPECT_TRUE(physics().isGroundedOnLayerTile({ 0, 48, 16, 16 }, layer.get(), 0, nullptr, nullptr));
    EXPECT_TRUE(physics().isGroundedOnLayerTile({ 0, 46, 16, 16 }, layer.get(), 3, nullptr, nullptr));
    EXPECT_FALSE(physics().isGroundedOnLayerTile({ 0, 46, 16, 16 }, layer.get(), 1, nullptr, nullptr));
    // A null layer gives false.
    EXPECT_FALSE(physics().isGroundedOnLayerTile({ 0, 20, 16, 16 }, nullptr, 1, nullptr, nullptr));
}

// Sheets made pixel by pixel. Sprite "a" is a 4 x 2 sheet cut into two 2 x 2 frames: frame 0 has the
// alphas 0, 128 (top row) and 129, 255 (bottom row), frame 1 is opaque. Sprite "b" is one opaque
// 4 x 2 frame.
class SpritePixelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<HeadlessEngine>();
        const Uint8 alphas[2][4] = { { 0, 128, 255, 255 }, { 129, 255, 255, 255 } };
        a = sprite("a", alphas, 2);
        const Uint8 opaque[2][4] = { { 255, 255, 255, 255 }, { 255, 255, 255, 255 } };
        b = sprite("b", opaque, 4);
    }
    // Writes the alphas into a 4 x 2 RGBA surface of one fixed colour, loads it into the engine's
    // image manager as "sheet_" plus the name, and builds a sprite on that image with frames
    // frameWidth x 2. EXPECT is used rather than ASSERT because gtest's fatal assertions need a
    // void function; on failure the pointer is still returned.
    Sprite* sprite(const char* name, const Uint8 (&alphas)[2][4], int frameWidth)
    {
        SDL_Surface* s = SDL_CreateSurface(4, 2, SDL_PIXELFORMAT_RGBA8888);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                SDL_WriteSurfacePixel(s, x, y, 200, 100, 50, alphas[y][x]);
        ImageMgr& images = engine->images();
        const int imageId = images.loadFromSurface(s, string("sheet_") + name);
        // The surface is freed once loaded, and the sprite reads the image manager's copy from
        // then on.
        SDL_DestroySurface(s);
        EXPECT_GT(imageId, 0);
        SpriteMgr& sprites = *engine->main().ISpriteMgr();
        const int id = sprites.create(name, kSpriteVersion);
        Sprite* sp = sprites.get(id);
        EXPECT_NE(sp, nullptr);
        EXPECT_EQ(sp->assignImage(imageId, 1), 0);
        EXPECT_TRUE(sp->setOffset(frameWidth, 2));
        return sp;
    }
    Physics& physics() { return *engine->main().IPhysics(); }

    std::unique_ptr<HeadlessEngine> engine;
    Sprite* a = nullptr;
    Sprite* b = nullptr;
};

// Sprite a is drawn at (10, 10), so a point maps to frame pixel (px - 10, py - 10). Alpha 129
// counts as solid and 128 does not. AABB mode accepts any point inside the 2 x 2 frame.
TEST_F(SpritePixelTest, PointsHitSolidPixelsOfTheCurrentFrame)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float px, py;
        ePhysicsCollisionMode mode;
        bool hit;
    };
    const Case cases[] = {
        { 10, 10, PCM_PIXEL, false }, // alpha 0
        { 11, 10, PCM_PIXEL, false }, // alpha 128
        { 10, 11, PCM_PIXEL, true }, // alpha 129
        { 11.4f, 11.4f, PCM_PIXEL, true }, // rounds to (1, 1)
        { 10, 10, PCM_AABB, true }, // inside the frame, however clear
        { 12, 10, PCM_AABB, false }, // the next frame of the sheet is not this sprite's
        { 12, 10, PCM_PIXEL, false },
        { 9.4f, 10, PCM_AABB, false },
        { 11, 11, PCM_SHAPE, false }, // not a sprite mode
        { 1e30f, 10, PCM_AABB, false },
        { nan, 10, PCM_PIXEL, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(physics().overlapsSprite(a, 10, 10, c.px, c.py, c.mode), c.hit)
            << "(" << c.px << ", " << c.py << ") mode " << c.mode;
    // A null sprite gives false.
    EXPECT_FALSE(physics().overlapsSprite(nullptr, 0, 0, 0, 0, PCM_AABB));
}

// Sprite a sits at the origin with its 2 x 2 frame, and b's 4 x 2 frame is placed at (bx, by). An
// area, when given, replaces the frame as the region tested, even past the frame's edge. In AABB
// mode, frames that only touch count as overlapping, unlike Physics::overlapsAABB.
TEST_F(SpritePixelTest, SpritesAndRectanglesOverlapBySolidPixels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const SDL_FRect huge { -1e9f, -1e9f, 2e9f, 2e9f };
    const SDL_FRect pastFrame { 2, 0, 2, 2 };
    struct Case {
        const char* what;
        float bx, by;
        const SDL_FRect* area;
        ePhysicsCollisionMode mode;
        bool hit;
    };
    const Case cases[] = {
        { "b over a's opaque corner", 1, 1, nullptr, PCM_PIXEL, true },
        { "b over a's clear pixel only", -1, -1, nullptr, PCM_PIXEL, false },
        { "frames overlap where a is clear", -1, -1, nullptr, PCM_AABB, true },
        { "shape mode", 1, 1, nullptr, PCM_SHAPE, false },
        { "frames that touch", 2, 0, nullptr, PCM_AABB, true },
        { "touching frames share no pixel", 2, 0, nullptr, PCM_PIXEL, false },
        { "apart", 3, 0, nullptr, PCM_AABB, false },
        { "b over a's left column, alphas 0 and 129", -3.4f, 0.4f, nullptr, PCM_PIXEL, true },
        { "a given area reads the sheet past the frame", 0, 0, &pastFrame, PCM_PIXEL, true },
        { "a huge area over sheets far apart", 500, 500, &huge, PCM_PIXEL, false },
        { "a huge area where both are solid", 1, 1, &huge, PCM_PIXEL, true },
        { "a huge area and a sprite at no place", nan, nan, &huge, PCM_PIXEL, false },
    };
    // b at (-3.4, 0.4) covers a's column 0, whose alphas are 0 and 129, and the 129 makes it a
    // hit. A NaN position gives false even with a huge area.
    for (const Case& c : cases)
        EXPECT_EQ(physics().overlapsSprite(a, 0, 0, b, c.bx, c.by, c.area, c.mode), c.hit) << c.what;
    EXPECT_FALSE(physics().overlapsSprite(a, 0, 0, nullptr, 0, 0, nullptr, PCM_AABB));
    EXPECT_TRUE(physics().overlapsSprite(a, 0, 0, a, 0, 0, nullptr, PCM_PIXEL)) << "one sheet locked twice";
    EXPECT_FALSE(physics().overlapsSprite(a, nan, nan, b, nan, nan, &huge, PCM_PIXEL))
        << "no place bounds the huge area: nothing to walk";
    // The rectangle form refuses a NaN place the same way.
    EXPECT_FALSE(physics().overlapsSprite(a, nan, 0, SDL_FRect { 0, 0, 4, 2 }, &huge, PCM_PIXEL));

    struct RectCase {
        SDL_FRect rect;
        ePhysicsCollisionMode mode;
        bool hit;
    };
    // Rectangles are tested against a at the origin. A 1 x 1 rectangle picks out a single frame
    // pixel, so that pixel's alpha decides in pixel mode.
    const RectCase rects[] = {
        { { 1, 1, 5, 5 }, PCM_PIXEL, true },
        { { 0, 0, 1, 1 }, PCM_PIXEL, false }, // alpha 0
        { { 0, 0, 1, 1 }, PCM_AABB, true },
        { { 1, 0, 1, 1 }, PCM_PIXEL, false }, // alpha 128
        { { 0, 1, 1, 1 }, PCM_PIXEL, true }, // alpha 129
        { { 5, 5, 1, 1 }, PCM_AABB, false },
        { { 0, 0, 2, 2 }, PCM_SHAPE, false },
    };
    for (const RectCase& c : rects)
        EXPECT_EQ(physics().overlapsSprite(a, 0, 0, c.rect, nullptr, c.mode), c.hit)
            << "rect (" << c.rect.x << ", " << c.rect.y << ", " << c.rect.w << ", " << c.rect.h << ") mode " << c.mode;
    EXPECT_TRUE(physics().overlapsSprite(a, 0, 0, SDL_FRect { 0, 0, 1, 1 }, &pastFrame, PCM_PIXEL))
        << "a given area is used as it is, past the frame";
}

} // namespace
