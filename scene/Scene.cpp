// Scenes: layer slots, per-layer settings, the viewport, overlays, conversions and the report.
#include "scene/ScenePrivate.h"

#include "Cursor.h"
#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Tile.h"
#include "Tool.h"
#include "TvzSaturate.h"

#include <cmath>
#include <map>

namespace Tolvanex {

namespace {
// printf-style formats for Internal::logMsg; their placeholders must match the arguments each call
// passes.
constexpr const char* kTextOutOfMemory = "Out of memory for Scene allocation.";
constexpr const char* kTextKindZero = "[Scene] Error: createLayer() invalid layer type.\n";
constexpr const char* kTextUnknownKind = "[Scene] Error: createLayer() unknown layer type %d.\n";
constexpr const char* kTextOccupied = "[Scene] Error: layer ID %d is already occupied by '%s'.\n";
constexpr const char* kTextGapLimit
    = "[Scene] Warning: layer ID %d exceeds maximum gap limit (%d layers needed, max %d). creation aborted.\n";
constexpr const char* kTextGapInserted = "[Scene] Warning: inserted %d empty layers to reach ID %d.\n";
constexpr const char* kTextCreated = "[Scene] Info: created layer '%s' (type %d) at index %d.\n";
constexpr const char* kTextAdded = "[Scene] Info: added layer '%s' (type %d) at index %d.\n";
constexpr const char* kTextAlpha = "[Scene] Info: layer '%s' with ID '%d' changed alpha modulation to '%d'\n";
constexpr const char* kTextViewport = "[Scene] Info: viewport set at (%d,%d) with size %dx%d (Effective: %dx%d).\n";
constexpr const char* kTextDisabled = "[Scene] Info: layer '%s' with ID '%d' disabled.\n";
constexpr const char* kTextFlagUnset = "[Scene] Info: unset %s flag for layer '%s' with ID '%d'.\n";
constexpr const char* kTextFlagSet = "[Scene] Info: set %s flag for layer '%s' with ID '%d'.\n";
constexpr const char* kTextFlagNoTileSets
    = "[Scene] Warning: attempt to set %s flag for layer '%s' with ID '%d' failed (TileSets not loaded).\n";
constexpr const char* kTextNoTileWidth = "[Scene] Warning: No valid tile width found, using default of 32.\n";
constexpr const char* kTextNoTileHeight = "[Scene] Warning: No valid tile height found, using default of 32.\n";
constexpr int kMaxGapSlots = 16; // empty slots plus the new one that a far id may add
// The cell size mapDimensions falls back to, with a warning, when no layer supplies one.
constexpr int kDefaultTileSize = 32;
// The spaces each Log::pushIndent adds in the report.
constexpr int kInfoIndent = 2;

// A feature bit paired with the word the logs print for it.
struct FeatureWord {
    int bit;
    const char* word;
};
// The order in which one call changes several bits.
constexpr FeatureWord kFeatureOrder[] = {
    { SLF_LOOPX, "LoopX" },
    { SLF_LOOPY, "LoopY" },
    { SLF_UPDATE, "Update" },
    { SLF_RENDER, "Render" },
    { SLF_SMOOTHSCROLL, "SmoothScroll" },
    { SLF_PAUSE, "Pause" },
};

// Gives the overlayColor slot of a debug-overlay bit. A combination of bits or an unknown bit
// gives -1, so only single known bits have a colour.
int overlayIndex(int bit)
{
    switch (bit) {
    case SDO_OBJECTS:
        return 0;
    case SDO_CELLGRID:
        return 1;
    case SDO_TRIGGERS:
        return 2;
    case SDO_DEADZONE:
        return 3;
    default:
        return -1;
    }
}

// An id of 0 or below gives no image without asking the image manager.
Image* findImage(int id)
{
    ImageMgr* images = Main::Instance()->IImageMgr();
    return id > 0 ? images->get(id) : nullptr;
}

// The spatial-grid cell size of an object layer, or 0 for every other layer.
int objectGridCellSize(const SceneLayer& layer)
{
    const auto* objects = dynamic_cast<const SceneLayerObject*>(&layer);
    return objects ? objects->implObject().grid.getCellSize() : 0;
}

// Any order not listed, including unknown values, reports as topdown.
const char* drawOrderWord(int order)
{
    switch (order) {
    case SOR_INDEX:
        return "index";
    case SOR_FEET:
        return "feet";
    case SOR_Z:
        return "z";
    case SOR_Z_FEET:
        return "z_feet";
    default:
        return "topdown";
    }
}

// A layer size in whole pixels for the int fields: no number or nothing gives 0, sizes past the int
// range saturate (converting them would be undefined).
int pixelSize(float size)
{
    // The negated test also sends NaN to 0.
    if (!(size > 0))
        return 0;
    return saturateCast<int>(size);
}
} // namespace

// ---- private state ----

Scene::PIMPL::PIMPL(uint32_t objectId, const string& objectName)
    : PIMPL_O(objectId, objectName)
{
    // Both dates start as the creation stamp; without a Main instance they stay empty.
    if (Main* main = Main::Instance()) {
        main->ITool()->getDateStamp(creationDate);
        modificationDate = creationDate;
    }
}

Scene::PIMPL::~PIMPL()
{
    // Tile sets are destroyed before the layers.
    destroyTileSets();
    for (size_t i = 0; i < layers.size(); ++i)
        destroyLayer(i);
}

// Empties a slot without shrinking the vector, so later ids keep their slots; an out-of-range or
// empty index does nothing. The slot is cleared before delete, so it never points at a layer being
// destroyed.
void Scene::PIMPL::destroyLayer(size_t index)
{
    if (index >= layers.size() || !layers[index])
        return;
    SceneLayer* layer = layers[index];
    layers[index] = nullptr;
    delete layer;
}

// Maps a 1-based layer id to a 0-based slot, or returns -1 when no slot can be used. An id of -1
// asks for the first empty slot, and a slot is appended when all are full.
int Scene::PIMPL::chooseSlot(int id)
{
    if (id == -1) {
        for (size_t i = 0; i < layers.size(); ++i)
            if (!layers[i])
                return int(i);
        layers.push_back(nullptr);
        return int(layers.size() - 1);
    }
    // An id of 0, or any negative id other than -1, is refused.
    if (id < 1)
        return -1;
    const size_t slots = layers.size();
    // An existing slot must be empty; an occupied one is logged and refused, never replaced.
    if (size_t(id) <= slots) {
        if (SceneLayer* occupant = layers[size_t(id - 1)]) {
            Internal::logMsg(LL_ERROR, kTextOccupied, id, occupant->impl().name.c_str());
            return -1;
        }
        return id - 1;
    }
    // For slots past the end: with 3 slots, id 5 needs 2, so the vector grows to 5, one inserted
    // empty slot is reported and slot 4 is returned. Id 20 would need 17 and is refused. The int64
    // subtraction cannot overflow for large ids.
    const int64_t needed = int64_t(id) - int64_t(slots);
    if (needed > kMaxGapSlots) {
        Internal::logMsg(LL_WARNING, kTextGapLimit, id, int(needed), kMaxGapSlots);
        return -1;
    }
    layers.resize(size_t(id), nullptr);
    if (needed > 1)
        Internal::logMsg(LL_WARNING, kTextGapInserted, int(needed - 1), id);
    return id - 1;
}

// Chooses the layer screen conversions use. A positive id names it directly and a negative one
// gives none. An id of 0 picks the first rendering layer whose camera is not manual, else the
// first rendering layer.
SceneLayer* Scene::PIMPL::inputLayer(int layerId) const
{
    if (layerId > 0)
        return layerAt(layerId);
    if (layerId < 0)
        return nullptr;
    for (SceneLayer* layer : layers)
        if (layer && (layer->impl().features & SLF_RENDER) && layer->impl().cameraMode != SCM_MANUAL)
            return layer;
    for (SceneLayer* layer : layers)
        if (layer && (layer->impl().features & SLF_RENDER))
            return layer;
    return nullptr;
}

// The effective size is the requested size, narrowed on each axis by every layer that does not
// loop there. A 640x480 request with a 320-pixel-wide layer that does not loop in x becomes
// 320x480. Layers without a positive size are skipped, and the requested position is kept.
void Scene::PIMPL::recomputeViewport()
{
    int width = requestedViewport.w;
    int height = requestedViewport.h;
    auto narrow = [&](const SceneLayer& layer) {
        const int features = layer.impl().features;
        const float w = layer.getTotalWidth();
        const float h = layer.getTotalHeight();
        if (!(features & SLF_LOOPX) && w > 0)
            width = std::min(width, pixelSize(w));
        if (!(features & SLF_LOOPY) && h > 0)
            height = std::min(height, pixelSize(h));
    };
    // Closing a layer or changing the looping of another can widen the view again, so the effective
    // size always comes from every layer, never from the one that changed alone.
    for (const SceneLayer* layer : layers)
        if (layer)
            narrow(*layer);
    viewport = { requestedViewport.x, requestedViewport.y, width, height };
}

// The map size is the largest width and height over all layers, with tile layers measured as cells
// times cell size and saturated at INT32_MAX. The cell size comes from the first tile layer with
// positive cells, else the first object layer with a grid, else the first image layer whose image
// exists. Any dimension still unset falls back to 32 with a warning.
void Scene::PIMPL::mapDimensions(int& width, int& height, int& tileWidth, int& tileHeight) const
{
    width = height = tileWidth = tileHeight = 0;
    const SceneLayerTile* firstTile = nullptr;
    const SceneLayer* firstObject = nullptr;
    const SceneLayerImage* firstImage = nullptr;
    for (const SceneLayer* layer : layers) {
        if (!layer)
            continue;
        int w = 0, h = 0;
        if (const auto* tile = dynamic_cast<const SceneLayerTile*>(layer)) {
            w = int(std::min(int64_t(tile->getWidth()) * tile->getCellWidth(), int64_t(INT32_MAX)));
            h = int(std::min(int64_t(tile->getHeight()) * tile->getCellHeight(), int64_t(INT32_MAX)));
            if (!firstTile && tile->getCellWidth() > 0 && tile->getCellHeight() > 0)
                firstTile = tile;
        } else if (const auto* image = dynamic_cast<const SceneLayerImage*>(layer)) {
            // An image layer whose image is not found adds nothing, to the size or to the
            // cell-size choice.
            if (const Image* picture = findImage(image->getImageID())) {
                w = picture->getWidth();
                h = picture->getHeight();
                if (!firstImage)
                    firstImage = image;
            }
        } else {
            // Every other layer, object layers included, contributes its total size in whole
            // pixels.
            w = pixelSize(layer->getTotalWidth());
            h = pixelSize(layer->getTotalHeight());
            if (!firstObject && layer->getType() == SLT_OBJECT && objectGridCellSize(*layer) > 0)
                firstObject = layer;
        }
        width = std::max(width, w);
        height = std::max(height, h);
    }
    if (firstTile) {
        tileWidth = firstTile->getCellWidth();
        tileHeight = firstTile->getCellHeight();
    } else if (firstObject) {
        tileWidth = tileHeight = objectGridCellSize(*firstObject);
    } else if (firstImage) {
        tileWidth = pixelCoord(firstImage->getTotalWidth());
        tileHeight = pixelCoord(firstImage->getTotalHeight());
    }
    if (tileWidth <= 0) {
        Internal::logMsg(LL_WARNING, kTextNoTileWidth);
        tileWidth = kDefaultTileSize;
    }
    if (tileHeight <= 0) {
        Internal::logMsg(LL_WARNING, kTextNoTileHeight);
        tileHeight = kDefaultTileSize;
    }
}

// The screen point must lie in the effective viewport, half-open, and the layer must render. With
// viewport x 100, sx 150 and layer position x 300, wx is 350. Either output pointer may be null.
bool Scene::PIMPL::toWorld(const SceneLayer* layer, int sx, int sy, float* wx, float* wy) const
{
    const SDL_Rect& v = viewport;
    if (!layer || !(layer->impl().features & SLF_RENDER) || sx < v.x || sx >= v.x + v.w || sy < v.y || sy >= v.y + v.h)
        return false;
    if (wx)
        *wx = float(sx - v.x) + layer->impl().position.x;
    if (wy)
        *wy = float(sy - v.y) + layer->impl().position.y;
    return true;
}

// Returns value when it lies in 0 .. size - 1. Otherwise it returns -1, unless wrap is set, in
// which case the value is brought into that range modulo size. -1 is also the answer for a size of
// 0 or less.
int Scene::PIMPL::validateMapCoordinate(int value, int size, bool wrap)
{
    if (size <= 0)
        return -1;
    if (value >= 0 && value < size)
        return value;
    if (!wrap)
        return -1;
    // Negative values wrap from the end: with size 10, -1 gives 9, -10 gives 0 and -11 gives 9.
    // The int64 negation keeps INT_MIN from overflowing.
    if (value < 0)
        return size - 1 - int((-int64_t(value) - 1) % size);
    return value % size;
}

// Closes one nesting level of a pass. Only the outermost end applies the work deferred during it,
// in this order: a pending clear, then pending layer closes, then a pending scene close. Returns
// true only when the scene manager was asked to close this scene.
bool Scene::PIMPL::endPass()
{
    if (--passDepth > 0)
        return false;
    // A clear destroys every layer anyway, so pending closes are dropped with it, and the flag is
    // reset first so the clear is applied once.
    if (clearPending) {
        clearPending = false;
        pendingLayerCloses.clear();
        scene->clear();
    }
    vector<size_t> closes;
    // The list is moved out before the closes run, leaving pendingLayerCloses empty for the next
    // pass.
    closes.swap(pendingLayerCloses);
    for (size_t index : closes)
        destroyLayer(index);
    if (!closePending)
        return false;
    Main::Instance()->ISceneMgr()->close(int(id));
    return true;
}

// ---- Scene ----

Scene::Scene(uint32_t id, const string& name)
    : m_priv(new (std::nothrow) PIMPL(id, name))
{
    if (!m_priv)
        Internal::fatalError(kTextOutOfMemory);
    // The back pointer endPass uses to call clear().
    m_priv->scene = this;
}

Scene::~Scene()
{
    clear();
    delete m_priv;
}

const string& Scene::getName() const { return m_priv->name; }

uint32_t Scene::getID() const { return m_priv->id; }

void Scene::clear()
{
    PIMPL& p = *m_priv;
    // Inside a pass the clear is only recorded, and endPass performs it.
    if (p.inPass()) {
        p.clearPending = true;
        return;
    }
    p.destroyTileSets();
    // Slots are emptied but kept, so getLayerCount(SLT_NONE) still counts them.
    for (size_t i = 0; i < p.layers.size(); ++i)
        p.destroyLayer(i);
    p.warnedClamps.clear();
    p.creationDate.clear();
    p.modificationDate.clear();
}

int Scene::getLayerCount(eSceneLayerType kind) const
{
    const PIMPL& p = *m_priv;
    // SLT_NONE counts every slot, empty ones included; any other kind counts the layers of that
    // type.
    if (kind == SLT_NONE)
        return int(p.layers.size());
    int count = 0;
    for (const SceneLayer* layer : p.layers)
        if (layer && layer->getType() == kind)
            ++count;
    return count;
}

int Scene::createLayer(const string& name, eSceneLayerType kind, int id, int a, int b)
{
    PIMPL& p = *m_priv;
    // SLT_NONE is refused before any slot is chosen.
    if (kind == SLT_NONE) {
        Internal::logMsg(LL_ERROR, kTextKindZero);
        return SCENE_BAD_ARGUMENT;
    }
    // chooseSlot may grow the slot vector before the layer is built.
    const int slot = p.chooseSlot(id);
    if (slot < 0)
        return SCENE_NO_SLOT;
    SceneLayer* layer = nullptr;
    switch (kind) {
    case SLT_TILE:
        // Both size arguments are raised to at least 1 and passed in the order b, a.
        layer = new (std::nothrow) SceneLayerTile(name, std::max(b, 1), std::max(a, 1));
        if (!layer)
            return SCENE_TILE_LAYER_NO_MEMORY;
        // A grid over the cell cap, or one whose cells could not be allocated, leaves the layer
        // without cells: such a layer never becomes valid, so it is not placed.
        if (static_cast<SceneLayerTile*>(layer)->getWidth() == 0) {
            delete layer;
            return SCENE_TILE_LAYER_NO_MEMORY;
        }
        break;
    case SLT_IMAGE:
        layer = new (std::nothrow) SceneLayerImage(name);
        if (!layer)
            return SCENE_IMAGE_LAYER_NO_MEMORY;
        break;
    case SLT_OBJECT:
        // A cell size below 1 takes the grid's default.
        layer = new (std::nothrow) SceneLayerObject(name, a < 1 ? SpatialGrid::kDefaultCellSize : a);
        if (!layer)
            return SCENE_OBJECT_LAYER_NO_MEMORY;
        break;
    default:
        Internal::logMsg(LL_ERROR, kTextUnknownKind, int(kind));
        return SCENE_UNKNOWN_KIND;
    }
    // The slot is 0-based; the id returned is slot + 1.
    p.layers[size_t(slot)] = layer;
    p.recomputeViewport();
    Internal::logMsg(LL_INFO, kTextCreated, name.c_str(), int(kind), slot + 1);
    return slot + 1;
}

// Takes over the layer: from here on it is destroyed together with its slot.
int Scene::addLayer(SceneLayer* layer, int id)
{
    PIMPL& p = *m_priv;
    if (!layer)
        return SCENE_BAD_ARGUMENT;
    // One owner per layer: a layer already in a slot would be destroyed twice.
    for (const SceneLayer* held : p.layers)
        if (held == layer)
            return SCENE_BAD_ARGUMENT;
    const int slot = p.chooseSlot(id);
    if (slot < 0)
        return SCENE_NO_SLOT;
    p.layers[size_t(slot)] = layer;
    p.recomputeViewport();
    Internal::logMsg(LL_INFO, kTextAdded, layer->impl().name.c_str(), int(layer->getType()), slot + 1);
    return slot + 1;
}

bool Scene::getLayerName(int id, string& name) const
{
    const SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return false;
    name = layer->impl().name;
    return true;
}

bool Scene::setLayerName(int id, const string& name)
{
    SceneLayer* layer = m_priv->layerAt(id);
    // An empty name is refused.
    if (!layer || name.empty())
        return false;
    layer->impl().name = name;
    return true;
}

bool Scene::closeLayer(int id)
{
    PIMPL& p = *m_priv;
    if (!p.isValidLayerId(id))
        return false;
    // During a pass the close is queued by slot and the call reports success; the layer stays in
    // place until endPass.
    if (p.inPass()) {
        p.pendingLayerCloses.push_back(size_t(id - 1));
        return true;
    }
    // The viewport is recomputed, since the closed layer may have narrowed it.
    p.destroyLayer(size_t(id - 1));
    p.recomputeViewport();
    return true;
}

eSceneLayerType Scene::getLayerType(int id) const
{
    const SceneLayer* layer = m_priv->layerAt(id);
    return layer ? layer->getType() : SLT_NONE;
}

// dynamic_cast gives null for an empty slot or for a layer of another kind.
SceneLayerTile* Scene::accessLayerTile(int id) const { return dynamic_cast<SceneLayerTile*>(m_priv->layerAt(id)); }

SceneLayerImage* Scene::accessLayerImage(int id) const { return dynamic_cast<SceneLayerImage*>(m_priv->layerAt(id)); }

SceneLayerObject* Scene::accessLayerObject(int id) const
{
    return dynamic_cast<SceneLayerObject*>(m_priv->layerAt(id));
}

bool Scene::isObjectLayer(int id) const
{
    const SceneLayer* layer = m_priv->layerAt(id);
    return layer && layer->getType() == SLT_OBJECT;
}

void Scene::setObjectFactory(ISceneObjectFactory* factory) { m_priv->objectFactory = factory; }

ISceneObjectFactory* Scene::getObjectFactory() const { return m_priv->objectFactory; }

void Scene::setOnTriggerEvent(SceneTriggerCallback callback, void* userData)
{
    m_priv->triggerCallback = callback;
    // The user data is dropped along with a null callback, so no pointer is kept without a
    // callback to receive it.
    m_priv->triggerUserData = callback ? userData : nullptr;
}

bool Scene::setLayerFeatures(int id, int features, bool enable)
{
    PIMPL& p = *m_priv;
    SceneLayer* layer = p.layerAt(id);
    if (!layer)
        return false;
    SceneLayer::PIMPL& state = layer->impl();
    // A value of 0 turns every bit off at once and always returns true. It logs and recomputes the
    // viewport only when something was on.
    if (features == 0) {
        if (state.features != 0) {
            state.features = 0;
            Internal::logMsg(LL_INFO, kTextDisabled, state.name.c_str(), id);
            p.recomputeViewport(); // its looping went with the rest
        }
        return true;
    }
    // Moves one bit toward enable. A bit already in that state returns false, as does a refused
    // tile-set check. Changing a loop bit also recomputes the viewport.
    auto changeBit = [&](const FeatureWord& f) {
        const bool isSet = (state.features & f.bit) != 0;
        if (isSet == enable)
            return false;
        if (!enable) {
            state.features &= ~f.bit;
            Internal::logMsg(LL_INFO, kTextFlagUnset, f.word, state.name.c_str(), id);
        } else {
            const bool needsTiles = f.bit == SLF_UPDATE || f.bit == SLF_RENDER || f.bit == SLF_SMOOTHSCROLL;
            // A tile layer needs loaded tile sets before it may update, render or scroll smoothly;
            // validation is tried once before the bit is refused.
            if (needsTiles && layer->getType() == SLT_TILE && state.tileSetsReady == 0) {
                p.validateTileLayer(id);
                if (state.tileSetsReady == 0) {
                    Internal::logMsg(LL_WARNING, kTextFlagNoTileSets, f.word, state.name.c_str(), id);
                    return false;
                }
            }
            state.features |= f.bit;
            Internal::logMsg(LL_INFO, kTextFlagSet, f.word, state.name.c_str(), id);
        }
        if (f.bit == SLF_LOOPX || f.bit == SLF_LOOPY)
            p.recomputeViewport();
        return true;
    };
    bool result = true;
    // Turning on Render first turns on Update (entry 2 of kFeatureOrder) when Update is off.
    if (enable && (features & SLF_RENDER) && !(state.features & SLF_UPDATE))
        result = changeBit(kFeatureOrder[2]);
    for (const FeatureWord& f : kFeatureOrder)
        if (features & f.bit)
            result = changeBit(f) && result;
    return result;
}

int Scene::getLayerFeatures(int id) const
{
    const SceneLayer* layer = m_priv->layerAt(id);
    return layer ? layer->impl().features : 0;
}

bool Scene::setLayerAlphaMod(int id, int alpha)
{
    SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return false;
    SceneLayer::PIMPL& state = layer->impl();
    // Clamped to 0 .. 255: 300 becomes 255 and -5 becomes 0.
    state.alpha = std::clamp(alpha, 0, 255);
    Internal::logMsg(LL_INFO, kTextAlpha, state.name.c_str(), id, state.alpha);
    return true;
}

int Scene::getLayerAlphaMod(int id) const
{
    const PIMPL& p = *m_priv;
    // A bad id and an empty slot give different codes.
    if (!p.isValidLayerId(id))
        return SCENE_BAD_LAYER_ID;
    const SceneLayer* layer = p.layerAt(id);
    return layer ? layer->impl().alpha : SCENE_EMPTY_SLOT;
}

bool Scene::setLayerOnUpdateEnd(int id, SceneLayerCallback cb)
{
    SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return false;
    layer->setOnUpdateCallback(cb);
    return true;
}

bool Scene::setLayerOnRenderEnd(int id, SceneLayerCallback cb)
{
    SceneLayer* layer = m_priv->layerAt(id);
    if (!layer)
        return false;
    layer->setOnRenderCallback(cb);
    return true;
}

SceneLayerCallback Scene::getLayerOnUpdateEnd(int id) const
{
    const SceneLayer* layer = m_priv->layerAt(id);
    return layer ? layer->getOnUpdateCallback() : nullptr;
}

SceneLayerCallback Scene::getLayerOnRenderEnd(int id) const
{
    const SceneLayer* layer = m_priv->layerAt(id);
    return layer ? layer->getOnRenderCallback() : nullptr;
}

bool Scene::setViewport(SDL_Rect* rect)
{
    if (!rect)
        return false;
    PIMPL& p = *m_priv;
    // The request is stored as given; only the effective viewport is narrowed.
    p.requestedViewport = *rect;
    p.recomputeViewport();
    Internal::logMsg(LL_INFO, kTextViewport, rect->x, rect->y, rect->w, rect->h, p.viewport.w, p.viewport.h);
    return true;
}

bool Scene::getViewport(SDL_Rect* rect) const
{
    if (!rect)
        return false;
    *rect = m_priv->viewport;
    return true;
}

bool Scene::setBackgroundColor(unsigned rgba)
{
    m_priv->backgroundColor = rgba;
    return true;
}

unsigned Scene::getBackgroundColor() const { return m_priv->backgroundColor; }

string Scene::getCreationDate() const { return m_priv->creationDate; }

string Scene::getModificationDate() const { return m_priv->modificationDate; }

bool Scene::setDebugOverlay(int bits, bool enable)
{
    // A mask of 0 changes nothing.
    if (bits == 0)
        return true;
    if (enable)
        m_priv->debugOverlays |= bits;
    else
        m_priv->debugOverlays &= ~bits;
    return true;
}

bool Scene::isDebugOverlayEnabled(int bits) const
{
    // A mask of 0 asks whether no overlay is on; any other mask needs all of its bits set.
    if (bits == 0)
        return m_priv->debugOverlays == 0;
    return (m_priv->debugOverlays & bits) == bits;
}

bool Scene::setDebugOverlayColor(int bit, unsigned rgba)
{
    // Only a single known bit maps to a colour slot.
    const int index = overlayIndex(bit);
    if (index < 0)
        return false;
    m_priv->overlayColor[index] = rgba;
    return true;
}

unsigned Scene::getDebugOverlayColor(int bit) const
{
    const int index = overlayIndex(bit);
    // Gives 0 for an unknown or combined bit.
    return index < 0 ? 0 : m_priv->overlayColor[index];
}

bool Scene::screenToWorld(int sx, int sy, float* wx, float* wy, int layerId) const
{
    return m_priv->toWorld(m_priv->inputLayer(layerId), sx, sy, wx, wy);
}

bool Scene::screenToCell(int sx, int sy, int* col, int* row, int layerId) const
{
    const auto* tile = dynamic_cast<const SceneLayerTile*>(m_priv->inputLayer(layerId));
    float wx = 0, wy = 0;
    if (!tile || tile->getCellWidth() <= 0 || tile->getCellHeight() <= 0 || !m_priv->toWorld(tile, sx, sy, &wx, &wy))
        return false;
    // floor keeps negative world positions in negative cells: -1 over 16-pixel cells is column -1.
    // saturateCast bounds the result to the int range.
    if (col)
        *col = saturateCast<int>(std::floor(wx / float(tile->getCellWidth())));
    if (row)
        *row = saturateCast<int>(std::floor(wy / float(tile->getCellHeight())));
    return true;
}

// The inverse of toWorld, but without the viewport or render checks, so the result may fall
// outside the viewport.
bool Scene::worldToScreen(float wx, float wy, float* sx, float* sy, int layerId)
{
    const PIMPL& p = *m_priv;
    const SceneLayer* layer = p.inputLayer(layerId);
    if (!layer)
        return false;
    if (sx)
        *sx = float(p.viewport.x) + (wx - layer->impl().position.x);
    if (sy)
        *sy = float(p.viewport.y) + (wy - layer->impl().position.y);
    return true;
}

bool Scene::mouseToWorld(float* wx, float* wy, int layerId) const
{
    const CursorMgr* cursors = Main::Instance()->ICursorMgr();
    // The cursor coordinates are turned into whole pixels before the screen conversion.
    return screenToWorld(pixelCoord(cursors->getX()), pixelCoord(cursors->getY()), wx, wy, layerId);
}

bool Scene::mouseToCell(int* col, int* row, int layerId) const
{
    const CursorMgr* cursors = Main::Instance()->ICursorMgr();
    return screenToCell(pixelCoord(cursors->getX()), pixelCoord(cursors->getY()), col, row, layerId);
}

// Runs the full mapDimensions scan on each call, which may log the tile-size warnings.
int Scene::getWidth() const
{
    int width, height, tileWidth, tileHeight;
    m_priv->mapDimensions(width, height, tileWidth, tileHeight);
    return width;
}

int Scene::getHeight() const
{
    int width, height, tileWidth, tileHeight;
    m_priv->mapDimensions(width, height, tileWidth, tileHeight);
    return height;
}

// ---- report ----

namespace {
// Any mode not listed reports as manual.
const char* cameraWord(int mode)
{
    switch (mode) {
    case SCM_AUTOSCROLL:
        return "autoscroll";
    case SCM_SNAP:
        return "snap";
    case SCM_SMOOTH:
        return "smooth";
    case SCM_DEADZONE:
        return "deadzone";
    case SCM_OFFSET:
        return "offset";
    default:
        return "manual";
    }
}

// Any mode not listed reports as INTERNAL.
const char* storageWord(eSceneStorageMode mode)
{
    switch (mode) {
    case SSM_DISK:
        return "DISK";
    case SSM_CDC:
        return "CDC";
    default:
        return "INTERNAL";
    }
}
} // namespace

// id must name a filled slot, since the slot is dereferenced without a check.
void Scene::PIMPL::reportLayer(Log& log, int id) const
{
    const SceneLayer& layer = *layers[size_t(id - 1)];
    const SceneLayer::PIMPL& s = layer.impl();
    char parallax[64];
    // Zero parallax on both axes reports as independent.
    if (s.parallaxX != 0 || s.parallaxY != 0)
        std::snprintf(parallax, sizeof parallax, "(Parallax: %.2f, %.2f)", double(s.parallaxX), double(s.parallaxY));
    else
        std::snprintf(parallax, sizeof parallax, "(Independent)");
    log.msg(LL_INFO, "\n");
    log.msg(LL_INFO, "- Layer ID '%d' name '%s' %s\n", id, s.name.c_str(), parallax);
    log.pushIndent(kInfoIndent);

    string flags = "Flags: ";
    if (s.features == 0) {
        flags += "disabled ";
    } else {
        // The report lists flags in this order, which differs from kFeatureOrder.
        static constexpr FeatureWord kReportWords[]
            = { { SLF_UPDATE, "update " }, { SLF_RENDER, "render " }, { SLF_SMOOTHSCROLL, "smooth " },
                  { SLF_LOOPX, "repeat-x " }, { SLF_LOOPY, "repeat-y " }, { SLF_PAUSE, "paused " } };
        for (const FeatureWord& f : kReportWords)
            if (s.features & f.bit)
                flags += f.word;
    }
    log.msg(LL_INFO, "%s- Alpha: %d\n", flags.c_str(), s.alpha);
    log.msg(LL_INFO, "Pos: (%.2f, %.2f) - MaxOffset: (%d, %d)\n", double(s.position.x), double(s.position.y),
        s.tileOverhangX, s.tileOverhangY);
    log.msg(LL_INFO, "Camera mode: %s\n", cameraWord(s.cameraMode));
    // Camera details appear only for non-manual modes. Autoscroll shows its speed, and the other
    // modes show their target.
    if (s.cameraMode != SCM_MANUAL) {
        const SceneCameraParams& c = s.camera;
        log.pushIndent(kInfoIndent);
        if (s.cameraMode == SCM_AUTOSCROLL)
            log.msg(LL_INFO, "Autoscroll speed: (%.3f, %.3f) px/s - Damping: '%.3f'\n", double(c.speedX),
                double(c.speedY), double(c.damping));
        else
            log.msg(LL_INFO, "Target: layer '%d' objectID '%d' - Damping: '%.3f'\n", s.targetLayerId, s.targetObjectId,
                double(c.damping));
        log.msg(LL_INFO,
            "Deadzone: (%.1f, %.1f, %.1f, %.1f) - TargetAnchor: (%.2f, %.2f) - ScreenAnchor: (%.2f, %.2f)\n",
            double(c.deadzone.x), double(c.deadzone.y), double(c.deadzone.w), double(c.deadzone.h),
            double(c.targetAnchorX), double(c.targetAnchorY), double(c.screenAnchorX), double(c.screenAnchorY));
        char bounds[96];
        if (s.hasBounds)
            std::snprintf(bounds, sizeof bounds, "explicit (%.1f, %.1f, %.1f, %.1f)", double(s.bounds.x),
                double(s.bounds.y), double(s.bounds.w), double(s.bounds.h));
        else
            std::snprintf(bounds, sizeof bounds, "automatic (layer/world)");
        log.msg(LL_INFO, "Clamp: '%s' - Bounds: %s - Offset callback: '%s'\n", c.clamp ? "yes" : "no", bounds,
            s.offsetCallback ? "set" : "none");
        log.popIndent();
    }

    if (const auto* tile = dynamic_cast<const SceneLayerTile*>(&layer)) {
        log.msg(LL_INFO, "Type: LayerTile - Map size %dx%d - Cell size %dx%d - TileSet ready: %s\n", tile->getWidth(),
            tile->getHeight(), tile->getCellWidth(), tile->getCellHeight(), s.tileSetsReady ? "yes" : "no");
    } else if (const auto* image = dynamic_cast<const SceneLayerImage*>(&layer)) {
        const Image* picture = findImage(image->getImageID());
        log.msg(LL_INFO, "Type: LayerImage - Resource Image: '%s'\n", picture ? picture->getName().c_str() : "Unknown");
    } else if (auto* objects = dynamic_cast<SceneLayerObject*>(const_cast<SceneLayer*>(&layer))) {
        log.msg(LL_INFO,
            "Type: LayerObject - Draw order: %s - Spatial Grid cell size %d - Number of object: %d objects\n",
            drawOrderWord(objects->implObject().renderOrder), objects->implObject().grid.getCellSize(),
            objects->getObjectCount());
    } else {
        log.msg(LL_INFO, "Type: Empty (No Tile/Image/Object)\n");
    }
    log.msg(LL_INFO, "Callbacks: Update(%s) Render(%s)\n", layer.getOnUpdateCallback() ? "YES" : "no",
        layer.getOnRenderCallback() ? "YES" : "no");
    log.popIndent();
}

void Scene::PIMPL::reportTileSet(Log& log, const TileSet& set) const
{
    TileMgr* tiles = Main::Instance()->ITileMgr();
    log.msg(LL_INFO, "\n");
    log.msg(LL_INFO, "- TileSet Global ID '%d' - Type: %s - Tiles: %d\n", set.firstGID,
        set.type == STS_COLLECTION ? "COLLECTION" : "TILESET", set.tileCount);
    log.pushIndent(kInfoIndent);
    const string archive = set.archive.empty() ? string() : string(" - Archive: ") + set.archive;
    log.msg(LL_INFO, "Storage: %s - Path: '%s' - File: '%s'%s\n", storageWord(set.storageMode), set.path.c_str(),
        set.fileName.c_str(), archive.c_str());
    if (set.type == STS_COLLECTION) {
        log.msg(LL_INFO, "Animations: %d entries\n", int(set.animations.size()));
        // Members in ascending order, so the report reads the same on every run.
        std::map<int, int, std::less<int>, stl_allocator<std::pair<const int, int>>> members(
            set.tileResources.begin(), set.tileResources.end());
        for (const auto& [gid, tileId] : members)
            if (const Tile* tile = tiles->get(tileId))
                log.msg(LL_INFO, "LocalID %d -> Resource %#6x '%s'\n", gid, unsigned(tileId), tile->getName().c_str());

    } else {
        // A plain tile set reports only the resource stored under key 0.
        const auto entry = set.tileResources.find(0);
        if (const Tile* tile = entry != set.tileResources.end() ? tiles->get(entry->second) : nullptr) {
            int tileWidth = 0, tileHeight = 0;
            tile->getOffset(&tileWidth, &tileHeight);
            log.msg(LL_INFO, "Resource: Tile id %#6x '%s' (%dx%d) - Animations: %d\n", unsigned(entry->second),
                tile->getName().c_str(), tileWidth, tileHeight, int(set.animations.size()));
        }
    }
    log.popIndent();
}

bool Scene::info(int layerId)
{
    Log* log = Internal::defaultLog();
    // Without a default log nothing is written, yet the call still succeeds.
    if (!log)
        return true;
    const PIMPL& p = *m_priv;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Scene id %#6x - Level name '%s':\n", unsigned(p.id), p.name.c_str());
    log->pushIndent(kInfoIndent);
    // formatVersion is kept in tenths, so 12 prints as 1.2.
    log->msg(LL_INFO, "Version '%.1f' - Allocated layers %d - Number of TileSets %d\n", p.formatVersion / 10.0,
        int(p.layers.size()), int(p.tileSets.size()));
    log->msg(LL_INFO, "Viewport: (%d, %d) %dx%d (Effective: %dx%d)\n", p.requestedViewport.x, p.requestedViewport.y,
        p.requestedViewport.w, p.requestedViewport.h, p.viewport.w, p.viewport.h);
    if (p.backgroundColor == 0)
        log->msg(LL_INFO, "Background color: 'disabled'\n");
    else
        log->msg(LL_INFO, "Background color: '%#8x' (RGBA)\n", p.backgroundColor);
    log->msg(LL_INFO, "Created: '%s' - Last modified: '%s'\n", p.creationDate.c_str(), p.modificationDate.c_str());
    // An id that isValidLayerId rejects reports every filled slot. Tile sets are reported in full
    // either way.
    const bool all = !p.isValidLayerId(layerId);
    for (size_t i = 0; i < p.layers.size(); ++i)
        if (p.layers[i] && (all || int(i + 1) == layerId))
            p.reportLayer(*log, int(i + 1));
    for (const PIMPL::TileSet* set : p.tileSets)
        p.reportTileSet(*log, *set);
    log->popIndent();
    return true;
}

} // namespace Tolvanex
