// Triggers: sensing shapes carried by scene objects, and the evaluation an object layer runs once
// per logic step to report which objects enter them, stay in them and leave them.
#include "scene/ScenePrivate.h"

#include "Main.h"
#include "Tool.h"
#include "TvzSaturate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace Tolvanex {

namespace {
uint32_t typeHashOf(const string& type)
{
    if (type.empty())
        return 0;
    return Main::Instance()->ITool()->xxHash(type.data(), type.size(), 0);
}

void addTypeHash(vector<uint32_t>& list, const string& type)
{
    const uint32_t hash = typeHashOf(type);
    if (hash != 0 && std::find(list.begin(), list.end(), hash) == list.end())
        list.push_back(hash);
}

uint64_t pairKey(int layerId, int objectId) { return uint64_t(uint32_t(layerId)) << 32 | uint32_t(objectId); }

// The logic step in whole milliseconds, truncated; a step that is no number or out of range counts
// as none or as the largest. The product is taken in single precision, as the step itself is, so
// that a step of 0.009 s counts 9 ms and not 8.
int stepMs(float deltaTime)
{
    const float ms = deltaTime * 1000.0f;
    return saturateCast<int>(ms);
}

// One evaluation of a layer's triggers. Game callbacks run in the middle of it and may add, change
// or drop triggers on any object, close objects, layers or the scene: it walks copies of the object
// list and of each object's trigger names, hands the callbacks a name of its own, and finds the
// trigger again by name after every callback. Objects and layers closed meanwhile are only queued
// (the layer is iterating and the scene is in its pass), so every pointer held here stays valid.
class TriggerPass
{
public:
    TriggerPass(SceneLayerObject::PIMPL_Object& p, Scene* scene, SceneLayerObject* layer, const SceneLayerContext& ctx)
        : m_p(p)
        , m_scene(scene)
        , m_layer(layer)
        , m_ctx(ctx)
        , m_dtMs(stepMs(ctx.deltaTime))
        , m_d(m_dtMs > 0 ? uint32_t(m_dtMs) : 0u)
    {
    }

    void run()
    {
        vector<SceneObject*> owners;
        owners.swap(m_p.triggerWalkList);
        {
            Internal::SpinGuard guard(m_p.lock);
            owners.assign(m_p.liveObjects.begin(), m_p.liveObjects.end());
        }
        // The owners noted by the update let the walk skip the objects without triggers, as long as
        // no trigger was added anywhere since the update began; from the first addition on, every
        // remaining object is looked at.
        // Copies: a callback may run another update of this layer.
        const bool noted = m_p.triggerOwnersFresh;
        m_p.triggerOwnersFresh = false;
        const vector<size_t> hints = noted ? m_p.triggerOwners : vector<size_t> {};
        const uint64_t addsAtUpdate = m_p.triggerAddsAtUpdate;
        size_t h = 0;
        vector<string> names;
        for (size_t i = 0; i < owners.size(); ++i) {
            if (noted && g_sceneTriggerAdds.load(std::memory_order_acquire) == addsAtUpdate) {
                while (h < hints.size() && hints[h] < i)
                    ++h;
                if (h == hints.size() || hints[h] >= owners.size())
                    break;
                i = hints[h];
                prefetchOwners(owners, hints, h);
            } else {
                scenePrefetchAhead(owners, i);
            }
            SceneObject* owner = owners[i];
            if (!owner || owner->isPendingDestruction() || owner->impl().triggers.empty())
                continue;
            names.clear();
            for (const SceneObject::PIMPL::TriggerState& t : owner->impl().triggers)
                names.push_back(t.definition.name);
            for (const string& name : names) {
                if (owner->isPendingDestruction())
                    break;
                evaluate(owner, name);
            }
        }
        owners.clear();
        if (owners.capacity() > m_p.triggerWalkList.capacity())
            owners.swap(m_p.triggerWalkList);
    }

private:
    using TriggerState = SceneObject::PIMPL::TriggerState;
    using TriggerPair = SceneObject::PIMPL::TriggerPair;

