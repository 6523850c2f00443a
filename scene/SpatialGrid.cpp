// The spatial grid of an object layer.
#include "scene/ScenePrivate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace Tolvanex {

namespace {
// The cell index of a coordinate, bounded to the int range: beyond it cell indices have no meaning
// (about 1.4e11 world units with 64-pixel cells), and converting a larger double is undefined.
// `fits` is cleared when the index had to be bounded. Every object move asks for four of these,
// so the floor is taken without a library call.
int cellIndex(float v, int cellSize, bool& fits)
{
    constexpr double kLow = double(std::numeric_limits<int>::min());
    const double q = double(v) / double(cellSize);
    if (q > kLow && q < double(std::numeric_limits<int>::max())) {
        const int t = int(q); // toward zero: one less for a negative fraction
        return t - (double(t) > q ? 1 : 0);
    }
    // Exactly the lowest index, and the quotients that floor to the highest one, are still exact.
    fits = fits && q >= kLow && q < -kLow;
    return q < 0 ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
}

// The float just below a finite x (nextafter toward minus infinity, without the library call): a
// box's far edge is exclusive.
float justBelow(float x)
{
    if (x == 0)
        return -std::numeric_limits<float>::denorm_min();
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    return std::bit_cast<float>(x > 0 ? bits - 1 : bits + 1);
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

void SpatialGrid::clear()
{
    m_records.clear();
    m_freeRecords.clear();
    m_table.clear();
    m_cellsUsed = 0;
    m_spills.clear();
    m_freeSpills.clear();
}

bool SpatialGrid::cellRange(const Physics::AABB& box, Range& r, bool& fits) const
{
    if (!sceneBoxValid(box))
        return false;
    const float maxX = box.maxX > box.minX ? justBelow(box.maxX) : box.maxX;
    const float maxY = box.maxY > box.minY ? justBelow(box.maxY) : box.maxY;
    fits = true;
    r.minCX = cellIndex(box.minX, m_cellSize, fits);
    r.minCY = cellIndex(box.minY, m_cellSize, fits);
    r.maxCX = cellIndex(maxX, m_cellSize, fits);
    r.maxCY = cellIndex(maxY, m_cellSize, fits);
    return true;
}

bool SpatialGrid::getCellRangeForAABB(const Physics::AABB& box, int& minCX, int& minCY, int& maxCX, int& maxCY) const
{
    Range r;
    bool fits = true;
    if (!cellRange(box, r, fits))
        return false;
    minCX = r.minCX;
    minCY = r.minCY;
    maxCX = r.maxCX;
    maxCY = r.maxCY;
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
    if (objectRange(box).empty()) {
        out.clear();
        return false;
    }
    return getCellsForAABB(box, out, kMaxObjectCells);
}

bool SpatialGrid::getCellsForQueryAABB(const Physics::AABB& box, vector<uint64_t>& out) const
{
    return getCellsForAABB(box, out, 0);
}

SpatialGrid::Range SpatialGrid::objectRange(const Physics::AABB& box) const
{
    // Bounded indices would file every object out there under the same edge cells: such a box is
    // refused like one over too many cells.
    Range r;
    bool fits = true;
    if (!cellRange(box, r, fits) || !fits || r.empty()
        || rangeCells(r.minCX, r.minCY, r.maxCX, r.maxCY) > kMaxObjectCells)
        return Range {};
    return r;
}

SpatialGrid::Record* SpatialGrid::recordOf(const SceneObject* object)
{
    // The number an object holds may be left from another grid: it counts only where it leads back.
    const uint32_t n = object->impl().gridRecord;
    return n < m_records.size() && m_records[n].object == object ? &m_records[n] : nullptr;
}

// ---- the cell table ----

size_t SpatialGrid::home(uint64_t key, size_t mask)
{
    // The finaliser of a 64-bit mixer: neighbouring cells land far apart.
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDull;
    key ^= key >> 33;
    key *= 0xC4CEB9FE1A85EC53ull;
    key ^= key >> 33;
    return size_t(key) & mask;
}

const SpatialGrid::Cell* SpatialGrid::findCell(uint64_t key) const
{
    if (m_table.empty())
        return nullptr;
    const size_t mask = m_table.size() - 1;
    for (size_t i = home(key, mask);; i = (i + 1) & mask) {
        const Cell& c = m_table[i];
        if (c.count == 0)
            return nullptr;
        if (c.key == key)
            return &c;
    }
}

void SpatialGrid::grow()
{
    vector<Cell> old;
    old.swap(m_table);
    m_table.assign(old.empty() ? 64 : old.size() * 2, Cell {});
    const size_t mask = m_table.size() - 1;
    for (const Cell& c : old) {
        if (c.count == 0)
            continue;
        size_t i = home(c.key, mask);
        while (m_table[i].count != 0)
            i = (i + 1) & mask;
        m_table[i] = c;
    }
}

SpatialGrid::Cell& SpatialGrid::cellFor(uint64_t key)
{
    // At most 7 in 10 slots used, so that probes stay short.
    if ((m_cellsUsed + 1) * 10 > m_table.size() * 7)
        grow();
    const size_t mask = m_table.size() - 1;
    size_t i = home(key, mask);
    for (; m_table[i].count != 0; i = (i + 1) & mask)
        if (m_table[i].key == key)
            return m_table[i];
    Cell& c = m_table[i];
    c.key = key;
    c.spill = 0;
    ++m_cellsUsed;
    return c; // count 0 until its first member enters
}

void SpatialGrid::eraseSlot(size_t slot)
{
    // Backward-shift deletion: the cells after it that would no longer be reached move up.
    const size_t mask = m_table.size() - 1;
    size_t i = slot;
    for (size_t j = (i + 1) & mask; m_table[j].count != 0; j = (j + 1) & mask) {
        const size_t k = home(m_table[j].key, mask);
        const bool reachable = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (!reachable) {
            m_table[i] = m_table[j];
            i = j;
        }
    }
    m_table[i].count = 0;
    --m_cellsUsed;
}

void SpatialGrid::enter(uint64_t key, uint32_t record)
{
    Cell& c = cellFor(key);
    if (c.count < kInline) {
        c.members[c.count++] = record;
        return;
    }
    if (c.count == kInline) {
        if (m_freeSpills.empty()) {
            c.spill = uint32_t(m_spills.size());
            m_spills.emplace_back();
        } else {
            c.spill = m_freeSpills.back();
            m_freeSpills.pop_back();
        }
    }
    m_spills[c.spill].push_back(record);
    ++c.count;
}

void SpatialGrid::leave(uint64_t key, uint32_t record)
{
    Cell* c = const_cast<Cell*>(findCell(key));
    if (!c)
        return;
    uint32_t at = 0;
    while (at < c->count && member(*c, at) != record)
        ++at;
    if (at == c->count)
        return;
    // The members keep the order they entered in.
    const uint32_t inlineCount = std::min(c->count, kInline);
    if (at < inlineCount) {
        std::copy(c->members + at + 1, c->members + inlineCount, c->members + at);
        if (c->count > kInline) {
            vector<uint32_t>& spill = m_spills[c->spill];
            c->members[kInline - 1] = spill.front();
            spill.erase(spill.begin());
        }
    } else {
        vector<uint32_t>& spill = m_spills[c->spill];
        spill.erase(spill.begin() + (at - kInline));
    }
    if (--c->count == kInline) {
        m_spills[c->spill].clear();
        m_freeSpills.push_back(c->spill);
    }
    if (c->count == 0)
        eraseSlot(size_t(c - m_table.data()));
}

bool SpatialGrid::cell(uint64_t key, vector<SceneObject*>& out) const
{
    out.clear();
    const Cell* c = findCell(key);
    if (!c)
        return false;
    for (uint32_t i = 0; i < c->count; ++i)
        out.push_back(m_records[member(*c, i)].object);
    return true;
}

// ---- filing ----

void SpatialGrid::refile(uint32_t record, const Range& from, const Range& to)
{
    if (!from.empty())
        for (int64_t cy = from.minCY; cy <= from.maxCY; ++cy)
            for (int64_t cx = from.minCX; cx <= from.maxCX; ++cx)
                if (!to.contains(int(cx), int(cy)))
                    leave(cellKey(int(cx), int(cy)), record);
    if (!to.empty())
        for (int64_t cy = to.minCY; cy <= to.maxCY; ++cy)
            for (int64_t cx = to.minCX; cx <= to.maxCX; ++cx)
                if (!from.contains(int(cx), int(cy)))
                    enter(cellKey(int(cx), int(cy)), record);
}

bool SpatialGrid::registerObject(SceneObject* object)
{
    if (!object)
        return false;
    const Physics::AABB& box = object->getShape().aabb;
    const Range cells = objectRange(box);
    if (cells.empty())
        return false;
    if (recordOf(object)) {
        updateObject(object, box);
        return true;
    }
    uint32_t n;
    if (m_freeRecords.empty()) {
        n = uint32_t(m_records.size());
        m_records.emplace_back();
    } else {
        n = m_freeRecords.back();
        m_freeRecords.pop_back();
    }
    Record& r = m_records[n];
    r.box = box;
    r.cells = cells;
    r.object = object;
    r.id = object->getID();
    r.leaving = object->isPendingDestruction();
    object->impl().gridRecord = n;
    refile(n, Range {}, cells);
    return true;
}

void SpatialGrid::removeObject(SceneObject* object)
{
    Record* r = object ? recordOf(object) : nullptr;
    if (!r)
        return;
    const uint32_t n = uint32_t(r - m_records.data());
    refile(n, r->cells, Range {});
    *r = Record {};
    m_freeRecords.push_back(n);
    object->impl().gridRecord = kNoRecord;
}

void SpatialGrid::markLeaving(const SceneObject* object)
{
    if (Record* r = object ? recordOf(object) : nullptr)
        r->leaving = true;
}

void SpatialGrid::updateObject(SceneObject* object, const Physics::AABB&)
{
    if (!object)
        return;
    Record* r = recordOf(object);
    if (!r) {
        registerObject(object);
        return;
    }
    const Physics::AABB& box = object->getShape().aabb;
    r->box = box;
    const Range cells = objectRange(box);
    if (cells == r->cells)
        return; // moved inside its cells: nothing to refile
    const Range from = r->cells;
    r->cells = cells;
    refile(uint32_t(r - m_records.data()), from, cells);
}

// ---- queries ----

namespace {
// Prefetching pays for small queries, the ones a trigger or a probe makes.
constexpr long long kPrefetchCells = 16;
} // namespace

void SpatialGrid::prefetchQuery(const Physics::AABB& box, bool records) const
{
    int minCX, minCY, maxCX, maxCY;
    if (m_table.empty() || !getCellRangeForAABB(box, minCX, minCY, maxCX, maxCY)
        || rangeCells(minCX, minCY, maxCX, maxCY) > kPrefetchCells)
        return;
    const size_t mask = m_table.size() - 1;
    for (int64_t cy = minCY; cy <= maxCY; ++cy)
        for (int64_t cx = minCX; cx <= maxCX; ++cx) {
            const uint64_t key = cellKey(int(cx), int(cy));
            if (!records)
                __builtin_prefetch(&m_table[home(key, mask)]);
            else if (const Cell* c = findCell(key))
                for (uint32_t i = 0; i < std::min(c->count, kInline); ++i)
                    __builtin_prefetch(&m_records[c->members[i]]);
        }
}

void SpatialGrid::collect(const Cell& c, const Physics::AABB& query) const
{
    // Both boxes are valid here (a record sits in cells only while its box is, and the query's box
    // gave a cell range), so the strict overlap of Physics::overlapsAABB is four comparisons.
    for (uint32_t i = 0; i < c.count; ++i) {
        const uint32_t n = member(c, i);
        const Record& r = m_records[n];
        const Physics::AABB& b = r.box;
        if (query.minX < b.maxX && b.minX < query.maxX && query.minY < b.maxY && b.minY < query.maxY && !r.leaving)
            m_found.push_back(n);
    }
}

void SpatialGrid::gather(float x, float y, float w, float h) const
{
    m_found.clear();
    const Physics::AABB query { x, y, x + w, y + h };
    int minCX, minCY, maxCX, maxCY;
    if (!getCellRangeForAABB(query, minCX, minCY, maxCX, maxCY))
        return;
    const long long count = rangeCells(minCX, minCY, maxCX, maxCY);
    if (count > (long long)m_cellsUsed * kWalkCellsFactor) {
        // A rectangle over more cells than exist: walk the existing cells in range instead of every key.
        for (const Cell& c : m_table) {
            if (c.count == 0)
                continue;
            const int cx = int(uint32_t(c.key)), cy = int(uint32_t(c.key >> 32));
            if (cx >= minCX && cx <= maxCX && cy >= minCY && cy <= maxCY)
                collect(c, query);
        }
    } else {
        for (int64_t cy = minCY; cy <= maxCY; ++cy)
            for (int64_t cx = minCX; cx <= maxCX; ++cx)
                if (const Cell* c = findCell(cellKey(int(cx), int(cy))))
                    collect(*c, query);
    }
    // One record per object: equal numbers are the same object met in several cells.
    std::sort(m_found.begin(), m_found.end(), [this](uint32_t a, uint32_t b) {
        const Record& ra = m_records[a];
        const Record& rb = m_records[b];
        if (ra.id != rb.id)
            return ra.id < rb.id;
        return std::less<const SceneObject*>()(ra.object, rb.object);
    });
    m_found.erase(std::unique(m_found.begin(), m_found.end()), m_found.end());
}

void SpatialGrid::queryRegion(float x, float y, float w, float h, vector<SceneObject*>& out) const
{
    out.clear();
    gather(x, y, w, h);
    out.reserve(m_found.size());
    for (uint32_t n : m_found)
        out.push_back(m_records[n].object);
}

void SpatialGrid::queryRegion(float x, float y, float w, float h, vector<Hit>& out) const
{
    out.clear();
    gather(x, y, w, h);
    out.reserve(m_found.size());
    for (uint32_t n : m_found) {
        const Record& r = m_records[n];
        out.push_back({ r.object, r.id, r.box });
    }
}

} // namespace Tolvanex
