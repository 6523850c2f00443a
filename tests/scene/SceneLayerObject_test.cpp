// Object layers: ids, queued additions and removals, deletion at the end of the step, finds,
// draw orders, the camera following an object, and calls from another thread.
#include "Scene.h"
#include "Tool.h"
#include "scene/ScenePrivate.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

using namespace Tolvanex;
using TvzTest::HeadlessEngine;
using TvzTest::LogCapture;

namespace {

int g_deleted = 0;

// An object that counts its deletion and can act in its update.
class Probe : public SceneObject
{
public:
    explicit Probe(int id = 0, float x = 0, float y = 0, float w = 10, float h = 10)
    {
        impl().id = id;
        impl().x = x;
        impl().y = y;
        impl().width = w;
        impl().height = h;
    }
    ~Probe() override { ++g_deleted; }
    void update(Scene* scene, SceneLayerContext& ctx) override
    {
        ++updates;
        if (onUpdate)
            onUpdate(*this, scene, ctx);
    }
    void render(Scene*, SceneLayerContext& ctx) override
    {
        drawnX = ctx.object.objectX;
        drawOrder.push_back(getID());
    }

    int updates = 0;
    float drawnX = -1;
    std::function<void(Probe&, Scene*, SceneLayerContext&)> onUpdate;
    static inline std::vector<int> drawOrder;
};

class ObjectLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_deleted = 0;
        Probe::drawOrder.clear();
        engine = std::make_unique<HeadlessEngine>();
        log = std::make_unique<LogCapture>(engine->defaultLog());
        scene = engine->main().ISceneMgr()->get(engine->main().ISceneMgr()->create("objects", 0));
        layerId = scene->createLayer("things", SLT_OBJECT, -1, 0, 0);
        ASSERT_GT(layerId, 0);
        layer = scene->accessLayerObject(layerId);
        ASSERT_NE(layer, nullptr);
        ASSERT_TRUE(scene->setLayerFeatures(layerId, SLF_RENDER, true));
    }
    void TearDown() override
    {
        log.reset();
        engine.reset();
    }
    std::string logText() const { return log->text(); }

    std::unique_ptr<HeadlessEngine> engine;
    std::unique_ptr<LogCapture> log;
    Scene* scene = nullptr;
    SceneLayerObject* layer = nullptr;
    int layerId = 0;
};

TEST_F(ObjectLayerTest, IdsAreGivenAndCheckedAtAdd)
{
    EXPECT_EQ(layer->addObject(nullptr), -1);
    EXPECT_EQ(layer->addObject(new Probe(16385)), 16385);
    EXPECT_EQ(layer->addObject(new Probe()), 16384);
    EXPECT_EQ(layer->addObject(new Probe()), 16386); // 16385 is queued already
    auto* twin = new Probe(16385);
    EXPECT_EQ(layer->addObject(twin), -1);
    EXPECT_NE(
        logText().find("duplicate object ID '16385' in layer 'things'. Object '' was not added."), std::string::npos);
    delete twin; // refused: still the caller's
    auto* again = new Probe(7);
    EXPECT_EQ(layer->addObject(again), 7);
    EXPECT_EQ(layer->addObject(again), -1); // queued already
    // Negative ids are not checked at add; one apply takes the first of a pair only
    EXPECT_EQ(layer->addObject(new Probe(-3)), -3);
    EXPECT_EQ(layer->addObject(new Probe(-3)), -3);
    EXPECT_EQ(layer->getObjectCount(), 5);
    EXPECT_NE(logText().find("duplicate object ID '-3' in layer 'things'. Skipping object ''."), std::string::npos);
    EXPECT_EQ(layer->addObject(new Probe(-3)), -3); // beside a live -3, in a later apply
    EXPECT_EQ(layer->getObjectCount(), 6);
    EXPECT_EQ(layer->getObjectByID(0), nullptr);
    ASSERT_NE(layer->getObjectByID(16384), nullptr);

    // An object of one layer is refused by another
    const int other = scene->createLayer("other", SLT_OBJECT, -1, 32, 0);
    EXPECT_EQ(scene->accessLayerObject(other)->addObject(layer->getObjectByID(7)), -1);
    EXPECT_EQ(scene->isObjectLayer(other), true);
    EXPECT_EQ(scene->isObjectLayer(0), false);
}

