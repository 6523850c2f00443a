// Triggers: the trigger list of an object, enter/stay/exit sequences along scripted paths at 60 Hz,
// the filters on other objects, delivery to the object, the layer and the scene, callbacks that
// edit triggers or close their own layer or scene, and the trigger overlay.
#include "Scene.h"
#include "Timer.h"
#include "Tool.h"
#include "graphics/GraphicsFixture.h"
#include "scene/ScenePrivate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

SceneObject* makeObject(int id, float x, float y, float w = 10, float h = 10, const char* type = "")
{
    auto* o = new SceneObject;
    SceneObject::PIMPL& p = o->impl();
    p.id = id;
    p.x = x;
    p.y = y;
    p.width = w;
    p.height = h;
    p.type = type;
    o->recalculateBounds();
    return o;
}

SceneObjectTrigger boxTrigger(const char* name, float w = 50, float h = 50)
{
    SceneObjectTrigger t;
    t.name = name;
    t.shape.calculateAABB(0, 0, w, h);
    return t;
}

const char* kindName(int kind) { return kind == STE_ENTER ? "enter" : kind == STE_STAY ? "stay" : "exit"; }

class SceneTriggerTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        Main& main = *Main::Instance();
        ASSERT_TRUE(main.ITimer()->init(TS_INIT));
        ASSERT_TRUE(main.ITimer()->setRate(60, 60)); // steps of 16 ms
        newScene();
    }

    // A scene of four slots: 1 and 2 object layers, 3 a tile layer, 4 empty.
    void newScene()
    {
        SceneMgr& scenes = *Main::Instance()->ISceneMgr();
        if (sceneId > 0)
            scenes.close(sceneId);
        sceneId = scenes.create("triggers", 4);
        ASSERT_GT(sceneId, 0);
        scene = scenes.get(sceneId);
        for (const char* name : { "actors", "props" }) {
            const int id = scene->createLayer(name, SLT_OBJECT, -1, 64, 0);
            ASSERT_GT(id, 0);
            ASSERT_TRUE(scene->setLayerFeatures(id, SLF_RENDER, true)); // updated too
        }
        ASSERT_EQ(scene->createLayer("ground", SLT_TILE, 3, 4, 4), 3);
        actors = scene->accessLayerObject(1);
        props = scene->accessLayerObject(2);
        events.clear();
        step = 0;
    }

    // The owner "door" (id 1) at (100, 100), 10 x 10, carrying `t`: its box covers (100..150)^2.
    SceneObject* addDoor(const SceneObjectTrigger& t)
    {
        SceneObject* door = makeObject(1, 100, 100);
        EXPECT_TRUE(door->addTrigger(t));
        door->setOnTriggerEvent(&SceneTriggerTest::record, this);
        EXPECT_EQ(actors->addObject(door), 1);
        return door;
    }

    static void record(const SceneTriggerEvent& e, void* self)
    {
        auto* test = static_cast<SceneTriggerTest*>(self);
        std::string line = std::to_string(test->step) + " " + kindName(e.kind) + " " + e.triggerName + " "
            + std::to_string(e.otherLayerId) + ":" + (e.other ? std::to_string(e.other->getID()) : "-") + " "
            + std::to_string(e.elapsedMs);
        EXPECT_EQ(e.ownerLayerId, 1);
        test->events.push_back(line);
    }

    // Applies the queued additions, so that the next step evaluates the new objects.
    void settle()
    {
        actors->getObjectCount();
        props->getObjectCount();
    }

    void update()
    {
        ASSERT_EQ(scene->update(), 0);
        ++step;
    }

    int sceneId = 0;
    Scene* scene = nullptr;
    SceneLayerObject* actors = nullptr;
    SceneLayerObject* props = nullptr;
    int step = 0;
    std::vector<std::string> events;
};

