// What scenes, their layers and the scene manager keep from games. Shared by the scene runtime and
// the map-file readers and writers.
#pragma once
#include "Scene.h"
#include "core/Internal.h"
#include "core/ManagerPrivate.h"
#include "scene/SpatialGrid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace Tolvanex {

class Image;
class XML;
class Log;
struct TMXImportContext; // scene_files/SceneFilesPrivate.h

// Result codes of scene operations.
enum eSceneResult : int {
    SCENE_NO_SLOT = -1,
    SCENE_BAD_ARGUMENT = -511,
    SCENE_UNKNOWN_KIND = -510,
    SCENE_TILE_LAYER_NO_MEMORY = -1534,
    SCENE_OBJECT_LAYER_NO_MEMORY = -1533,
    SCENE_IMAGE_LAYER_NO_MEMORY = -1532,
    SCENE_BAD_LAYER_ID = -1791,
    SCENE_EMPTY_SLOT = -1790,
};

// Result codes of the tile data codec.
enum eTileDataResult : int {
    TILEDATA_UNKNOWN_XML = -1791,
    TILEDATA_NO_ENCODING = -255, // reading; writing: no grid
    TILEDATA_EMPTY_TEXT = -254,
    TILEDATA_TOO_FEW_VALUES = -253,
    TILEDATA_BAD_BASE64 = -252,
    TILEDATA_TOO_SHORT = -251,
    TILEDATA_UNSUPPORTED = -249,
    TILEDATA_INFLATE_FAILED = -5,
};

// Cell values: the global tile id in the low 28 bits, flips in the top three.
constexpr unsigned kCellGidMask = 0x0FFFFFFFu;
constexpr unsigned kCellFlagMask = 0xF0000000u;
constexpr unsigned kCellFlipHorizontal = 0x80000000u;
constexpr unsigned kCellFlipVertical = 0x40000000u;
constexpr unsigned kCellFlipDiagonal = 0x20000000u;
// A cell without a tile id is empty whatever flip bits it carries: it is held as 0, so drawing,
// collision, reading a cell back and saving all see one empty cell.
constexpr unsigned emptyCell(unsigned value) { return (value & kCellGidMask) != 0 ? value : 0u; }
// The largest grid a tile layer holds: 2^26 cells (256 MiB of cell values), far beyond any map an
// editor writes, and small enough that cell counts times four never overflow 32 bits.
constexpr uint64_t kMaxTileCells = uint64_t(1) << 26;

// A box every test can use: four finite values, min <= max on both axes. Inline, as the grid
// asks it on every object move (Physics::isValidAABB is this test).
inline bool sceneBoxValid(const Physics::AABB& b)
{
    return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY)
        && b.minX <= b.maxX && b.minY <= b.maxY;
}

struct ScenePoint {
    float x = 0, y = 0;
};

// The rotation of an object about its pivot: the position for most shapes, the bottom-left corner of
// the box for tiles.
struct SceneRotation {
    bool rotated = false;
    float s = 0, c = 1; // sine and cosine of the angle
    float pivotY = 0; // T: the pivot's offset below the position

    SceneRotation(float degrees, int kind, float height);
    // Offset from the position, shape to world.
    SDL_FPoint forward(float ox, float oy) const;
    // World point (relative to the position) back to the shape's frame.
    SDL_FPoint inverse(float lx, float ly) const;
};

// Point tests shared by objects and trigger shapes.
bool scenePolygonContains(const vector<SDL_FPoint>& points, float x, float y);
bool scenePolylineNear(const vector<SDL_FPoint>& points, float x, float y);

// The local box of a trigger shape: its box when ordered, else the bounds of its points, else zero.
Physics::AABB sceneTriggerLocalBox(const SceneShapeData& shape);

