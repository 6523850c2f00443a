// Scene objects: bounds with rotation, the exact point test per shape, properties.
#include "Scene.h"
#include "graphics/GraphicsFixture.h"
#include "scene/ScenePrivate.h"
#include "support/HeadlessEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Tolvanex;
using TvzTest::HeadlessEngine;

namespace {

// Writes shape, position, size and rotation straight into the implementation, then calls
// recalculateBounds so getShape().aabb matches those fields.
std::unique_ptr<SceneObject> makeObject(
    int kind, float x, float y, float w, float h, float rotation = 0, std::initializer_list<SDL_FPoint> points = {})
{
    auto object = std::make_unique<SceneObject>();
    SceneObject::PIMPL& o = object->impl();
    o.shape.kind = kind;
    o.shape.points.assign(points.begin(), points.end());
    o.x = x;
    o.y = y;
    o.width = w;
    o.height = h;
    o.rotation = rotation;
    object->recalculateBounds();
    return object;
}

// Rotated bounds come from float sine and cosine, so edges are compared within 1e-4.
void expectBox(const Physics::AABB& b, float minX, float minY, float maxX, float maxY)
{
    EXPECT_NEAR(b.minX, minX, 1e-4);
    EXPECT_NEAR(b.minY, minY, 1e-4);
    EXPECT_NEAR(b.maxX, maxX, 1e-4);
    EXPECT_NEAR(b.maxY, maxY, 1e-4);
}

TEST(SceneObject, BoundsTurnAboutThePivot)
{
    // A rectangle turns about its position, a tile about its bottom-left corner
    expectBox(makeObject(SSK_RECTANGLE, 10, 20, 30, 40, 90)->getShape().aabb, -30, 20, 10, 50);
    expectBox(makeObject(SSK_TILE, 10, 20, 30, 40, 90)->getShape().aabb, 10, 60, 50, 90);
    expectBox(
        makeObject(SSK_POLYGON, 5, 5, 0, 0, 0, { { 0, 0 }, { 10, -2 }, { 4, 8 } })->getShape().aabb, 5, 3, 15, 13);
    expectBox(makeObject(SSK_POLYLINE, 5, 5, 0, 0, 0, {})->getShape().aabb, 5, 5, 5, 5);
    expectBox(makeObject(SSK_POINT, 5, 6, 10, 10, 45)->getShape().aabb, 5, 6, 5, 6);
    // Whole turns and tiny angles are no turn; a slightly larger one is
    for (float angle : { 360.0f, -720.0f, 0.00005f })
        expectBox(makeObject(SSK_RECTANGLE, 0, 0, 10, 10, angle)->getShape().aabb, 0, 0, 10, 10);
    // A turn of 0.0002 degrees already moves minX below 0.
    const Physics::AABB turned = makeObject(SSK_RECTANGLE, 0, 0, 10, 10, 0.0002f)->getShape().aabb;
    EXPECT_LT(turned.minX, 0.0f);
    // NaN points leave the bounds to the finite ones
    expectBox(makeObject(SSK_POLYGON, 0, 0, 0, 0, 0, { { NAN, 1 }, { 2, 3 }, { 4, 5 } })->getShape().aabb, 2, 1, 4, 5);
}

TEST(SceneObject, PointTestsPerShape)
{
    HeadlessEngine engine;
    // In these cases a rectangle holds its top and left edges but not its right and bottom edges.
    // The 20 by 10 ellipse is centred at (10,5). A point accepts offsets of 0.0005 but not 0.002.
    // The polyline counts 1.5 above or below as inside but not 2.5, and a two-point polygon
    // encloses nothing.
    const auto rect = makeObject(SSK_RECTANGLE, 0, 0, 10, 10);
    const auto empty = makeObject(SSK_RECTANGLE, 3, 3, 0, 0);
    const auto ellipse = makeObject(SSK_ELLIPSE, 0, 0, 20, 10);
    const auto point = makeObject(SSK_POINT, 5, 5, 0, 0);
    const auto line = makeObject(SSK_POLYLINE, 0, 50, 0, 0, 0, { { 0, 0 }, { 100, 0 } });
    const auto two = makeObject(SSK_POLYGON, 0, 0, 0, 0, 0, { { 0, 0 }, { 10, 10 } });
    // A bow tie: the even-odd rule leaves the crossing's far lobes inside and nothing outside them
    const auto bow = makeObject(SSK_POLYGON, 0, 0, 0, 0, 0, { { 0, 0 }, { 10, 10 }, { 10, 0 }, { 0, 10 } });
    const auto turned = makeObject(SSK_RECTANGLE, 10, 20, 30, 40, 90); // covers x -30..10, y 20..50
    struct Case {
        const char* label;
        const SceneObject* object;
        float x, y;
        bool inside;
    };
    const Case cases[] = {
        { "rect corner", rect.get(), 0, 0, true },
        { "rect far inside", rect.get(), 9.99f, 9.99f, true },
        { "rect right edge", rect.get(), 10, 5, false },
        { "rect bottom edge", rect.get(), 5, 10, false },
        { "zero size", empty.get(), 3, 3, false },
        { "ellipse centre", ellipse.get(), 10, 5, true },
        { "ellipse left", ellipse.get(), 0.5f, 5, true },
        { "ellipse corner", ellipse.get(), 19.99f, 0.1f, false },
        { "ellipse rightmost", ellipse.get(), 20, 5, false },
        { "point near", point.get(), 5.0005f, 4.9995f, true },
        { "point off", point.get(), 5.002f, 5, false },
        { "polyline below", line.get(), 50, 51.5f, true },
        { "polyline above", line.get(), 50, 48.5f, true },
        { "polyline too far", line.get(), 50, 52.5f, false },
        { "two-point polygon", two.get(), 5, 5, false },
        { "bow tie left lobe", bow.get(), 2, 5, true },
        { "bow tie top gap", bow.get(), 5, 2, false },
        { "turned inside", turned.get(), -5, 30, true },
        { "turned outside", turned.get(), 15, 30, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.object->containsPoint(c.x, c.y), c.inside) << c.label;
}

TEST(SceneObject, PropertiesReadAsTheirTypes)
{
    HeadlessEngine engine;
    SceneObject object;
    auto& props = object.impl().properties;
    // "1", "TRUE" and "Yes" read as true, while "y", "on" and " true" do not. Integers stop at
    // letters, so "-12abc" gives -12, but "+5" and " 5" give 0. Floats accept a leading space, a
    // plus sign and an exponent, so " +2.5e1" gives 25, but "+-5" gives 0.
    const char* values[][2] = { { "one", "1" }, { "upper", "TRUE" }, { "yes", "Yes" }, { "y", "y" }, { "on", "on" },
        { "blank", " true" }, { "empty", "" }, { "neg", "-12abc" }, { "plus", "+5" }, { "space", " 5" },
        { "half", "0.5xyz" }, { "word", "abc" }, { "signed", " +2.5e1" }, { "two signs", "+-5" } };
    for (auto& v : values)
        props[string(v[0])] = string(v[1]);
    struct BoolCase {
        const char* name;
        bool value;
    };
    for (const BoolCase& c : { BoolCase { "one", true }, { "upper", true }, { "yes", true }, { "y", false },
             { "on", false }, { "blank", false }, { "empty", false } })
        EXPECT_EQ(object.getPropertyBool(c.name, !c.value), c.value) << c.name;
    EXPECT_TRUE(object.getPropertyBool("missing", true));
    EXPECT_EQ(object.getPropertyInt("neg", 7), -12);
    EXPECT_EQ(object.getPropertyInt("plus", 7), 0);
    EXPECT_EQ(object.getPropertyInt("space", 7), 0);
    // Only a missing name returns the default; a present but unreadable value gives 0.
    EXPECT_EQ(object.getPropertyInt("missing", 7), 7);
    EXPECT_FLOAT_EQ(object.getPropertyFloat("half", 9), 0.5f);
    EXPECT_FLOAT_EQ(object.getPropertyFloat("word", 9), 0.0f);
    EXPECT_FLOAT_EQ(object.getPropertyFloat("signed", 9), 25.0f);
    EXPECT_FLOAT_EQ(object.getPropertyFloat("two signs", 9), 0.0f);
    EXPECT_FLOAT_EQ(object.getPropertyFloat("missing", 9), 9.0f);
    EXPECT_EQ(object.getPropertyString("missing", "d"), "d");
    EXPECT_TRUE(object.hasProperty("empty"));
}

TEST(SceneObject, APointGivenASizeBecomesARectangle)
{
    // A zero size keeps the point a point. A width of 5 makes it a rectangle spanning x 1 to 6
    // with zero height.
    auto point = makeObject(SSK_POINT, 1, 1, 0, 0);
    point->setSize(0, 0);
    EXPECT_EQ(point->getShape().kind, SSK_POINT);
    point->setSize(5, 0);
    EXPECT_EQ(point->getShape().kind, SSK_RECTANGLE);
    expectBox(point->getShape().aabb, 1, 1, 6, 1);
    point->setPosition(3, 4);
    // setPosition keeps the bounds from before the move in previousBounds.
    expectBox(point->impl().previousBounds, 1, 1, 6, 1);
    expectBox(point->getShape().aabb, 3, 4, 8, 4);
}

class ObjectDrawingTest : public TvzTest::GraphicsTest
{
};

TEST_F(ObjectDrawingTest, ShapesDrawInTheirColoursWithTheirNames)
{
    using namespace TvzTest;
    SceneMgr& scenes = *Main::Instance()->ISceneMgr();
    Scene* scene = scenes.get(scenes.create("draw", 0));
    ASSERT_NE(scene, nullptr);
    SDL_Rect view { 0, 0, 64, 48 };
    scene->setViewport(&view);
    const int id = scene->createLayer("things", SLT_OBJECT, -1, 0, 0);
    // The object layer draws only once its SLF_RENDER feature is turned on.
    ASSERT_TRUE(scene->setLayerFeatures(id, SLF_RENDER, true));
    SceneLayerObject* layer = scene->accessLayerObject(id);
    // Each object gets a kind, colour and name, then is placed, sized and handed to the layer,
    // which must return a positive id.
    auto add = [&](int kind, float x, float y, float w, float h, uint32_t color, const char* name) {
        auto* object = new SceneObject();
        object->impl().shape.kind = kind;
        object->impl().shapeColor = color;
        object->impl().name = name;
        object->setPosition(x, y);
        object->setSize(w, h);
        ASSERT_GT(layer->addObject(object), 0);
    };
    add(SSK_RECTANGLE, 4, 4, 20, 10, 0xFF0000FFu, "");
    add(SSK_TILE, 4, 20, 20, 10, 0x00FF00FFu, ""); // a tile object without a tile: nothing
    add(SSK_RECTANGLE, 30, 30, 8, 8, 0x0000FFFFu, "WWW");

    screen->clear(0, 0, 0, 255);
    ASSERT_EQ(scene->render(), 0);
    EXPECT_EQ(screenPixel(screen, 12, 4), kRed); // top edge
    // Rectangles are drawn as outlines, so the inside stays black.
    EXPECT_EQ(screenPixel(screen, 12, 8), kBlack); // inside: an outline only
    for (int x = 4; x < 24; ++x)
        EXPECT_EQ(screenPixel(screen, x, 20), kBlack) << x;
    EXPECT_EQ(screenPixel(screen, 34, 30), kBlue);
    int label = 0; // white text right of the small box
    for (int y = 32; y < 46; ++y)
        for (int x = 40; x < 64; ++x)
            label += screenPixel(screen, x, y).r > 128;
    EXPECT_GT(label, 0);

    // At layer alpha 128 the colour's alpha byte is halved: red over black at half strength
    ASSERT_TRUE(scene->setLayerAlphaMod(id, 128));
    screen->clear(0, 0, 0, 255);
    scene->render();
    const RGB half = screenPixel(screen, 12, 4);
    // The pixel may be up to 3 levels off the half-strength red.
    EXPECT_TRUE(near(half, { 128, 0, 0 }, 3)) << half.r;
}

} // namespace