TEST_F(SceneTriggerTest, TheTriggerListKeepsNamesUniqueAndPrioritiesOrdered)
{
    SceneObject o;
    EXPECT_FALSE(o.addTrigger(SceneObjectTrigger {})) << "empty name";
    EXPECT_TRUE(o.addTrigger(boxTrigger("zone")));
    EXPECT_FALSE(o.addTrigger(boxTrigger("zone", 5, 5)));
    EXPECT_TRUE(o.addTrigger(boxTrigger("Zone"))) << "names are case-sensitive";
    SceneObjectTrigger out;
    ASSERT_TRUE(o.getTrigger("zone", &out));
    EXPECT_EQ(out.shape.aabb.maxX, 50.0f) << "the refused duplicate changed nothing";
    EXPECT_FALSE(o.getTrigger("zone", nullptr));
    EXPECT_FALSE(o.getTrigger("none", &out));
    EXPECT_FALSE(o.updateTrigger(boxTrigger("none")));
    EXPECT_TRUE(o.updateTrigger(boxTrigger("zone", 7, 7)));
    ASSERT_TRUE(o.getTrigger("zone", &out));
    EXPECT_EQ(out.shape.aabb.maxX, 7.0f);
    EXPECT_FALSE(o.setTriggerEnabled("none", false));
    EXPECT_TRUE(o.setTriggerEnabled("zone", false));
    ASSERT_TRUE(o.getTrigger("zone", &out));
    EXPECT_FALSE(out.enabled);
    EXPECT_FALSE(o.removeTrigger("none"));
    EXPECT_TRUE(o.removeTrigger("Zone"));
    EXPECT_EQ(o.getTriggerCount(), 1);
    o.clearTriggers();
    EXPECT_EQ(o.getTriggerCount(), 0);

    // Type filters take each name's hash once; empty names are ignored
    SceneObjectTrigger t;
    t.addIncludeType("enemy");
    t.addIncludeType("enemy");
    t.addIncludeType("");
    t.addExcludeType("crate");
    ASSERT_EQ(t.includeTypes.size(), 1u);
    EXPECT_EQ(t.includeTypes[0], Main::Instance()->ITool()->xxHash("enemy", 5, 0));
    EXPECT_EQ(t.excludeTypes.size(), 1u);

    // Priorities 5, -1, 5, 0 are evaluated -1, 0, 5 (first added), 5 (second added)
    const std::pair<const char*, int> added[] = { { "a", 5 }, { "b", -1 }, { "c", 5 }, { "d", 0 } };
    SceneObjectTrigger base = boxTrigger("");
    SceneObject* door = nullptr;
    for (const auto& [name, priority] : added) {
        base.name = name;
        base.priority = priority;
        if (!door) {
            door = addDoor(base);
        } else {
            EXPECT_TRUE(door->addTrigger(base));
        }
    }
    ASSERT_EQ(actors->addObject(makeObject(2, 120, 120)), 2);
    settle();
    update();
    EXPECT_EQ(events,
        (std::vector<std::string> { "0 enter b 1:2 0", "0 enter d 1:2 0", "0 enter a 1:2 0", "0 enter c 1:2 0" }));
}

// One mover (id 2) stepped along x at y 120 against the door's 50 x 50 trigger, one position per
// logic step. Inside for 91 < x < 150; x 90 and 150 only touch.
TEST_F(SceneTriggerTest, EventSequencesAlongPaths)
{
    auto repeat = [](std::vector<float> xs, float x, int n) {
        xs.insert(xs.end(), size_t(n), x);
        return xs;
    };
    struct Case {
        const char* what;
        int stayDelayMs, cooldownMs;
        std::vector<float> xs;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "enter, stay one step later, exit", 0, 0, { 80, 120, 140, 120, 80, 80 },
            { "1 enter zone 1:2 0", "2 stay zone 1:2 16", "4 exit zone 1:2 32" } },
        { "touching edges", 0, 0, { 90, 150, 90, 150 }, {} },
        { "a 500 ms delay: stay at the 32nd step", 500, 0, repeat({}, 120, 34),
            { "0 enter zone 1:2 0", "32 stay zone 1:2 512" } },
        { "a negative delay reads as a huge one", -1, 0, repeat({}, 120, 5), { "0 enter zone 1:2 0" } },
        { "leaving and coming back without cooldown", 0, 0, { 120, 80, 120 },
            { "0 enter zone 1:2 0", "1 exit zone 1:2 0", "2 enter zone 1:2 0" } },
        { "a 1000 ms cooldown blocks 62 steps, even across a leave", 0, 1000,
            repeat(repeat(repeat({ 120, 80 }, 120, 20), 80, 1), 120, 44),
            { "0 enter zone 1:2 0", "1 exit zone 1:2 0", "64 enter zone 1:2 0", "65 stay zone 1:2 16" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newScene();
        SceneObjectTrigger t = boxTrigger("zone");
        t.stayDelayMs = c.stayDelayMs;
        t.cooldownMs = c.cooldownMs;
        addDoor(t);
        SceneObject* mover = makeObject(2, c.xs[0], 120);
        ASSERT_EQ(actors->addObject(mover), 2);
        settle();
        for (step = 0; size_t(step) < c.xs.size();) {
            mover->setPosition(c.xs[size_t(step)], 120);
            update();
        }
        EXPECT_EQ(events, c.expected);
    }
}

// Forty others on both object layers, added in descending id order: each pair is kept apart, the
// events of one step come in layer then id order, and the 100 ms cooldown keeps every leaver out
// for seven steps of 16 ms while the others stay.
TEST_F(SceneTriggerTest, ACrowdEntersLeavesAndWaitsOutItsCooldown)
{
    SceneObjectTrigger t = boxTrigger("crowd", 200, 200);
    t.targetLayer = 0;
    t.cooldownMs = 100;
    addDoor(t);
    auto layerOf = [](int id) { return id % 4 < 2 ? 1 : 2; };
    auto homeX = [](int id) { return 110 + float(id % 8) * 20; };
    auto homeY = [](int id) { return 110 + float(id / 8) * 30; };
    std::vector<SceneObject*> others(42, nullptr);
    for (int id = 41; id >= 2; --id) {
        others[size_t(id)] = makeObject(id, homeX(id), homeY(id));
        ASSERT_EQ(scene->accessLayerObject(layerOf(id))->addObject(others[size_t(id)]), id);
    }
    settle();
    auto lines = [&](int at, const char* kind, bool even, int elapsed) {
        std::vector<std::string> out;
        for (int layer : { 1, 2 })
            for (int id = 2; id <= 41; ++id)
                if (layerOf(id) == layer && (id % 2 == 0) == even)
                    out.push_back(std::to_string(at) + " " + kind + " crowd " + std::to_string(layer) + ":"
                        + std::to_string(id) + " " + std::to_string(elapsed));
        return out;
    };
    auto both = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        std::sort(a.begin(), a.end(), [](const std::string& x, const std::string& y) {
            // by layer, then id: the field after the trigger's name
            auto key = [](const std::string& line) {
                const size_t at = line.find("crowd ") + 6;
                const size_t colon = line.find(':', at);
                return std::make_pair(std::stoi(line.substr(at, colon - at)), std::stoi(line.substr(colon + 1)));
            };
            return key(x) < key(y);
        });
        return a;
    };

    update(); // 0: everybody enters
    EXPECT_EQ(events, both(lines(0, "enter", true, 0), lines(0, "enter", false, 0)));
    events.clear();
    for (int id = 2; id <= 41; id += 2)
        others[size_t(id)]->setPosition(1000, 1000);
    update(); // 1: the odd ones stay, then the even ones leave
    std::vector<std::string> expected = lines(1, "stay", false, 16);
    const std::vector<std::string> exits = lines(1, "exit", true, 0); // never seen again after entering
    expected.insert(expected.end(), exits.begin(), exits.end());
    EXPECT_EQ(events, expected);
    events.clear();
    for (int id = 2; id <= 41; id += 2)
        others[size_t(id)]->setPosition(homeX(id), homeY(id));
    for (int i = 2; i <= 7; ++i)
        update(); // 2 to 7: back inside, still cooling
    EXPECT_EQ(events, std::vector<std::string> {});
    update(); // 8: the cooldown has run out
    EXPECT_EQ(events, lines(8, "enter", true, 0));
    events.clear();
    update();
    EXPECT_EQ(events, lines(9, "stay", true, 16));
}