    // Over a large layer an evaluation waits mostly for memory: the owner's state, its trigger and
    // pairs, the grid cells under the trigger and their records all sit at unrelated places, each
    // found through the one before. The owners a few places ahead are brought in a stage at a time,
    // each stage reading only what the stage before has brought, so that these waits overlap.
    // Always inlined: the compiler may drop a call to a function whose only effect is a prefetch.
    [[gnu::always_inline]] void prefetchOwners(
        const vector<SceneObject*>& owners, const vector<size_t>& hints, size_t h)
    {
        auto ahead = [&](size_t k) -> SceneObject* {
            return h + k < hints.size() && hints[h + k] < owners.size() ? owners[hints[h + k]] : nullptr;
        };
        if (SceneObject* o = ahead(8))
            __builtin_prefetch(o);
        if (SceneObject* o = ahead(6)) {
            const SceneObject::PIMPL& p = o->impl();
            for (const char* at = reinterpret_cast<const char*>(&p); at <= &p.hotEnd; at += 64)
                __builtin_prefetch(at);
        }
        if (SceneObject* o = ahead(4); o && !o->impl().triggers.empty()) {
            const TriggerState& t = o->impl().triggers.front();
            const char* at = reinterpret_cast<const char*>(&t);
            for (size_t line = 0; line < sizeof(TriggerState); line += 64)
                __builtin_prefetch(at + line);
        }
        if (SceneObject* o = ahead(3); o && !o->impl().triggers.empty())
            __builtin_prefetch(o->impl().triggers.front().runtime.pairs.data());
        if (SceneObject* o = ahead(2))
            prefetchGrid(o, false);
        if (SceneObject* o = ahead(1))
            prefetchGrid(o, true);
    }

    // The grid cells (or, once those are in, their records) under the owner's first trigger, when
    // it looks at its own layer.
    void prefetchGrid(SceneObject* owner, bool records)
    {
        const SceneObject::PIMPL& p = owner->impl();
        if (p.triggers.empty() || p.triggers.front().definition.targetLayer >= 0)
            return;
        Physics::AABB w;
        m_p.buildTriggerWorldAABB(owner, p.triggers.front().definition, w);
        Internal::SpinGuard guard(m_p.lock);
        m_p.grid.prefetchQuery(w, records);
    }

    // The trigger still there and enabled, or null.
    static TriggerState* live(SceneObject* owner, const string& name)
    {
        TriggerState* t = owner->impl().findTrigger(name);
        return t && t->definition.enabled ? t : nullptr;
    }