TEST_F(ObjectLayerTest, RemovalsWaitForTheEndOfTheStep)
{
    auto* closer = new Probe(1);
    auto* added = new Probe(50);
    Probe* seen = nullptr;
    int closerUpdates = 0;
    closer->onUpdate = [&](Probe& self, Scene*, SceneLayerContext&) {
        ++closerUpdates;
        // Close itself and add another during the pass: both only queue
        EXPECT_TRUE(layer->closeObject(self.getID()));
        EXPECT_TRUE(layer->closeObject(self.getID())); // once only
        EXPECT_EQ(layer->addObject(added), 50);
        EXPECT_EQ(layer->getObjectByID(50), nullptr); // queued, not live
        EXPECT_FALSE(layer->closeObject(50));
        seen = &self;
    };
    layer->addObject(closer);
    auto* other = new Probe(2);
    layer->addObject(other);
    EXPECT_EQ(layer->getObjectCount(), 2); // outside a pass, a query applies the queues
    ASSERT_EQ(scene->update(), 0);
    EXPECT_EQ(closerUpdates, 1);
    EXPECT_EQ(added->updates, 0); // added during the pass: not updated in it
    EXPECT_EQ(g_deleted, 1); // deleted at the end of the scene step
    EXPECT_EQ(seen, closer);
    EXPECT_EQ(layer->getObjectByID(1), nullptr);
    EXPECT_EQ(layer->getObjectByID(50), added);
    EXPECT_EQ(layer->getObjectCount(), 2);
    scene->update();
    EXPECT_EQ(added->updates, 1);
}

TEST_F(ObjectLayerTest, OneApplyOfManyChangesKeepsOrderAndIds)
{
    // A layer of 300 takes three removals (one of them named twice) and five additions in one
    // apply: the others keep their order, an id freed by a removal of the same apply stays taken,
    // and of two additions with one id (negative ids included) only the first joins. Both queues
    // are filled directly: closeObject would apply the removals queued before it one by one.
    for (int id = 1; id <= 300; ++id)
        layer->addObject(new Probe(id, float(id % 20) * 12, float(id / 20) * 12));
    ASSERT_EQ(layer->getObjectCount(), 300);
    std::vector<SceneObject*> leaving;
    for (int id : { 299, 10, 150 })
        leaving.push_back(layer->getObjectByID(id));
    std::vector<Probe*> added { new Probe(150), new Probe(400), new Probe(400), new Probe(-5), new Probe(-5) };
    {
        SceneLayerObject::PIMPL_Object& p = layer->implObject();
        Internal::SpinGuard guard(p.lock);
        for (SceneObject* o : leaving) {
            o->impl().pendingDestruction.store(true);
            p.pendingRemovals.push_back(o);
        }
        p.pendingRemovals.push_back(leaving[1]);
        p.pendingAdds.insert(p.pendingAdds.end(), added.begin(), added.end());
    }
    EXPECT_EQ(layer->getObjectCount(), 299); // applies both queues

    std::vector<int> expected;
    for (int id = 1; id <= 300; ++id)
        if (id != 10 && id != 150 && id != 299)
            expected.push_back(id);
    expected.push_back(400);
    expected.push_back(-5);
    std::vector<int> live;
    for (SceneObject* o : layer->implObject().liveObjects)
        live.push_back(o->getID());
    EXPECT_EQ(live, expected);
    EXPECT_EQ(layer->getObjectByID(150), nullptr);
    EXPECT_EQ(layer->getObjectByID(400), added[1]);
    // Deleted in this order at the end of the step: the removals as requested, then the skipped
    const std::vector<SceneObject*> gone { leaving[0], leaving[1], leaving[2], added[0], added[2], added[4] };
    EXPECT_EQ(std::vector<SceneObject*>(
                  layer->implObject().destroyedObjects.begin(), layer->implObject().destroyedObjects.end()),
        gone);
    for (SceneObject* o : leaving) {
        EXPECT_EQ(o->impl().ownerLayer, nullptr);
        EXPECT_EQ(o->impl().gridRecord, SpatialGrid::kNoRecord) << "out of the grid";
    }
    for (int id : { 150, 400, -5 })
        EXPECT_NE(logText().find("duplicate object ID '" + std::to_string(id) + "' in layer 'things'. Skipping object"),
            std::string::npos)
            << id;
    ASSERT_EQ(scene->update(), 0);
    EXPECT_EQ(g_deleted, 6); // three removed, three skipped
    // Ids freed by the last apply are free for the next one
    EXPECT_EQ(layer->addObject(new Probe(150)), 150);
    EXPECT_EQ(layer->getObjectCount(), 300);
}