// A callback that runs the layer's update again: the nested evaluation of the trigger counts as a
// pass of its own from there on. What it finds stays inside for the outer pass (no second exit),
// what it no longer finds, even if the outer pass had found it before, leaves there and then.
TEST_F(SceneTriggerTest, ANestedUpdateFromACallbackIsAPassOfItsOwn)
{
    struct Nester {
        SceneTriggerTest* test;
        Scene* scene;
        SceneLayerObject* layer;
        SceneObject* mover = nullptr; // moved away before the nested update when set
        bool done = false;
    };
    for (const bool moveFirst : { false, true }) {
        SCOPED_TRACE(moveFirst ? "the callback moves the object away" : "the object stays");
        newScene();
        Nester nester { this, scene, actors };
        SceneObject* door = addDoor(boxTrigger("zone"));
        SceneObject* stayer = makeObject(2, 120, 120);
        SceneObject* leaver = makeObject(3, 130, 130);
        ASSERT_EQ(actors->addObject(stayer), 2);
        ASSERT_EQ(actors->addObject(leaver), 3);
        if (moveFirst)
            nester.mover = stayer;
        door->setOnTriggerEvent(
            [](const SceneTriggerEvent& e, void* self) {
                auto* n = static_cast<Nester*>(self);
                record(e, n->test);
                if (e.kind != STE_STAY || std::exchange(n->done, true))
                    return;
                if (n->mover)
                    n->mover->setPosition(1000, 1000);
                SceneLayerContext ctx {};
                ctx.layerId = 1;
                ctx.deltaTime = 1.0f / 60;
                n->layer->update(n->scene, ctx);
            },
            &nester);
        settle();
        update();
        leaver->setPosition(1000, 1000);
        update();
        if (!moveFirst) {
            EXPECT_EQ(events,
                (std::vector<std::string> {
                    "0 enter zone 1:2 0", "0 enter zone 1:3 0", "1 stay zone 1:2 16", "1 exit zone 1:3 0" }));
            events.clear();
            stayer->setPosition(1000, 1000);
            update();
            EXPECT_EQ(events, (std::vector<std::string> { "2 exit zone 1:2 32" })) << "aged by both passes";
        } else {
            EXPECT_EQ(events,
                (std::vector<std::string> { "0 enter zone 1:2 0", "0 enter zone 1:3 0", "1 stay zone 1:2 16",
                    "1 exit zone 1:2 16", "1 exit zone 1:3 0" }));
            events.clear();
            update();
            EXPECT_EQ(events, std::vector<std::string> {});
        }
    }
}