class SceneObject::PIMPL final : public CMemAllocator
{
public:
    using PropertyMap = std::unordered_map<string, string, StringHash, std::equal_to<string>,
        stl_allocator<std::pair<const string, string>>>;
    // One other object a trigger knows of: inside it, or kept out by its cooldown after leaving.
    // Pair key: the other object's layer id in the high half, its object id in the low half.
    struct TriggerPair {
        uint64_t key = 0;
        uint32_t elapsedMs = 0; // inside: time since it entered
        uint32_t cooldownMs = 0; // cooling: time left before it may enter again
        uint32_t seenPass = 0; // the evaluation that last found it overlapping
        bool inside = false; // else cooling
        bool stayFired = false;
    };
    // A trigger's pairs in one small array ordered by key: an evaluation reads one block of memory
    // instead of chasing hash nodes, and allocates nothing once the array has grown to the crowd.
    struct TriggerRuntime {
        vector<TriggerPair> pairs;
        uint32_t pass = 0; // counts evaluations; a pair found in this one carries its number
        void reset() { pairs.clear(); }
        TriggerPair* find(uint64_t key)
        {
            const auto it = lowerBound(key);
            return it != pairs.end() && it->key == key ? &*it : nullptr;
        }
        TriggerPair& insert(uint64_t key)
        {
            auto it = lowerBound(key);
            if (it == pairs.end() || it->key != key)
                it = pairs.insert(it, TriggerPair { key });
            return *it;
        }
        void erase(uint64_t key)
        {
            const auto it = lowerBound(key);
            if (it != pairs.end() && it->key == key)
                pairs.erase(it);
        }

    private:
        vector<TriggerPair>::iterator lowerBound(uint64_t key)
        {
            return std::lower_bound(
                pairs.begin(), pairs.end(), key, [](const TriggerPair& p, uint64_t k) { return p.key < k; });
        }
    };
    struct TriggerState {
        SceneObjectTrigger definition;
        TriggerRuntime runtime;
    };

    // The trigger of that name, or null.
    TriggerState* findTrigger(const string& triggerName);
    void sortTriggers();

    bool renderTile(Scene* scene, const SceneLayerContext& ctx);
    bool renderShape(Scene* scene, const SceneLayerContext& ctx, uint32_t colorOverride);
    void snapshotFrameStart();
    // Tells the owning layer that the box changed from previousBounds, so it refiles the object.
    void notifyMoved();
    // The world bounds from the fields, without telling the layer.
    void computeBounds();

    // Every logic step touches these (update, refiling, the trigger walk): they sit together at the
    // start so that a step over a large layer pulls in as few cache lines per object as it can.
    std::atomic<bool> pendingDestruction { false };
    std::atomic<bool> queued { false }; // waiting in some layer's additions: one owner at a time
    bool visible = true;
    int id = 0;
    uint32_t gridRecord = SpatialGrid::kNoRecord; // its record in the owning layer's grid
    uint32_t typeHash = 0;
    SceneObject* owner = nullptr;
    SceneLayerObject* ownerLayer = nullptr;
    float x = 0, y = 0;
    float width = 0, height = 0;
    float rotation = 0;
    Physics::AABB previousBounds;
    Physics::AABB frameStartBounds;
    float frameStartX = 0, frameStartY = 0, frameStartWidth = 0, frameStartHeight = 0;
    float frameStartRotation = 0;
    vector<TriggerState> triggers; // by priority
    SceneShapeData shape;
    // The end of the part every step touches.
    char hotEnd = 0;

    uint32_t gid = 0;
    int ownerLayerId = -1;
    uint64_t sequence = 0;
    uint32_t shapeColor = 0x808080FFu;
    string type;
    string name;
    string templateName;
    PropertyMap properties;
    SceneTriggerCallback triggerCallback = nullptr;
    void* triggerUserData = nullptr;
};

// Counts every trigger ever added to any object: a layer's trigger walk relies on the owners it
// noted during the update only while this has not moved since.
inline std::atomic<uint64_t> g_sceneTriggerAdds { 0 };

