// The collision-test interface: box tests, object and trigger-shape tests, tile-layer sweeps.
#include "Physics.h"

#include "Scene.h"
#include "TvzSaturate.h"
#include "scene/ScenePrivate.h"

#include <cmath>
#include <limits>

namespace Tolvanex {

// The tests are stateless: the private part holds nothing.
class Physics::PIMPL final : public PIMPL_B
{
};

namespace {
// Subtracted from a far edge before its cell is taken. A box whose right edge lies exactly on a
// cell line, such as x + w = 32 with 16-pixel cells, therefore occupies cell 1 and not cell 2.
constexpr float kEdgeInset = 0.001f; // a box's far edge belongs to the cell before it
// One turn in radians, split into kEllipseSamples equal steps when an ellipse outline is sampled
// for its world box.
constexpr float kFullTurn = 6.2831855f;
constexpr int kEllipseSamples = 24;
// How far, in local units on each axis, a sample may lie from a point shape's position and still
// hit it.
constexpr float kPointTolerance = 0.001f;

// Pixel-centre sampling of an intersection: rows outer, columns inner; true at the first sample
// that passes.
template <class Test> bool sampleCentres(const SDL_FRect& area, Test passes)
{
    // These are the rows and columns of every pixel the area touches, computed in double so huge
    // coordinates cannot overflow. An area at y 2.7 with height 0.2 gives r0 = r1 = 2, so one row
    // is sampled at 2.5 even though that centre lies outside the area.
    const double r0 = std::floor(double(area.y)), r1 = std::ceil(double(area.y) + double(area.h)) - 1;
    const double c0 = std::floor(double(area.x)), c1 = std::ceil(double(area.x) + double(area.w)) - 1;
    for (double r = r0; r <= r1; ++r)
        for (double c = c0; c <= c1; ++c)
            if (passes(float(c + 0.5), float(r + 0.5)))
                return true;
    return false;
}

// Tests a point already in the shape's local space, with l as the shape's local box. Polygon and
// polyline tests are handed to the scene helpers.
bool inShape(const SceneShapeData& shape, const Physics::AABB& l, float x, float y)
{
    switch (shape.kind) {
    case SSK_RECTANGLE:
    case SSK_TILE:
        // Half-open, so a point on the far edge lies outside, as in containsPoint.
        return l.minX <= x && x < l.maxX && l.minY <= y && y < l.maxY;
    case SSK_ELLIPSE: {
        const float rx = (l.maxX - l.minX) / 2, ry = (l.maxY - l.minY) / 2;
        // A flat ellipse has no inside, and the negated comparisons also reject a NaN radius.
        if (!(rx > 0) || !(ry > 0))
            return false;
        // The point is normalised to the unit circle. For a box 0..20 by 0..10, the point (15, 5)
        // gives nx = 0.5 and ny = 0, so it lies inside.
        const float nx = (x - (l.minX + l.maxX) / 2) / rx, ny = (y - (l.minY + l.maxY) / 2) / ry;
        return nx * nx + ny * ny <= 1.0f;
    }
    case SSK_POINT:
        // A point shape sits at its box's min corner.
        return std::fabs(x - l.minX) <= kPointTolerance && std::fabs(y - l.minY) <= kPointTolerance;
    case SSK_POLYGON:
        return scenePolygonContains(shape.points, x, y);
    case SSK_POLYLINE:
        return scenePolylineNear(shape.points, x, y);
    // Unknown kinds never collide.
    default:
        return false;
    }
}

// Whether a cell is solid for the sweeps: the predicate's answer, or else the map's left, right and
// bottom borders and every non-empty cell.
bool solidCell(const SceneLayerTile& layer, int col, int row, PhysicsTilePredicate predicate, void* userData)
{
    // Cells outside the map read as value 0, but the predicate still decides for them, so it must
    // handle negative and past-the-end indices.
    const bool inside = col >= 0 && col < layer.getWidth() && row >= 0 && row < layer.getHeight();
    const unsigned value = inside ? layer.rows()[row][col] : 0u;
    if (predicate)
        return predicate(&layer, col, row, value, userData);
    // Without a predicate, rows above the map (row < 0) stay open within the map's width, so a box
    // can leave through the top. Columns left and right of the map and rows below it are solid.
    return col < 0 || col >= layer.getWidth() || row >= layer.getHeight() || (row >= 0 && value != 0);
}

// floor(v / size) as a cell index, bounded so that far-away boxes never overflow an int.
int cellOf(float v, int size)
{
    // Half the int range leaves room for the +1 and -1 the sweeps add to an index. For v = -1 and
    // size 16, floor(-0.0625) gives -1, the cell left of 0.
    return clampedInt(
        std::floor(double(v) / double(size)), std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2);
}

bool finiteBox(const SDL_FRect& b)
{
    // An infinite or NaN part would make cellOf and the cell-count limits meaningless.
    return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.w) && std::isfinite(b.h);
}

// Sweeps test at most this many rows or columns across the leading edge: a box or a move larger
// than that is refused rather than walked cell by cell.
constexpr int64_t kMaxSweepCells = 1 << 20;

// Nor do they ask about more cells than this in one call (cells crossed times the width of the
// leading edge), which a box and a move both near the limit above would multiply to 2^40.
constexpr double kMaxSweepTests = double(1 << 24);

// How many cells a sweep may test: the cells a move crosses times the cells across its leading edge.
double sweepTests(double move, int moveCell, double across, int acrossCell)
{
    // The +2 on each axis covers the partial cells at both ends. A 100-pixel move over 16-pixel
    // cells with a 32-pixel leading edge gives (6.25 + 2) * (2 + 2) = 33.
    return (std::fabs(move) / moveCell + 2) * (std::fabs(across) / acrossCell + 2);
}
} // namespace