    void evaluate(SceneObject* owner, const string& name)
    {
        TriggerState* t = owner->impl().findTrigger(name);
        if (!t)
            return;
        if (!t->definition.enabled) {
            t->runtime.reset();
            return;
        }
        auto& pairs = t->runtime.pairs;
        if (m_dtMs > 0) {
            // Cooldowns run down; the ones that end free their pair.
            std::erase_if(pairs, [this](TriggerPair& p) {
                if (p.inside)
                    return false;
                if (p.cooldownMs > m_d) {
                    p.cooldownMs -= m_d;
                    return false;
                }
                return true;
            });
        }
        // The definition as it stands now: a callback may replace or drop the trigger.
        const SceneObjectTrigger def = t->definition;
        Physics::AABB w;
        m_p.buildTriggerWorldAABB(owner, def, w);
        // A nested evaluation of this trigger (from a callback) starts a pass of its own: what it
        // finds counts from then on, as if the outer pass had begun there.
        ++t->runtime.pass;
        collectTargets(def.targetLayer);

        for (const int layerId : m_targets) {
            SceneLayerObject* target = m_scene->accessLayerObject(layerId);
            if (!target)
                continue;
            {
                Internal::SpinGuard guard(target->implObject().lock);
                target->implObject().grid.queryRegion(
                    w.minX, w.minY, std::max(w.maxX - w.minX, 0.001f), std::max(w.maxY - w.minY, 0.001f), m_candidates);
            }
            // Until a callback runs, the grid's copy of each candidate (id, box, leaving or not, as
            // the query found them) is the object's own, and the common case reads no candidate at
            // all; once one has run, it may have moved or closed any of them: they are read again.
            const uint64_t sendsAtQuery = m_sends;
            for (const SpatialGrid::Hit& hit : m_candidates) {
                SceneObject* other = hit.object;
                const bool asFound = m_sends == sendsAtQuery;
                if (!asFound && other->isPendingDestruction())
                    continue;
                if (other == owner && def.ignoreSelf)
                    continue;
                const int otherId = hit.id; // an id does not change while its object is filed
                if (otherId <= 0)
                    continue;
                // Without type lists every type matches: the type is only read when one is set.
                if (!def.includeTypes.empty() || !def.excludeTypes.empty()) {
                    SceneObject::PIMPL& o = other->impl();
                    if (o.typeHash == 0 && !o.type.empty())
                        o.typeHash = typeHashOf(o.type);
                    if (!Physics::matchTypeHash(o.typeHash, def.includeTypes, def.excludeTypes))
                        continue;
                }
                if (!m_p.triggerPairOverlaps(owner, def, w, other, asFound ? hit.box : other->getShape().aabb))
                    continue;
                t = live(owner, name);
                if (!t)
                    return;
                const uint64_t key = pairKey(layerId, otherId);
                TriggerPair& pair = t->runtime.insert(key);
                pair.seenPass = t->runtime.pass;
                if (pair.inside) {
                    if (m_dtMs > 0)
                        pair.elapsedMs = pair.elapsedMs > UINT32_MAX - m_d ? UINT32_MAX : pair.elapsedMs + m_d;
                    if (!pair.stayFired && pair.elapsedMs >= uint32_t(def.stayDelayMs)) {
                        pair.stayFired = true;
                        send(STE_STAY, owner, name, layerId, other, pair.elapsedMs);
                    }
                } else if (pair.cooldownMs == 0) {
                    // New, or its cooldown just ended: it enters.
                    pair.inside = true;
                    send(STE_ENTER, owner, name, layerId, other, 0);
                }
            }
        }

        // The pairs not found this time leave.
        t = live(owner, name);
        if (!t)
            return;
        m_leaving.clear();
        for (const TriggerPair& p : t->runtime.pairs)
            if (p.inside && p.seenPass != t->runtime.pass)
                m_leaving.push_back(p.key);
        for (const uint64_t key : m_leaving) {
            const int layerId = int(uint32_t(key >> 32));
            SceneObject* other = lookup(layerId, int(uint32_t(key)));
            t = live(owner, name);
            if (!t)
                return;
            TriggerPair* pair = t->runtime.find(key);
            if (!pair || !pair->inside || pair->seenPass == t->runtime.pass)
                continue;
            const uint32_t elapsed = pair->elapsedMs;
            if (t->definition.cooldownMs != 0)
                *pair = TriggerPair { key, 0, uint32_t(t->definition.cooldownMs) };
            else
                t->runtime.erase(key);
            send(STE_EXIT, owner, name, layerId, other, elapsed);
        }
    }

    void collectTargets(int targetLayer)
    {
        m_targets.clear();
        if (targetLayer < 0) {
            m_targets.push_back(m_ctx.layerId);
        } else if (targetLayer > 0) {
            if (m_scene->isObjectLayer(targetLayer))
                m_targets.push_back(targetLayer);
        } else {
            const int slots = m_scene->getLayerCount(SLT_NONE);
            for (int id = 1; id <= slots; ++id)
                if (m_scene->isObjectLayer(id))
                    m_targets.push_back(id);
        }
    }