// Large layers are walked faster when the objects a few places ahead are already on their way
// into the cache: first the object, then (once it has arrived) its private state. Always inlined:
// as a function of its own the compiler finds it free of effects and drops every call to it.
[[gnu::always_inline]] inline void scenePrefetchAhead(const vector<SceneObject*>& list, size_t i)
{
    constexpr size_t kAhead = 8;
    if (i + 2 * kAhead < list.size())
        __builtin_prefetch(list[i + 2 * kAhead]);
    if (i + kAhead < list.size() && list[i + kAhead]) {
        const SceneObject::PIMPL& p = list[i + kAhead]->impl();
        const char* state = reinterpret_cast<const char*>(&p);
        const char* end = &p.hotEnd;
        for (; state <= end; state += 64)
            __builtin_prefetch(state);
    }
}

class SceneLayerObject::PIMPL_Object final : public CMemAllocator
{
public:
    using IdMap = std::unordered_map<int, SceneObject*, std::hash<int>, std::equal_to<int>,
        stl_allocator<std::pair<const int, SceneObject*>>>;
    static constexpr int kFirstAutoId = 16384;

    explicit PIMPL_Object(int cellSize)
        : grid(cellSize)
    {
    }

    bool tryBeginOp();
    void endOp() { activeOps.fetch_sub(1, std::memory_order_acq_rel); }
    // Applies the queued removals and additions; the caller holds the lock. Messages are collected
    // and written by the caller once the lock is released.
    void applyStructuralChangesLocked(SceneLayerObject* layer, vector<string>& messages);
    void applyStructuralChanges(SceneLayerObject* layer);
    void syncIfSafe(SceneLayerObject* layer);
    void cleanupDestroyed();
    void prepareForDestroy(SceneLayerObject* layer);
    bool idExistsLocked(int id) const;
    int allocateID() { return nextAutoId++; }
    bool registerID(int id, SceneObject* object);
    void setIterating(bool on);
    // Takes each live object's frame-start snapshot and calls its update; the caller has set
    // iterating.
    int updateObjects(Scene* scene, SceneLayerContext& ctx);
    void onObjectMoved(SceneObject* object, const Physics::AABB& oldBox);
    int renderObjects(Scene* scene, SceneLayerContext& ctx);
    // One evaluation of every trigger of the live objects; `layer` is this layer.
    void updateTriggers(Scene* scene, SceneLayerObject* layer, const SceneLayerContext& ctx);
    void buildTriggerWorldAABB(const SceneObject* owner, const SceneObjectTrigger& t, Physics::AABB& out) const;
    // Whether `other` overlaps the trigger whose world box is `box`.
    bool triggerPairOverlaps(const SceneObject* owner, const SceneObjectTrigger& t, const Physics::AABB& box,
        const SceneObject* other) const;
    // The same with the other's box as the caller knows it (`otherBox`, the other's own).
    bool triggerPairOverlaps(const SceneObject* owner, const SceneObjectTrigger& t, const Physics::AABB& box,
        const SceneObject* other, const Physics::AABB& otherBox) const;

    SpatialGrid grid;
    vector<SceneObject*> liveObjects;
    vector<SceneObject*> destroyedObjects;
    vector<SceneObject*> pendingAdds;
    // The ids of pendingAdds, so that a check for a taken id never scans the queue.
    std::unordered_set<int, std::hash<int>, std::equal_to<int>, stl_allocator<int>> pendingIds;
    vector<SceneObject*> pendingRemovals;
    mutable Internal::SpinC11 lock;
    bool iterating = false;
    std::atomic<bool> destroying { false };
    std::atomic<int> activeOps { 0 };
    IdMap idMap;
    int nextAutoId = kFirstAutoId;
    float lastRenderX = 0, lastRenderY = 0;
    SDL_Rect lastViewport = { 0, 0, 0, 0 };
    int renderOrder = SOR_TOPDOWN;
    uint64_t nextSequence = 1;
    SceneTriggerCallback triggerCallback = nullptr;
    void* triggerUserData = nullptr;
    // Filled by updateObjects: the places in liveObjects of the objects that had triggers after their
    // own update, and the trigger count it saw at the start; used once by the following trigger walk.
    vector<size_t> triggerOwners;
    // The storage of the trigger walk's copy of liveObjects, kept from one step to the next so that
    // a large layer's copy is not a fresh allocation each time (a nested walk makes its own).
    vector<SceneObject*> triggerWalkList;
    uint64_t triggerAddsAtUpdate = 0;
    bool triggerOwnersFresh = false;
    // The thread walking the list in updateObjects, while it does: that walk runs inside the layer's
    // own update, which nothing destroys the layer during, so its moves need no operation count.
    std::atomic<std::thread::id> walkingThread {};
};