// Returns the stored box when it is ordered on both axes; a NaN bound fails this test. Otherwise
// it returns the bounds of the shape's points, or a zero box at the origin when there are none.
Physics::AABB sceneTriggerLocalBox(const SceneShapeData& shape)
{
    const Physics::AABB& a = shape.aabb;
    if (a.minX <= a.maxX && a.minY <= a.maxY)
        return a;
    if (shape.points.empty())
        return { 0, 0, 0, 0 };
    // Starts inverted so the first point sets all four bounds.
    Physics::AABB b { std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() };
    for (const SDL_FPoint& p : shape.points) {
        b.minX = std::min(b.minX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxX = std::max(b.maxX, p.x);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

// The private part is allocated without exceptions, and a failed allocation is fatal.
Physics::Physics()
    : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for Physics allocation.");
}

Physics::~Physics() { delete m_priv; }

bool Physics::info(int)
{
    return Internal::writeInterfaceInfo(
        "\n[Physics Interface] Info:\n", "Mode: stateless helpers (fixed-step friendly)\n");
}

// An explicit Euler step: v = 2, a = 10 and dt = 0.1 give 3. A negative dt is refused. The return
// says whether v changed, so dt = 0 or a = 0 returns false.
bool Physics::integrateVelocity(float& v, float a, float dt)
{
    if (dt < 0)
        return false;
    const float before = v;
    v = a * dt + v;
    return v != before;
}

bool Physics::applyLinearDamping(float& v, float damping, float dt)
{
    if (damping < 0 || dt < 0)
        return false;
    const float before = v;
    // The factor is clamped at zero, so a large damping * dt stops the velocity instead of
    // reversing it. Damping 2 with dt 0.25 halves v; damping 8 with dt 0.25 zeroes it.
    v = std::max(0.0f, 1.0f - damping * dt) * v;
    return v != before;
}

// Clamps v to the range -max .. max. A NaN v fails both tests, is left as it is, and the call
// returns false.
bool Physics::clampVelocity(float& v, float max)
{
    if (v > max) {
        v = max;
        return true;
    }
    if (v < -max) {
        v = -max;
        return true;
    }
    return false;
}

bool Physics::isValidAABB(const AABB& b) { return sceneBoxValid(b); }

bool Physics::containsPoint(const AABB& b, float x, float y)
{
    // Half-open on both axes: a point on maxX or maxY is outside.
    return isValidAABB(b) && b.minX <= x && x < b.maxX && b.minY <= y && y < b.maxY;
}

bool Physics::overlapsAABB(const AABB& a, const AABB& b, SDL_FRect* out)
{
    if (!isValidAABB(a) || !isValidAABB(b))
        return false;
    // The comparisons are strict, so boxes that only touch along an edge do not overlap.
    if (!(b.minX < a.maxX && a.minX < b.maxX && b.minY < a.maxY && a.minY < b.maxY))
        return false;
    if (out) {
        // The intersection rectangle, which has positive width and height whenever this line is
        // reached.
        const float x = std::max(a.minX, b.minX), y = std::max(a.minY, b.minY);
        *out = { x, y, std::min(a.maxX, b.maxX) - x, std::min(a.maxY, b.maxY) - y };
    }
    return true;
}

bool Physics::overlapsObjectAABB(const SceneObject* a, const SceneObject* b, SDL_FRect* out)
{
    // Only the stored shape boxes are compared, whatever the shapes inside them are.
    return a && b && overlapsAABB(a->getShape().aabb, b->getShape().aabb, out);
}

bool Physics::containsObjectPoint(const SceneObject* object, float x, float y)
{
    return object && object->containsPoint(x, y);
}

bool Physics::overlapsObject(const SceneObject* a, const SceneObject* b, ePhysicsCollisionMode mode, SDL_FRect* out)
{
    SDL_FRect area;
    // The box intersection serves both as the early reject and as the area the precise modes
    // sample.
    if (!a || !b || !overlapsAABB(a->getShape().aabb, b->getShape().aabb, &area))
        return false;
    // out receives the box intersection even when the precise test below then fails.
    if (out)
        *out = area;
    if (mode == PCM_AABB)
        return true;
    // Any mode other than PCM_AABB samples each touched pixel centre and needs both objects to
    // contain it.
    return sampleCentres(area, [&](float x, float y) { return a->containsPoint(x, y) && b->containsPoint(x, y); });
}

bool Physics::overlapsObjectTrigger(const SceneObject* owner, const SceneShapeData& shape, const SceneObject* other,
    ePhysicsCollisionMode mode, SDL_FRect* out)
{
    if (!owner || !other)
        return false;
    // The trigger shape lives in the owner's local space: it is turned by the owner's rotation,
    // then offset by the owner's position.
    const float ox = owner->getX(), oy = owner->getY();
    const SceneRotation turn(owner->getRotationDeg(), owner->getShape().kind, owner->getHeight());
    const AABB l = sceneTriggerLocalBox(shape);

    // The shape's world box from its turned outline.
    AABB world { std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() };
    // found stays false only when every turned outline point is non-finite; the world box then
    // collapses to the owner's position.
    bool found = false;
    auto add = [&](float lx, float ly) {
        const SDL_FPoint w = turn.forward(lx, ly);
        const float x = ox + w.x, y = oy + w.y;
        if (!std::isfinite(x) || !std::isfinite(y))
            return;
        world = { std::min(world.minX, x), std::min(world.minY, y), std::max(world.maxX, x), std::max(world.maxY, y) };
        found = true;
    };
    // A polygon or polyline without points falls through to the box corners below.
    if ((shape.kind == SSK_POLYGON || shape.kind == SSK_POLYLINE) && !shape.points.empty()) {
        for (const SDL_FPoint& p : shape.points)
            add(p.x, p.y);
    } else if (shape.kind == SSK_ELLIPSE) {
        const float cx = (l.minX + l.maxX) / 2, cy = (l.minY + l.maxY) / 2;
        const float rx = (l.maxX - l.minX) / 2, ry = (l.maxY - l.minY) / 2;
        // The outline is sampled at evenly spaced angles, and each sample is turned before it
        // widens the box.
        for (int i = 0; i < kEllipseSamples; ++i) {
            const float phi = float(i) * kFullTurn / float(kEllipseSamples);
            add(cx + rx * std::cos(phi), cy + ry * std::sin(phi));
        }
    } else {
        // Rectangles, tiles, points and any other kind use the four corners of the local box,
        // turned like the other outlines.
        add(l.minX, l.minY);
        add(l.maxX, l.minY);
        add(l.maxX, l.maxY);
        add(l.minX, l.maxY);
    }
    if (!found)
        world = { ox, oy, ox, oy };

    SDL_FRect area;
    if (!overlapsAABB(world, other->getShape().aabb, &area))
        return false;
    if (out)
        *out = area;
    if (mode == PCM_AABB)
        return true;
    // Each sample centre is turned back into the shape's local space for inShape, while the other
    // object is tested in world space.
    return sampleCentres(area, [&](float px, float py) {
        const SDL_FPoint local = turn.inverse(px - ox, py - oy);
        return inShape(shape, l, local.x, local.y) && other->containsPoint(px, py);
    });
}

// An empty include list admits every hash. The exclude list is checked afterwards and wins: hash 7
// with include {7} and exclude {7} fails.
bool Physics::matchTypeHash(uint32_t hash, const vector<uint32_t>& include, const vector<uint32_t>& exclude)
{
    if (!include.empty() && std::find(include.begin(), include.end(), hash) == include.end())
        return false;
    return std::find(exclude.begin(), exclude.end(), hash) == exclude.end();
}

bool Physics::resolve(SDL_FRect&, const SDL_FRect&) { return false; }

bool Physics::sweepAABBOnLayerTile(const SDL_FRect& box, float dx, float dy, SceneLayerTile* layer, SDL_FRect* outBox,
    bool* hitX, bool* hitY, bool* grounded, PhysicsTilePredicate predicate, void* userData)
{
    // The sweep needs a layer, an output box and positive cell sizes.
    if (!layer || !outBox || layer->getCellWidth() <= 0 || layer->getCellHeight() <= 0)
        return false;
    // A box or move that is no number, or that would walk more cells than any map holds, is refused
    // (float-to-int conversions past the int range are undefined).
    if (!finiteBox(box) || !std::isfinite(dx) || !std::isfinite(dy))
        return false;
    const int cw = layer->getCellWidth(), ch = layer->getCellHeight();
    const float x = box.x, y = box.y, w = box.w, h = box.h;
    // Each span, and per axis the product of cells crossed and cells across the leading edge, is
    // checked before any cell index is formed.
    if (std::fabs(double(dx)) / cw > kMaxSweepCells || std::fabs(double(dy)) / ch > kMaxSweepCells
        || std::fabs(double(w)) / cw > kMaxSweepCells || std::fabs(double(h)) / ch > kMaxSweepCells
        || sweepTests(dx, cw, h, ch) > kMaxSweepTests || sweepTests(dy, ch, w, cw) > kMaxSweepTests)
        return false;

    // movedX and movedY record that a wall cut the move short on that axis.
    bool movedX = false, movedY = false, onGround = false;
    float nx = x;
    // X is resolved first, and Y then uses the settled nx, so a diagonal move slides along a wall
    // instead of stopping on both axes.
    if (dx != 0) {
        nx = x + dx;
        // These are the rows the box height spans, with the bottom edge inset into its own cell.
        const int r0 = cellOf(y, ch), r1 = cellOf(y + h - kEdgeInset, ch);
        auto columnSolid = [&](int c) {
            for (int r = r0; r <= r1; ++r)
                if (solidCell(*layer, c, r, predicate, userData))
                    return true;
            return false;
        };
        if (dx > 0) {
            // This is the leading right edge before and after the move. Only cells from c0 + 1
            // onward are tested, so a box that starts inside a solid cell is not pushed out. With
            // 16-pixel cells, x 10, w 4 and dx 20, c0 = 0 and c1 = 2; a solid column 1 sets nx =
            // 16 - 4 = 12, leaving the right edge flush with the wall.
            const int c0 = cellOf(x + w - kEdgeInset, cw), c1 = cellOf(nx + w - kEdgeInset, cw);
            if (c0 < c1 && r0 <= r1)
                for (int c = c0 + 1; c <= c1; ++c)
                    if (columnSolid(c)) { // the nearest wall stops the box
                        nx = std::min(nx, float(c) * float(cw) - w);
                        movedX = true;
                        break;
                    }
        } else {
            // For the leading left edge, cells from c0 - 1 down to c1 are tested. A hit puts the
            // left edge on the wall's right side at (c + 1) * cw.
            const int c0 = cellOf(x, cw), c1 = cellOf(nx, cw);
            if (c0 > c1 && r0 <= r1)
                for (int c = c0 - 1; c >= c1; --c)
                    if (columnSolid(c)) {
                        nx = std::max(nx, float(c + 1) * float(cw));
                        movedX = true;
                        break;
                    }
        }
    }
    float ny = y;
    if (dy != 0) {
        ny = y + dy;
        // The columns the box covers after the horizontal step.
        const int c0 = cellOf(nx, cw), c1 = cellOf(nx + w - kEdgeInset, cw);
        auto rowSolid = [&](int r) {
            for (int c = c0; c <= c1; ++c)
                if (solidCell(*layer, c, r, predicate, userData))
                    return true;
            return false;
        };
        if (dy > 0) {
            const int r0 = cellOf(y + h - kEdgeInset, ch), r1 = cellOf(ny + h - kEdgeInset, ch);
            if (r0 < r1 && c0 <= c1)
                for (int r = r0 + 1; r <= r1; ++r)
                    if (rowSolid(r)) {
                        ny = std::min(ny, float(r) * float(ch) - h);
                        movedY = true;
                        break;
                    }
            // Grounded only when a downward move was stopped by a row. An upward hit, or dy = 0
            // while resting on a floor, reports false.
            onGround = movedY;
        } else {
            const int r0 = cellOf(y, ch), r1 = cellOf(ny, ch);
            if (r0 > r1 && c0 <= c1)
                for (int r = r0 - 1; r >= r1; --r)
                    if (rowSolid(r)) {
                        ny = std::max(ny, float(r + 1) * float(ch));
                        movedY = true;
                        break;
                    }
        }
    }
    *outBox = { nx, ny, w, h };
    if (hitX)
        *hitX = movedX;
    if (hitY)
        *hitY = movedY;
    if (grounded)
        *grounded = onGround;
    // Any accepted call returns true, moved or not; the flags carry whether anything was hit.
    return true;
}

bool Physics::isGroundedOnLayerTile(
    const SDL_FRect& box, SceneLayerTile* layer, float probe, PhysicsTilePredicate predicate, void* userData)
{
    if (!layer || layer->getCellWidth() <= 0 || layer->getCellHeight() <= 0 || !finiteBox(box) || std::isnan(probe))
        return false;
    const int cw = layer->getCellWidth(), ch = layer->getCellHeight();
    const float b = box.y + box.h;
    // A zero, negative or tiny probe still tests a sliver just below the bottom edge.
    const float p = std::max(probe, kEdgeInset);
    if (double(box.w) / cw > kMaxSweepCells || double(p) / ch > kMaxSweepCells
        || sweepTests(p, ch, box.w, cw) > kMaxSweepTests)
        return false;
    // The rows run from the one holding the bottom edge to the one holding the probe's end. For a
    // 32-high box at y 0 with 16-pixel cells and probe 1, b = 32 and r0 = r1 = 2.
    const int r0 = cellOf(b, ch), r1 = cellOf(b + p - kEdgeInset, ch);
    const int c0 = cellOf(box.x, cw), c1 = cellOf(box.x + box.w - kEdgeInset, cw);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            if (!solidCell(*layer, c, r, predicate, userData))
                continue;
            const float cx0 = float(c) * float(cw), cy0 = float(r) * float(ch);
            // The cell must overlap the strip from box.x to box.x + w and from b to b + p
            // strictly; a cell that only touches the strip does not count.
            if (cx0 < box.x + box.w && box.x < cx0 + float(cw) && cy0 < b + p && b < cy0 + float(ch))
                return true;
        }
    return false;
}

} // namespace Tolvanex
