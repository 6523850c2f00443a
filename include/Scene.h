// Tile-map scenes: layers in numbered slots, the layer kinds, and the scene manager.
#pragma once
#include "Base.h"
#include "Physics.h"

#include <SDL3/SDL_rect.h>

namespace Tolvanex {

class Scene;
class SceneObject;
class SceneLayerObject;

// The format version of scenes made in code (printed as 3.0).
constexpr int kSceneFormatVersion = 30;

// Kinds of layer. 0 stands for every kind where a kind filters (Scene::getLayerCount), else for none.
enum eSceneLayerType : int {
    SLT_NONE = 0,
    SLT_TILE = 1,
    SLT_OBJECT = 2,
    SLT_IMAGE = 3,
};

// Layer feature bits; a new layer has none, so it is neither updated nor drawn until they are set.
enum eSceneLayerFeature : int {
    SLF_NONE = 0,
    SLF_LOOPX = 0x001, // repeats horizontally: x is never clamped, drawn wrapped
    SLF_LOOPY = 0x002, // repeats vertically
    SLF_UPDATE = 0x008, // takes part in Scene::update
    SLF_RENDER = 0x020, // drawn by Scene::render
    SLF_SMOOTHSCROLL = 0x040, // drawn between the last two logic steps' positions
    SLF_PAUSE = 0x100, // frozen: no camera, no update, no requested move
};

enum eSceneCameraMode : int {
    SCM_MANUAL = 0,
    SCM_AUTOSCROLL = 1,
    SCM_SNAP = 2,
    SCM_SMOOTH = 3,
    SCM_DEADZONE = 4,
    SCM_OFFSET = 5,
};

// Debug overlays, drawn in their own colours (RGBA).
enum eSceneDebugOverlay : int {
    SDO_NONE = 0,
    SDO_OBJECTS = 1, // object boxes, default 0x00FF00FF
    SDO_CELLGRID = 2, // tile layers' cell grid, default 0xFF400060
    SDO_TRIGGERS = 4, // trigger boxes, default 0x00FFFFFF
    SDO_DEADZONE = 8, // deadzones of layers in SCM_DEADZONE, default 0x00FFFF80
};

// Where a resource a scene refers to comes from.
enum eSceneStorageMode : int {
    SSM_DISK = 0, // a file on disk
    SSM_CDC = 1, // a member of a CDC archive
    SSM_INTERNAL = 2, // made in memory from a resource already loaded
};

enum eSceneTileSetType : int {
    STS_TILESET = 0, // a grid of tiles of one Tile object
    STS_COLLECTION = 1, // single images, each its own Tile object and GID
};

// A layer's camera settings.
struct SceneCameraParams {
    SDL_FRect deadzone = { 0, 0, 0, 0 }; // only width and height count: centred on the screen anchor
    float speedX = 0, speedY = 0; // autoscroll, pixels per second
    float damping = 0; // exponential smoothing rate per second; 0 none
    bool clamp = true; // keep the camera inside its bounds
    float targetAnchorX = 0.5f, targetAnchorY = 0.5f; // tracked point of the object, fraction of its size
    float screenAnchorX = 0.5f, screenAnchorY = 0.5f; // where that point sits, fraction of the viewport
};

// What a layer is handed on one pass of Scene::update or Scene::render.
struct SceneLayerContext {
    int layerId; // slot index + 1
    int layerType; // eSceneLayerType
    SDL_Rect viewport;
    float x, y; // update: the position; render: the drawn (interpolated, shaken) position
    float interpolation; // 0..1 when smooth scrolling, else 1
    float deltaTime; // update: the logic step in seconds; render: 0
    int screenId;
    int alpha;
    int pixelSnap; // 1: layers round screen positions down to whole pixels
    float originX, originY;
    union {
        struct { // tile layers: the visible cell range before clipping to the grid
            int firstCol, firstRow, cellWidth, cellHeight, visibleCols, visibleRows;
        } tile;
        struct { // object layers: the object being drawn while objectValid is 1
            int objectCount;
            SceneObject* object;
            float objectX, objectY, objectWidth, objectHeight, objectRotation, objectScreenX, objectScreenY;
            int objectValid;
        } object;
    };
};

using SceneLayerCallback = void (*)(const SceneLayerContext&);
// Called on each update of a layer in SCM_OFFSET with a zeroed offset: writes the offset and
// returns true, or returns false for none.
using SceneCameraOffsetCallback = bool (*)(Scene* scene, int layerId, SDL_FPoint* offset, void* userData);

// Shape kinds of scene objects.
enum eSceneShapeKind : int {
    SSK_RECTANGLE = 0,
    SSK_ELLIPSE = 1,
    SSK_POINT = 2,
    SSK_POLYGON = 3,
    SSK_POLYLINE = 4,
    SSK_TILE = 5,
};

// A shape: its kind, the vertices of polygons and polylines (relative to the owner's position) and
// a box: an object's current world bounds, or for a trigger a box relative to its owner.
struct TVZ_API SceneShapeData {
    int kind = SSK_RECTANGLE;
    vector<SDL_FPoint> points;
    Physics::AABB aabb;