class SceneLayer::PIMPL final : public CMemAllocator
{
public:
    explicit PIMPL(const string& layerName)
        : name(layerName)
    {
    }
    // Every field back to its value at construction, the name emptied.
    void reset();

    string name;
    int features = 0;
    float parallaxX = 1.0f, parallaxY = 1.0f;
    int alpha = 255;
    unsigned cellGridColor = 0x00FF00FFu;
    ScenePoint position, snapshot, previous, renderPosition;
    int tileOverhangX = 0, tileOverhangY = 0;
    bool resetInterpolation = false;
    float totalWidth = 0, totalHeight = 0;
    int tileSetsReady = 0;
    int cameraMode = SCM_MANUAL;
    SceneCameraParams camera;
    int targetLayerId = -1, targetObjectId = -1;
    bool hasBounds = false;
    SDL_FRect bounds = { 0, 0, 0, 0 };
    SceneCameraOffsetCallback offsetCallback = nullptr;
    void* offsetUserData = nullptr;
    bool shakeActive = false;
    float shakeIntensity = 0;
    uint32_t shakeDuration = 0;
    float shakeDecay = 5.0f;
    uint64_t shakeStart = 0;
    uint32_t shakeSeed = 0;
};

class SceneLayerImage::PIMPL_Image final : public CMemAllocator
{
public:
    int imageId = 0;
    int imageWidth = 0, imageHeight = 0;
    string fileName;
    string archive;
    string path;
    eSceneStorageMode storageMode = SSM_DISK;
};

class SceneLayerTile::PIMPL_Tile final : public CMemAllocator
{
public:
    int cellWidth = 0, cellHeight = 0;
    int width = 0, height = 0; // columns, rows

    // Appends <data encoding="csv"> with the grid to the cursor element of XML document `xmlId`.
    static int saveToXMLNode(SceneLayerTile* layer, int xmlId);
    // Fills the layer's grid from the <data> element at the cursor of XML document `xmlId`.
    static int loadFromXMLNode(SceneLayerTile* layer, int xmlId);
    // The grid as the CSV text of a <data> element; false without a grid.
    static bool gridToCsv(const SceneLayerTile& layer, string& out);
    // Fills the grid from CSV text; the number of complete rows.
    static int csvToGrid(SceneLayerTile& layer, const char* text);
    // Turns the grid's bytes, written as little-endian 32-bit values, into cell values in place
    // (an empty cell's flip bits dropped).
    static void cellsFromLittleEndian(SceneLayerTile& layer);
};

class Scene::PIMPL final : public PIMPL_O
{
public:
    struct AnimatedTiles {
        int currentFrame = 0;
        vector<int> frameIDs; // local tile ids of the frames
        vector<int> frameDurations; // milliseconds, one per frame
        uint64_t lastChange = 0; // Timer::getTicks of the last frame change
    };
    using IntMap
        = std::unordered_map<int, int, std::hash<int>, std::equal_to<int>, stl_allocator<std::pair<const int, int>>>;
    using AnimationMap = std::unordered_map<int, AnimatedTiles, std::hash<int>, std::equal_to<int>,
        stl_allocator<std::pair<const int, AnimatedTiles>>>;
    struct TileSet : public CMemAllocator {
        // Closes the Tile objects the set owns.
        ~TileSet();
        int firstGID = 1;
        string fileName;
        string archive;
        string path;
        eSceneStorageMode storageMode = SSM_INTERNAL;
        eSceneTileSetType type = STS_TILESET;
        int tileCount = 0;
        AnimationMap animations; // by local tile id
        IntMap tileResources; // grid set: {0 -> Tile id}; collection: {GID -> Tile id}
    };

