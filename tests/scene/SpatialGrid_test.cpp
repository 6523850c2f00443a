// The spatial grid: cell keys, filing, refiling after moves and queries.
#include "scene/ScenePrivate.h"
#include "scene/SpatialGrid.h"
#include "support/HeadlessEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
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

// The cell range by the plain formula: floor of each edge over the cell size in double precision,
// the far edges pulled just below themselves, clamped to the int range. (In single precision the
// quotient of the float just below 0 would round to -0, and (-1, -1, 0, 0) would cover four cells.)
bool referenceRange(const Physics::AABB& b, int cellSize, int out[4])
{
    if (!Physics::isValidAABB(b))
        return false;
    auto index = [&](float v) {
        const double cell = std::floor(double(v) / double(cellSize));
        return int(std::clamp(cell, double(INT_MIN), double(INT_MAX)));
    };
    const float maxX = b.maxX > b.minX ? std::nextafter(b.maxX, -INFINITY) : b.maxX;
    const float maxY = b.maxY > b.minY ? std::nextafter(b.maxY, -INFINITY) : b.maxY;
    out[0] = index(b.minX);
    out[1] = index(b.minY);
    out[2] = index(maxX);
    out[3] = index(maxY);
    return out[2] >= out[0] && out[3] >= out[1];
}