    // The unrotated bounds of this shape at (x, y) with size (w, h).
    void calculateAABB(float x, float y, float w, float h);
};

// A sensing shape carried by a scene object. Once per logic step the layer that owns the object
// reports which other objects enter it, stay in it for `stayDelayMs` and leave it.
struct TVZ_API SceneObjectTrigger {
    string name; // unique within its object; must not be empty
    bool enabled = true;
    // Offsets from the owner's position, turned with the owner. The box is used when ordered (the
    // zero box included: a point at the owner's position), else the bounds of the points.
    SceneShapeData shape;
    int stayDelayMs = 0; // compared as an unsigned number
    int cooldownMs = 0; // after a leave, the same pair cannot enter for this long; 0 none
    int priority = 0; // lower first; equal priorities in the order added
    int targetLayer = -1; // < 0: the owner's layer; 0: every object layer; > 0: that layer
    bool ignoreSelf = true;
    ePhysicsCollisionMode collisionMode = PCM_AABB; // anything else compares the exact shapes
    vector<uint32_t> includeTypes; // type hashes the other object must have (empty: any)
    vector<uint32_t> excludeTypes; // type hashes it must not have

    // Adds the hash of a type name; empty names and hashes already listed are ignored.
    void addIncludeType(const string& type);
    void addExcludeType(const string& type);
};

enum eSceneTriggerEventKind : int {
    STE_ENTER = 0,
    STE_STAY = 1,
    STE_EXIT = 2,
};

struct SceneTriggerEvent {
    int kind; // eSceneTriggerEventKind
    int ownerLayerId; // the layer that evaluated the trigger
    int otherLayerId;
    SceneObject* owner;
    SceneObject* other; // on exit null when the other object no longer exists
    const char* triggerName; // valid during the callback only
    uint32_t elapsedMs; // enter 0; stay and exit: the time the pair has been inside
};

using SceneTriggerCallback = void (*)(const SceneTriggerEvent& event, void* userData);

// One entity of an object layer: a positioned, sized and rotated shape or tile with an id, a name, a
// type, string properties and triggers. Games derive their own kinds and override the three hooks.
// Once an object layer has taken an object it owns it.
class TVZ_API SceneObject : public CMemAllocator
{
public:
    class PIMPL;

    SceneObject();
    virtual ~SceneObject();
    // Called once by the map reader when every field is set, before the object joins its layer.
    virtual void initialize() { }
    // Once per logic step while the object is live.
    virtual void update(Scene* scene, SceneLayerContext& ctx);
    // Draws the object's tile, or else its shape outline and name.
    virtual void render(Scene* scene, SceneLayerContext& ctx);

    // Moves (resizes) the object and refiles it in its layer. A point given a size becomes a
    // rectangle.
    void setPosition(float x, float y);
    void setSize(float w, float h);
    void setVisible(bool visible);
    float getX() const;
    float getY() const;
    float getWidth() const;
    float getHeight() const;
    float getRotationDeg() const;
    bool isVisible() const;
    int getID() const;
    const string& getType() const;
    const string& getName() const;
    const SceneShapeData& getShape() const;
    bool isPendingDestruction() const;
    // Recomputes the world bounds (rotation included) after the fields changed.
    void recalculateBounds();
    // The exact test per shape kind, rotation included.
    bool containsPoint(float px, float py) const;
    bool overlapsObject(const SceneObject* other, SDL_FRect* out) const;

    bool hasProperty(const string& name) const;
    string getPropertyString(const string& name, const string& def) const;
    // Decimal digits after an optional '-', up to the first other character.
    int getPropertyInt(const string& name, int def) const;
    // "1", "true" or "yes" (any case) are true; anything else false.
    bool getPropertyBool(const string& name, bool def) const;
    float getPropertyFloat(const string& name, float def) const;