    PIMPL(uint32_t id, const string& name);
    ~PIMPL() override;

    bool isValidLayerId(int id) const { return id >= 1 && size_t(id) <= layers.size(); }
    bool isLayerSlotOccupied(size_t index) const { return index < layers.size() && layers[index] != nullptr; }
    // The layer in slot id - 1; null for a bad id or an empty slot.
    SceneLayer* layerAt(int id) const { return isValidLayerId(id) ? layers[size_t(id - 1)] : nullptr; }
    // The slot chosen for a new layer asked for under `id` (slots may be added); -1 when there is none.
    int chooseSlot(int id);
    // Destroys the layer in a slot and empties it.
    void destroyLayer(size_t index);
    // The layer conversions go through: see Scene::screenToWorld.
    SceneLayer* inputLayer(int layerId) const;
    // The effective viewport: the requested one narrowed to every non-looping layer's size.
    void recomputeViewport();
    // The map size (the largest layer) and the tile size it is measured in: the first tile layer's
    // cells, else an object layer's grid cells, else the first image; 32 with a warning when none.
    void mapDimensions(int& width, int& height, int& tileWidth, int& tileHeight) const;
    // Screen to world through `layer`'s current position; false outside the viewport or for a layer
    // that is not drawn.
    bool toWorld(const SceneLayer* layer, int sx, int sy, float* wx, float* wy) const;
    void reportLayer(Log& log, int id) const;
    void reportTileSet(Log& log, const TileSet& set) const;
    // The map coordinate of `value` on an axis of `size` cells; -1 outside unless `wrap`.
    static int validateMapCoordinate(int value, int size, bool wrap);

    // Positions and cameras.
    // A layer's size for moves; false with -255 (image layer without size) or -254 (unknown).
    bool layerSize(const SceneLayer& layer, float& width, float& height, int& code) const;
    // One axis of a requested position: the value plus what its alignment helper adds.
    static float calculateSpecialPosition(
        uint32_t helper, float value, float layerSize, float viewportSize, bool& aligned);
    float clampToLayer(const SceneLayer& layer, float value, bool horizontal) const;
    // The camera's clamp range on an axis; false when the camera does not clamp there.
    bool cameraClamp(const SceneLayer& layer, bool horizontal, float& lo, float& hi) const;
    bool applyAxis(SceneLayer& layer, float v, bool horizontal);
    // A move asked for by the game (`request`) or made by a camera.
    int moveLayer(int id, const Position& x, const Position& y, bool request);
    // Moves the manual layers linked by parallax after the driver changed an axis.
    void cascade(int driverId, bool horizontal, bool aligned);
    void resetPoints(SceneLayer& layer);
    bool updateCameraAxis(SceneLayer& layer, float smoothed, float target, bool horizontal, float& out) const;
    void autoscroll(int id, SceneLayer& layer, float dt);
    void follow(int id, SceneLayer& layer, const SDL_FRect& object, float dt);
    // The world box of the object a layer's camera follows; false when there is none to follow.
    bool targetBox(const SceneLayer& layer, SDL_FRect& box) const;

    // Tile sets.
    int checkTile(unsigned gid) const;
    int getValidGlobalID(int firstGID, int count) const;
    int validateTileLayer(int layerId);
    int getTileResource(unsigned cell, int& tileObjectId, unsigned& tileIndex) const;
    void advanceAnimations(uint64_t now);
    // createTileSet for an image, then the image's source recorded on the new set.
    int createImageCollection(int imageId, int firstGID, const string& sourcePath, eSceneStorageMode mode);
    void destroyTileSets();

