// The spatial grid: cell keys, filing, refiling after moves and queries.
#include "scene/ScenePrivate.h"
#include "scene/SpatialGrid.h"
#include "support/HeadlessEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Tolvanex;

namespace {

std::unique_ptr<SceneObject> objectAt(int id, float minX, float minY, float maxX, float maxY)
{
    auto object = std::make_unique<SceneObject>();
    object->impl().id = id;
    object->impl().x = minX;
    object->impl().y = minY;
    object->impl().width = maxX - minX;
    object->impl().height = maxY - minY;
    object->recalculateBounds();
    return object;
}

TEST(SpatialGrid, KeysOfBoxes)
{
    SpatialGrid grid(0);
    EXPECT_EQ(grid.getCellSize(), 64);
    EXPECT_EQ(SpatialGrid(-5).getCellSize(), 64);
    struct Case {
        const char* label;
        Physics::AABB box;
        bool ok;
        std::vector<uint64_t> keys;
    };
    const Case cases[] = {
        { "one cell, far edges exclusive", { 0, 0, 64, 64 }, true, { 0 } },
        { "just past the edge", { 0, 0, 64.01f, 64 }, true, { 0, 1 } },
        { "the cell before zero", { -1, -1, 0, 0 }, true, { ~uint64_t(0) } },
        { "zero size", { 10, 10, 10, 10 }, true, { 0 } },
        { "row then column", { 0, 64, 129, 65 }, true,
            { uint64_t(1) << 32, uint64_t(1) << 32 | 1, uint64_t(1) << 32 | 2 } },
        { "nan", { NAN, 0, 1, 1 }, false, {} },
        { "infinite", { 0, 0, INFINITY, 1 }, false, {} },
        { "reversed", { 5, 0, 1, 1 }, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        vector<uint64_t> keys;
        EXPECT_EQ(grid.getCellsForQueryAABB(c.box, keys), c.ok);
        EXPECT_EQ(std::vector<uint64_t>(keys.begin(), keys.end()), c.keys);
    }
    vector<uint64_t> keys;
    EXPECT_TRUE(grid.getCellsForObjectAABB({ 0, 0, 16 * 64, 16 * 64 }, keys)); // 256 cells
    EXPECT_FALSE(grid.getCellsForObjectAABB({ 0, 0, 16 * 64, 17 * 64 }, keys)); // 272
}

TEST(SpatialGrid, ObjectsFollowTheirMoves)
{
    SpatialGrid grid(64);
    auto a = objectAt(1, 10, 10, 20, 20);
    ASSERT_TRUE(grid.registerObject(a.get()));
    EXPECT_EQ(grid.cellCount(), 1u);

    // Inside its cell: nothing changes
    Physics::AABB old = a->getShape().aabb;
    a->impl().x = 11;
    a->recalculateBounds();
    grid.updateObject(a.get(), old);
    EXPECT_EQ(grid.cellCount(), 1u);

    // Across the border into two cells, then out of the first
    old = a->getShape().aabb;
    a->impl().x = 60;
    a->recalculateBounds();
    grid.updateObject(a.get(), old);
    EXPECT_EQ(grid.cellCount(), 2u);
    old = a->getShape().aabb;
    a->impl().x = 70;
    a->recalculateBounds();
    grid.updateObject(a.get(), old);
    ASSERT_EQ(grid.cellCount(), 1u);
    EXPECT_NE(grid.cell(SpatialGrid::cellKey(1, 0)), nullptr);

    // Too large: out of the grid; small again: back
    old = a->getShape().aabb;
    a->impl().width = 64 * 20;
    a->impl().height = 64 * 15;
    a->recalculateBounds();
    grid.updateObject(a.get(), old);
    EXPECT_EQ(grid.cellCount(), 0u);
    old = a->getShape().aabb;
    a->impl().width = 10;
    a->impl().height = 10;
    a->recalculateBounds();
    grid.updateObject(a.get(), old);
    EXPECT_EQ(grid.cellCount(), 1u);

    auto huge = objectAt(2, 0, 0, 64 * 16, 64 * 17);
    EXPECT_FALSE(grid.registerObject(huge.get()));
    EXPECT_EQ(grid.cellCount(), 1u);
    grid.removeObject(a.get());
    EXPECT_EQ(grid.cellCount(), 0u);
}

TEST(SpatialGrid, QueriesReturnEachObjectOnceById)
{
    SpatialGrid grid(64);
    auto a = objectAt(30, 50, 50, 80, 80); // four cells
    auto b = objectAt(5, 0, 0, 10, 10);
    auto c = objectAt(17, 300, 300, 310, 310);
    auto edge = objectAt(40, 100, 0, 110, 10); // touches the query's right edge only
    auto gone = objectAt(8, 1, 1, 2, 2);
    for (auto* o : { a.get(), b.get(), c.get(), edge.get(), gone.get() })
        ASSERT_TRUE(grid.registerObject(o));
    gone->impl().pendingDestruction = true;
    vector<SceneObject*> out;
    grid.queryRegion(0, 0, 100, 100, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->getID(), 5);
    EXPECT_EQ(out[1]->getID(), 30);
    grid.queryRegion(-1e7f, -1e7f, 2e7f, 2e7f, out); // far more cells than exist
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[2]->getID(), 30);
    grid.queryRegion(-1e38f, -1e38f, 2e38f, 2e38f, out); // every cell index there is: 2^64 cells
    EXPECT_EQ(out.size(), 4u);
    grid.queryRegion(0, 0, -1, 10, out);
    EXPECT_TRUE(out.empty());
    grid.queryRegion(0, 5, 400, 0, out); // a line straddled by b and edge
    EXPECT_EQ(out.size(), 2u);
}

} // namespace