TEST_F(ObjectLayerTest, DestructorsMayAddLayers)
{
    // Deleted at the end of the step, an object builds layers: the step's walk over the slots survives
    struct Builder : SceneObject {
        Scene* scene = nullptr;
        ~Builder() override
        {
            for (int i = 0; i < 8; ++i)
                scene->createLayer("late", SLT_OBJECT, -1, 0, 0);
        }
    };
    ASSERT_GT(scene->createLayer("after", SLT_OBJECT, -1, 0, 0), 0); // a slot after the builder's
    auto* builder = new Builder;
    builder->scene = scene;
    const int id = layer->addObject(builder);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(layer->closeObject(id));
    EXPECT_EQ(scene->update(), 0);
    EXPECT_EQ(scene->getLayerCount(SLT_OBJECT), 10);
}

TEST_F(ObjectLayerTest, FindsQueriesAndDiscards)
{
    auto* a = new Probe(1, 0, 0);
    a->impl().type = "Coin";
    a->impl().name = "first";
    auto* b = new Probe(2, 100, 0);
    b->impl().type = "Coin";
    auto* bad = new Probe(3, NAN, 0);
    bad->impl().name = "broken";
    auto* far = new Probe(4, 1e12f, 0); // cell indices past the int range
    far->impl().name = "far";
    for (auto* o : { a, b, bad, far })
        layer->addObject(o);
    EXPECT_EQ(layer->findFirstByType("Coin"), a);
    EXPECT_EQ(layer->findFirstByType("coin"), nullptr); // case counts
    EXPECT_EQ(layer->findFirstByType(""), nullptr);
    vector<SceneObject*> out { a };
    layer->findAllByName("", out);
    EXPECT_TRUE(out.empty());
    layer->findAllByType("Coin", out);
    EXPECT_EQ(out.size(), 2u);
    layer->queryRegion(95, -5, 20, 20, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], b);
    EXPECT_NE(logText().find("object 'broken' (ID 3) discarded from layer 'things' due to invalid/oversized AABB"),
        std::string::npos);
    EXPECT_NE(logText().find("object 'far' (ID 4) discarded from layer 'things' due to invalid/oversized AABB"),
        std::string::npos);
    EXPECT_EQ(layer->getObjectCount(), 2);
    EXPECT_EQ(layer->addObject(bad), -1); // discarded, waiting for deletion: not the caller's to add again
    EXPECT_EQ(a->impl().typeHash, Main::Instance()->ITool()->xxHash("Coin", 4, 0));

    // Moving an object refiles it at once
    a->setPosition(200, 200);
    layer->queryRegion(195, 195, 10, 10, out);
    EXPECT_EQ(out.size(), 1u);
    // So does recalculating the bounds after fields changed directly
    b->impl().x = 600;
    b->recalculateBounds();
    layer->queryRegion(595, -5, 20, 20, out);
    EXPECT_EQ(out.size(), 1u);
    layer->queryRegion(95, -5, 20, 20, out);
    EXPECT_TRUE(out.empty());
    layer->setSpatialGridCellSize(0);
    EXPECT_NE(logText().find("object layer 'things' spatial Grid cell size set to 64. Rebuilt 2 objects."),
        std::string::npos);
    scene->update();
    EXPECT_EQ(g_deleted, 2); // the discarded ones
}

