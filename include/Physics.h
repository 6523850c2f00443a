// Collision tests between boxes, scene objects, sprites and tile layers. Stateless: the engine object
// owns the one Physics interface (Main::IPhysics()) and most tests need none.
#pragma once
#include "Base.h"

#include <SDL3/SDL_rect.h>

namespace Tolvanex {

class SceneObject;
class SceneLayerTile;
class Sprite;
struct SceneShapeData;

// How closely two things are compared.
enum ePhysicsCollisionMode : int {
    PCM_AABB = 0, // bounding boxes
    PCM_SHAPE = 1, // exact shapes of scene objects, sampled at pixel centres
    PCM_PIXEL = 2, // sprite pixels whose alpha is at least 129
};

// True when the cell at (col, row) is solid; `value` is the cell's raw value inside the grid, else 0.
using PhysicsTilePredicate = bool (*)(const SceneLayerTile* layer, int col, int row, unsigned value, void* userData);

class TVZ_API Physics final : public Base
{
public:
    class PIMPL;

    // A world box; valid when every bound is finite and min <= max on both axes.
    struct AABB {
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
    };

    Physics();
    ~Physics();
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    bool info(int mode) override;

    // v += a * dt; false (v unchanged) for dt < 0. True when v changed.
    static bool integrateVelocity(float& v, float a, float dt);
    // v *= max(0, 1 - damping * dt); false (v unchanged) for a negative damping or dt.
    static bool applyLinearDamping(float& v, float damping, float dt);
    // Keeps v within -max..max; true when it was changed.
    static bool clampVelocity(float& v, float max);

    static bool isValidAABB(const AABB& box);
    // Half-open: min <= v < max on both axes.
    static bool containsPoint(const AABB& box, float x, float y);
    // Strict: boxes that only share an edge do not overlap. `out`, when given, receives the
    // intersection on overlap and is untouched otherwise.
    static bool overlapsAABB(const AABB& a, const AABB& b, SDL_FRect* out);
    static bool overlapsObjectAABB(const SceneObject* a, const SceneObject* b, SDL_FRect* out);
    static bool containsObjectPoint(const SceneObject* object, float x, float y);
    // Object against object; modes other than PCM_AABB compare the exact shapes. `out` receives the
    // boxes' intersection whenever they overlap.
    static bool overlapsObject(const SceneObject* a, const SceneObject* b, ePhysicsCollisionMode mode, SDL_FRect* out);
    // A trigger shape carried by `owner` (offsets from its position, turned with it) against `other`.
    static bool overlapsObjectTrigger(const SceneObject* owner, const SceneShapeData& shape, const SceneObject* other,
        ePhysicsCollisionMode mode, SDL_FRect* out);
    // False when `include` is not empty and lacks `hash`, or `exclude` holds it.
    static bool matchTypeHash(uint32_t hash, const vector<uint32_t>& include, const vector<uint32_t>& exclude);
    // Resolution is left to the game: false, nothing changed.
    static bool resolve(SDL_FRect& box, const SDL_FRect& other);

    // Sprites against sprites, rectangles and points, each sprite's current frame drawn with its top-left
    // corner at the given position. PCM_AABB compares the frames' rectangles (touching ones count),
    // PCM_SHAPE is always false, any other mode compares pixels whose alpha is at least 129 over
    // `area` (null: the rectangles' intersection).
    bool overlapsSprite(Sprite* a, float ax, float ay, Sprite* b, float bx, float by, const SDL_FRect* area,
        ePhysicsCollisionMode mode);
    bool overlapsSprite(
        Sprite* s, float sx, float sy, const SDL_FRect& rect, const SDL_FRect* area, ePhysicsCollisionMode mode);
    bool overlapsSprite(Sprite* s, float sx, float sy, float px, float py, ePhysicsCollisionMode mode);

    // Moves `box` by (dx, dy) through a tile layer, stopping at solid cells: horizontally first, then
    // vertically. Without a predicate the map's left, right and bottom borders are walls and every
    // non-empty cell is solid. False (nothing written) without a layer, an output or a cell size.
    bool sweepAABBOnLayerTile(const SDL_FRect& box, float dx, float dy, SceneLayerTile* layer, SDL_FRect* outBox,
        bool* hitX, bool* hitY, bool* grounded, PhysicsTilePredicate predicate, void* userData);
    // Whether solid cells lie within `probe` pixels below the box.
    bool isGroundedOnLayerTile(
        const SDL_FRect& box, SceneLayerTile* layer, float probe, PhysicsTilePredicate predicate, void* userData);

private:
    PIMPL* m_priv;
};

} // namespace Tolvanex
