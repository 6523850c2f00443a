// The index of an object layer: which square cells each object's world box covers, so that a
// rectangle finds its objects without looking at all of them. It has no lock of its own: the owning
// layer calls it under its spin lock.
//
// Every filed object has a record in one dense array (its box, its cells, its id), and the cells
// list record numbers: a query tests the boxes there and touches an object only once its box
// overlaps. The cells sit in an open-addressed table (linear probing), each holding its first
// members inline, so that finding a cell and reading its members is one memory access.
#pragma once
#include "Scene.h"

namespace Tolvanex {

class SpatialGrid final : public CMemAllocator
{
public:
    // An object is filed only while its box covers at most this many cells.
    static constexpr long long kMaxObjectCells = 256;
    static constexpr int kDefaultCellSize = 64;
    // The record number of an object filed nowhere.
    static constexpr uint32_t kNoRecord = 0xFFFFFFFFu;

    explicit SpatialGrid(int cellSize);
    void clear();
    int getCellSize() const { return m_cellSize; }

    // False (outputs untouched) for an invalid box; else the range, true when not empty. The far
    // edges are exclusive.
    bool getCellRangeForAABB(const Physics::AABB& box, int& minCX, int& minCY, int& maxCX, int& maxCY) const;
    // The keys of the cells a box covers, rows ascending, columns ascending within a row; false for an
    // invalid box or more than `maxCells` cells (when maxCells >= 1).
    bool getCellsForAABB(const Physics::AABB& box, vector<uint64_t>& out, long long maxCells) const;
    // Objects are filed only where cell indices are ints: a box beyond them (x = 1e12 with 64-pixel
    // cells) is refused like one over too many cells. Queries bound their cells to the int range,
    // which loses nothing, as every filed object lies within it.
    bool getCellsForObjectAABB(const Physics::AABB& box, vector<uint64_t>& out) const;
    bool getCellsForQueryAABB(const Physics::AABB& box, vector<uint64_t>& out) const;

    // Files the object under the cells of its box; false (nothing changed) for a null object or a box
    // that is invalid or too large. An object already filed here is refiled.
    bool registerObject(SceneObject* object);
    void removeObject(SceneObject* object);
    // Refiles the object after its box changed from `oldBox`; one whose new box is invalid or too
    // large stays known to the grid but sits in no cell until its box fits again. The grid keeps the
    // box each object was filed with and works from that one: `oldBox` is what the callers hold.
    void updateObject(SceneObject* object, const Physics::AABB& oldBox);
    // The objects (not pending destruction) whose boxes strictly overlap the rectangle, once each,
    // by id ascending.
    void queryRegion(float x, float y, float w, float h, vector<SceneObject*>& out) const;
    // The same objects with the grid's copy of their id and box (the box as last filed, which is
    // the object's own while every move refiles it): a caller that needs no more than these reads
    // nothing of the objects themselves.
    struct Hit {
        SceneObject* object;
        int id;
        Physics::AABB box;
    };
    void queryRegion(float x, float y, float w, float h, vector<Hit>& out) const;
    // Notes that a filed object is on its way out (its pendingDestruction is set): queries skip it
    // from now on without reading the object.
    void markLeaving(const SceneObject* object);

    // A hint for a query about to come: bring the table slots of the cells the box covers, or (once
    // those have arrived, `records`) the records filed under them, toward the cache. Nothing
    // changes; boxes over more than a few cells are left alone.
    void prefetchQuery(const Physics::AABB& box, bool records) const;

    static uint64_t cellKey(int cx, int cy) { return uint64_t(uint32_t(cy)) << 32 | uint32_t(cx); }
    size_t cellCount() const { return m_cellsUsed; }
    // The objects filed under one cell, in the order they entered it; false for an empty cell.
    bool cell(uint64_t key, vector<SceneObject*>& out) const;

private:
    // A cell range; minCX > maxCX for none.
    struct Range {
        int minCX = 1, minCY = 1, maxCX = 0, maxCY = 0;
        bool empty() const { return minCX > maxCX; }
        bool contains(int cx, int cy) const { return cx >= minCX && cx <= maxCX && cy >= minCY && cy <= maxCY; }
        bool operator==(const Range&) const = default;
    };
    struct Record {
        Physics::AABB box; // as last filed
        Range cells; // where it is filed
        SceneObject* object = nullptr; // null: a free record
        int id = 0;
        bool leaving = false; // the object's pendingDestruction, as queries need it
    };
    static constexpr uint32_t kInline = 12;
    struct Cell {
        uint64_t key;
        uint32_t count; // 0: a free slot of the table
        uint32_t spill; // members past the inline ones, in m_spills; while count > kInline
        uint32_t members[kInline];
    };

    // The cell range of a valid box (false for an invalid one), its indices bounded to the int range;
    // `fits` says whether none had to be.
    bool cellRange(const Physics::AABB& box, Range& r, bool& fits) const;
    // The cells an object with this box is filed under: none for an invalid or too large box, or one
    // beyond the int range of cells.
    Range objectRange(const Physics::AABB& box) const;
    Record* recordOf(const SceneObject* object);
    // Fills m_found with the records a query answers: sorted by id, each once.
    void gather(float x, float y, float w, float h) const;
    static size_t home(uint64_t key, size_t mask);
    const Cell* findCell(uint64_t key) const;
    Cell& cellFor(uint64_t key);
    void grow();
    void eraseSlot(size_t slot);
    uint32_t member(const Cell& c, uint32_t i) const
    {
        return i < kInline ? c.members[i] : m_spills[c.spill][i - kInline];
    }
    void enter(uint64_t key, uint32_t record);
    void leave(uint64_t key, uint32_t record);
    // Files `record` under every cell of `to` not in `from`, and takes it out of every cell of
    // `from` not in `to`.
    void refile(uint32_t record, const Range& from, const Range& to);
    void collect(const Cell& c, const Physics::AABB& query) const;

    int m_cellSize;
    vector<Record> m_records;
    vector<uint32_t> m_freeRecords;
    vector<Cell> m_table; // a power of two long, or empty
    size_t m_cellsUsed = 0;
    vector<vector<uint32_t>> m_spills;
    vector<uint32_t> m_freeSpills;
    mutable vector<uint32_t> m_found; // scratch of queryRegion
};

} // namespace Tolvanex
