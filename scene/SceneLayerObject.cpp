// The object layer: queued additions and removals, ids, the spatial grid, the logic step and the
// draw pass with its draw orders.
#include "scene/ScenePrivate.h"

#include "GFX.h"
#include "Log.h"
#include "Main.h"
#include "Timer.h"
#include "Tool.h"
#include "TvzSaturate.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Tolvanex {

namespace {
constexpr const char* kTextOutOfMemory = "Out of memory for SceneLayerObject allocation.";
constexpr const char* kTextNotAdded
    = "[SCENE] Warning: duplicate object ID '%d' in layer '%s'. Object '%s' was not added.\n";
constexpr const char* kTextAlreadyOwned
    = "[SCENE] Warning: object '%s' (ID %d) already belongs to a layer. It was not added to layer '%s'.\n";
constexpr const char* kTextSkipped = "[SCENE] Warning: duplicate object ID '%d' in layer '%s'. Skipping object '%s'.\n";
constexpr const char* kTextDiscarded = "[SCENE] Warning: object '%s' (ID %d) discarded from layer '%s' due to "
                                       "invalid/oversized AABB [%.3f, %.3f, %.3f, %.3f].\n";
constexpr const char* kTextWaiting
    = "[SCENE] Warning: waiting %llu ms for object layer '%s' teardown (%u active op%s).\n";
constexpr const char* kTextCellSize
    = "[SCENE] Info: object layer '%s' spatial Grid cell size set to %d. Rebuilt %d objects.\n";
// Interval between the repeated waiting warnings that `prepareForDestroy` logs while operations
// are still running.
constexpr Uint64 kWaitWarningMs = 2000;

// A counted operation: refused once the layer is being destroyed, waited for by the destruction.
class OpScope
{
public:
    // When the layer is already being destroyed, `m_p` stays null, the scope tests false and the
    // destructor ends nothing.
    explicit OpScope(SceneLayerObject::PIMPL_Object* p)
        : m_p(p && p->tryBeginOp() ? p : nullptr)
    {
    }
    ~OpScope()
    {
        if (m_p)
            m_p->endOp();
    }
    OpScope(const OpScope&) = delete;
    OpScope& operator=(const OpScope&) = delete;
    explicit operator bool() const { return m_p != nullptr; }

private:
    SceneLayerObject::PIMPL_Object* m_p;
};

// The message is cut to 511 characters by `snprintf` if it is longer.
template <class... Args> string format(const char* text, Args... args)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, text, args...);
    return string(buffer);
}

// Called after the spin lock is released, so logging never happens while the lock is held.
void writeMessages(const vector<string>& messages)
{
    for (const string& line : messages)
        Internal::logMsg(LL_WARNING, "%s", line.c_str());
}

// One object prepared for drawing.
struct RenderEntry {
    // Positions and sizes are the interpolated values for this frame; `sequence` is the object's
    // addition order and breaks every tie.
    SceneObject* object;
    float x, y, width, height, rotation;
    float screenX, screenY;
    float sortY;
    int z;
    uint64_t sequence;
};