    // Map files: paths and references (scene_files/ScenePaths.cpp).
    static string extractCDCFilename(const string& path);
    static string buildCDCReference(const string& archivePath, const string& member);
    static bool parseCDCProtocol(const string& ref, string& archive, string& member);
    static bool isImageFile(const string& name);
    static string ensureExtension(const string& name, const string& ext, bool force);
    static string stripImageExtension(const string& name);
    static bool isAbsolutePath(const string& path);
    static void splitAndNormalizePath(const string& path, vector<string>& parts);
    static string makeRelativePath(const string& baseDir, const string& target);
    static void detectSourceMode(const string& ref, const TMXImportContext& ctx, eSceneStorageMode& mode,
        string& archive, string& fileName, string& directory);
    static void updateTileSetMetadata(TileSet& set, bool fromTSX, eSceneStorageMode tsxMode,
        eSceneStorageMode imageMode, const string& tsxArchive, const string& tsxDirectory, const string& tsxFileName,
        const string& tsxFallbackName, const string& imageArchive, const string& imageDirectory,
        const string& imageFileName);
    int loadResourceAsTile(const string& ref, const TMXImportContext& ctx, const string& tileName, int tileWidth,
        int tileHeight, int colourKey);

    // Map files: tile-set readers (scene_files/SceneTileSetReader.cpp).
    int loadTMXTileSet(XML* xml, TMXImportContext& ctx, int& setIndex);
    int loadTile(XML* xml, int tileId, int setIndex, int firstGID, TMXImportContext& ctx, const string& resourceName);
    int loadTSXTileSet(
        const string& tsxPath, const string& dir, bool fromArchive, const string& archive, int firstGID, Log& log);
    void updateTileSetMetadataAfterCreation(
        int gid, eSceneStorageMode mode, const string& archive, const string& directory, const string& fileName);

    // Map files: objects and templates (scene_files/SceneObjectReader.cpp).
    static void parseTMXObjectNode(XML* xml, SceneObject* object);
    static SceneObject* loadTMXObjectTemplate(Scene* scene, Log* log, const string& templatePath, const string& mapDir,
        bool fromArchive, const string& archive, const string& type);
    bool resolveTileObjectNativeSize(const SceneObject* object, float& width, float& height) const;

    // A layer, or the scene, closed from a callback inside update or render is closed when the
    // outermost pass ends, so the pass never touches what it no longer holds.
    bool inPass() const { return passDepth > 0; }
    // Called as a pass ends; true when the scene was closed and must not be touched again.
    bool endPass();

    Scene* scene = nullptr;
    int passDepth = 0;
    vector<size_t> pendingLayerCloses;
    bool clearPending = false;
    bool closePending = false;
    int formatVersion = 0;
    SDL_Rect requestedViewport = { 0, 0, 320, 200 };
    SDL_Rect viewport = { 0, 0, 320, 200 };
    unsigned backgroundColor = 0;
    vector<SceneLayer*> layers; // slot i holds layer id i + 1; empty slots are null
    vector<TileSet*> tileSets; // creation order: the first owner of a GID wins
    ISceneObjectFactory* objectFactory = nullptr; // the game's, not owned
    SceneTriggerCallback triggerCallback = nullptr;
    void* triggerUserData = nullptr;
    std::set<uint64_t, std::less<uint64_t>, stl_allocator<uint64_t>> warnedClamps;
    string creationDate;
    string modificationDate;
    int pixelSnap = 0;
    int debugOverlays = 0;
    unsigned overlayColor[4] = { 0x00FF00FFu, 0xFF400060u, 0x00FFFFFFu, 0x00FFFF80u };

    // Map writing and layer import (scene_files/). ----------------------------------------------