    // The object a pair names, if it still lives. The lookup applies that layer's queued changes
    // unless it is iterating; an object on its way out counts as gone.
    SceneObject* lookup(int layerId, int objectId) const
    {
        SceneLayerObject* target = m_scene->accessLayerObject(layerId);
        SceneObject* other = target ? target->getObjectByID(objectId) : nullptr;
        return other && !other->isPendingDestruction() ? other : nullptr;
    }

    // To the owner, then the layer, then the scene. `name` is this pass's own copy: it outlives
    // whatever the callbacks do to the trigger.
    void send(int kind, SceneObject* owner, const string& name, int otherLayerId, SceneObject* other, uint32_t elapsed)
    {
        ++m_sends;
        const SceneTriggerEvent event { kind, m_ctx.layerId, otherLayerId, owner, other, name.c_str(), elapsed };
        const SceneObject::PIMPL& o = owner->impl();
        if (SceneTriggerCallback callback = o.triggerCallback)
            callback(event, o.triggerUserData);
        if (m_layer) {
            SceneLayerObject::PIMPL_Object& lp = m_layer->implObject();
            SceneTriggerCallback callback;
            void* userData;
            {
                Internal::SpinGuard guard(lp.lock);
                callback = lp.triggerCallback;
                userData = lp.triggerUserData;
            }
            if (callback)
                callback(event, userData);
        }
        const Scene::PIMPL& sp = m_scene->impl();
        if (SceneTriggerCallback callback = sp.triggerCallback)
            callback(event, sp.triggerUserData);
    }

    SceneLayerObject::PIMPL_Object& m_p;
    Scene* m_scene;
    SceneLayerObject* m_layer;
    const SceneLayerContext& m_ctx;
    const int m_dtMs;
    const uint32_t m_d;
    vector<int> m_targets;
    vector<SpatialGrid::Hit> m_candidates;
    uint64_t m_sends = 0; // events sent so far: callbacks may have changed anything since
    vector<uint64_t> m_leaving;
};
} // namespace

// ---- the trigger record ----

void SceneObjectTrigger::addIncludeType(const string& type) { addTypeHash(includeTypes, type); }

void SceneObjectTrigger::addExcludeType(const string& type) { addTypeHash(excludeTypes, type); }

// ---- an object's triggers ----

SceneObject::PIMPL::TriggerState* SceneObject::PIMPL::findTrigger(const string& triggerName)
{
    for (TriggerState& t : triggers)
        if (t.definition.name == triggerName)
            return &t;
    return nullptr;
}

void SceneObject::PIMPL::sortTriggers()
{
    std::stable_sort(triggers.begin(), triggers.end(),
        [](const TriggerState& a, const TriggerState& b) { return a.definition.priority < b.definition.priority; });
}

bool SceneObject::addTrigger(const SceneObjectTrigger& trigger)
{
    if (trigger.name.empty() || m_priv->findTrigger(trigger.name))
        return false;
    m_priv->triggers.push_back(PIMPL::TriggerState { trigger, {} });
    g_sceneTriggerAdds.fetch_add(1, std::memory_order_acq_rel);
    m_priv->sortTriggers();
    return true;
}

bool SceneObject::updateTrigger(const SceneObjectTrigger& trigger)
{
    PIMPL::TriggerState* t = trigger.name.empty() ? nullptr : m_priv->findTrigger(trigger.name);
    if (!t)
        return false;
    t->definition = trigger;
    t->runtime.reset();
    m_priv->sortTriggers();
    return true;
}