// Twenty owners in a row, each with a partner inside its trigger. The first one's callback edits
// the owners after it while the walk reads their state ahead of time: a trigger removed, one
// replaced, a list cleared, a partner moved away, an owner closed, a trigger disabled. The walk
// reports exactly the pairs that remain, and under ASan it reads nothing freed.
TEST_F(SceneTriggerTest, CallbacksEditTheOwnersAheadOfTheWalk)
{
    struct Row {
        std::vector<SceneObject*> owners, partners;
        SceneLayerObject* layer;
        std::vector<std::string> log;
        bool edited = false;
    } row { {}, {}, actors, {} };
    for (int i = 1; i <= 20; ++i) {
        SceneObject* owner = makeObject(i, 100.0f * float(i), 100);
        EXPECT_TRUE(owner->addTrigger(boxTrigger("t")));
        owner->setOnTriggerEvent(
            [](const SceneTriggerEvent& e, void* self) {
                auto* r = static_cast<Row*>(self);
                r->log.push_back(std::string(kindName(e.kind)) + " " + std::to_string(e.owner->getID()) + ":"
                    + std::to_string(e.other->getID()));
                if (e.owner != r->owners[0] || std::exchange(r->edited, true))
                    return;
                r->owners[1]->removeTrigger("t");
                SceneObjectTrigger replaced = boxTrigger("t", 40, 40);
                replaced.priority = 3;
                r->owners[2]->updateTrigger(replaced);
                r->owners[3]->clearTriggers();
                r->partners[4]->setPosition(5000, 5000);
                r->layer->closeObject(6);
                r->owners[6]->setTriggerEnabled("t", false);
            },
            &row);
        row.owners.push_back(owner);
        ASSERT_EQ(actors->addObject(owner), i);
    }
    for (int i = 1; i <= 20; ++i) {
        row.partners.push_back(makeObject(100 + i, 100.0f * float(i) + 20, 120));
        ASSERT_EQ(actors->addObject(row.partners.back()), 100 + i);
    }
    settle();
    update();
    std::vector<std::string> expected;
    for (int i : { 1, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 })
        expected.push_back("enter " + std::to_string(i) + ":" + std::to_string(100 + i));
    EXPECT_EQ(row.log, expected);
    row.log.clear();
    update();
    for (std::string& line : expected)
        line.replace(0, 5, "stay");
    EXPECT_EQ(row.log, expected);
}

// The step's length in whole milliseconds, from a layer updated with a context of its own: the
// product is truncated in single precision, steps of no length or no number age nothing, and huge
// ones saturate the time inside.
TEST_F(SceneTriggerTest, StepLengthsAgeThePairs)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float deltaTime;
        int stayDelayMs;
        int steps;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { 0.009f, 9, 3, { "0 enter zone 1:2 0", "1 stay zone 1:2 9" } },
        { 1.0f / 60, 33, 4, { "0 enter zone 1:2 0", "3 stay zone 1:2 48" } },
        { 0.0f, 0, 3, { "0 enter zone 1:2 0", "1 stay zone 1:2 0" } },
        { 0.0f, 1, 4, { "0 enter zone 1:2 0" } },
        { -0.5f, 1, 4, { "0 enter zone 1:2 0" } },
        { nan, 1, 4, { "0 enter zone 1:2 0" } },
        { 1e10f, -1, 5, { "0 enter zone 1:2 0", "3 stay zone 1:2 4294967295" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.deltaTime << " s, delay " << c.stayDelayMs);
        newScene();
        SceneObjectTrigger t = boxTrigger("zone");
        t.stayDelayMs = c.stayDelayMs;
        addDoor(t);
        ASSERT_EQ(actors->addObject(makeObject(2, 120, 120)), 2);
        settle();
        SceneLayerContext ctx {};
        ctx.layerId = 1;
        ctx.deltaTime = c.deltaTime;
        for (step = 0; step < c.steps; ++step)
            ASSERT_EQ(actors->update(scene, ctx), 0);
        EXPECT_EQ(events, c.expected);
    }
}