    // Triggers, kept sorted by priority. Names compare byte for byte. Adding refuses an empty or
    // taken name; updating replaces the definition and forgets who is inside, without events, as do
    // removing, clearing and disabling.
    bool addTrigger(const SceneObjectTrigger& trigger);
    bool updateTrigger(const SceneObjectTrigger& trigger);
    bool removeTrigger(const string& name);
    void clearTriggers();
    bool setTriggerEnabled(const string& name, bool enabled);
    bool getTrigger(const string& name, SceneObjectTrigger* out) const;
    int getTriggerCount() const;
    // The first of the three receivers of this object's trigger events (null clears).
    void setOnTriggerEvent(SceneTriggerCallback callback, void* userData);

    PIMPL& impl() const { return *m_priv; }

private:
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    PIMPL* m_priv;
};

// The base of every layer kind; a game may derive its own and hand it to Scene::addLayer.
class TVZ_API SceneLayer : public CMemAllocator
{
public:
    class PIMPL;

    explicit SceneLayer(const string& name);
    virtual float getTotalWidth() const;
    virtual float getTotalHeight() const;
    virtual ~SceneLayer();
    virtual eSceneLayerType getType() const = 0;
    // One logic step; called by Scene::update for layers with SLF_UPDATE.
    virtual int update(Scene* scene, SceneLayerContext& ctx) = 0;
    // One frame; called by Scene::render for layers with SLF_RENDER.
    virtual int render(Scene* scene, SceneLayerContext& ctx) = 0;

    // Called at the end of the layer's update and of a successful render (null clears).
    void setOnUpdateCallback(SceneLayerCallback cb) { m_onUpdate = cb; }
    void setOnRenderCallback(SceneLayerCallback cb) { m_onRender = cb; }
    SceneLayerCallback getOnUpdateCallback() const { return m_onUpdate; }
    SceneLayerCallback getOnRenderCallback() const { return m_onRender; }

    PIMPL& impl() const { return *m_priv; }

protected:
    SceneLayerCallback m_onUpdate = nullptr;
    SceneLayerCallback m_onRender = nullptr;

private:
    SceneLayer(const SceneLayer&) = delete;
    SceneLayer& operator=(const SceneLayer&) = delete;

    PIMPL* m_priv;
};

// One image, drawn once at world (0, 0) or repeated with SLF_LOOPX / SLF_LOOPY.
class TVZ_API SceneLayerImage final : public SceneLayer
{
public:
    class PIMPL_Image;

    explicit SceneLayerImage(const string& name);
    // Closes the held image.
    ~SceneLayerImage() override;
    eSceneLayerType getType() const override { return SLT_IMAGE; }
    int update(Scene* scene, SceneLayerContext& ctx) override;
    // 0, or -1 when there is no drawable image.
    int render(Scene* scene, SceneLayerContext& ctx) override;
    // The size taken when the image was assigned; 0 without one.
    float getTotalWidth() const override;
    float getTotalHeight() const override;

    int getImageID() const;
    // False (nothing changed) for an unknown image or one without pixels. The layer closes the image
    // it holds when it is destroyed; an image assigned before is not closed here.
    bool setImage(int imageId);
    void getSource(string& fileName, string& archive, string& path, eSceneStorageMode& mode) const;
    void setSource(const string& fileName, const string& archive, const string& path, eSceneStorageMode mode);

    PIMPL_Image& implImage() const { return *m_image; }

private:
    PIMPL_Image* m_image;
};

// A grid of cells naming tiles by global tile id. A cell value keeps the id in its low 28 bits;
// bit 31 flips horizontally, bit 30 vertically, bit 29 turns the tile by 180 degrees.
class TVZ_API SceneLayerTile final : public SceneLayer
{
public:
    class PIMPL_Tile;
    struct VisibleRange {
        int firstCol, endCol, firstRow, endRow; // end exclusive
        int startX, endX, startY, endY; // pixel bounds
        int cellWidth, cellHeight;
    };

    // A zero-filled grid when both counts are at least 1; else no grid.
    SceneLayerTile(const string& name, int rows, int cols);
    ~SceneLayerTile() override;
    eSceneLayerType getType() const override { return SLT_TILE; }
    int update(Scene* scene, SceneLayerContext& ctx) override;
    // 0, or -1 without a grid.
    int render(Scene* scene, SceneLayerContext& ctx) override;
    float getTotalWidth() const override;
    float getTotalHeight() const override;

