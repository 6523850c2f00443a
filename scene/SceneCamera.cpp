// Layer positions, parallax, cameras, shake, and the scene's two per-frame passes.
#include "scene/ScenePrivate.h"

#include "ConfigMgr.h"
#include "GFX.h"
#include "Log.h"
#include "Main.h"
#include "Screen.h"
#include "Timer.h"

#include <cmath>

namespace Tolvanex {

namespace {
// Logged only when a ratio actually changes, not on every call to setLayerParallaxRatio.
constexpr const char* kTextParallax = "[Scene] Info: layer '%s' with ID '%d' changed parallax ratio to (%.2f, %.2f).\n";
// The last field is "Request" for moves asked for through the public API and "Camera" for moves
// made by autoscroll or follow.
constexpr const char* kTextMoved = "[Scene] Trace: layer '%s' with ID '%d' changed %s position to '%.2f' value(%s)\n";
// Logged at most once per driver, follower and axis, because cascade records each such combination
// in warnedClamps.
constexpr const char* kTextClampWarning
    = "[Scene] Warning: linked layer clamp on axis %s. Driver '%s'(ID %d) requested follower '%s'(ID %d)=%.2f but was "
      "clamped to %.2f. Check layer sizes/repeat flags/camera authority.\n";
constexpr const char* kTextCascade
    = "[Scene] Trace: layer '%s' with ID '%d' changed %s position to '%.2f' value(Cascade)\n";
// Returned by layerSize, and from there by moveLayer, when an image layer reports a zero or
// negative total width or height.
constexpr int kImageWithoutSize = -255;
// Returned by layerSize for a tile layer whose tile sets are not ready yet, and for layer types
// that have no size rule.
constexpr int kSizeUnknown = -254;
// Returned by render when a nonzero screenId lacks the screen class bits.
constexpr int kBadScreenId = -511;
constexpr float kSnapDistance = 3.0f; // closer than this, a smoothed camera lands on its target
constexpr float kStillDistance = 0.01f; // smaller moves are drawn at the snapshot
// When the decayed shake amplitude is at or below this, render adds no offset for the frame.
constexpr float kShakeFloor = 0.001f;

// Spreads the bits of h with alternating xor-shifts and multiplications. It feeds both the
// per-layer shake seed and the per-frame shake offsets.
uint32_t mixShake(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    return h ^ (h >> 16);
}

// -1..1 from one axis' hash value.
float shakeUnit(uint32_t h) { return float(mixShake(h) & 0xFFFFu) / 32767.5f - 1.0f; }

// Frame-rate independent blend weight toward a target. For example, damping 10 and dt 1/60 give 1
// - e^-0.1667 ≈ 0.154. A damping of zero or less gives 1, which jumps straight to the target.
float smoothingFactor(float damping, float dt) { return damping > 0 ? 1.0f - std::exp(-damping * dt) : 1.0f; }
} // namespace

// ---- moves ----

bool Scene::PIMPL::layerSize(const SceneLayer& layer, float& width, float& height, int& code) const
{
    // Fills width and height when the size is usable and returns true. Otherwise it returns false
    // with a negative code that moveLayer passes back to its caller.
    code = 0;
    // Tile layers are tested first so their size comes from the tile layer's own totals, and only
    // once the tile sets are ready.
    if (const auto* tile = dynamic_cast<const SceneLayerTile*>(&layer)) {
        if (!layer.impl().tileSetsReady) {
            code = kSizeUnknown;
            return false;
        }
        width = tile->getTotalWidth();
        height = tile->getTotalHeight();
        return true;
    }
    if (layer.getType() == SLT_IMAGE) {
        width = layer.getTotalWidth();
        height = layer.getTotalHeight();
        if (width <= 0 || height <= 0) {
            code = kImageWithoutSize;
            return false;
        }
        return true;
    }
    // Object layers are accepted with any size, zero included, unlike image layers.
    if (layer.getType() == SLT_OBJECT) {
        width = layer.getTotalWidth();
        height = layer.getTotalHeight();
        return true;
    }
    code = kSizeUnknown;
    return false;
}

// Turns a helper and value into a position, with the value acting as an offset from the aligned
// edge. For example, with layer 1000 and viewport 400, PH_CENTER with value 0 gives 300 and
// PH_RIGHT gives 600. aligned is false only for helpers not listed here, which keep the value
// unchanged.
float Scene::PIMPL::calculateSpecialPosition(
    uint32_t helper, float value, float layerSize, float viewportSize, bool& aligned)
{
    aligned = true;
    switch (helper) {
    case PH_CENTER:
        return value + (layerSize - viewportSize) / 2.0f;
    case PH_BOTTOM:
    case PH_RIGHT:
        return value + (layerSize - viewportSize);
    case PH_TOP:
    case PH_LEFT:
        return value;
    default:
        aligned = false;
        return value;
    }
}

// Keeps value in 0..max(0, total - view). For example, total 1000 and view 400 allow 0..600. A
// layer narrower than the viewport is held at 0.
float Scene::PIMPL::clampToLayer(const SceneLayer& layer, float value, bool horizontal) const
{
    const float total = horizontal ? layer.getTotalWidth() : layer.getTotalHeight();
    const float view = float(horizontal ? viewport.w : viewport.h);
    const float hi = std::max(0.0f, total - view);
    return value < 0 ? 0.0f : std::min(hi, value);
}

// Gives the range a camera may scroll on one axis. It returns false, with no limit, when clamping
// is off or the layer loops on that axis.
bool Scene::PIMPL::cameraClamp(const SceneLayer& layer, bool horizontal, float& lo, float& hi) const
{
    const SceneLayer::PIMPL& s = layer.impl();
    if (!s.camera.clamp || (s.features & (horizontal ? SLF_LOOPX : SLF_LOOPY)))
        return false;
    const float view = float(horizontal ? viewport.w : viewport.h);
    // With bounds set, the range runs from the bounds' start to its end minus the viewport. For
    // example, x 100, w 800 and view 400 give 100..500. If the bounds are narrower than the view,
    // hi collapses to lo.
    if (s.hasBounds) {
        lo = horizontal ? s.bounds.x : s.bounds.y;
        hi = std::max(lo, lo + (horizontal ? s.bounds.w : s.bounds.h) - view);
    } else {
        lo = 0;
        hi = std::max(0.0f, (horizontal ? layer.getTotalWidth() : layer.getTotalHeight()) - view);
    }
    return true;
}

// Applies the new value v of one axis to the layer; true when it changed.
bool Scene::PIMPL::applyAxis(SceneLayer& layer, float v, bool horizontal)
{
    // The equality check comes first so an unchanged value produces no log or cascade.
    SceneLayer::PIMPL& s = layer.impl();
    float& current = horizontal ? s.position.x : s.position.y;
    if (v == current)
        return false;
    const bool loops = (s.features & (horizontal ? SLF_LOOPX : SLF_LOOPY)) != 0;
    // Non-looping tile layers are clamped to their own size, and the check repeats because
    // clamping may land on the current value.
    if (!loops && layer.getType() == SLT_TILE) {
        v = clampToLayer(layer, v, horizontal);
        if (v == current)
            return false;
    } else if (!loops && layer.getType() != SLT_IMAGE && layer.getType() != SLT_OBJECT) {
        return false;
    }
    current = v;
    return true;
}

// Returns 1 if either axis changed and 0 if nothing changed or the layer is paused. Otherwise it
// returns a negative code from the id check, an empty slot, or layerSize.
int Scene::PIMPL::moveLayer(int id, const Position& x, const Position& y, bool request)
{
    if (!isValidLayerId(id))
        return SCENE_BAD_LAYER_ID;
    SceneLayer* layer = layerAt(id);
    if (!layer)
        return SCENE_EMPTY_SLOT;
    SceneLayer::PIMPL& s = layer->impl();
    if (s.features & SLF_PAUSE)
        return 0;
    float width = 0, height = 0;
    int code = 0;
    if (!layerSize(*layer, width, height, code))
        return code;
    const char* source = request ? "Request" : "Camera";
    bool changed = false;
    const Position* axes[2] = { &x, &y };
    for (int i = 0; i < 2; ++i) {
        const bool horizontal = i == 0;
        const Position& pos = *axes[i];
        // PH_KEEP leaves this axis alone, so only one axis can be moved.
        if (pos.helper == PH_KEEP)
            continue;
        bool aligned = false;
        const float v = calculateSpecialPosition(
            pos.helper, pos.value, horizontal ? width : height, float(horizontal ? viewport.w : viewport.h), aligned);
        if (!applyAxis(*layer, v, horizontal))
            continue;
        changed = true;
        Internal::logMsg(LL_TRACE, kTextMoved, s.name.c_str(), id, horizontal ? "X" : "Y",
            double(horizontal ? s.position.x : s.position.y), source);
        // Each changed axis cascades separately, right after it is applied, so followers track per
        // axis.
        cascade(id, horizontal, aligned);
    }
    // A move requested through the API switches the layer to manual, which stops autoscroll and
    // follow on it. Camera-driven moves pass request false to keep their mode.
    if (changed && request)
        s.cameraMode = SCM_MANUAL;
    return changed ? 1 : 0;
}

// Moves every manual follower on one axis so it keeps its parallax ratio to the driver. Followers
// are set through applyAxis rather than moveLayer, so they do not cascade further. The caller must
// have validated driverId.
void Scene::PIMPL::cascade(int driverId, bool horizontal, bool aligned)
{
    SceneLayer& driver = *layerAt(driverId);
    SceneLayer::PIMPL& d = driver.impl();
    const float ratio = horizontal ? d.parallaxX : d.parallaxY;
    // A driver with ratio 0 never drives others; this also avoids dividing by zero below.
    if (ratio == 0)
        return;
    // A helper-aligned jump resets interpolation so the layer is not drawn sliding to its new
    // place.
    if (aligned)
        d.resetInterpolation = true;
    // f is the driver position scaled back to ratio 1. For example, a driver with ratio 1 at x 200
    // puts a follower with ratio 0.5 at 100.
    const float f = (horizontal ? d.position.x : d.position.y) / ratio;
    for (size_t i = 0; i < layers.size(); ++i) {
        SceneLayer* follower = layers[i];
        // Layer ids are slot index + 1, so this skips the driver itself.
        if (!follower || int(i + 1) == driverId)
            continue;
        SceneLayer::PIMPL& s = follower->impl();
        const float ratio2 = horizontal ? s.parallaxX : s.parallaxY;
        // Only manual followers are moved, so layers under autoscroll or follow keep their own
        // camera.
        if (s.cameraMode != SCM_MANUAL || ratio2 == 0)
            continue;
        const float target = ratio2 * f;
        if (!applyAxis(*follower, target, horizontal))
            continue;
        const float taken = horizontal ? s.position.x : s.position.y;
        const bool loops = (s.features & (horizontal ? SLF_LOOPX : SLF_LOOPY)) != 0;
        // A gap over half a pixel means applyAxis clamped the follower short of the target.
        if (!loops && std::fabs(taken - target) > 0.5f) {
            // The driver index fills the high 32 bits and follower index * 2 + axis fills the low
            // bits, so each driver, follower and axis combination warns at most once.
            const uint64_t key = uint64_t(uint32_t(driverId - 1)) << 32 | (uint64_t(i) * 2 + (horizontal ? 1 : 0));
            if (warnedClamps.insert(key).second)
                Internal::logMsg(LL_WARNING, kTextClampWarning, horizontal ? "X" : "Y", d.name.c_str(), driverId,
                    s.name.c_str(), int(i + 1), double(target), double(taken));
        }
        Internal::logMsg(LL_TRACE, kTextCascade, s.name.c_str(), int(i + 1), horizontal ? "X" : "Y", double(target));
        if (aligned)
            s.resetInterpolation = true;
    }
}

// ---- camera settings ----

bool Scene::setLayerParallaxRatio(int id, float rx, float ry)
{
    SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return false;
    SceneLayer::PIMPL& s = layer->impl();
    // Ratios are stored without checks. A ratio of 0 on an axis takes the layer out of cascading
    // on that axis, both as driver and as follower.
    if (s.parallaxX != rx || s.parallaxY != ry)
        Internal::logMsg(LL_INFO, kTextParallax, s.name.c_str(), id, double(rx), double(ry));
    s.parallaxX = rx;
    s.parallaxY = ry;
    return true;
}

int Scene::getLayerParallaxRatio(int id, float* rx, float* ry) const
{
    const SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return -1;
    // Null output pointers are skipped, so a caller can read a single axis.
    if (rx)
        *rx = layer->impl().parallaxX;
    if (ry)
        *ry = layer->impl().parallaxY;
    return 0;
}

// Passes request true, so a successful change also switches the layer to manual camera mode.
int Scene::setLayerPosition(int id, const Position& x, const Position& y) { return m_priv->moveLayer(id, x, y, true); }

int Scene::getLayerPosition(int id, float* x, float* y) const
{
    if (!m_priv->isValidLayerId(id))
        return SCENE_BAD_LAYER_ID;
    const SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return SCENE_EMPTY_SLOT;
    if (x)
        *x = layer->impl().position.x;
    if (y)
        *y = layer->impl().position.y;
    return 0;
}

bool Scene::setCameraPosition(int id, float x, float y, bool snap)
{
    SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return false;
    // The mode is set to manual before the move, even if the move later fails or changes nothing.
    layer->impl().cameraMode = SCM_MANUAL;
    // The flag makes the next update step put previous and snapshot on the new position, so render
    // shows it without sliding.
    if (snap)
        layer->impl().resetInterpolation = true;
    const int moved = m_priv->moveLayer(id, Position { x, 0 }, Position { y, 0 }, true);
    // A paused or unmoved layer still counts as success; only negative codes from moveLayer give
    // false.
    return moved == 0 || moved == 1;
}

bool Scene::setCameraMode(int id, eSceneCameraMode mode)
{
    SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return false;
    // Any value is stored without a range check. update treats unknown modes as following modes.
    layer->impl().cameraMode = mode;
    return true;
}

eSceneCameraMode Scene::getCameraMode(int id) const
{
    const SceneLayer* layer = m_priv->layerAt(id);
    // A missing layer reports SCM_MANUAL.
    return layer ? eSceneCameraMode(layer->impl().cameraMode) : SCM_MANUAL;
}

bool Scene::setCameraParams(int id, const SceneCameraParams& params)
{
    SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return false;
    // The copy is sanitized: negative deadzone sizes and damping become 0, and all anchors are
    // clamped to 0..1. A zero deadzone side makes SCM_DEADZONE follow without a dead zone.
    SceneCameraParams p = params;
    p.deadzone.w = std::max(0.0f, p.deadzone.w);
    p.deadzone.h = std::max(0.0f, p.deadzone.h);
    p.damping = std::max(0.0f, p.damping);
    p.targetAnchorX = std::clamp(p.targetAnchorX, 0.0f, 1.0f);
    p.targetAnchorY = std::clamp(p.targetAnchorY, 0.0f, 1.0f);
    p.screenAnchorX = std::clamp(p.screenAnchorX, 0.0f, 1.0f);
    p.screenAnchorY = std::clamp(p.screenAnchorY, 0.0f, 1.0f);
    layer->impl().camera = p;
    return true;
}

bool Scene::getCameraParams(int id, SceneCameraParams* params) const
{
    const SceneLayer* layer = m_priv->layerAt(id);
    if (!layer || !params)
        return false;
    *params = layer->impl().camera;
    return true;
}

bool Scene::clearCameraTarget(int id)
{
    SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return false;
    // targetBox rejects ids of 0 or less, so follow stops for this layer.
    layer->impl().targetLayerId = -1;
    layer->impl().targetObjectId = -1;
    return true;
}

bool Scene::setCameraBounds(int id, const SDL_FRect* bounds)
{
    SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return false;
    SceneLayer::PIMPL& s = layer->impl();
    // A null bounds pointer removes the bounds, and cameraClamp then falls back to the layer's
    // full size.
    if (!bounds) {
        s.hasBounds = false;
        s.bounds = { 0, 0, 0, 0 };
        return true;
    }
    s.hasBounds = true;
    // Negative sizes are stored as 0. Bounds only take effect while camera.clamp is set.
    s.bounds = { bounds->x, bounds->y, std::max(0.0f, bounds->w), std::max(0.0f, bounds->h) };
    return true;
}

bool Scene::getCameraBounds(int id, SDL_FRect* bounds) const
{
    const SceneLayer* layer = m_priv->layerAt(id);
    if (!layer || !bounds || !layer->impl().hasBounds)
        return false;
    *bounds = layer->impl().bounds;
    return true;
}

bool Scene::setCameraOffsetCallback(int id, SceneCameraOffsetCallback callback, void* userData)
{
    SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return false;
    // The callback is consulted only in SCM_OFFSET mode. A callback returning false means no
    // offset for that step.
    layer->impl().offsetCallback = callback;
    layer->impl().offsetUserData = userData;
    return true;
}

bool Scene::setCameraShake(int id, float intensity, unsigned durationMs, float decay)
{
    SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return false;
    SceneLayer::PIMPL& s = layer->impl();
    // This check also catches NaN intensity, since NaN > 0 is false, and treats such calls as a
    // request to stop shaking.
    if (!(intensity > 0) || durationMs == 0) {
        clearCameraShake(id);
        return true;
    }
    s.shakeActive = true;
    s.shakeIntensity = intensity;
    s.shakeDuration = durationMs;
    // Negative decay becomes 0, which keeps the full intensity for the whole duration.
    s.shakeDecay = std::max(0.0f, decay);
    s.shakeStart = Main::Instance()->ITimer()->getTicksNow();
    // Mixing the layer id with the start tick gives each layer and each shake its own jitter
    // pattern.
    s.shakeSeed = mixShake(uint32_t(id) * 0x9E3779B1u ^ uint32_t(s.shakeStart));
    return true;
}

bool Scene::clearCameraShake(int id)
{
    SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return false;
    SceneLayer::PIMPL& s = layer->impl();
    s.shakeActive = false;
    s.shakeIntensity = 0;
    s.shakeDuration = 0;
    // 5 is the decay a cleared layer starts from.
    s.shakeDecay = 5.0f;
    s.shakeStart = 0;
    s.shakeSeed = 0;
    return true;
}

// ---- pause ----

bool Scene::pause()
{
    // Layers with no features at all are skipped entirely.
    PIMPL& p = *m_priv;
    bool result = true;
    for (size_t i = 0; i < p.layers.size(); ++i) {
        SceneLayer* layer = p.layers[i];
        if (!layer || layer->impl().features == 0)
            continue;
        if (!(layer->impl().features & SLF_PAUSE))
            result = setLayerFeatures(int(i + 1), SLF_PAUSE, true) && result;
        // Collapsing the points keeps a paused layer from being drawn mid-slide.
        p.resetPoints(*layer);
    }
    return result;
}

bool Scene::resume()
{
    PIMPL& p = *m_priv;
    bool result = true;
    for (size_t i = 0; i < p.layers.size(); ++i) {
        SceneLayer* layer = p.layers[i];
        if (!layer || layer->impl().features == 0)
            continue;
        if (layer->impl().features & SLF_PAUSE)
            result = setLayerFeatures(int(i + 1), SLF_PAUSE, false) && result;
        // Resetting again on resume makes motion restart from the paused position with no leftover
        // interpolation.
        p.resetPoints(*layer);
    }
    return result;
}

void Scene::PIMPL::resetPoints(SceneLayer& layer)
{
    SceneLayer::PIMPL& s = layer.impl();
    // With all three points equal, render draws the exact position with no interpolation.
    s.snapshot = s.previous = s.renderPosition = s.position;
}

// ---- the logic step ----

bool Scene::PIMPL::updateCameraAxis(SceneLayer& layer, float smoothed, float target, bool horizontal, float& out) const
{
    // Both the smoothed and target values are clamped first, so the snap test compares values
    // inside the allowed range.
    float lo = 0, hi = 0;
    const bool clamped = cameraClamp(layer, horizontal, lo, hi);
    auto clampTo = [&](float v) { return clamped ? (v < lo ? lo : std::min(hi, v)) : v; };
    smoothed = clampTo(smoothed);
    target = clampTo(target);
    // Within kSnapDistance the camera lands on the target; further away it keeps the smoothed
    // value. For example, smoothed 100 with target 102 gives 102, while target 110 keeps 100.
    out = clampTo(std::fabs(target - smoothed) > kSnapDistance ? smoothed : target);
    return true;
}

void Scene::PIMPL::autoscroll(int id, SceneLayer& layer, float dt)
{
    SceneLayer::PIMPL& s = layer.impl();
    const float a = smoothingFactor(s.camera.damping, dt);
    const ScenePoint p = s.position;
    // The target advances by speed times dt. For example, speedX 120 at dt 1/60 moves it 2 units
    // per step.
    const ScenePoint target = { p.x + s.camera.speedX * dt, p.y + s.camera.speedY * dt };
    float nx = 0, ny = 0;
    updateCameraAxis(layer, p.x + a * (target.x - p.x), target.x, true, nx);
    updateCameraAxis(layer, p.y + a * (target.y - p.y), target.y, false, ny);
    // request is false, so autoscroll keeps its own camera mode.
    moveLayer(id, Position { nx, 0 }, Position { ny, 0 }, false);
}

void Scene::PIMPL::follow(int id, SceneLayer& layer, const SDL_FRect& object, float dt)
{
    SceneLayer::PIMPL& s = layer.impl();
    const SceneCameraParams& c = s.camera;
    const float vw = float(viewport.w), vh = float(viewport.h);
    // The anchor is a point inside the object. For example, x 500, w 32 and targetAnchorX 0.5 give
    // 516.
    const SDL_FPoint anchor = { object.x + object.w * c.targetAnchorX, object.y + object.h * c.targetAnchorY };
    SDL_FPoint offset = { 0, 0 };
    if (s.cameraMode == SCM_OFFSET && s.offsetCallback) {
        SDL_FPoint asked = { 0, 0 };
        if (s.offsetCallback(scene, id, &asked, s.offsetUserData))
            offset = asked;
    }
    // This is the camera position that puts the anchor at the screen anchor, less any offset. For
    // example, 516 - 0.5 * 400 = 316.
    float dx = anchor.x - c.screenAnchorX * vw - offset.x;
    float dy = anchor.y - c.screenAnchorY * vh - offset.y;
    const ScenePoint p = s.position;
    // In deadzone mode the camera moves only when the anchor leaves the zone around the screen
    // anchor, and only far enough to bring it back to the zone's edge. The callback offset is not
    // used here.
    if (s.cameraMode == SCM_DEADZONE && c.deadzone.w > 0 && c.deadzone.h > 0) {
        auto dead = [](float a, float pos, float centre, float half, float d) {
            const float rel = a - pos;
            if (rel < centre - half)
                return a - (centre - half);
            if (rel > centre + half)
                return a - (centre + half);
            return d;
        };
        // For example, with centre 200, zone width 100, camera 300 and anchor 560, rel is 260,
        // which exceeds 250, so the camera moves to 310.
        dx = dead(anchor.x, p.x, c.screenAnchorX * vw, c.deadzone.w / 2, p.x);
        dy = dead(anchor.y, p.y, c.screenAnchorY * vh, c.deadzone.h / 2, p.y);
    }
    float sx = dx, sy = dy;
    // Snap mode skips smoothing, so the target is used directly.
    if (s.cameraMode != SCM_SNAP) {
        const float a = smoothingFactor(c.damping, dt);
        sx = p.x + a * (dx - p.x);
        sy = p.y + a * (dy - p.y);
    }
    float nx = 0, ny = 0;
    updateCameraAxis(layer, sx, dx, true, nx);
    updateCameraAxis(layer, sy, dy, false, ny);
    moveLayer(id, Position { nx, 0 }, Position { ny, 0 }, false);
}

// A layerId of 1 or more steps only that layer; 0 or less steps all layers. Within a step,
// autoscroll runs before layer updates, and follow runs after them so it sees this step's object
// positions. Interpolation points rotate last.
int Scene::update(int layerId)
{
    PIMPL& p = *m_priv;
    if (layerId > int(p.layers.size()))
        return SCENE_BAD_LAYER_ID;
    Main& main = *Main::Instance();
    const int rate = main.ITimer()->getLFR();
    // With a fixed logic rate the step is 1/rate, for example 1/60 at 60. Otherwise the frame's
    // delta time is used.
    const float dt = rate >= 1 ? 1.0f / float(rate) : main.getDeltaTime();
    const size_t first = layerId > 0 ? size_t(layerId - 1) : 0;
    const size_t end = layerId > 0 ? size_t(layerId) : p.layers.size();
    // Layers change size outside the scene's sight (a cell size, an image), so each pass starts
    // from the viewport that every layer allows now.
    p.recomputeViewport();
    // passDepth counts nested passes, so cleanup below runs only in the outermost step.
    ++p.passDepth;
    auto active = [&](size_t i) -> SceneLayer* {
        SceneLayer* layer = i < p.layers.size() ? p.layers[i] : nullptr;
        if (!layer)
            return nullptr;
        const int f = layer->impl().features;
        // Layers need SLF_UPDATE and must not be paused to take part in autoscroll, update and
        // follow.
        return (f & SLF_UPDATE) && !(f & SLF_PAUSE) ? layer : nullptr;
    };

    for (size_t i = first; i < end; ++i)
        if (SceneLayer* layer = active(i); layer && layer->impl().cameraMode == SCM_AUTOSCROLL)
            p.autoscroll(int(i + 1), *layer, dt);

    int result = 0;
    for (size_t i = first; i < end; ++i) {
        SceneLayer* layer = active(i);
        if (!layer)
            continue;
        SceneLayerContext ctx {};
        ctx.layerId = int(i + 1);
        ctx.layerType = layer->getType();
        ctx.viewport = p.viewport;
        ctx.x = ctx.originX = layer->impl().position.x;
        ctx.y = ctx.originY = layer->impl().position.y;
        ctx.interpolation = 1.0f;
        ctx.deltaTime = dt;
        ctx.alpha = layer->impl().alpha;
        const int code = layer->update(this, ctx);
        // The first negative code from any layer is kept and returned, but the other layers still
        // update.
        if (code < 0 && result == 0)
            result = code;
    }

    for (size_t i = first; i < end; ++i) {
        SceneLayer* layer = active(i);
        // Modes outside the known range follow like a smoothed camera, negative ones included.
        if (!layer || layer->impl().cameraMode == SCM_MANUAL || layer->impl().cameraMode == SCM_AUTOSCROLL)
            continue;
        SDL_FRect box;
        // Layers without a live target object stay where they are.
        if (p.targetBox(*layer, box))
            p.follow(int(i + 1), *layer, box, dt);
    }

    // This loop reads slots directly, so paused layers with SLF_UPDATE still get their points
    // collapsed.
    for (size_t i = first; i < end; ++i) {
        SceneLayer* layer = i < p.layers.size() ? p.layers[i] : nullptr;
        if (!layer || !(layer->impl().features & SLF_UPDATE))
            continue;
        SceneLayer::PIMPL& s = layer->impl();
        if (s.features & SLF_PAUSE) {
            p.resetPoints(*layer);
        } else if (s.resetInterpolation) {
            s.snapshot = s.previous = s.position;
            s.resetInterpolation = false;
        } else {
            // previous takes the last snapshot and snapshot takes the new position; render then
            // blends between the two.
            s.previous = s.snapshot;
            s.snapshot = s.position;
        }
    }

    p.advanceAnimations(main.ITimer()->getTicks());
    // Objects removed during the step are deleted now that nothing of the step holds them: not at
    // the end of a step run from game code inside another pass (a trigger callback, say), whose
    // walks still hold them; the outermost step deletes them.
    // By index: a destructor may add layers to the scene, which moves the slot list.
    if (p.passDepth == 1)
        for (size_t i = 0; i < p.layers.size(); ++i)
            if (auto* objects = dynamic_cast<SceneLayerObject*>(p.layers[i]))
                objects->implObject().cleanupDestroyed();
    p.endPass(); // may close the scene: nothing of it is touched after this
    return result;
}

bool Scene::PIMPL::targetBox(const SceneLayer& layer, SDL_FRect& box) const
{
    const SceneLayer::PIMPL& s = layer.impl();
    if (s.targetLayerId <= 0 || s.targetObjectId <= 0)
        return false;
    auto* objects = dynamic_cast<SceneLayerObject*>(layerAt(s.targetLayerId));
    SceneObject* object = objects ? objects->getObjectByID(s.targetObjectId) : nullptr;
    if (!object || object->isPendingDestruction())
        return false;
    box = { object->getX(), object->getY(), object->getWidth(), object->getHeight() };
    return true;
}

bool Scene::setCameraTarget(int id, int targetLayerId, int objectId)
{
    SceneLayer* layer = m_priv->layerAt(id);
    SceneLayerObject* objects = accessLayerObject(targetLayerId);
    SceneObject* object = layer && objects ? objects->getObjectByID(objectId) : nullptr;
    if (!object || object->isPendingDestruction())
        return false;
    layer->impl().targetLayerId = targetLayerId;
    layer->impl().targetObjectId = objectId;
    object->impl().ownerLayerId = targetLayerId;
    return true;
}

bool Scene::setCameraTarget(int id, SceneObject* object)
{
    PIMPL& p = *m_priv;
    SceneLayer* layer = p.layerAt(id);
    if (!layer)
        return false;
    if (!object)
        return clearCameraTarget(id);
    if (object->isPendingDestruction())
        return false;
    auto holds = [&](int layerId) {
        SceneLayerObject* objects = accessLayerObject(layerId);
        return objects && objects->getObjectByID(object->getID()) == object;
    };
    int found = 0;
    if (holds(object->impl().ownerLayerId))
        found = object->impl().ownerLayerId;
    for (size_t i = 0; found == 0 && i < p.layers.size(); ++i)
        if (holds(int(i + 1)))
            found = int(i + 1);
    if (found == 0)
        return false;
    layer->impl().targetLayerId = found;
    layer->impl().targetObjectId = object->getID();
    object->impl().ownerLayerId = found;
    return true;
}

// ---- the frame ----

int Scene::render(int layerId, int screenId)
{
    PIMPL& p = *m_priv;
    if (layerId > int(p.layers.size()))
        return SCENE_BAD_LAYER_ID;
    // A screenId of 0 skips the class check.
    if (screenId != 0 && (uint32_t(screenId) & kIdClassMask) != kScreenClassCode)
        return kBadScreenId;
    Main& main = *Main::Instance();
    Screen* screen = main.IConfigMgr()->get(screenId);
    if (!screen)
        return SCENE_EMPTY_SLOT;
    p.recomputeViewport();
    SDL_Rect savedClip {};
    // The screen's current clip is saved so it can be restored after the layers are drawn with the
    // viewport clip.
    const bool hadClip = screen->isClipRectEnabled() && screen->getClipRect(&savedClip);
    SDL_Rect view = p.viewport;
    screen->setClipRect(&view);

    const SDL_Rect& v = p.viewport;
    if (p.backgroundColor != 0)
        main.IGFX()->rectFilled(
            float(v.x), float(v.y), float(v.x + v.w), float(v.y + v.h), p.backgroundColor, screenId);

    const float t = main.getLogicTime();
    // The fractional part of logic time is how far the frame sits between two steps. For example,
    // 12.25 gives 0.25, drawing a quarter of the way from previous to snapshot.
    const float frac = std::clamp(t - std::floor(t), 0.0f, 1.0f);
    const uint64_t now = main.ITimer()->getTicksNow();
    const size_t first = layerId > 0 ? size_t(layerId - 1) : 0;
    const size_t end = layerId > 0 ? size_t(layerId) : p.layers.size();
    int result = 0;
    ++p.passDepth;
    for (size_t i = first; i < end; ++i) {
        SceneLayer* layer = p.layers[i];
        if (!layer || !(layer->impl().features & SLF_RENDER) || layer->impl().alpha == 0)
            continue;
        SceneLayer::PIMPL& s = layer->impl();
        const bool smooth = (s.features & SLF_SMOOTHSCROLL) && !(s.features & SLF_PAUSE);
        ScenePoint drawn = s.snapshot;
        if (smooth) {
            const float dx = s.snapshot.x - s.previous.x;
            const float dy = s.snapshot.y - s.previous.y;
            // Moves under kStillDistance on both axes are drawn at the snapshot with no blending.
            if (std::fabs(dx) >= kStillDistance || std::fabs(dy) >= kStillDistance)
                drawn = { s.previous.x + dx * frac, s.previous.y + dy * frac };
        }
        // renderPosition is stored before the shake is added, so it never includes the shake.
        s.renderPosition = drawn;
        if (s.shakeActive) {
            // If the current tick is not past shakeStart, elapsed counts as 0.
            const uint64_t elapsed = now > s.shakeStart ? now - s.shakeStart : 0;
            if (s.shakeDuration == 0 || elapsed >= s.shakeDuration) {
                s.shakeActive = false;
            } else {
                // The amplitude decays exponentially over the duration. For example, intensity 8
                // and decay 5 at the halfway point give 8 * e^-2.5 ≈ 0.66.
                const float amp = s.shakeIntensity * std::exp(-s.shakeDecay * float(elapsed) / float(s.shakeDuration));
                if (amp > kShakeFloor) {
                    const uint32_t n = uint32_t(now);
                    // Each axis uses its own seed offset and tick mix, so the two offsets differ
                    // and change as the tick changes.
                    drawn.x += amp * shakeUnit((s.shakeSeed + 0x9E3779B9u) ^ n);
                    drawn.y += amp * shakeUnit((s.shakeSeed + 0x85EBCA6Bu) ^ (n * 0x19660Du));
                }
            }
        }
        SceneLayerContext ctx {};
        ctx.layerId = int(i + 1);
        ctx.layerType = layer->getType();
        ctx.viewport = p.viewport;
        ctx.x = ctx.originX = drawn.x;
        ctx.y = ctx.originY = drawn.y;
        // Layers that are not smoothed get 1.0 interpolation, matching what update passes.
        ctx.interpolation = smooth ? frac : 1.0f;
        ctx.screenId = screenId;
        ctx.alpha = s.alpha;
        const int code = layer->render(this, ctx);
        if (code < 0 && result == 0)
            result = code;
        // The deadzone outline is drawn after the layer, in viewport coordinates around the screen
        // anchor.
        if (isDebugOverlayEnabled(SDO_DEADZONE) && s.cameraMode == SCM_DEADZONE && s.camera.deadzone.w > 0
            && s.camera.deadzone.h > 0) {
            const float x = float(v.x) + float(v.w) * s.camera.screenAnchorX - s.camera.deadzone.w / 2;
            const float y = float(v.y) + float(v.h) * s.camera.screenAnchorY - s.camera.deadzone.h / 2;
            main.IGFX()->rect(
                x, y, x + s.camera.deadzone.w, y + s.camera.deadzone.h, getDebugOverlayColor(SDO_DEADZONE), screenId);
        }
    }
    // Restores the saved clip, or disables clipping if the screen had none before.
    screen->setClipRect(hadClip ? &savedClip : nullptr);
    p.endPass(); // may close the scene: nothing of it is touched after this
    return result;
}

} // namespace Tolvanex