TEST_F(SceneTriggerTest, FiltersOnTheOtherObject)
{
    struct Case {
        const char* what;
        std::function<void(SceneObjectTrigger&)> setUp;
        int layer; // 0: no other object
        int id;
        float x, y, w, h;
        const char* type;
        bool reported;
    };
    auto none = [](SceneObjectTrigger&) {};
    const Case cases[] = {
        { "no filter", none, 1, 2, 120, 120, 10, 10, "", true },
        { "included type", [](SceneObjectTrigger& t) { t.addIncludeType("enemy"); }, 1, 2, 120, 120, 10, 10, "enemy",
            true },
        { "other type", [](SceneObjectTrigger& t) { t.addIncludeType("enemy"); }, 1, 2, 120, 120, 10, 10, "crate",
            false },
        { "no type with an include list", [](SceneObjectTrigger& t) { t.addIncludeType("enemy"); }, 1, 2, 120, 120, 10,
            10, "", false },
        { "excluded type", [](SceneObjectTrigger& t) { t.addExcludeType("enemy"); }, 1, 2, 120, 120, 10, 10, "enemy",
            false },
        { "in both lists",
            [](SceneObjectTrigger& t) {
                t.addIncludeType("enemy");
                t.addExcludeType("enemy");
            },
            1, 2, 120, 120, 10, 10, "enemy", false },
        { "negative id", none, 1, -5, 120, 120, 10, 10, "", false },
        { "own layer only by default", none, 2, 2, 120, 120, 10, 10, "", false },
        { "every object layer", [](SceneObjectTrigger& t) { t.targetLayer = 0; }, 2, 2, 120, 120, 10, 10, "", true },
        { "that layer", [](SceneObjectTrigger& t) { t.targetLayer = 2; }, 2, 2, 120, 120, 10, 10, "", true },
        { "a tile layer's id", [](SceneObjectTrigger& t) { t.targetLayer = 3; }, 1, 2, 120, 120, 10, 10, "", false },
        { "an empty slot's id", [](SceneObjectTrigger& t) { t.targetLayer = 4; }, 1, 2, 120, 120, 10, 10, "", false },
        { "the owner itself", [](SceneObjectTrigger& t) { t.ignoreSelf = false; }, 0, 0, 0, 0, 0, 0, "", true },
        { "zero box: an object around the owner's position", [](SceneObjectTrigger& t) { t.shape.aabb = {}; }, 1, 2, 95,
            95, 10, 10, "", true },
        { "zero box: an object starting at the position", [](SceneObjectTrigger& t) { t.shape.aabb = {}; }, 1, 2, 100,
            100, 10, 10, "", false },
        { "ellipse by boxes", [](SceneObjectTrigger& t) { t.shape.kind = SSK_ELLIPSE; }, 1, 2, 100, 100, 4, 4, "",
            true },
        { "ellipse by shape: a corner is outside",
            [](SceneObjectTrigger& t) {
                t.shape.kind = SSK_ELLIPSE;
                t.collisionMode = PCM_SHAPE;
            },
            1, 2, 100, 100, 4, 4, "", false },
        { "ellipse by shape: the centre is inside",
            [](SceneObjectTrigger& t) {
                t.shape.kind = SSK_ELLIPSE;
                t.collisionMode = PCM_SHAPE;
            },
            1, 2, 120, 120, 10, 10, "", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newScene();
        SceneObjectTrigger t = boxTrigger("zone");
        c.setUp(t);
        addDoor(t);
        if (c.layer > 0) {
            ASSERT_EQ(scene->accessLayerObject(c.layer)->addObject(makeObject(c.id, c.x, c.y, c.w, c.h, c.type)), c.id);
        }
        settle();
        update();
        const std::string who = c.layer > 0 ? std::to_string(c.layer) + ":" + std::to_string(c.id) : "1:1";
        EXPECT_EQ(events,
            c.reported ? std::vector<std::string> { "0 enter zone " + who + " 0" } : std::vector<std::string> {});
    }
}

// The trigger's world box: the owner's position plus the shape's corners or points, turned with the
// owner about its pivot (the top-left corner, or the bottom-left one for tile objects).
TEST_F(SceneTriggerTest, WorldBoxesFollowTheOwnersTurn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int ownerKind;
        float rotation;
        int kind;
        Physics::AABB aabb;
        std::vector<SDL_FPoint> points;
        Physics::AABB expected;
    };
    const Case cases[] = {
        { "box", SSK_RECTANGLE, 0, SSK_RECTANGLE, { 0, 0, 20, 10 }, {}, { 100, 100, 120, 110 } },
        { "box turned a quarter", SSK_RECTANGLE, 90, SSK_RECTANGLE, { 0, 0, 20, 10 }, {}, { 90, 100, 100, 120 } },
        { "a turn past a full one", SSK_RECTANGLE, 450, SSK_RECTANGLE, { 0, 0, 20, 10 }, {}, { 90, 100, 100, 120 } },
        { "a tile owner turns about its bottom-left corner", SSK_TILE, 90, SSK_RECTANGLE, { 0, 0, 20, 10 }, {},
            { 110, 120, 120, 140 } },
        { "ellipse: the corners of its box", SSK_RECTANGLE, 45, SSK_ELLIPSE, { 0, 0, 10, 10 }, {},
            { 92.9289f, 100, 107.0711f, 114.1421f } },
        { "polygon: its points, not its box", SSK_RECTANGLE, 0, SSK_POLYGON, { 0, 0, 1, 1 },
            { { -5, 0 }, { 5, -8 }, { 3, 7 } }, { 95, 92, 105, 107 } },
        { "a box out of order: the points' bounds", SSK_RECTANGLE, 0, SSK_RECTANGLE, { 1, 1, 0, 0 },
            { { 2, 3 }, { 6, -1 } }, { 102, 99, 106, 103 } },
        { "a box out of order, no points: the position", SSK_RECTANGLE, 0, SSK_RECTANGLE, { 1, 1, 0, 0 }, {},
            { 100, 100, 100, 100 } },
        { "no finite point: the position", SSK_RECTANGLE, 0, SSK_POLYLINE, {}, { { nan, nan } },
            { 100, 100, 100, 100 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneObject* owner = makeObject(1, 100, 100, 10, 20);
        owner->impl().shape.kind = c.ownerKind;
        owner->impl().rotation = c.rotation;
        SceneObjectTrigger t;
        t.name = "zone";
        t.shape.kind = c.kind;
        t.shape.aabb = c.aabb;
        t.shape.points.assign(c.points.begin(), c.points.end());
        Physics::AABB box {};
        actors->implObject().buildTriggerWorldAABB(owner, t, box);
        EXPECT_NEAR(box.minX, c.expected.minX, 1e-3f);
        EXPECT_NEAR(box.minY, c.expected.minY, 1e-3f);
        EXPECT_NEAR(box.maxX, c.expected.maxX, 1e-3f);
        EXPECT_NEAR(box.maxY, c.expected.maxY, 1e-3f);
        delete owner;
    }
    Physics::AABB box { 1, 1, 1, 1 };
    actors->implObject().buildTriggerWorldAABB(nullptr, boxTrigger("zone"), box);
    EXPECT_EQ(box.minX, 0.0f);
    EXPECT_EQ(box.maxY, 0.0f);

    // The pair test takes the other's own box: strict overlap, nothing for a missing object
    std::unique_ptr<SceneObject> owner(makeObject(1, 100, 100)), inside(makeObject(2, 140, 140)),
        touching(makeObject(3, 150, 100));
    const SceneObjectTrigger zone = boxTrigger("zone");
    actors->implObject().buildTriggerWorldAABB(owner.get(), zone, box);
    const SceneLayerObject::PIMPL_Object& p = actors->implObject();
    EXPECT_TRUE(p.triggerPairOverlaps(owner.get(), zone, box, inside.get()));
    EXPECT_FALSE(p.triggerPairOverlaps(owner.get(), zone, box, touching.get()));
    EXPECT_FALSE(p.triggerPairOverlaps(owner.get(), zone, box, nullptr));
    EXPECT_FALSE(p.triggerPairOverlaps(nullptr, zone, box, inside.get()));
    inside->setPosition(300, 300);
    EXPECT_FALSE(p.triggerPairOverlaps(owner.get(), zone, box, inside.get()));
}

struct Delivery {
    std::vector<std::string>* log;
    const char* who;
};

void deliver(const SceneTriggerEvent& e, void* userData)
{
    auto* d = static_cast<Delivery*>(userData);
    d->log->push_back(std::string(d->who) + " " + kindName(e.kind) + " " + e.triggerName + " "
        + (e.other ? std::to_string(e.other->getID()) : "-"));
}

TEST_F(SceneTriggerTest, DeliveryOrderRemovedOthersAndDisabling)
{
    std::vector<std::string> log;
    Delivery owner { &log, "owner" }, layer { &log, "layer" }, whole { &log, "scene" };
    SceneObject* door = addDoor(boxTrigger("zone"));
    door->setOnTriggerEvent(deliver, &owner);
    actors->setOnTriggerEvent(deliver, &layer);
    scene->setOnTriggerEvent(deliver, &whole);
    ASSERT_EQ(props->addObject(makeObject(2, 120, 120)), 2);
    SceneObjectTrigger everywhere = boxTrigger("zone");
    everywhere.targetLayer = 0;
    ASSERT_TRUE(door->updateTrigger(everywhere));
    ASSERT_EQ(actors->addObject(makeObject(3, 130, 130)), 3);
    settle();
    update();
    EXPECT_EQ(log,
        (std::vector<std::string> { "owner enter zone 3", "layer enter zone 3", "scene enter zone 3",
            "owner enter zone 2", "layer enter zone 2", "scene enter zone 2" }));

    // A removed object leaves at the next step with no object to name
    log.clear();
    actors->setOnTriggerEvent(nullptr, &layer);
    scene->setOnTriggerEvent(nullptr, nullptr);
    ASSERT_TRUE(props->closeObject(2));
    ASSERT_TRUE(actors->closeObject(3));
    update();
    EXPECT_EQ(log, (std::vector<std::string> { "owner exit zone -", "owner exit zone -" }));

    // Disabling forgets who is inside without an exit; enabling again enters anew
    ASSERT_EQ(actors->addObject(makeObject(4, 120, 120)), 4);
    settle();
    update();
    ASSERT_TRUE(door->setTriggerEnabled("zone", false));
    update();
    ASSERT_TRUE(door->setTriggerEnabled("zone", true));
    update();
    EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()),
        (std::vector<std::string> { "owner enter zone 4", "owner enter zone 4" }))
        << "no exit while disabled, a new enter once enabled";
}

