// Tile sets of a scene: records, global tile ids, their lookup, layer validation and animation.
#include "scene/ScenePrivate.h"

#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Tile.h"
#include "Tool.h"

#include <cstdio>
#include <cstring>

namespace Tolvanex {

namespace {
constexpr const char* kTextTileNotFound = "Error: tile '%u' in layer '%s' not found in loaded TileSets.\n";
constexpr const char* kTextRangeCollides
    = "[Scene] Error: TileSet Global ID range [%d, %d] collides with existing TileSet (ID %d).\n";
constexpr const char* kTextCreating = "[Scene] Info: creating TileSet from Resource ID '%#6x'...\n";
constexpr const char* kTextUnknownSignature = "Error: unknown resource signature (%#x).\n";
constexpr const char* kTextResourceType = "Resource type: %s\n";
constexpr const char* kTextLoaded = "TileSet '%s' with Global ID '%d' loaded: %d tiles.\n";
constexpr const char* kTextNowReady = "%d %s now ready\n";
constexpr const char* kTextFreed = "[Scene] Info: TileSet '%s' with Global ID '%d' freed: %d tiles.\n";
constexpr const char* kTextDisabledLayers = "%d %s disabled.\n";
constexpr const char* kWrapperInfix = "TVZTETS";
constexpr int kTileNotFound = -3;
constexpr int kNotATileLayer = -255;
constexpr int kTileResourceNoOwner = -1;
constexpr int kTileResourceNoMember = -1790;
constexpr int kTileResourceNoTile = -1791;
constexpr int kNoSuchTileObject = -1790;
constexpr int kNoSuchImage = -1791;
constexpr int kUnknownSignature = -511;
constexpr int kIndent = 2;

// Pushes an indentation on the default log for the life of the object.
class IndentScope
{
public:
    explicit IndentScope(int n)
        : m_log(Internal::defaultLog())
    {
        if (m_log)
            m_log->pushIndent(n);
    }
    ~IndentScope()
    {
        if (m_log)
            m_log->popIndent();
    }
    IndentScope(const IndentScope&) = delete;
    IndentScope& operator=(const IndentScope&) = delete;

private:
    Log* m_log;
};
} // namespace

Scene::PIMPL::TileSet::~TileSet()
{
    Main* main = Main::Instance();
    TileMgr* tiles = main ? main->ITileMgr() : nullptr;
    if (!tiles)
        return;
    for (const auto& [key, tileId] : tileResources)
        if (tiles->get(tileId))
            tiles->close(tileId);
}

void Scene::PIMPL::destroyTileSets()
{
    // Detach the list first: a Tile object's close must never find a half-destroyed set.
    vector<TileSet*> sets;
    sets.swap(tileSets);
    for (TileSet* set : sets)
        delete set;
}

int Scene::PIMPL::checkTile(unsigned gid) const
{
    const int64_t id = gid & kCellGidMask;
    for (size_t i = 0; i < tileSets.size(); ++i) {
        const TileSet& set = *tileSets[i];
        if (set.type == STS_TILESET) {
            if (set.firstGID <= id && id < int64_t(set.firstGID) + set.tileCount)
                return int(i);
        } else if (set.tileResources.count(int(id))) {
            return int(i);
        }
    }
    return -1;
}

int Scene::PIMPL::getValidGlobalID(int firstGID, int count) const
{
    if (firstGID == -1) {
        int64_t next = 1;
        for (const TileSet* set : tileSets)
            next = std::max(next, int64_t(set->firstGID) + set->tileCount);
        return next > int64_t(kCellGidMask) ? -1 : int(next);
    }
    if (firstGID < 1)
        return -1;
    const int64_t last = int64_t(firstGID) + std::max(count, 1) - 1;
    if (last > int64_t(kCellGidMask))
        return -1;
    const int lowOwner = checkTile(unsigned(firstGID));
    const int highOwner = checkTile(unsigned(last));
    if (lowOwner < 0 && highOwner < 0)
        return firstGID;
    const TileSet& owner = *tileSets[size_t(lowOwner >= 0 ? lowOwner : highOwner)];
    Internal::logMsg(LL_ERROR, kTextRangeCollides, firstGID, int(last), owner.firstGID);
    return -1;
}

int Scene::PIMPL::validateTileLayer(int layerId)
{
    auto* layer = dynamic_cast<SceneLayerTile*>(layerAt(layerId));
    if (!layer)
        return kNotATileLayer;
    SceneLayer::PIMPL& state = layer->impl();
    // Each GID used, once and in ascending order: those below kDenseGids (nearly every map's) in a
    // bit set, which costs no tree insertion per cell, the others in a tree.
    constexpr unsigned kDenseGids = 1u << 16;
    uint64_t dense[kDenseGids / 64] = {};
    std::set<unsigned, std::less<unsigned>, stl_allocator<unsigned>> sparse;
    unsigned* const* rows = layer->rows();
    const int height = rows ? layer->getHeight() : 0, width = layer->getWidth();
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const unsigned cell = rows[r][c];
            if (cell == 0)
                continue;
            const unsigned gid = cell & kCellGidMask;
            if (gid < kDenseGids)
                dense[gid / 64] |= uint64_t(1) << (gid % 64);
            else
                sparse.insert(gid);
        }
    // GID 0 is an empty cell whatever flip bits it carries: it asks for no tile set. It is cleared
    // once here rather than tested in every cell, so an empty cell stays one test.
    dense[0] &= ~uint64_t(1);
    state.tileOverhangX = 0;
    state.tileOverhangY = 0;
    TileMgr* tiles = Main::Instance()->ITileMgr();
    auto check = [&](unsigned gid) {
        const int owner = checkTile(gid);
        if (owner < 0) {
            Internal::logMsg(LL_ERROR, kTextTileNotFound, gid, state.name.c_str());
            state.tileSetsReady = 0;
            state.features = 0;
            return false;
        }
        const TileSet& set = *tileSets[size_t(owner)];
        const auto entry = set.tileResources.find(set.type == STS_TILESET ? 0 : int(gid));
        Tile* tile = entry != set.tileResources.end() ? tiles->get(entry->second) : nullptr;
        // The size counts whether or not the picture is cut: a collection member is one whole image.
        int tileWidth = 0, tileHeight = 0;
        if (tile) {
            tile->getOffset(&tileWidth, &tileHeight);
            if (tileWidth > layer->getCellWidth())
                state.tileOverhangX = std::max(state.tileOverhangX, tileWidth - layer->getCellWidth());
            if (tileHeight > layer->getCellHeight())
                state.tileOverhangY = std::max(state.tileOverhangY, tileHeight - layer->getCellHeight());
        }
        return true;
    };
    for (unsigned word = 0; word < kDenseGids / 64; ++word)
        for (uint64_t bits = dense[word]; bits != 0; bits &= bits - 1)
            if (!check(word * 64 + unsigned(__builtin_ctzll(bits))))
                return kTileNotFound;
    for (const unsigned gid : sparse)
        if (!check(gid))
            return kTileNotFound;
    state.tileSetsReady = 1;
    return 0;
}