    // State of one Scene::save call, handed to every writing step.
    struct SaveContext {
        XML* xml = nullptr; // the map document
        int xmlId = -1;
        string filePath;
        string levelName;
        string cdcArchive; // empty when the level goes to disk
        bool forceConsolidation = false;
        bool toCDC = false;
        bool hadErrors = false;
        int mapWidth = 0, mapHeight = 0; // pixels
        int tileWidth = 1, tileHeight = 1;
        string dir; // of the TMX file; every written reference is relative to it
        string baseName;
        string fullPath;
        int tileLayerCount = 0, imageLayerCount = 0, objectGroupCount = 0, tileSetCount = 0;
        uint64_t startTicks = 0;
        // Template name as objects hold it -> the name written into the map for it.
        std::map<string, string, std::less<>, stl_allocator<std::pair<const string, string>>> writtenTemplates;
        std::map<int, string, std::less<int>, stl_allocator<std::pair<const int, string>>> tsxByFirstGID;
        // Names of files (or archive members) this save wrote, so that no two assets share one.
        std::set<string, std::less<>, stl_allocator<string>> writtenNames;
    };

    // The tile path of Scene::importLayerFromImage, once the arguments were checked.
    int importTiles(int layerId, Image* image, const string& layerName, int tileWidth, int tileHeight, float accuracy,
        int colorKey);

    bool initializeSaveContext(SaveContext& ctx, const string& file, const string& levelName, const string& cdcArchive,
        bool forceConsolidation, int& result);
    bool createXMLRoot(SaveContext& ctx);
    void exportTileSets(SaveContext& ctx);
    bool exportTileSet(SaveContext& ctx, TileSet* set);
    int saveTile(XML* xml, int index);
    void exportLayers(SaveContext& ctx);
    bool exportTileLayer(SaveContext& ctx, SceneLayerTile* layer, int id);
    bool exportImageLayer(SaveContext& ctx, SceneLayerImage* layer, int id);
    bool exportObjectLayer(SaveContext& ctx, SceneLayerObject* layer, int id);
    void writeLayerCommonAttributes(SaveContext& ctx, SceneLayer* layer, int id);
    void writeLayerCommonProperties(SaveContext& ctx, SceneLayer* layer);
    void writeObjectShape(XML* xml, SceneObject* object, SceneObject* templateObject);
    void writeObjectProperties(XML* xml, SceneObject* object, SceneObject* templateObject);
    // Writes the template `name` from `object`; false when the object must be left out of the map.
    bool writeTemplate(SaveContext& ctx, const string& name, SceneObject* object);
    int finalizeSave(SaveContext& ctx);
    void cleanupSaveContext(SaveContext& ctx);
    // Stores an image or a document under `name` beside the map or into the target archive; false
    // (with a warning, and hadErrors set) when it was not written.
    bool storeImage(SaveContext& ctx, Image* image, const string& name);
    bool storeDocument(SaveContext& ctx, XML* xml, const string& name);
    static string stripGIDSuffix(const string& name);
};

class SceneMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL()
        : PIMPL_M(kSceneClassCode)
    {
    }

    // Map files: the map reader (scene_files/SceneMapReader.cpp).
    static int loadInternal(
        SceneMgr* mgr, int xmlId, const string& file, const string& archive, ISceneObjectFactory* factory);
    static void loadTMXCustomProperties(TMXImportContext& ctx);
    static int loadTMXLayer(TMXImportContext& ctx, int& id);
    static int loadTMXImageLayer(TMXImportContext& ctx, int& id);
    static void parseCommonLayerAttributes(XML* xml, SceneLayer* layer);
    static bool processTVZTEProperty(XML* xml, const string& name, SceneLayer* layer);
    // The value of the first <property> of that name under the <properties> element at the
    // cursor: 0 found, -1 not; the cursor stays on <properties>.
    template <typename T> static int readTMXProperty(XML* xml, const string& name, T& value);
    // Map files: object groups (scene_files/SceneObjectReader.cpp).
    static int loadTMXObjectGroup(TMXImportContext& ctx, int& id);
};

} // namespace Tolvanex