// Triggers that appear during a step are evaluated in that step, wherever their owner stands in
// the layer: one added by another object's update to an owner earlier in the list, one added by
// a trigger callback to an owner later in the list; triggers dropped by an update are not.
TEST_F(SceneTriggerTest, TriggersAddedOrDroppedDuringAStepCountAtOnce)
{
    // Runs `edit` on its own update, once.
    class Editor : public SceneObject
    {
    public:
        std::function<void()> edit;
        void update(Scene*, SceneLayerContext&) override
        {
            if (edit)
                std::exchange(edit, nullptr)();
        }
    };

    // An update arms an earlier object that had no trigger
    SceneObject* first = makeObject(1, 100, 100);
    actors->setOnTriggerEvent(&SceneTriggerTest::record, this);
    ASSERT_EQ(actors->addObject(first), 1);
    auto* editor = new Editor;
    editor->impl().id = 2;
    editor->setPosition(120, 120);
    editor->setSize(10, 10);
    editor->edit = [first] { first->addTrigger(boxTrigger("late")); };
    ASSERT_EQ(actors->addObject(editor), 2);
    settle();
    update();
    EXPECT_EQ(events, (std::vector<std::string> { "0 enter late 1:2 0" }));

    // A callback arms a later object that had no trigger
    newScene();
    SceneObject* door = addDoor(boxTrigger("zone"));
    actors->setOnTriggerEvent(&SceneTriggerTest::record, this);
    ASSERT_EQ(actors->addObject(makeObject(2, 130, 130)), 2);
    SceneObject* third = makeObject(3, 120, 120);
    ASSERT_EQ(actors->addObject(third), 3);
    door->setOnTriggerEvent(
        [](const SceneTriggerEvent&, void* o) { static_cast<SceneObject*>(o)->addTrigger(boxTrigger("echo")); }, third);
    settle();
    update();
    EXPECT_EQ(events, (std::vector<std::string> { "0 enter zone 1:2 0", "0 enter zone 1:3 0", "0 enter echo 1:2 0" }));

    // An update disarms a later owner: it reports nothing
    newScene();
    auto* disarmer = new Editor;
    disarmer->impl().id = 1;
    disarmer->setPosition(300, 300);
    disarmer->setSize(10, 10);
    ASSERT_EQ(actors->addObject(disarmer), 1);
    door = makeObject(2, 100, 100);
    ASSERT_TRUE(door->addTrigger(boxTrigger("zone")));
    door->setOnTriggerEvent(&SceneTriggerTest::record, this);
    ASSERT_EQ(actors->addObject(door), 2);
    ASSERT_EQ(actors->addObject(makeObject(3, 120, 120)), 3);
    disarmer->edit = [door] { door->clearTriggers(); };
    settle();
    update();
    EXPECT_TRUE(events.empty());
}