// Float keys in a total order: numbers ascending, every NaN equal to each other and after every
// number, so that the sort is well defined whatever a map put into a position or size.
int compareFloat(float a, float b)
{
    const bool nanA = std::isnan(a), nanB = std::isnan(b);
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

// (int)floor(x), bounded: x past the int range is not a column anyone draws at.
int floorKey(float x)
{
    // NaN maps to the largest key, so an object at a NaN position sorts after all others on this
    // key.
    if (std::isnan(x))
        return INT32_MAX;
    return saturateCast<int>(std::floor(x));
}

int compareInt(int64_t a, int64_t b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Each order chains its keys with `||`: an assignment yielding a nonzero result stops the chain.
// For example, a at y 10 with height 30 (feet 40) and b at y 20 with height 10 (feet 30) give a
// before b under SOR_TOPDOWN but b before a under SOR_FEET. An unknown order falls through to
// addition order alone.
bool drawsBefore(const RenderEntry& a, const RenderEntry& b, int order)
{
    int c = 0;
    switch (order) {
    case SOR_TOPDOWN:
        (c = compareFloat(a.sortY, b.sortY)) || (c = compareInt(floorKey(a.x), floorKey(b.x)));
        break;
    case SOR_FEET:
        (c = compareFloat(a.sortY + a.height, b.sortY + b.height)) || (c = compareInt(floorKey(a.x), floorKey(b.x)));
        break;
    case SOR_Z:
        c = compareInt(a.z, b.z);
        break;
    case SOR_Z_FEET:
        (c = compareInt(a.z, b.z)) || (c = compareFloat(a.sortY + a.height, b.sortY + b.height))
            || (c = compareInt(floorKey(a.x), floorKey(b.x)));
        break;
    default:
        break;
    }
    // Sequences are unique per layer, so no two entries compare equal and `std::sort` gets a
    // strict ordering.
    return c != 0 ? c < 0 : a.sequence < b.sequence;
}

// At f of 1 or more the current value is returned as is, with no rounding from the blend.
float lerp(float start, float now, float f) { return f < 1.0f ? start + (now - start) * f : now; }
} // namespace

// ---- private state ----

bool SceneLayerObject::PIMPL_Object::tryBeginOp()
{
    // The flag is checked again after counting the operation: a destruction that set it in between
    // is seen and the count is taken back. Any operation that passes both checks is waited for by
    // `prepareForDestroy`.
    if (destroying.load(std::memory_order_acquire))
        return false;
    activeOps.fetch_add(1, std::memory_order_acq_rel);
    if (destroying.load(std::memory_order_acquire)) {
        activeOps.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    return true;
}

bool SceneLayerObject::PIMPL_Object::idExistsLocked(int id) const
{
    // Ids of zero or less never count as taken here, so `addObject` does not refuse a repeated
    // negative id. The caller holds the lock.
    if (id <= 0)
        return false;
    return idMap.count(id) || pendingIds.count(id);
}

bool SceneLayerObject::PIMPL_Object::registerID(int id, SceneObject* object)
{
    if (!object || id == 0)
        return false;
    // A duplicate id leaves the existing entry in place and returns false.
    return idMap.emplace(id, object).second;
}

void SceneLayerObject::PIMPL_Object::applyStructuralChangesLocked(SceneLayerObject* layer, vector<string>& messages)
{
    // Most calls find nothing queued: the finds and queries apply on every call.
    if (pendingAdds.empty() && pendingRemovals.empty())
        return;
    // An id is taken when a live object held it as this call began (a removal in the same call does
    // not free it for the additions) or an earlier addition of the call took it. Worked out from the
    // id map and what the call changes, so that a few changes to a large layer stay cheap.
    using IdSet = std::unordered_set<int, std::hash<int>, std::equal_to<int>, stl_allocator<int>>;
    IdSet freed, added;
    // Positive ids are taken if live or freed in this call; any nonzero id is taken if an earlier
    // addition of this call used it. For example, removing the object with id 5 and adding another
    // with id 5 in one call skips the addition.
    auto taken = [&](int id) { return (id > 0 && (idMap.count(id) || freed.count(id))) || added.count(id); };

    if (!pendingRemovals.empty()) {
        // One pass over the list takes every leaving object out (the others keep their order); the
        // rest follows in request order, each object once.
        using ObjectSet = std::unordered_set<SceneObject*, std::hash<SceneObject*>, std::equal_to<SceneObject*>,
            stl_allocator<SceneObject*>>;
        const ObjectSet leaving(pendingRemovals.begin(), pendingRemovals.end());
        ObjectSet found;
        // The predicate is true only on an object's first occurrence, so each listed object is
        // erased once.
        std::erase_if(liveObjects, [&](SceneObject* o) { return leaving.count(o) && found.insert(o).second; });
        for (SceneObject* r : pendingRemovals) {
            if (!found.erase(r))
                continue; // not in the list, or named twice
            grid.removeObject(r);
            SceneObject::PIMPL& o = r->impl();
            if (o.id != 0) {
                const auto held = idMap.find(o.id);
                // The id entry is dropped only when it maps to this very object.
                if (held != idMap.end() && held->second == r) {
                    idMap.erase(held);
                    if (o.id > 0)
                        freed.insert(o.id);
                }
            }
            // The object is detached here and deleted later, by `cleanupDestroyed` or the layer's
            // destructor.
            o.ownerLayer = nullptr;
            o.ownerLayerId = -1;
            destroyedObjects.push_back(r);
        }
        pendingRemovals.clear();
    }

    const string& layerName = layer->impl().name;
    for (SceneObject* a : pendingAdds) {
        if (!a)
            continue;
        SceneObject::PIMPL& o = a->impl();
        // The queued flag is cleared before the decision, so whether the object is kept or
        // discarded it no longer counts as queued.
        o.queued.store(false, std::memory_order_release);
        if (o.id != 0 && taken(o.id)) {
            messages.push_back(format(kTextSkipped, o.id, layerName.c_str(), o.name.c_str()));
            o.pendingDestruction.store(true, std::memory_order_release); // on its way out: not to be added again
            destroyedObjects.push_back(a);
            continue;
        }
        o.ownerLayer = layer;
        o.ownerLayerId = -1;
        o.computeBounds();
        // The snapshot makes the first interpolated draw start from the object's own position
        // rather than from stale values.
        o.snapshotFrameStart();
        o.sequence = nextSequence++;
        // An object the grid refuses is never made live, even though its id was free.
        if (grid.registerObject(a)) {
            liveObjects.push_back(a);
            if (o.id != 0) {
                registerID(o.id, a);
                added.insert(o.id);
            }
        } else {
            const Physics::AABB& b = o.shape.aabb;
            messages.push_back(format(kTextDiscarded, o.name.c_str(), o.id, layerName.c_str(), double(b.minX),
                double(b.minY), double(b.maxX), double(b.maxY)));
            o.ownerLayer = nullptr;
            o.ownerLayerId = -1;
            o.pendingDestruction.store(true, std::memory_order_release);
            destroyedObjects.push_back(a);
        }
    }
    pendingAdds.clear();
    // All queued ids are settled by now, so the reservations made by `addObject` are dropped.
    pendingIds.clear();
}

// Messages are collected under the lock and logged only after it is released.
void SceneLayerObject::PIMPL_Object::applyStructuralChanges(SceneLayerObject* layer)
{
    vector<string> messages;
    {
        Internal::SpinGuard guard(lock);
        applyStructuralChangesLocked(layer, messages);
    }
    writeMessages(messages);
}

void SceneLayerObject::PIMPL_Object::syncIfSafe(SceneLayerObject* layer)
{
    vector<string> messages;
    {
        Internal::SpinGuard guard(lock);
        // While an update walks `liveObjects` by index without the lock, the list must not change;
        // changes then wait for `update`'s own `applyStructuralChanges`.
        if (!iterating)
            applyStructuralChangesLocked(layer, messages);
    }
    writeMessages(messages);
}

void SceneLayerObject::PIMPL_Object::cleanupDestroyed()
{
    vector<SceneObject*> doomed;
    {
        Internal::SpinGuard guard(lock);
        // The list is swapped out under the lock and deleted outside it; objects queued after the
        // swap wait for the next call.
        doomed.swap(destroyedObjects);
    }
    for (SceneObject* object : doomed)
        delete object;
}

void SceneLayerObject::PIMPL_Object::prepareForDestroy(SceneLayerObject* layer)
{
    // The flag is set first, so no new operation starts while the loop waits for running ones,
    // sleeping 1 ms per round. Without a timer, `now` stays 0 and no warning is logged.
    destroying.store(true, std::memory_order_release);
    Timer* timer = Main::Instance() ? Main::Instance()->ITimer() : nullptr;
    const Uint64 start = timer ? timer->getTicksNow() : 0;
    Uint64 lastWarning = start;
    while (int active = activeOps.load(std::memory_order_acquire)) {
        const Uint64 now = timer ? timer->getTicksNow() : 0;
        if (now - lastWarning >= kWaitWarningMs) {
            Internal::logMsg(LL_WARNING, kTextWaiting, (unsigned long long)(now - start),
                layer ? layer->impl().name.c_str() : "unknown", unsigned(active), active == 1 ? "" : "s");
            lastWarning = now;
        }
        SDL_Delay(1);
    }
    // Queued additions and removals are settled here, so the destructor finds every object in the
    // live or destroyed list.
    if (layer)
        applyStructuralChanges(layer);
}

void SceneLayerObject::PIMPL_Object::onObjectMoved(SceneObject* object, const Physics::AABB& oldBox)
{
    if (!object)
        return;
    // On the thread that is walking this layer's update, the grid is updated without counting an
    // operation, so a move made during the walk is never dropped. From other threads, a move is
    // ignored once destruction has begun.
    if (walkingThread.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        Internal::SpinGuard guard(lock);
        grid.updateObject(object, oldBox);
        return;
    }
    if (!tryBeginOp())
        return;
    {
        Internal::SpinGuard guard(lock);
        grid.updateObject(object, oldBox);
    }
    endOp();
}

void SceneLayerObject::PIMPL_Object::setIterating(bool on)
{
    Internal::SpinGuard guard(lock);
    iterating = on;
}

int SceneLayerObject::PIMPL_Object::updateObjects(Scene* scene, SceneLayerContext& ctx)
{
    // The list cannot change while iterating is set: additions and removals only queue.
    int count = 0;
    // The extent is read once; anything added during the walk only queues and is not visited.
    const size_t extent = liveObjects.size();
    triggerOwners.clear();
    triggerAddsAtUpdate = g_sceneTriggerAdds.load(std::memory_order_acquire);
    // A nested update of this layer (from game code) hands the walk back when it ends.
    const std::thread::id outer = walkingThread.exchange(std::this_thread::get_id(), std::memory_order_relaxed);
    for (size_t i = 0; i < extent; ++i) {
        scenePrefetchAhead(liveObjects, i);
        SceneObject* object = liveObjects[i];
        if (!object || object->isPendingDestruction())
            continue;
        object->impl().snapshotFrameStart();
        object->update(scene, ctx);
        if (!object->impl().triggers.empty())
            triggerOwners.push_back(i);
        ++count;
    }
    walkingThread.store(outer, std::memory_order_relaxed);
    triggerOwnersFresh = true;
    return count;
}

int SceneLayerObject::PIMPL_Object::renderObjects(Scene* scene, SceneLayerContext& ctx)
{
    // The camera and viewport of this draw are kept in the layer's state.
    lastRenderX = ctx.x;
    lastRenderY = ctx.y;
    lastViewport = ctx.viewport;
    vector<SceneObject*> candidates;
    {
        // Only the grid query runs under the lock; sorting and drawing run without it.
        Internal::SpinGuard guard(lock);
        grid.queryRegion(ctx.x, ctx.y, float(ctx.viewport.w), float(ctx.viewport.h), candidates);
    }
    // A NaN interpolation draws current positions; for example, f 0.25 with a frame-start x of 100
    // and a current x of 140 gives 110.
    const float f = std::clamp(std::isnan(ctx.interpolation) ? 1.0f : ctx.interpolation, 0.0f, 1.0f);
    const float vx = float(ctx.viewport.x), vy = float(ctx.viewport.y);
    auto toScreen = [&](float v, float origin, float viewOrigin) {
        const float s = viewOrigin + (v - origin);
        return ctx.pixelSnap == 1 ? std::floor(s) : s;
    };

    vector<RenderEntry> entries;
    entries.reserve(candidates.size());
    for (SceneObject* object : candidates) {
        const SceneObject::PIMPL& o = object->impl();
        if (!o.visible)
            continue;
        RenderEntry e {};
        e.object = object;
        e.x = lerp(o.frameStartX, o.x, f);
        e.y = lerp(o.frameStartY, o.y, f);
        e.width = lerp(o.frameStartWidth, o.width, f);
        e.height = lerp(o.frameStartHeight, o.height, f);
        e.rotation = lerp(o.frameStartRotation, o.rotation, f);
        e.screenX = toScreen(e.x, ctx.originX, vx);
        e.screenY = toScreen(e.y, ctx.originY, vy);
        e.sortY = e.y;
        // The `tvzte_z` property takes precedence over `z`, and an object with neither gets 0.
        e.z = object->getPropertyInt("tvzte_z", object->getPropertyInt("z", 0));
        e.sequence = o.sequence;
        entries.push_back(e);
    }
    const int order = renderOrder;
    std::sort(entries.begin(), entries.end(),
        [order](const RenderEntry& a, const RenderEntry& b) { return drawsBefore(a, b, order); });

    GFX* gfx = Main::Instance()->IGFX();
    int count = 0;
    for (const RenderEntry& e : entries) {
        // The context is filled for each object and cleared after the loop, so the layer's render
        // callback sees no current object.
        ctx.object.object = e.object;
        ctx.object.objectX = e.x;
        ctx.object.objectY = e.y;
        ctx.object.objectWidth = e.width;
        ctx.object.objectHeight = e.height;
        ctx.object.objectRotation = e.rotation;
        ctx.object.objectScreenX = e.screenX;
        ctx.object.objectScreenY = e.screenY;
        ctx.object.objectValid = 1;
        e.object->render(scene, ctx);
        if (scene && scene->isDebugOverlayEnabled(SDO_OBJECTS)) {
            const SceneObject::PIMPL& o = e.object->impl();
            // The debug box blends the frame-start bounds and the current bounds with the same
            // factor as the position.
            const Physics::AABB& s = o.frameStartBounds;
            const Physics::AABB& n = o.shape.aabb;
            const float x1 = toScreen(lerp(s.minX, n.minX, f), ctx.originX, vx);
            const float y1 = toScreen(lerp(s.minY, n.minY, f), ctx.originY, vy);
            const float x2 = toScreen(lerp(s.maxX, n.maxX, f), ctx.originX, vx);
            const float y2 = toScreen(lerp(s.maxY, n.maxY, f), ctx.originY, vy);
            gfx->rect(x1, y1, x2, y2, scene->getDebugOverlayColor(SDO_OBJECTS), ctx.screenId);
        }
        if (scene && scene->isDebugOverlayEnabled(SDO_TRIGGERS)) {
            const unsigned color = scene->getDebugOverlayColor(SDO_TRIGGERS);
            for (const SceneObject::PIMPL::TriggerState& t : e.object->impl().triggers) {
                if (!t.definition.enabled)
                    continue;
                Physics::AABB b;
                // Trigger boxes are drawn from the current world box only, without interpolation.
                buildTriggerWorldAABB(e.object, t.definition, b);
                gfx->rect(toScreen(b.minX, ctx.originX, vx), toScreen(b.minY, ctx.originY, vy),
                    toScreen(b.maxX, ctx.originX, vx), toScreen(b.maxY, ctx.originY, vy), color, ctx.screenId);
            }
        }
        ++count;
    }
    ctx.object.object = nullptr;
    ctx.object.objectValid = 0;
    return count;
}

// ---- SceneLayerObject ----

SceneLayerObject::SceneLayerObject(const string& name, int cellSize)
    : SceneLayer(name)
    , m_object(new (std::nothrow) PIMPL_Object(cellSize))
{
    if (!m_object)
        Internal::fatalError(kTextOutOfMemory);
}

SceneLayerObject::~SceneLayerObject()
{
    PIMPL_Object& p = *m_object;
    // This waits for running operations and settles the queues before any object is deleted.
    p.prepareForDestroy(this);
    for (SceneObject* object : p.liveObjects) {
        // The owner is cleared first, so a deleted object no longer points to this layer.
        object->impl().ownerLayer = nullptr;
        delete object;
    }
    for (SceneObject* object : p.destroyedObjects)
        delete object;
    for (SceneObject* object : p.pendingAdds)
        delete object;
    delete m_object;
}

float SceneLayerObject::getTotalWidth() const { return impl().totalWidth; }

float SceneLayerObject::getTotalHeight() const { return impl().totalHeight; }

// Any values are accepted, and the result is always true.
bool SceneLayerObject::setSize(float width, float height)
{
    impl().totalWidth = width;
    impl().totalHeight = height;
    return true;
}

void SceneLayerObject::setRenderOrderMode(eSceneObjectRenderOrder mode) { m_object->renderOrder = mode; }

eSceneObjectRenderOrder SceneLayerObject::getRenderOrderMode() const
{
    return eSceneObjectRenderOrder(m_object->renderOrder);
}

// Returns the queued id, or -1 with the object left to the caller. The object only becomes live at
// the next `applyStructuralChanges`; its id is reserved in `pendingIds` so that a second addition
// with the same id is refused here.
int SceneLayerObject::addObject(SceneObject* object)
{
    PIMPL_Object& p = *m_object;
    if (!object)
        return -1;
    OpScope op(&p);
    if (!op)
        return -1;
    SceneObject::PIMPL& o = object->impl();
    // One owner at a time: an object already live or queued in a layer, or on its way out of one,
    // would otherwise be deleted twice.
    if (o.ownerLayer || o.queued.load(std::memory_order_acquire) || object->isPendingDestruction()) {
        Internal::logMsg(LL_WARNING, kTextAlreadyOwned, o.name.c_str(), o.id, impl().name.c_str());
        return -1;
    }
    // The type hash is computed outside the lock; an empty type hashes to 0.
    o.typeHash = o.type.empty() ? 0u : Main::Instance()->ITool()->xxHash(o.type.data(), o.type.size(), 0);
    int id = 0;
    {
        Internal::SpinGuard guard(p.lock);
        o.snapshotFrameStart();
        // Automatic ids skip ids that are live or queued: with `nextAutoId` at 7 and ids 7 and 8
        // in use, the object gets 9 and the next search starts at 10.
        if (o.id == 0) {
            int candidate = p.nextAutoId;
            while (p.idExistsLocked(candidate))
                ++candidate;
            p.nextAutoId = candidate + 1;
            o.id = candidate;
        } else if (p.idExistsLocked(o.id)) {
            id = -1;
        }
        if (id == 0) {
            o.queued.store(true, std::memory_order_release);
            p.pendingAdds.push_back(object);
            p.pendingIds.insert(o.id);
            id = o.id;
        }
    }
    if (id == -1)
        Internal::logMsg(LL_WARNING, kTextNotAdded, o.id, impl().name.c_str(), o.name.c_str());
    return id;
}

bool SceneLayerObject::closeObject(int id)
{
    OpScope op(m_object);
    if (!op)
        return false;
    // The lookup may apply queued changes first; during an update walk an object that is still
    // queued is not found, and the result is false.
    SceneObject* object = getObjectByID(id);
    if (!object)
        return false;
    // A second close of the same object finds the flag already set and returns true without
    // queuing it again.
    if (object->impl().pendingDestruction.exchange(true, std::memory_order_acq_rel))
        return true;
    Internal::SpinGuard guard(m_object->lock);
    m_object->pendingRemovals.push_back(object);
    // The object stays in `liveObjects` until the next `applyStructuralChanges` removes it.
    m_object->grid.markLeaving(object);
    return true;
}

SceneObject* SceneLayerObject::getObjectByID(int id)
{
    OpScope op(m_object);
    if (!op)
        return nullptr;
    // Syncing first lets an object added outside an update walk be found right away.
    m_object->syncIfSafe(this);
    if (id == 0)
        return nullptr;
    Internal::SpinGuard guard(m_object->lock);
    const auto it = m_object->idMap.find(id);
    return it == m_object->idMap.end() ? nullptr : it->second;
}

int SceneLayerObject::getObjectCount()
{
    OpScope op(m_object);
    if (!op)
        return 0;
    m_object->syncIfSafe(this);
    Internal::SpinGuard guard(m_object->lock);
    // The count includes closed objects not yet removed, and excludes additions still queued
    // during a walk.
    return int(m_object->liveObjects.size());
}

namespace {
template <class Match>
void collect(SceneLayerObject::PIMPL_Object& p, Match match, vector<SceneObject*>* all, SceneObject** first)
{
    Internal::SpinGuard guard(p.lock);
    for (SceneObject* object : p.liveObjects) {
        if (!object || object->isPendingDestruction() || !match(*object))
            continue;
        if (first) {
            *first = object;
            return;
        }
        all->push_back(object);
    }
}
} // namespace

SceneObject* SceneLayerObject::findFirstByType(const string& type)
{
    if (type.empty())
        return nullptr;
    OpScope op(m_object);
    if (!op)
        return nullptr;
    m_object->syncIfSafe(this);
    SceneObject* found = nullptr;
    collect(
        *m_object, [&](const SceneObject& o) { return o.getType() == type; }, nullptr, &found);
    return found;
}

SceneObject* SceneLayerObject::findFirstByName(const string& name)
{
    if (name.empty())
        return nullptr;
    OpScope op(m_object);
    if (!op)
        return nullptr;
    m_object->syncIfSafe(this);
    SceneObject* found = nullptr;
    collect(
        *m_object, [&](const SceneObject& o) { return o.getName() == name; }, nullptr, &found);
    return found;
}

void SceneLayerObject::findAllByType(const string& type, vector<SceneObject*>& out)
{
    // `out` is cleared even when the name is empty or the layer is being destroyed.
    out.clear();
    if (type.empty())
        return;
    OpScope op(m_object);
    if (!op)
        return;
    m_object->syncIfSafe(this);
    collect(
        *m_object, [&](const SceneObject& o) { return o.getType() == type; }, &out, nullptr);
}

void SceneLayerObject::findAllByName(const string& name, vector<SceneObject*>& out)
{
    out.clear();
    if (name.empty())
        return;
    OpScope op(m_object);
    if (!op)
        return;
    m_object->syncIfSafe(this);
    collect(
        *m_object, [&](const SceneObject& o) { return o.getName() == name; }, &out, nullptr);
}

void SceneLayerObject::queryRegion(float x, float y, float w, float h, vector<SceneObject*>& out)
{
    out.clear();
    OpScope op(m_object);
    if (!op)
        return;
    m_object->syncIfSafe(this);
    Internal::SpinGuard guard(m_object->lock);
    m_object->grid.queryRegion(x, y, w, h, out);
}

void SceneLayerObject::setSpatialGridCellSize(int cellSize)
{
    OpScope op(m_object);
    if (!op)
        return;
    PIMPL_Object& p = *m_object;
    int filed = 0;
    int size = 0;
    {
        Internal::SpinGuard guard(p.lock);
        // The grid is replaced and refilled from `liveObjects`. Objects pending destruction are
        // not refiled, and an object the new grid refuses stays live but can no longer be found by
        // a region query. The logged size is the grid's own, which may differ from the one
        // requested.
        p.grid = SpatialGrid(cellSize);
        size = p.grid.getCellSize();
        for (SceneObject* object : p.liveObjects)
            if (object && !object->isPendingDestruction() && p.grid.registerObject(object))
                ++filed;
    }
    Internal::logMsg(LL_INFO, kTextCellSize, impl().name.c_str(), size, filed);
}

int SceneLayerObject::update(Scene* scene, SceneLayerContext& ctx)
{
    // Game code below may close this layer or the scene; the scene's pass defers that to its end.
    Scene::PIMPL* pass = scene ? &scene->impl() : nullptr;
    // The depth raised here is lowered by `endPass` at the end of this method.
    if (pass)
        ++pass->passDepth;
    PIMPL_Object& p = *m_object;
    // The triggers are evaluated while the layer still counts as iterating, so that neither the
    // callbacks nor the evaluation's own lookups change the list it walks.
    p.setIterating(true);
    const int count = p.updateObjects(scene, ctx);
    // Triggers are evaluated only for a positive layer id.
    if (ctx.layerId > 0 && scene)
        p.updateTriggers(scene, scene->accessLayerObject(ctx.layerId), ctx);
    p.setIterating(false);
    ctx.object.objectCount = count;
    if (m_onUpdate)
        m_onUpdate(ctx);
    // Changes queued by the walk, the triggers and the callback are applied only after iterating
    // is cleared.
    p.applyStructuralChanges(this);
    if (pass)
        pass->endPass(); // may destroy this layer: nothing of it is touched after this
    return 0;
}

int SceneLayerObject::render(Scene* scene, SceneLayerContext& ctx)
{
    Scene::PIMPL* pass = scene ? &scene->impl() : nullptr;
    if (pass)
        ++pass->passDepth;
    // Objects added since the update are settled, so they are drawn in this frame.
    m_object->syncIfSafe(this);
    const int count = m_object->renderObjects(scene, ctx);
    ctx.object.objectCount = count;
    // The render callback runs after the per-object context has been cleared.
    if (m_onRender)
        m_onRender(ctx);
    if (pass)
        pass->endPass(); // may destroy this layer: nothing of it is touched after this
    return 0;
}

// ---- the object's side ----

void SceneObject::PIMPL::notifyMoved()
{
    // A queued object has no owner until it is applied, so its moves update no grid; its bounds
    // are computed when it is applied.
    if (ownerLayer)
        ownerLayer->implObject().onObjectMoved(owner, previousBounds);
}

} // namespace Tolvanex
