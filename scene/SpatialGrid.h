// The index of an object layer: which square cells each object's world box covers, so that a
// rectangle finds its objects without looking at all of them. It stores pointers only and has no
// lock of its own: the owning layer calls it under its spin lock.
#pragma once
#include "Scene.h"

#include <unordered_map>

namespace Tolvanex {

class SpatialGrid final : public CMemAllocator
{
public:
    // An object is filed only while its box covers at most this many cells.
    static constexpr long long kMaxObjectCells = 256;
    static constexpr int kDefaultCellSize = 64;

    explicit SpatialGrid(int cellSize);
    void clear();
    int getCellSize() const { return m_cellSize; }

    // False (outputs untouched) for an invalid box; else the range, true when not empty. The far
    // edges are exclusive.
    bool getCellRangeForAABB(const Physics::AABB& box, int& minCX, int& minCY, int& maxCX, int& maxCY) const;
    // The keys of the cells a box covers, rows ascending, columns ascending within a row; false for an
    // invalid box or more than `maxCells` cells (when maxCells >= 1).
    bool getCellsForAABB(const Physics::AABB& box, vector<uint64_t>& out, long long maxCells) const;
    bool getCellsForObjectAABB(const Physics::AABB& box, vector<uint64_t>& out) const;
    bool getCellsForQueryAABB(const Physics::AABB& box, vector<uint64_t>& out) const;

    // Files the object under the cells of its box; false (nothing changed) for a null object or a box
    // that is invalid or too large.
    bool registerObject(SceneObject* object);
    void removeObject(SceneObject* object);
    // Refiles the object after its box changed from `oldBox`.
    void updateObject(SceneObject* object, const Physics::AABB& oldBox);
    // The objects (not pending destruction) whose boxes strictly overlap the rectangle, once each,
    // by id ascending.
    void queryRegion(float x, float y, float w, float h, vector<SceneObject*>& out) const;

    static uint64_t cellKey(int cx, int cy) { return uint64_t(uint32_t(cy)) << 32 | uint32_t(cx); }
    size_t cellCount() const { return m_cells.size(); }
    // The objects filed under one cell, in the order they entered it; null for an empty cell.
    const vector<SceneObject*>* cell(uint64_t key) const;

private:
    using CellMap = std::unordered_map<uint64_t, vector<SceneObject*>, std::hash<uint64_t>, std::equal_to<uint64_t>,
        stl_allocator<std::pair<const uint64_t, vector<SceneObject*>>>>;

    void leave(uint64_t key, SceneObject* object);

    int m_cellSize;
    CellMap m_cells;
    vector<uint64_t> m_oldKeys, m_newKeys, m_leaveKeys, m_enterKeys; // scratch of updateObject
};

} // namespace Tolvanex