TEST_F(ObjectLayerTest, ObjectsOnTheirWayOutAreNeitherFoundNorDrawn)
{
    // Closed during a pass, objects stay in the list until its end: queries and the draw pass skip
    // them, also once they are filed again (a box that fits again, a new cell size, then a move).
    auto* actor = new Probe(1, 200, 200);
    vector<SceneObject*> found;
    actor->onUpdate = [&](Probe&, Scene* s, SceneLayerContext&) {
        ASSERT_TRUE(layer->closeObject(2));
        SceneObject* grown = layer->getObjectByID(3);
        grown->setSize(5000, 5000); // too large for the grid: filed nowhere
        ASSERT_TRUE(layer->closeObject(3));
        grown->setSize(10, 10);
        ASSERT_TRUE(layer->closeObject(4));
        layer->setSpatialGridCellSize(32); // files the objects not on their way out
        layer->getObjectByID(4)->setPosition(22, 22);
        layer->queryRegion(0, 0, 100, 100, found);
        SceneLayerContext ctx {};
        ctx.viewport = { 0, 0, 100, 100 };
        ctx.interpolation = 1;
        layer->render(s, ctx);
    };
    layer->addObject(actor);
    for (int id = 2; id <= 5; ++id)
        layer->addObject(new Probe(id, float(id * 10), float(id * 10)));
    ASSERT_EQ(layer->getObjectCount(), 5);
    ASSERT_EQ(scene->update(), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->getID(), 5);
    EXPECT_EQ(Probe::drawOrder, std::vector<int> { 5 });
    EXPECT_EQ(g_deleted, 3);
}

TEST_F(ObjectLayerTest, DrawOrders)
{
    struct Obj {
        int id;
        float x, y, h;
        int z;
    };
    const Obj objs[]
        = { { 1, 10.9f, 50, 10, 5 }, { 2, 10.2f, 20, 100, 0 }, { 3, 9.9f, 20, 10, -3 }, { 4, 30, 20, 10, 0 } };
    for (const Obj& o : objs) {
        auto* p = new Probe(o.id, o.x, o.y, 10, o.h);
        if (o.z != 0)
            p->impl().properties["tvzte_z"] = string(std::to_string(o.z).c_str());
        p->impl().properties["z"] = "1";
        layer->addObject(p);
    }
    struct Case {
        eSceneObjectRenderOrder order;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { SOR_INDEX, { 1, 2, 3, 4 } },
        { SOR_TOPDOWN, { 3, 2, 4, 1 } },
        { SOR_FEET, { 3, 4, 1, 2 } },
        { SOR_Z, { 3, 2, 4, 1 } },
        { SOR_Z_FEET, { 3, 4, 2, 1 } },
        { eSceneObjectRenderOrder(7), { 1, 2, 3, 4 } },
    };
    for (const Case& c : cases) {
        layer->setRenderOrderMode(c.order);
        Probe::drawOrder.clear();
        SceneLayerContext ctx {};
        ctx.viewport = { 0, 0, 320, 200 };
        ctx.interpolation = 1;
        layer->render(scene, ctx);
        EXPECT_EQ(Probe::drawOrder, c.expected) << "order " << int(c.order);
        EXPECT_EQ(ctx.object.objectCount, 4);
        EXPECT_EQ(ctx.object.object, nullptr);
        EXPECT_EQ(ctx.object.objectValid, 0);
    }
    // NaN sort keys stay in one total order: equal to each other, after every number
    static_cast<Probe*>(layer->getObjectByID(2))->impl().height = NAN;
    static_cast<Probe*>(layer->getObjectByID(1))->impl().height = NAN;
    layer->setRenderOrderMode(SOR_FEET);
    Probe::drawOrder.clear();
    SceneLayerContext ctx {};
    ctx.viewport = { 0, 0, 320, 200 };
    ctx.interpolation = 1;
    layer->render(scene, ctx);
    EXPECT_EQ(Probe::drawOrder, (std::vector<int> { 3, 4, 1, 2 }));
}

TEST_F(ObjectLayerTest, DrawnPositionsAreInterpolated)
{
    auto* p = new Probe(1, 0, 0);
    layer->addObject(p);
    scene->update(); // snapshot at 0
    p->impl().snapshotFrameStart();
    p->setPosition(10, 0);
    for (auto [interpolation, x] : { std::pair { 0.5f, 5.0f }, { 1.0f, 10.0f }, { 2.0f, 10.0f }, { -1.0f, 0.0f } }) {
        SceneLayerContext ctx {};
        ctx.viewport = { 0, 0, 320, 200 };
        ctx.interpolation = interpolation;
        layer->render(scene, ctx);
        EXPECT_EQ(p->drawnX, x) << interpolation;
    }
}