TEST(SpatialGrid, CellRangesMatchThePlainFormula)
{
    // Edges on and beside cell boundaries, signed zeros, subnormals, the ends of the int range of
    // cells and of the float range, then random bit patterns.
    std::vector<float> values { 0.0f, -0.0f, 1e-45f, -1e-45f, 1.17549e-38f, 63.999996f, 64.0f, 64.000008f, -64.0f,
        -63.999996f, -0.5f, 0.5f, 1e6f, -1e6f, 137438953472.0f, -137438953472.0f, 137438953408.0f, -137438953536.0f,
        3.4e38f, -3.4e38f, 16777216.0f, -16777217.0f, 2147483648.0f, -2147483648.0f, 2147483520.0f, -2147483520.0f,
        -2147483904.0f, 15032385536.0f, -15032385536.0f, -15032384512.0f, -15032386560.0f, -1.5f, -7.0f, -6.9999995f,
        29360134.0f };
    uint32_t state = 0x9E3779B9u;
    for (int i = 0; i < 4000; ++i) {
        state = state * 1664525u + 1013904223u;
        const float v = std::bit_cast<float>(state);
        if (std::isfinite(v))
            values.push_back(v);
    }
    for (int cellSize : { 1, 7, 64, 1000 }) {
        SpatialGrid grid(cellSize);
        for (size_t i = 0; i < values.size(); ++i) {
            for (size_t k : { size_t(0), size_t(1), size_t(7) }) {
                const float a = values[i], b = values[(i + k) % values.size()];
                const Physics::AABB box { std::min(a, b), std::min(a, b) * 0.5f, std::max(a, b),
                    std::max(a, b) * 0.5f };
                int want[4] = { 9, 9, 9, 9 }, got[4] = { 9, 9, 9, 9 };
                const bool expected = referenceRange(box, cellSize, want);
                ASSERT_EQ(grid.getCellRangeForAABB(box, got[0], got[1], got[2], got[3]), expected) << a << " " << b;
                if (Physics::isValidAABB(box)) {
                    for (int e = 0; e < 4; ++e)
                        ASSERT_EQ(got[e], want[e])
                            << "edge " << e << " of " << a << " " << b << " cells of " << cellSize;
                }
            }
        }
    }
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
    vector<SceneObject*> members;
    EXPECT_TRUE(grid.cell(SpatialGrid::cellKey(1, 0), members));
    EXPECT_FALSE(grid.cell(SpatialGrid::cellKey(0, 0), members));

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

TEST(SpatialGrid, ObjectsBeyondTheIntCellsAreNotFiled)
{
    // With 64-pixel cells the int range of cells ends at about +-1.374e11 world units. A box there
    // is refused, not filed under the edge cells that every such box would share.
    SpatialGrid grid(64);
    struct Case {
        const char* label;
        float minX, minY;
        bool filed;
    };
    const Case cases[] = {
        { "far right", 1e12f, 0, false }, { "further right", 2e12f, 0, false }, { "far up", 0, -1.4e11f, false },
        { "just inside on the right", 1.3e11f, 0, true },
        { "on the lowest cell", -137438953472.0f, 0, true }, // -2^31 cells of 64
    };
    std::vector<std::unique_ptr<SceneObject>> objects;
    size_t cells = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        objects.push_back(objectAt(int(objects.size()) + 1, c.minX, c.minY, c.minX + 10, c.minY + 10));
        vector<uint64_t> keys { 1 };
        EXPECT_EQ(grid.getCellsForObjectAABB(objects.back()->getShape().aabb, keys), c.filed);
        EXPECT_EQ(keys.empty(), !c.filed);
        EXPECT_EQ(grid.registerObject(objects.back().get()), c.filed);
        cells += c.filed ? 1 : 0;
        EXPECT_EQ(grid.cellCount(), cells);
    }
    vector<SceneObject*> members;
    EXPECT_TRUE(grid.cell(SpatialGrid::cellKey(INT_MIN, 0), members));
    EXPECT_FALSE(grid.cell(SpatialGrid::cellKey(INT_MAX, 0), members));

    // A filed object moved out there leaves its cells, and comes back when it returns.
    auto mover = objectAt(9, 0, 0, 10, 10);
    ASSERT_TRUE(grid.registerObject(mover.get()));
    Physics::AABB old = mover->getShape().aabb;
    mover->impl().x = 1e12f;
    mover->recalculateBounds();
    grid.updateObject(mover.get(), old);
    EXPECT_EQ(grid.cellCount(), cells);
    // Out there no query finds it, not even one over the whole plane.
    vector<SceneObject*> out;
    grid.queryRegion(-1e38f, -1e38f, 2e38f, 2e38f, out);
    EXPECT_EQ(out.size(), 2u);
    old = mover->getShape().aabb;
    mover->impl().x = 0;
    mover->recalculateBounds();
    grid.updateObject(mover.get(), old);
    EXPECT_EQ(grid.cellCount(), cells + 1);
    grid.queryRegion(0, 0, 5, 5, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], mover.get());

    // Queries still reach as far as any filed object.
    grid.queryRegion(-1e38f, -1e38f, 2e38f, 2e38f, out);
    EXPECT_EQ(out.size(), 3u);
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
    grid.markLeaving(gone.get()); // as the layer does when it closes an object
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

    // The same answer with the grid's copies of ids and boxes
    vector<SpatialGrid::Hit> hits;
    grid.queryRegion(0, 0, 100, 100, hits);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].object, b.get());
    EXPECT_EQ(hits[0].id, 5);
    EXPECT_EQ(hits[1].id, 30);
    EXPECT_EQ(hits[1].box.minX, 50);
    EXPECT_EQ(hits[1].box.maxY, 80);
    // Filed anew, a closed object stays skipped
    grid.removeObject(gone.get());
    ASSERT_TRUE(grid.registerObject(gone.get()));
    grid.queryRegion(0, 0, 100, 100, out);
    EXPECT_EQ(out.size(), 2u);
}