bool SceneObject::removeTrigger(const string& name)
{
    auto& list = m_priv->triggers;
    const auto it = std::find_if(
        list.begin(), list.end(), [&](const PIMPL::TriggerState& t) { return t.definition.name == name; });
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

void SceneObject::clearTriggers() { m_priv->triggers.clear(); }

bool SceneObject::setTriggerEnabled(const string& name, bool enabled)
{
    PIMPL::TriggerState* t = m_priv->findTrigger(name);
    if (!t)
        return false;
    t->definition.enabled = enabled;
    if (!enabled)
        t->runtime.reset();
    return true;
}

bool SceneObject::getTrigger(const string& name, SceneObjectTrigger* out) const
{
    PIMPL::TriggerState* t = out ? m_priv->findTrigger(name) : nullptr;
    if (!t)
        return false;
    *out = t->definition;
    return true;
}

int SceneObject::getTriggerCount() const { return int(m_priv->triggers.size()); }

void SceneObject::setOnTriggerEvent(SceneTriggerCallback callback, void* userData)
{
    m_priv->triggerCallback = callback;
    m_priv->triggerUserData = callback ? userData : nullptr;
}

// ---- evaluation ----

void SceneLayerObject::PIMPL_Object::buildTriggerWorldAABB(
    const SceneObject* owner, const SceneObjectTrigger& t, Physics::AABB& out) const
{
    if (!owner) {
        out = { 0, 0, 0, 0 };
        return;
    }
    const SceneObject::PIMPL& o = owner->impl();
    const SceneRotation turn(o.rotation, o.shape.kind, o.height);
    constexpr float kMax = std::numeric_limits<float>::max();
    Physics::AABB b { kMax, kMax, -kMax, -kMax };
    // Only strictly smaller or larger values replace a bound, so NaN points change nothing.
    auto add = [&](float lx, float ly) {
        const SDL_FPoint r = turn.forward(lx, ly);
        const float x = o.x + r.x, y = o.y + r.y;
        if (x < b.minX)
            b.minX = x;
        if (x > b.maxX)
            b.maxX = x;
        if (y < b.minY)
            b.minY = y;
        if (y > b.maxY)
            b.maxY = y;
    };
    const SceneShapeData& shape = t.shape;
    if ((shape.kind == SSK_POLYGON || shape.kind == SSK_POLYLINE) && !shape.points.empty()) {
        for (const SDL_FPoint& p : shape.points)
            add(p.x, p.y);
    } else {
        const Physics::AABB l = sceneTriggerLocalBox(shape);
        add(l.minX, l.minY);
        add(l.maxX, l.minY);
        add(l.maxX, l.maxY);
        add(l.minX, l.maxY);
    }
    if (b.minX > b.maxX || b.minY > b.maxY)
        b = { o.x, o.y, o.x, o.y };
    out = b;
}

bool SceneLayerObject::PIMPL_Object::triggerPairOverlaps(
    const SceneObject* owner, const SceneObjectTrigger& t, const Physics::AABB& box, const SceneObject* other) const
{
    return other && triggerPairOverlaps(owner, t, box, other, other->getShape().aabb);
}

bool SceneLayerObject::PIMPL_Object::triggerPairOverlaps(const SceneObject* owner, const SceneObjectTrigger& t,
    const Physics::AABB& box, const SceneObject* other, const Physics::AABB& otherBox) const
{
    if (!owner || !other || !Physics::overlapsAABB(box, otherBox, nullptr))
        return false;
    if (t.collisionMode == PCM_AABB)
        return true;
    return Physics::overlapsObjectTrigger(owner, t.shape, other, t.collisionMode, nullptr);
}

void SceneLayerObject::PIMPL_Object::updateTriggers(Scene* scene, SceneLayerObject* layer, const SceneLayerContext& ctx)
{
    if (!scene || !layer)
        return;
    TriggerPass(*this, scene, layer, ctx).run();
}

void SceneLayerObject::setOnTriggerEvent(SceneTriggerCallback callback, void* userData)
{
    PIMPL_Object& p = *m_object;
    if (!p.tryBeginOp())
        return;
    {
        Internal::SpinGuard guard(p.lock);
        p.triggerCallback = callback;
        p.triggerUserData = callback ? userData : nullptr;
    }
    p.endOp();
}

} // namespace Tolvanex