    int getCellWidth() const;
    int getCellHeight() const;
    // Values below 1 are refused.
    bool setCellWidth(int w);
    bool setCellHeight(int h);
    int getWidth() const; // columns
    int getHeight() const; // rows
    // False when the layer already has a grid, or for counts below 1 or a grid too large to hold.
    bool allocateCells(int rows, int cols, unsigned value);
    bool freeCells();
    // One cell; a whole row with col -1, a whole column with row -1, every cell with both -1.
    bool setCellValue(int row, int col, unsigned value);
    // The value of one cell; 0 outside the grid.
    unsigned getCellValue(int row, int col) const;
    // Copies grid and cell size into `target` (which gets a grid of this size when it has none).
    bool clone(SceneLayerTile* target);
    bool isValid() const;
    // "Map size ..." at `level`; `ready` < 0 leaves out the tile-set state. -254 without a grid.
    int info(signed char ready, int level);
    VisibleRange calculateVisibleRange(const SDL_Rect& viewport, float x, float y) const;
    // Draws one tile bottom-aligned in its cell; `target` is a screen id or an image id.
    int cellRender(int row, int col, float x, float y, int alpha, int tileObjectId, unsigned tileIndex, int target);

    PIMPL_Tile& implTile() const { return *m_tile; }
    unsigned* const* rows() const { return m_rows; }

private:
    unsigned* m_cells = nullptr; // rows x cols values in one block
    unsigned** m_rows = nullptr; // start of each row
    PIMPL_Tile* m_tile;
};

// The order in which an object layer draws its objects.
enum eSceneObjectRenderOrder : int {
    SOR_INDEX = 0, // the order they were added
    SOR_TOPDOWN = 1, // by y
    SOR_FEET = 2, // by y + height
    SOR_Z = 3, // by the "tvzte_z" (or "z") property
    SOR_Z_FEET = 4, // by z, then y + height
};

// Made by the game: objects of its own classes for the types a map names.
class ISceneObjectFactory
{
public:
    virtual ~ISceneObjectFactory() = default;
    // A new object for the type, or null for a plain SceneObject.
    virtual SceneObject* create(const string& type) = 0;
};

// A layer of scene objects, filed in a spatial grid. Additions and removals are queued and applied
// where nobody walks the list; removed objects are deleted at the end of the scene's logic step, so
// pointers handed out during a step stay valid until it ends. The finds, queries and the queueing
// calls may come from other threads; update and render run on the game's thread.
class TVZ_API SceneLayerObject final : public SceneLayer
{
public:
    class PIMPL_Object;

    SceneLayerObject(const string& name, int cellSize);
    // Waits for calls from other threads to leave, then deletes every object.
    ~SceneLayerObject() override;
    eSceneLayerType getType() const override { return SLT_OBJECT; }
    int update(Scene* scene, SceneLayerContext& ctx) override;
    int render(Scene* scene, SceneLayerContext& ctx) override;
    float getTotalWidth() const override;
    float getTotalHeight() const override;

    // Queues the object; the layer owns it from a result of 0 or more. Its id (0 gets the next free
    // one from 16384 up), or -1: null, a positive id in use, an object already in a layer or queued.
    int addObject(SceneObject* object);
    // Queues the removal of the live object with that id; false when there is none.
    bool closeObject(int id);
    SceneObject* getObjectByID(int id);
    int getObjectCount();
    SceneObject* findFirstByType(const string& type);
    SceneObject* findFirstByName(const string& name);
    void findAllByType(const string& type, vector<SceneObject*>& out);
    void findAllByName(const string& name, vector<SceneObject*>& out);
    // The live objects whose boxes strictly overlap the rectangle, by id.
    void queryRegion(float x, float y, float w, float h, vector<SceneObject*>& out);
    void setSpatialGridCellSize(int cellSize);
    bool setSize(float width, float height);
    void setRenderOrderMode(eSceneObjectRenderOrder mode);
    eSceneObjectRenderOrder getRenderOrderMode() const;
    // Receives the trigger events this layer evaluates, after the owning object (null clears).
    void setOnTriggerEvent(SceneTriggerCallback callback, void* userData);

    PIMPL_Object& implObject() const { return *m_object; }

private:
    PIMPL_Object* m_object;
};

class TVZ_API Scene final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the scene manager.
    Scene(uint32_t id, const string& name);
    ~Scene() override;

    // The report of every layer (layerId < 1 or beyond the slots) or of one.
    bool info(int layerId) override;
    const string& getName() const override;
    uint32_t getID() const override;

