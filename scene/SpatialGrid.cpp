// The spatial grid of an object layer.
#include "scene/SpatialGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tolvanex {

namespace {
// The cell index of a coordinate, bounded to the int range: beyond it cell indices have no meaning
// (about 1.4e11 world units with 64-pixel cells), and converting a larger double is undefined.
int cellIndex(float v, int cellSize)
{
    const double cell = std::floor(double(v) / double(cellSize));
    return int(std::clamp(cell, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// Queries over more cells than the grid holds walk the existing cells instead.
constexpr long long kWalkCellsFactor = 1;

// The number of cells of a non-empty range, saturated: a range over the whole int plane holds
// 2^64 cells, more than a long long counts.
long long rangeCells(int minCX, int minCY, int maxCX, int maxCY)
{
    const uint64_t columns = uint64_t(int64_t(maxCX) - minCX + 1);
    const uint64_t rows = uint64_t(int64_t(maxCY) - minCY + 1);
    if (rows > uint64_t(std::numeric_limits<long long>::max()) / columns)
        return std::numeric_limits<long long>::max();
    return (long long)(columns * rows);
}
} // namespace

SpatialGrid::SpatialGrid(int cellSize)
    : m_cellSize(cellSize < 1 ? kDefaultCellSize : cellSize)
{
}

void SpatialGrid::clear() { m_cells.clear(); }

bool SpatialGrid::getCellRangeForAABB(const Physics::AABB& box, int& minCX, int& minCY, int& maxCX, int& maxCY) const
{
    if (!Physics::isValidAABB(box))
        return false;
    const float maxX
        = box.maxX > box.minX ? std::nextafter(box.maxX, -std::numeric_limits<float>::infinity()) : box.maxX;
    const float maxY
        = box.maxY > box.minY ? std::nextafter(box.maxY, -std::numeric_limits<float>::infinity()) : box.maxY;
    minCX = cellIndex(box.minX, m_cellSize);
    minCY = cellIndex(box.minY, m_cellSize);
    maxCX = cellIndex(maxX, m_cellSize);
    maxCY = cellIndex(maxY, m_cellSize);
    return maxCX >= minCX && maxCY >= minCY;
}

bool SpatialGrid::getCellsForAABB(const Physics::AABB& box, vector<uint64_t>& out, long long maxCells) const
{
    out.clear();
    int minCX, minCY, maxCX, maxCY;
    if (!getCellRangeForAABB(box, minCX, minCY, maxCX, maxCY))
        return false;
    const long long count = rangeCells(minCX, minCY, maxCX, maxCY);
    if (count <= 0 || (maxCells >= 1 && count > maxCells))
        return false;
    out.reserve(size_t(count));
    for (int64_t cy = minCY; cy <= maxCY; ++cy)
        for (int64_t cx = minCX; cx <= maxCX; ++cx)
            out.push_back(cellKey(int(cx), int(cy)));
    return true;
}

bool SpatialGrid::getCellsForObjectAABB(const Physics::AABB& box, vector<uint64_t>& out) const
{
    return getCellsForAABB(box, out, kMaxObjectCells);
}

bool SpatialGrid::getCellsForQueryAABB(const Physics::AABB& box, vector<uint64_t>& out) const
{
    return getCellsForAABB(box, out, 0);
}

const vector<SceneObject*>* SpatialGrid::cell(uint64_t key) const
{
    const auto it = m_cells.find(key);
    return it == m_cells.end() ? nullptr : &it->second;
}

bool SpatialGrid::registerObject(SceneObject* object)
{
    if (!object || !getCellsForObjectAABB(object->getShape().aabb, m_newKeys))
        return false;
    for (uint64_t key : m_newKeys)
        m_cells[key].push_back(object);
    return true;
}

void SpatialGrid::leave(uint64_t key, SceneObject* object)
{
    const auto it = m_cells.find(key);
    if (it == m_cells.end())
        return;
    std::erase(it->second, object);
    if (it->second.empty())
        m_cells.erase(it);
}

void SpatialGrid::removeObject(SceneObject* object)
{
    if (!object || !getCellsForObjectAABB(object->getShape().aabb, m_oldKeys))
        return;
    for (uint64_t key : m_oldKeys)
        leave(key, object);
}

void SpatialGrid::updateObject(SceneObject* object, const Physics::AABB& oldBox)
{
    if (!object)
        return;
    const Physics::AABB& newBox = object->getShape().aabb;
    int a[4], b[4];
    const bool oldValid = Physics::isValidAABB(oldBox) && (getCellRangeForAABB(oldBox, a[0], a[1], a[2], a[3]), true);
    const bool newValid = Physics::isValidAABB(newBox) && (getCellRangeForAABB(newBox, b[0], b[1], b[2], b[3]), true);
    if (oldValid && newValid && std::equal(a, a + 4, b))
        return; // moved inside its cells: nothing to refile
    if (!getCellsForObjectAABB(oldBox, m_oldKeys))
        m_oldKeys.clear();
    if (!getCellsForObjectAABB(newBox, m_newKeys))
        m_newKeys.clear();
    std::sort(m_oldKeys.begin(), m_oldKeys.end());
    std::sort(m_newKeys.begin(), m_newKeys.end());
    m_leaveKeys.clear();
    m_enterKeys.clear();
    std::set_difference(
        m_oldKeys.begin(), m_oldKeys.end(), m_newKeys.begin(), m_newKeys.end(), std::back_inserter(m_leaveKeys));
    std::set_difference(
        m_newKeys.begin(), m_newKeys.end(), m_oldKeys.begin(), m_oldKeys.end(), std::back_inserter(m_enterKeys));
    for (uint64_t key : m_leaveKeys)
        leave(key, object);
    for (uint64_t key : m_enterKeys)
        m_cells[key].push_back(object);
}

void SpatialGrid::queryRegion(float x, float y, float w, float h, vector<SceneObject*>& out) const
{
    out.clear();
    const Physics::AABB query { x, y, x + w, y + h };
    int minCX, minCY, maxCX, maxCY;
    if (!getCellRangeForAABB(query, minCX, minCY, maxCX, maxCY))
        return;
    auto take = [&](const vector<SceneObject*>& list) {
        for (SceneObject* object : list)
            if (!object->isPendingDestruction() && Physics::overlapsAABB(object->getShape().aabb, query, nullptr))
                out.push_back(object);
    };
    const long long count = rangeCells(minCX, minCY, maxCX, maxCY);
    if (count > (long long)m_cells.size() * kWalkCellsFactor) {
        // A rectangle over more cells than exist: walk the existing cells in range instead of every key.
        for (const auto& [key, list] : m_cells) {
            const int cx = int(uint32_t(key)), cy = int(uint32_t(key >> 32));
            if (cx >= minCX && cx <= maxCX && cy >= minCY && cy <= maxCY)
                take(list);
        }
    } else {
        for (int64_t cy = minCY; cy <= maxCY; ++cy)
            for (int64_t cx = minCX; cx <= maxCX; ++cx)
                if (const auto* list = cell(cellKey(int(cx), int(cy))))
                    take(*list);
    }
    std::sort(out.begin(), out.end(), [](const SceneObject* a, const SceneObject* b) {
        return a->getID() != b->getID() ? a->getID() < b->getID() : std::less<const SceneObject*>()(a, b);
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

} // namespace Tolvanex