TEST_F(ObjectLayerTest, TheCameraFollowsAnObject)
{
    const int floor = scene->createLayer("floor", SLT_TILE, 1, 0, 0);
    (void)floor;
    layer->setSize(2000, 2000);
    auto* hero = new Probe(9, 500, 300, 32, 32);
    layer->addObject(hero);
    scene->update();
    SceneCameraParams params;
    params.clamp = false;
    ASSERT_TRUE(scene->setCameraParams(layerId, params));
    ASSERT_TRUE(scene->setCameraMode(layerId, SCM_SMOOTH));
    ASSERT_TRUE(scene->setCameraTarget(layerId, hero));
    EXPECT_EQ(hero->impl().ownerLayerId, layerId);
    ASSERT_TRUE(engine->main().ITimer()->init(TS_INIT));
    engine->main().ITimer()->setRate(60, 60);
    scene->update();
    float x = 0, y = 0;
    scene->getLayerPosition(layerId, &x, &y);
    EXPECT_FLOAT_EQ(x, 356);
    EXPECT_FLOAT_EQ(y, 216);
    EXPECT_FALSE(scene->setCameraTarget(layerId, layerId, 12345));
    // A stale recorded layer is searched past; an object of no layer is refused; null clears
    hero->impl().ownerLayerId = scene->createLayer("other", SLT_OBJECT, -1, 0, 0);
    ASSERT_GT(hero->impl().ownerLayerId, layerId);
    EXPECT_TRUE(scene->setCameraTarget(layerId, hero));
    EXPECT_EQ(hero->impl().ownerLayerId, layerId);
    SceneObject stray;
    EXPECT_FALSE(scene->setCameraTarget(layerId, &stray));
    EXPECT_TRUE(scene->setCameraTarget(layerId, nullptr));
    EXPECT_TRUE(scene->setCameraTarget(layerId, hero));
    // An object on its way out stops the following without error
    layer->closeObject(9);
    hero->setPosition(900, 900);
    EXPECT_EQ(scene->update(), 0);
    scene->getLayerPosition(layerId, &x, &y);
    EXPECT_FLOAT_EQ(x, 356);
}

TEST_F(ObjectLayerTest, TeardownWaitsForOperationsAndThenRefusesThem)
{
    auto* box = new Probe(1, 0, 0);
    ASSERT_EQ(layer->addObject(box), 1);
    ASSERT_EQ(layer->getObjectCount(), 1);
    SceneLayerObject::PIMPL_Object& p = layer->implObject();

    // An operation in progress holds the teardown; the manual clock runs with its 1 ms waits
    ASSERT_TRUE(engine->main().ITimer()->init(TS_INIT));
    ASSERT_TRUE(p.tryBeginOp());
    std::thread teardown([&] { p.prepareForDestroy(layer); });
    const char* warning = "waiting 2000 ms for object layer 'things' teardown (1 active op).";
    for (int spins = 0; logText().find(warning) == std::string::npos && spins < 100000; ++spins)
        std::this_thread::yield();
    EXPECT_NE(logText().find(warning), std::string::npos);
    p.endOp();
    teardown.join();

    // From then on every counted operation refuses, and moves leave the grid alone
    EXPECT_EQ(layer->getObjectByID(1), nullptr);
    EXPECT_EQ(layer->getObjectCount(), 0);
    auto* late = new Probe(2);
    EXPECT_EQ(layer->addObject(late), -1);
    delete late; // refused: still the caller's
    box->setPosition(500, 500);
    vector<SceneObject*> members;
    EXPECT_TRUE(p.grid.cell(SpatialGrid::cellKey(0, 0), members));
    EXPECT_FALSE(p.grid.cell(SpatialGrid::cellKey(7, 7), members));
}