    // Destroys every tile set and layer; the slots stay, empty.
    void clear();
    // The map size in pixels: the largest layer.
    int getWidth() const;
    int getHeight() const;
    // Kind 0: every slot, empty ones included; else occupied slots of that kind.
    int getLayerCount(eSceneLayerType kind) const;
    // A new layer in the slot chosen for `id` (-1: the first free one). Tile layers take `a` columns and
    // `b` rows; object layers a grid cell size `a`. The layer id, or -511, -510, -1, -1534..-1532.
    int createLayer(const string& name, eSceneLayerType kind, int id, int a, int b);
    // Adopts a layer made by the caller; the scene owns it once this succeeds. Its id, -511 or -1.
    int addLayer(SceneLayer* layer, int id);
    bool getLayerName(int id, string& name) const;
    bool setLayerName(int id, const string& name);
    // False for an id beyond the slots; true (nothing done) for an empty slot.
    bool closeLayer(int id);
    eSceneLayerType getLayerType(int id) const;
    SceneLayerTile* accessLayerTile(int id) const;
    SceneLayerImage* accessLayerImage(int id) const;
    SceneLayerObject* accessLayerObject(int id) const;
    bool isObjectLayer(int id) const;
    // The factory the map reader asks for objects of a type; not owned.
    void setObjectFactory(ISceneObjectFactory* factory);
    ISceneObjectFactory* getObjectFactory() const;
    // Receives every trigger event of the scene's object layers, after the object and the layer.
    void setOnTriggerEvent(SceneTriggerCallback callback, void* userData);
    bool setLayerFeatures(int id, int features, bool enable);
    int getLayerFeatures(int id) const;
    bool setLayerAlphaMod(int id, int alpha);
    // -1791 id not valid, -1790 empty slot.
    int getLayerAlphaMod(int id) const;
    bool setLayerOnUpdateEnd(int id, SceneLayerCallback cb);
    bool setLayerOnRenderEnd(int id, SceneLayerCallback cb);
    SceneLayerCallback getLayerOnUpdateEnd(int id) const;
    SceneLayerCallback getLayerOnRenderEnd(int id) const;

    bool setViewport(SDL_Rect* rect);
    // The effective viewport: the requested one narrowed to non-looping layers' sizes.
    bool getViewport(SDL_Rect* rect) const;
    bool setBackgroundColor(unsigned rgba); // 0: no background
    unsigned getBackgroundColor() const;
    string getCreationDate() const;
    string getModificationDate() const;
    bool setDebugOverlay(int bits, bool enable);
    // Bits 0: true when no overlay is on; else true when every given bit is on.
    bool isDebugOverlayEnabled(int bits) const;
    bool setDebugOverlayColor(int bit, unsigned rgba);
    unsigned getDebugOverlayColor(int bit) const;

    // Conversions through a layer's current position. layerId 0 picks the first drawn layer with a
    // camera, else the first drawn layer; negative picks none. Null outputs are skipped.
    bool screenToWorld(int sx, int sy, float* wx, float* wy, int layerId) const;
    bool screenToCell(int sx, int sy, int* col, int* row, int layerId) const;
    bool worldToScreen(float wx, float wy, float* sx, float* sy, int layerId);
    bool mouseToWorld(float* wx, float* wy, int layerId) const;
    bool mouseToCell(int* col, int* row, int layerId) const;