// Game code in the callbacks: the trigger being reported is dropped and the owner's list
// reallocated while the layer and the scene still have the event to receive; objects close
// and join; the layer closes itself and the scene closes itself.
TEST_F(SceneTriggerTest, CallbacksMayEditTriggersAndCloseTheirLayerOrScene)
{
    struct Editor {
        std::vector<std::string> names;
        SceneLayerObject* layer;
    } editor { {}, actors };
    SceneObject* door = addDoor(boxTrigger("zone"));
    SceneObjectTrigger late = boxTrigger("late");
    late.priority = 10;
    ASSERT_TRUE(door->addTrigger(late));
    door->setOnTriggerEvent(
        [](const SceneTriggerEvent& e, void* self) {
            auto* ed = static_cast<Editor*>(self);
            if (std::string(e.triggerName) != "zone")
                return;
            for (int i = 0; i < 40; ++i)
                e.owner->addTrigger(boxTrigger(("extra" + std::to_string(i)).c_str()));
            e.owner->removeTrigger("zone");
            ed->layer->closeObject(e.other->getID());
            ed->layer->addObject(makeObject(9, 0, 0));
        },
        &editor);
    scene->setOnTriggerEvent(
        [](const SceneTriggerEvent& e, void* self) { static_cast<Editor*>(self)->names.push_back(e.triggerName); },
        &editor);
    ASSERT_EQ(actors->addObject(makeObject(2, 120, 120)), 2);
    ASSERT_EQ(actors->addObject(makeObject(3, 125, 125)), 3);
    settle();
    update();
    // "zone" reported the first object, then was gone; "late" still saw the second (the first is
    // closed). The extras are evaluated from the next step on.
    EXPECT_EQ(editor.names, (std::vector<std::string> { "zone", "late" }));
    EXPECT_EQ(door->getTriggerCount(), 41);
    EXPECT_EQ(actors->getObjectCount(), 3) << "door, 3 and the new 9";
    update();
    EXPECT_EQ(editor.names.size(), 2u + 40u + 1u) << "each extra enters 3, late has its stay";

    // The owner's callback closes its own layer: the pass finishes, the layer goes at its end
    newScene();
    struct Closer {
        Scene* scene;
        int calls = 0;
    } closer { scene };
    door = addDoor(boxTrigger("exit"));
    door->setOnTriggerEvent(
        [](const SceneTriggerEvent&, void* self) {
            auto* c = static_cast<Closer*>(self);
            ++c->calls;
            c->scene->closeLayer(1);
        },
        &closer);
    actors->setOnTriggerEvent(
        [](const SceneTriggerEvent&, void* self) { ++static_cast<Closer*>(self)->calls; }, &closer);
    ASSERT_EQ(actors->addObject(makeObject(2, 120, 120)), 2);
    ASSERT_EQ(actors->addObject(makeObject(3, 125, 125)), 3);
    settle();
    update();
    EXPECT_EQ(closer.calls, 4) << "both enters reach the owner and the layer";
    EXPECT_EQ(scene->accessLayerObject(1), nullptr);
    EXPECT_NE(scene->accessLayerObject(2), nullptr);
    update();

    // The same from a layer updated on its own, outside the scene's pass
    ASSERT_EQ(props->addObject(makeObject(1, 100, 100)), 1);
    props->getObjectByID(1)->addTrigger(boxTrigger("exit"));
    props->getObjectByID(1)->setOnTriggerEvent(
        [](const SceneTriggerEvent&, void* self) { static_cast<Closer*>(self)->scene->closeLayer(2); }, &closer);
    ASSERT_EQ(props->addObject(makeObject(2, 120, 120)), 2);
    SceneLayerContext ctx {};
    ctx.layerId = 2;
    ctx.deltaTime = 1.0f / 60;
    props->getObjectCount(); // applies the additions
    EXPECT_EQ(props->update(scene, ctx), 0);
    EXPECT_EQ(scene->accessLayerObject(2), nullptr);

    // A callback that closes the whole scene
    newScene();
    door = addDoor(boxTrigger("quit"));
    door->setOnTriggerEvent(
        [](const SceneTriggerEvent&, void* id) { Main::Instance()->ISceneMgr()->close(*static_cast<int*>(id)); },
        &sceneId);
    ASSERT_EQ(actors->addObject(makeObject(2, 120, 120)), 2);
    settle();
    EXPECT_EQ(scene->update(), 0);
    EXPECT_EQ(Main::Instance()->ISceneMgr()->get(sceneId), nullptr);
    sceneId = 0;
}