TEST_F(ObjectLayerTest, MovesDuringTheStepAreSeenAtOnce)
{
    // More movers than one batch of held-back moves, each jumping to cells of its own.
    constexpr int kMovers = 150;
    std::vector<Probe*> movers;
    int missed = 0, found = 0;
    for (int i = 0; i < kMovers; ++i) {
        auto* m = new Probe(i + 1, float(i) * 20, 0);
        m->onUpdate = [&, i](Probe& self, Scene*, SceneLayerContext&) {
            self.setPosition(float(i) * 20, 5000);
            vector<SceneObject*> out;
            // Its own move and the one before it are seen by this walk's own queries...
            layer->queryRegion(float(i) * 20 - 25, 4995, 40, 20, out);
            found += int(out.size());
            // ...and neither is still found where it was.
            layer->queryRegion(float(i) * 20 - 25, -5, 40, 20, out);
            missed += int(out.size());
        };
        movers.push_back(m);
        ASSERT_GT(layer->addObject(m), 0);
    }
    ASSERT_EQ(layer->getObjectCount(), kMovers); // applies the queued additions
    scene->update();
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(found, 2 * kMovers - 1);
    vector<SceneObject*> out;
    layer->queryRegion(-100, -100, float(kMovers) * 20 + 100, 200, out);
    EXPECT_TRUE(out.empty());
    layer->queryRegion(-100, 4900, float(kMovers) * 20 + 100, 200, out);
    EXPECT_EQ(int(out.size()), kMovers);
    // The grid's cells hold them where they are now.
    SceneLayerObject::PIMPL_Object& p = layer->implObject();
    vector<SceneObject*> members;
    EXPECT_FALSE(p.grid.cell(SpatialGrid::cellKey(0, 0), members));
    ASSERT_TRUE(p.grid.cell(SpatialGrid::cellKey(0, 5000 / SpatialGrid::kDefaultCellSize), members));
    EXPECT_EQ(members.front(), movers[0]);
}

TEST_F(ObjectLayerTest, AnotherThreadMayQueryWhileObjectsMove)
{
    constexpr int kMovers = 300;
    for (int i = 0; i < kMovers; ++i) {
        auto* m = new Probe(i + 1, float(i % 30) * 40, float(i / 30) * 40);
        m->onUpdate = [](Probe& self, Scene*, SceneLayerContext&) { self.setPosition(self.getX() + 33, self.getY()); };
        layer->addObject(m);
    }
    ASSERT_EQ(layer->getObjectCount(), kMovers);
    std::atomic<bool> stop { false };
    std::atomic<int> bad { 0 };
    std::thread worker([&] {
        vector<SceneObject*> out;
        while (!stop) {
            layer->queryRegion(-1e6f, -1e6f, 2e6f, 2e6f, out);
            // Every live object once, by id ascending, whatever the walk has moved so far
            bad += out.size() != size_t(kMovers) ? 1 : 0;
            for (size_t i = 1; i < out.size(); ++i)
                bad += out[i - 1]->getID() < out[i]->getID() ? 0 : 1;
        }
    });
    for (int i = 0; i < 40; ++i)
        scene->update();
    stop = true;
    worker.join();
    EXPECT_EQ(bad.load(), 0);
    vector<SceneObject*> out;
    layer->queryRegion(40 * 33 - 5, -5, 30 * 40 + 10, 10 * 40 + 10, out);
    EXPECT_EQ(int(out.size()), kMovers);
}

TEST_F(ObjectLayerTest, AnotherThreadMayAddAndQuery)
{
    std::atomic<bool> stop { false };
    std::atomic<int> added { 0 };
    std::thread worker([&] {
        for (int i = 0; i < 200 && !stop; ++i) {
            if (layer->addObject(new Probe(1000 + i, float(i), 0)) > 0)
                ++added;
            vector<SceneObject*> out;
            layer->queryRegion(0, 0, 500, 50, out);
        }
    });
    for (int i = 0; i < 50; ++i) {
        scene->update();
        SceneLayerContext ctx {};
        ctx.viewport = { 0, 0, 320, 200 };
        ctx.interpolation = 1;
        layer->render(scene, ctx);
    }
    stop = true;
    worker.join();
    EXPECT_EQ(layer->getObjectCount(), added.load());
    // Closing the layer with live objects deletes them all
    const int before = g_deleted;
    ASSERT_TRUE(scene->closeLayer(layerId));
    EXPECT_EQ(g_deleted - before, added.load());
}

} // namespace