int Scene::PIMPL::getTileResource(unsigned cell, int& tileObjectId, unsigned& tileIndex) const
{
    const int owner = checkTile(cell);
    if (owner < 0)
        return kTileResourceNoOwner;
    const TileSet& set = *tileSets[size_t(owner)];
    int gid = int(cell & kCellGidMask);
    int local = gid - set.firstGID;
    const auto animation = set.animations.find(local);
    if (animation != set.animations.end() && !animation->second.frameIDs.empty()) {
        const AnimatedTiles& frames = animation->second;
        local = frames.frameIDs[size_t(frames.currentFrame) % frames.frameIDs.size()];
        gid = set.firstGID + local;
    }
    const unsigned flags = cell & kCellFlagMask;
    if (set.type == STS_COLLECTION) {
        const auto member = set.tileResources.find(gid);
        if (member == set.tileResources.end())
            return kTileResourceNoMember;
        tileObjectId = member->second;
        tileIndex = flags;
        return 0;
    }
    const auto tile = set.tileResources.find(0);
    if (tile == set.tileResources.end())
        return kTileResourceNoTile;
    tileObjectId = tile->second;
    tileIndex = flags | (unsigned(local) & kCellGidMask);
    return 0;
}

void Scene::PIMPL::advanceAnimations(uint64_t now)
{
    for (TileSet* set : tileSets)
        for (auto& [local, frames] : set->animations) {
            if (frames.frameIDs.empty())
                continue;
            const size_t current = size_t(frames.currentFrame) % frames.frameIDs.size();
            const int duration = current < frames.frameDurations.size() ? frames.frameDurations[current] : 0;
            if (frames.lastChange + uint64_t(std::max(duration, 0)) < now) {
                frames.lastChange = now;
                frames.currentFrame = int((current + 1) % frames.frameIDs.size());
            }
        }
}