    // One logic step of every layer (layerId <= 0) or of one: autoscroll, layer updates, following
    // cameras, interpolation snapshots, tile animation. 0, the first negative layer result, or -1791.
    int update(int layerId = 0);
    // Draws every layer (layerId <= 0) or one on a screen (0: the default one), clipped to the
    // viewport. 0, the first negative layer result, -1791 bad layer, -511 not a screen id, -1790 no
    // such screen.
    int render(int layerId = 0, int screenId = 0);
    // Freezes (thaws) every layer that has features, without a jump in what is drawn.
    bool pause();
    bool resume();
    // Parallax ratios link the positions of manual layers; 0 on an axis neither drives nor follows.
    bool setLayerParallaxRatio(int id, float rx, float ry);
    int getLayerParallaxRatio(int id, float* rx, float* ry) const;
    // Moves a layer (PH_CENTER and the alignment helpers resolve against the layer and viewport sizes,
    // PH_KEEP keeps an axis) and the layers linked to it. 1 moved, 0 nothing changed, -1791 bad id,
    // -1790 empty slot, -255 image layer without an image, -254 a layer whose size is unknown.
    int setLayerPosition(int id, const Position& x, const Position& y);
    int getLayerPosition(int id, float* x, float* y) const;
    // Manual camera at (x, y); `snap` draws the new place at once, without interpolation.
    bool setCameraPosition(int id, float x, float y, bool snap);
    bool setCameraMode(int id, eSceneCameraMode mode);
    eSceneCameraMode getCameraMode(int id) const;
    bool setCameraParams(int id, const SceneCameraParams& params);
    bool getCameraParams(int id, SceneCameraParams* params) const;
    // The camera of layer `id` follows object `objectId` of object layer `targetLayerId`.
    bool setCameraTarget(int id, int targetLayerId, int objectId);
    // Null clears the target; else the object must live in an object layer of this scene.
    bool setCameraTarget(int id, SceneObject* object);
    bool clearCameraTarget(int id);
    // Null clears the bounds; the camera then keeps inside the layer.
    bool setCameraBounds(int id, const SDL_FRect* bounds);
    bool getCameraBounds(int id, SDL_FRect* bounds) const;
    bool setCameraOffsetCallback(int id, SceneCameraOffsetCallback callback, void* userData);
    // A shake of `intensity` pixels decaying over `durationMs`; intensity <= 0 or 0 ms clears it.
    bool setCameraShake(int id, float intensity, unsigned durationMs, float decay);
    bool clearCameraShake(int id);

    // A tile set from a Tile object (a grid set) or an image (wrapped in a Tile object of its own, a
    // one-member collection), taking it over. Its first global tile id (-1: the next free one), or
    // -1790 no such Tile object, -1791 no such image, -511 another kind of resource, -1 the ids are
    // taken, or the tile manager's code when the wrapper cannot be made.
    int createTileSet(int resourceId, int firstGID);
    // Closes the set owning `gid` (any of its ids) and its Tile objects; layers that used it are
    // disabled. Always true.
    bool closeTileSet(int gid);
    // The Tile object behind a global id; -1 for 0, -2 when no set owns it, -3 a missing member.
    int getTileResourceID(int gid) const;
    // eSceneTileSetType of the set owning `gid`, or -1.
    int getTileSetType(int gid) const;
    bool getTileSetSource(int gid, eSceneStorageMode& mode, string& path, string& fileName) const;
    bool setTileSetSource(int gid, eSceneStorageMode mode, const string& path, const string& fileName);
    // A tile set from a member of the archive file `cdcFile`: a TSX document (with the images it
    // names), a tile-set block or an image block. The first global tile id, -1, or the archive
    // manager's code.
    int createTileSet(const string& cdcFile, const string& member, int firstGID);
    // A tile set from a TSX, PNG or BMP file. For images, a tile width or height of -1 makes a
    // one-image collection; otherwise the image is cut into tiles of that size. The first global
    // tile id or a negative code.
    int createTileSetFromFile(const string& file, int firstGID, int tileWidth, int tileHeight);

    PIMPL& impl() const { return *m_priv; }

private:
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    PIMPL* m_priv;
};

class TVZ_API SceneMgr final : public ManagerBase
{
public:
    class PIMPL;

    // Empty: no scene exists at start.
    SceneMgr();
    // Warns about scenes left open, then deletes them.
    ~SceneMgr() override;

    bool info(int mode) override;
    // A new scene with `layerSlots` empty layer slots. Its id; -511 bad name, -255 name in use, -254
    // not stored.
    int create(const string& name, unsigned layerSlots) override;
    // 0 closes every scene.
    bool close(int id) override;
    int getCount() const override;
    int setName(int id, const string& name) override;
    // 0 stands for the first scene ever created. Null when unknown.
    Scene* get(int id) const;

    // A new scene from a TMX map file; `factory` (may be null) makes the map's objects. The scene's
    // id or a negative code: the XML manager's, -255 no map or the name in use, -253 not an
    // orthogonal map, -251 dimensions missing, -1 no layer could be loaded.
    int loadFromFile(const string& file, ISceneObjectFactory* factory = nullptr);
    // The same from a member of an archive file, or of an open archive (-1789 when no archive has
    // that id). References inside the map are members of the same archive.
    int load(const string& archivePath, const string& member, ISceneObjectFactory* factory = nullptr);
    int load(int archiveId, const string& member, ISceneObjectFactory* factory = nullptr);

    PIMPL& impl() const { return *m_priv; }

private:
    SceneMgr(const SceneMgr&) = delete;
    SceneMgr& operator=(const SceneMgr&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