// A callback may move or close the objects the evaluation has still to look at, or run a whole
// step of the scene: each later one is taken as it stands then (its box, whether it is on its way
// out), among the objects found before the callback ran.
TEST_F(SceneTriggerTest, CallbacksChangeTheCandidatesStillToCome)
{
    using Act = void (*)(Scene*, SceneLayerObject*, SceneObject*);
    struct Case {
        const char* what;
        float x3; // where 3 starts
        Act act; // on the enter of 2, to 3
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "moved out", 130, [](Scene*, SceneLayerObject*, SceneObject* o) { o->setPosition(400, 400); },
            { "0 enter zone 1:2 0", "1 stay zone 1:2 16" } },
        { "moved but still inside", 130, [](Scene*, SceneLayerObject*, SceneObject* o) { o->setPosition(105, 105); },
            { "0 enter zone 1:2 0", "0 enter zone 1:3 0", "1 stay zone 1:2 16", "1 stay zone 1:3 16" } },
        { "moved in: found from the next step on", 400,
            [](Scene*, SceneLayerObject*, SceneObject* o) { o->setPosition(130, 130); },
            { "0 enter zone 1:2 0", "1 stay zone 1:2 16", "1 enter zone 1:3 0" } },
        { "closed", 130, [](Scene*, SceneLayerObject* l, SceneObject* o) { l->closeObject(o->getID()); },
            { "0 enter zone 1:2 0", "1 stay zone 1:2 16" } },
        { "closed, then a nested step removes it", 130,
            [](Scene* s, SceneLayerObject* l, SceneObject* o) {
                l->closeObject(o->getID());
                s->update();
            },
            { "0 enter zone 1:2 0", "0 stay zone 1:2 16" } },
        { "closed, then a nested update of the layer removes it", 130,
            [](Scene* s, SceneLayerObject* l, SceneObject* o) {
                l->closeObject(o->getID());
                SceneLayerContext ctx {};
                ctx.layerId = 1;
                ctx.deltaTime = 1.0f / 60;
                l->update(s, ctx);
            },
            { "0 enter zone 1:2 0", "0 stay zone 1:2 16" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newScene();
        struct Context {
            SceneTriggerTest* test;
            const Case* c;
            Scene* scene;
            SceneLayerObject* layer;
            SceneObject* three;
        } context { this, &c, scene, actors, makeObject(3, c.x3, c.x3) };
        SceneObject* door = addDoor(boxTrigger("zone"));
        door->setOnTriggerEvent(
            [](const SceneTriggerEvent& e, void* self) {
                auto* ctx = static_cast<Context*>(self);
                SceneTriggerTest::record(e, ctx->test);
                if (e.kind == STE_ENTER && e.other && e.other->getID() == 2)
                    ctx->c->act(ctx->scene, ctx->layer, ctx->three);
            },
            &context);
        ASSERT_EQ(actors->addObject(makeObject(2, 120, 120)), 2);
        ASSERT_EQ(actors->addObject(context.three), 3);
        settle();
        update();
        update();
        EXPECT_EQ(events, c.expected);
    }
}

TEST_F(SceneTriggerTest, TheOverlayDrawsEnabledTriggerBoxes)
{
    const SDL_Rect view { 0, 0, 64, 48 };
    ASSERT_TRUE(scene->setViewport(const_cast<SDL_Rect*>(&view)));
    SceneObject* door = makeObject(1, 10, 10, 4, 4);
    SceneObjectTrigger t;
    t.name = "zone";
    t.shape.calculateAABB(-6, -4, 20, 16); // world (4, 6)..(24, 22)
    ASSERT_TRUE(door->addTrigger(t));
    door->setVisible(true);
    ASSERT_EQ(actors->addObject(door), 1);
    door->impl().shapeColor = 0x00000000u; // only the overlay draws colour
    ASSERT_TRUE(scene->setDebugOverlay(SDO_TRIGGERS, true));
    ASSERT_TRUE(scene->setDebugOverlayColor(SDO_TRIGGERS, 0xFF0000FFu));
    screen->clear(0, 0, 0, 255);
    ASSERT_EQ(scene->render(1), 0);
    EXPECT_EQ(screenPixel(screen, 4, 14), kRed) << "left edge";
    EXPECT_EQ(screenPixel(screen, 14, 6), kRed) << "top edge";
    EXPECT_EQ(screenPixel(screen, 14, 14), kBlack) << "inside";

    ASSERT_TRUE(door->setTriggerEnabled("zone", false));
    screen->clear(0, 0, 0, 255);
    ASSERT_EQ(scene->render(1), 0);
    EXPECT_EQ(screenPixel(screen, 4, 14), kBlack);
}

} // namespace