int Scene::createTileSet(int resourceId, int firstGID)
{
    PIMPL& p = *m_priv;
    Main& main = *Main::Instance();
    Internal::logMsg(LL_INFO, kTextCreating, unsigned(resourceId));
    IndentScope indent(kIndent);

    const uint32_t kind = uint32_t(resourceId) & kIdClassMask;
    Tile* tile = nullptr;
    string shownName;
    int count = 0;
    bool fromImage = false;
    if (kind == kTileClassCode) {
        tile = main.ITileMgr()->get(resourceId);
        if (!tile)
            return kNoSuchTileObject;
        shownName = tile->getName();
        count = std::max(tile->getTileCount(nullptr, nullptr), 0);
        Internal::logMsg(LL_INFO, kTextResourceType, "Tile");
    } else if (kind == kImageClassCode) {
        Image* image = main.IImageMgr()->get(resourceId);
        if (!image)
            return kNoSuchImage;
        Internal::logMsg(LL_INFO, kTextResourceType, "Image");
        shownName = image->getName();
        count = 1;
        fromImage = true;
    } else {
        Internal::logMsg(LL_ERROR, kTextUnknownSignature, unsigned(kind));
        return kUnknownSignature;
    }

    const int gid = p.getValidGlobalID(firstGID, count);
    // Joining an existing collection under its first id would leave the member it replaces with no
    // owner, so a taken id is refused for images as for every other resource.
    if (gid < 1)
        return gid;

    if (fromImage) {
        // The image is wrapped in a Tile object of its own, which takes the image over.
        // The wrapper's name is the image's, "TVZTETS" and the image id in hex. A reserved first
        // character is left out (the tile manager refuses it) and a long image name is shortened so
        // that the id always survives the cut to a name's length: two images never collide.
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%s%x", kWrapperInfix, unsigned(resourceId));
        string base = shownName;
        if (!base.empty() && PIMPL_M::isReserved(base[0]))
            base.erase(0, 1);
        const size_t room = kNameMaxLen - 1 - std::strlen(suffix);
        if (base.size() > room)
            base.resize(room);
        const string wrapperName = base + suffix;
        const int wrapperId = main.ITileMgr()->create(wrapperName, kTileVersion);
        if (wrapperId < 0)
            return wrapperId;
        tile = main.ITileMgr()->get(wrapperId);
        // An image the tile object cannot take (a child image, say) stays with the caller; the
        // wrapper goes again so its name is free for a later try.
        if (tile->assignImage(resourceId, 1) < 0) {
            main.ITileMgr()->close(wrapperId);
            return kNoSuchImage;
        }
        tile->setOffset(0, -1, -1);
    }

    // The id range was checked before the image was wrapped, so nothing can fail from here on and
    // a refused call leaves the image with its caller.
    auto* set = new PIMPL::TileSet;
    set->firstGID = gid;
    set->type = fromImage ? STS_COLLECTION : STS_TILESET;
    set->tileCount = count;
    set->tileResources[fromImage ? gid : 0] = int(tile->getID());
    p.tileSets.push_back(set);

    int ready = 0;
    for (size_t i = 0; i < p.layers.size(); ++i)
        if (p.layers[i] && p.layers[i]->getType() == SLT_TILE && p.layers[i]->impl().tileSetsReady == 0
            && p.validateTileLayer(int(i + 1)) == 0)
            ++ready;
    Internal::logMsg(LL_INFO, kTextLoaded, shownName.c_str(), gid, count);
    if (ready > 0) {
        IndentScope more(kIndent);
        Internal::logMsg(LL_INFO, kTextNowReady, ready, ready == 1 ? "layer is" : "layers are");
    }
    return gid;
}