TEST(SpatialGrid, CrowdedCellsKeepTheirOrder)
{
    // More members than a cell holds in place: the rest go elsewhere, and leaving keeps the order.
    SpatialGrid grid(64);
    std::vector<std::unique_ptr<SceneObject>> objects;
    for (int i = 0; i < 20; ++i) {
        objects.push_back(objectAt(i + 1, float(i), 1, float(i) + 2, 3));
        ASSERT_TRUE(grid.registerObject(objects.back().get()));
    }
    auto ids = [&] {
        vector<SceneObject*> members;
        std::vector<int> out;
        if (grid.cell(0, members))
            for (SceneObject* o : members)
                out.push_back(o->getID());
        return out;
    };
    std::vector<int> expected;
    for (int i = 1; i <= 20; ++i)
        expected.push_back(i);
    EXPECT_EQ(ids(), expected);
    for (int id : { 3, 15, 1, 20, 12, 13 }) {
        grid.removeObject(objects[size_t(id - 1)].get());
        std::erase(expected, id);
        EXPECT_EQ(ids(), expected) << "after removing " << id;
    }
    for (int id : { 3, 1 }) { // back in, at the end
        ASSERT_TRUE(grid.registerObject(objects[size_t(id - 1)].get()));
        expected.push_back(id);
    }
    EXPECT_EQ(ids(), expected);
    vector<SceneObject*> out;
    grid.queryRegion(0, 0, 64, 64, out);
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_LT(out[i - 1]->getID(), out[i]->getID());
    for (auto& o : objects)
        grid.removeObject(o.get());
    EXPECT_EQ(grid.cellCount(), 0u);
    EXPECT_FALSE(grid.cell(0, out));
}

TEST(SpatialGrid, AgreesWithAScanThroughMovesAndRemovals)
{
    // Many objects wandering over a small world, some growing past the filing limit or leaving,
    // so that cells fill up, empty, and the table grows and closes its gaps.
    SpatialGrid grid(32);
    uint32_t state = 12345u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    auto below = [&](float limit) { return float(next() % 100000u) / 100000.0f * limit; };
    constexpr float kWorld = 600;
    std::vector<std::unique_ptr<SceneObject>> objects;
    std::vector<bool> filed;
    for (int i = 0; i < 400; ++i) {
        objects.push_back(objectAt(i + 1, below(kWorld), below(kWorld), 0, 0));
        objects.back()->impl().width = 1 + below(40);
        objects.back()->impl().height = 1 + below(40);
        objects.back()->recalculateBounds();
        filed.push_back(grid.registerObject(objects.back().get()));
        ASSERT_TRUE(filed.back());
    }
    vector<SceneObject*> found;
    for (int round = 0; round < 30; ++round) {
        for (size_t i = 0; i < objects.size(); ++i) {
            SceneObject& o = *objects[i];
            const Physics::AABB old = o.getShape().aabb;
            const uint32_t roll = next() % 100;
            if (roll < 3) { // out, or back in
                if (filed[i]) {
                    grid.removeObject(&o);
                    filed[i] = false;
                } else {
                    filed[i] = grid.registerObject(&o);
                }
                continue;
            }
            if (!filed[i])
                continue;
            if (roll < 5) { // too large to file, or small again
                o.impl().width = o.impl().width > 100 ? 1 + below(40) : 64 * 20;
                o.impl().height = o.impl().width;
            } else if (roll < 6) {
                o.impl().x = NAN;
            } else {
                if (std::isnan(o.impl().x))
                    o.impl().x = below(kWorld);
                o.impl().x += below(30) - 15;
                o.impl().y += below(30) - 15;
            }
            o.recalculateBounds();
            grid.updateObject(&o, old);
        }
        for (int q = 0; q < 40; ++q) {
            const float x = below(kWorld) - 50, y = below(kWorld) - 50, w = below(200), h = below(200);
            grid.queryRegion(x, y, w, h, found);
            std::vector<int> expected;
            const Physics::AABB box { x, y, x + w, y + h };
            for (size_t i = 0; i < objects.size(); ++i) {
                const Physics::AABB& b = objects[i]->getShape().aabb;
                const bool fits = (b.maxX - b.minX) <= 64 * 15 && (b.maxY - b.minY) <= 64 * 15;
                if (filed[i] && fits && Physics::overlapsAABB(b, box, nullptr))
                    expected.push_back(objects[i]->getID());
            }
            std::vector<int> got;
            for (SceneObject* o : found)
                got.push_back(o->getID());
            ASSERT_EQ(got, expected) << "round " << round << " query " << q;
        }
    }
    for (size_t i = 0; i < objects.size(); ++i)
        if (filed[i])
            grid.removeObject(objects[i].get());
    EXPECT_EQ(grid.cellCount(), 0u);
}

} // namespace