int Scene::PIMPL::createImageCollection(int imageId, int firstGID, const string& sourcePath, eSceneStorageMode mode)
{
    const int gid = scene->createTileSet(imageId, firstGID);
    if (gid < 1)
        return gid;
    string directory;
    Main::Instance()->ITool()->fileGetDir(sourcePath, directory);
    const size_t slash = sourcePath.find_last_of("/\\");
    const string fileName = slash == string::npos ? sourcePath : sourcePath.substr(slash + 1);
    TileSet& set = *tileSets[size_t(checkTile(unsigned(gid)))];
    set.storageMode = mode;
    set.archive = mode == SSM_CDC ? sourcePath : string();
    set.path = mode == SSM_DISK ? directory : string();
    set.fileName = fileName;
    return gid;
}

bool Scene::closeTileSet(int gid)
{
    PIMPL& p = *m_priv;
    const int index = gid > 0 ? p.checkTile(unsigned(gid)) : -1;
    if (index < 0)
        return true;
    PIMPL::TileSet* set = p.tileSets[size_t(index)];
    string shownName = "Collection";
    if (set->type == STS_TILESET) {
        const auto entry = set->tileResources.find(0);
        const Tile* tile
            = entry != set->tileResources.end() ? Main::Instance()->ITileMgr()->get(entry->second) : nullptr;
        shownName = tile ? tile->getName() : string();
    }
    p.tileSets.erase(p.tileSets.begin() + index);
    int disabled = 0;
    for (size_t i = 0; i < p.layers.size(); ++i)
        if (p.layers[i] && p.layers[i]->getType() == SLT_TILE && p.layers[i]->impl().tileSetsReady == 1
            && p.validateTileLayer(int(i + 1)) != 0)
            ++disabled;
    Internal::logMsg(LL_INFO, kTextFreed, shownName.c_str(), set->firstGID, set->tileCount);
    if (disabled > 0) {
        IndentScope more(kIndent);
        Internal::logMsg(LL_INFO, kTextDisabledLayers, disabled, disabled == 1 ? "layer was" : "layers were");
    }
    delete set;
    return true;
}

int Scene::getTileResourceID(int gid) const
{
    const PIMPL& p = *m_priv;
    if (gid == 0)
        return -1;
    const int index = p.checkTile(unsigned(gid));
    if (index < 0)
        return -2;
    const PIMPL::TileSet& set = *p.tileSets[size_t(index)];
    const auto entry = set.tileResources.find(set.type == STS_TILESET ? 0 : int(unsigned(gid) & kCellGidMask));
    return entry == set.tileResources.end() ? -3 : entry->second;
}

int Scene::getTileSetType(int gid) const
{
    const int index = gid == 0 ? -1 : m_priv->checkTile(unsigned(gid));
    return index < 0 ? -1 : int(m_priv->tileSets[size_t(index)]->type);
}

bool Scene::getTileSetSource(int gid, eSceneStorageMode& mode, string& path, string& fileName) const
{
    const int index = m_priv->checkTile(unsigned(gid));
    if (index < 0)
        return false;
    const PIMPL::TileSet& set = *m_priv->tileSets[size_t(index)];
    mode = set.storageMode;
    path = set.path;
    fileName = set.fileName;
    return true;
}

bool Scene::setTileSetSource(int gid, eSceneStorageMode mode, const string& path, const string& fileName)
{
    const int index = m_priv->checkTile(unsigned(gid));
    if (index < 0)
        return false;
    PIMPL::TileSet& set = *m_priv->tileSets[size_t(index)];
    set.storageMode = mode;
    set.path = path;
    set.fileName = fileName;
    return true;
}

} // namespace Tolvanex
