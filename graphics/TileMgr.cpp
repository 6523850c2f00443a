// Tile sets and the tile manager.
#include "graphics/TilePrivate.h"

#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "graphics/GraphicsInternal.h"
#include "graphics/ImageBlock.h"
#include "graphics/ImagePrivate.h"
#include "graphics/ResourcePattern.h"

#include <algorithm>
#include <cstdio>

namespace Tolvanex {

namespace {
// Prefix passed to warnLeftOpen when the manager is destroyed with tiles still open.
constexpr const char* kTag = "[TileMgr]";
constexpr const char* kTextNameInUse
    = "\n[TileMgr] Warning: couldn't create new tile '%s' as its name is already in use.\n";
constexpr const char* kTextBadVersion = "\n[TileMgr] Warning: requested tile version '%d' has not a valid loader.\n";
constexpr const char* kTextRenameInUse
    = "\n[TileMgr] Warning: couldn't modify the tile name to '%s' as it is already in use.\n";
constexpr const char* kTextLoadFailed = "\n[TileMgr] Warning: couldn't load '%s|%s' tile.\n";
constexpr const char* kTextOutOfMemory = "Out of memory for Tile allocation.";
constexpr int kBadName = -511;
constexpr int kNameInUse = -255;
constexpr int kBadVersion = -240;
constexpr int kStoreFailed = -254;
constexpr int kRenameInUse = -254;
constexpr int kTileNoImage = -254;
constexpr int kTileNoSurface = -253;
constexpr int kTileBadIndex = -511;
constexpr int kTileCutFailed = -1;
constexpr int kInfoIndent = 2;
constexpr float kMinScale = 0.001f;
// Bundles the tile version, warning texts and error codes that createVersioned uses to report a
// taken name, an unknown version or a failed allocation.
constexpr PIMPL_M::VersionedKind kKind { kTileVersion, kTextNameInUse, kTextBadVersion, kTextOutOfMemory, kBadName,
    kNameInUse, kBadVersion, kStoreFailed };

// Block fields.
constexpr uint32_t kTileBlockBytes = 128;
// Byte offsets of 32-bit fields inside the 128-byte tile block; writeTile writes them with putU32
// and readTile reads them back with getU32 at the same offsets.
constexpr uint32_t kOffMode = 4;
constexpr uint32_t kOffTileWidth = 8;
constexpr uint32_t kOffTileHeight = 12;
constexpr uint32_t kOffX = 32;
constexpr uint32_t kOffY = 36;
constexpr uint32_t kOffImageName = 40;

// Only valid when the object is a Tile, because the cast is not checked; the shared resource code
// reaches the tile's private part through this and resourceOf.
Tile::PIMPL& tileOf(ObjectBase* object) { return static_cast<Tile*>(object)->impl(); }

// Returns null when there is no image manager or no image with that id; callers in this file treat
// null as a missing image.
Image* imageOf(int imageId)
{
    ImageMgr* images = Internal::imageManager();
    return images ? images->get(imageId) : nullptr;
}

ResourcePIMPL* resourceOf(ObjectBase* object) { return &tileOf(object); }

// Copies only the tile grid and position; fields of the ResourcePIMPL base are not touched here.
void copyTile(ResourcePIMPL& toBase, const ResourcePIMPL& fromBase)
{
    auto& to = static_cast<Tile::PIMPL&>(toBase);
    const auto& from = static_cast<const Tile::PIMPL&>(fromBase);
    to.tilesetMode = from.tilesetMode;
    to.tileWidth = from.tileWidth;
    to.tileHeight = from.tileHeight;
    to.tileCount = from.tileCount;
    to.tilesX = from.tilesX;
    to.tilesY = from.tilesY;
    to.x = from.x;
    to.y = from.y;
}

// The mode is stored as exactly 1 or 0, and the position goes through storedPosition before being
// written as a 32-bit value. The image name field at kOffImageName is not written here.
int writeTile(const ResourcePIMPL& resource, uint8_t* block)
{
    const auto& tile = static_cast<const Tile::PIMPL&>(resource);
    putU32(block + kOffMode, tile.tilesetMode ? 1u : 0u);
    putU32(block + kOffTileWidth, uint32_t(tile.tileWidth));
    putU32(block + kOffTileHeight, uint32_t(tile.tileHeight));
    putU32(block + kOffX, uint32_t(storedPosition(tile.x)));
    putU32(block + kOffY, uint32_t(storedPosition(tile.y)));
    return 0;
}

// The mode reads as true only for a stored 1. Sizes are clamped to at least 1, so a stored 0
// becomes 1 and the divisions in finishTileLoad cannot divide by zero. Positions are reinterpreted
// as signed, so a stored 0xFFFFFFF6 becomes -10.0.
int readTile(ResourcePIMPL& resource, const uint8_t* block, uint32_t)
{
    auto& tile = static_cast<Tile::PIMPL&>(resource);
    tile.tilesetMode = getU32(block + kOffMode) == 1;
    tile.tileWidth = std::max(int32_t(getU32(block + kOffTileWidth)), 1);
    tile.tileHeight = std::max(int32_t(getU32(block + kOffTileHeight)), 1);
    tile.x = float(int32_t(getU32(block + kOffX)));
    tile.y = float(int32_t(getU32(block + kOffY)));
    return 0;
}

// The grid comes from the image that came with the block, never from stored counts.
int finishTileLoad(ResourcePIMPL& resource)
{
    auto& tile = static_cast<Tile::PIMPL&>(resource);
    Image* image = imageOf(tile.imageId);
    SDL_Surface* surface = image ? image->getSurface() : nullptr;
    if (!surface)
        return kTileNoImage;
    // For a 320x96 surface with 32x32 tiles this gives 10 across, 3 down and 30 tiles. Leftover
    // pixels at the right or bottom edge are not counted. When the image has no surface, the
    // function returns kTileNoImage before this point and the counts stay as they were.
    tile.tilesX = surface->w / tile.tileWidth;
    tile.tilesY = surface->h / tile.tileHeight;
    tile.tileCount = tile.tilesX * tile.tilesY;
    return 0;
}

// This descriptor is passed to every shared resource call in this file. It names the block type
// "TVZ_TILE" and the tile hooks for copying, writing, reading and finishing a load; two hook slots
// are left empty.
const ResourceKind kTileKind { kTileClassCode, "#T_", "TVZ_TILE", kTextLoadFailed, "TileForkTmp", "tmp_tile_image_%06u",
    kTileBlockBytes, kOffImageName, -254, -253, resourceOf, copyTile, writeTile, readTile, nullptr, nullptr,
    finishTileLoad };

// Returns null before Main is initialised or when it has no tile manager; both save overloads then
// return RES_NOT_FOUND.
TileMgr::PIMPL* tileTable()
{
    TileMgr* tiles = Main::isInit() ? Main::Instance()->ITileMgr() : nullptr;
    return tiles ? &tiles->impl() : nullptr;
}

} // namespace

// --- Tile private part --------------------------------------------------------------------------

bool Tile::PIMPL::setOffset(int enable, int width, int height)
{
    // -1 means no image is assigned, so no grid can be measured and nothing changes.
    if (imageId == -1)
        return false;
    Image* image = imageOf(imageId);
    if (!image)
        return false;
    const int imageWidth = image->getWidth();
    const int imageHeight = image->getHeight();
    // Requested sizes are clamped to at least 1. A 100x50 image cut into 32x32 tiles gives 3
    // across and 1 down, so 3 tiles. A 64-pixel height gives 0 down and falls through to
    // whole-image mode.
    if (enable) {
        width = std::max(width, 1);
        height = std::max(height, 1);
        const int across = imageWidth / width;
        const int down = imageHeight / height;
        if (across > 0 && down > 0) {
            tilesetMode = true;
            tileWidth = width;
            tileHeight = height;
            tilesX = across;
            tilesY = down;
            tileCount = across * down;
            return true;
        }
    }
    // One tile covers the whole image. This path also returns true, both when enable is 0 and when
    // the requested tile does not fit.
    tilesetMode = false;
    tileWidth = imageWidth;
    tileHeight = imageHeight;
    tileCount = tilesX = tilesY = 1;
    return true;
}

int Tile::PIMPL::draw(int index, float scaleX, float scaleY, double angle, const SDL_FPoint* center, SDL_FlipMode flip,
    int target, bool extended) const
{
    if (imageId == -1)
        return kTileNoImage;
    Image* image = imageOf(imageId);
    if (!image)
        return RES_NOT_FOUND;
    // The pixels as they are: getSurface would write the modulation state into them at every tile.
    const SDL_Surface* surface = image->impl().surface;
    if (!surface)
        return kTileNoSurface;
    SDL_FRect source;
    SDL_FRect* from = nullptr;
    // By default the whole surface is drawn, scaled. In tileset mode the width and height are
    // replaced by the tile size.
    SDL_FRect destination { x, y, float(surface->w) * scaleX, float(surface->h) * scaleY };
    if (tilesetMode) {
        // Indices start at 1. With 10 tiles across, index 13 gives n = 12, which is column 2 and
        // row 1, so the source starts at (2 * tileWidth, tileHeight).
        if (index < 1 || index > tileCount)
            return kTileBadIndex;
        const int n = index - 1;
        source = { float(tileWidth * (n % tilesX)), float(tileHeight * (n / tilesX)), float(tileWidth),
            float(tileHeight) };
        from = &source;
        destination.w = float(tileWidth) * scaleX;
        destination.h = float(tileHeight) * scaleY;
    }
    // What the image's own draw says is not the tile set's to report.
    if (extended)
        image->renderEx(angle, center, flip, target, from, &destination);
    else
        image->render(target, from, &destination);
    return 0;
}

// --- Tile ---------------------------------------------------------------------------------------

Tile::Tile(uint32_t id, const string& name)
    : m_priv(new (std::nothrow) PIMPL(id, name))
{
    // Allocation uses nothrow new, so a failure reaches fatalError instead of throwing.
    if (!m_priv)
        Internal::fatalError(kTextOutOfMemory);
}

Tile::~Tile() { delete m_priv; }

int Tile::assignImage(int imageId, int own)
{
    PIMPL& p = *m_priv;
    // Both flags are taken before resourceAssignImage, because it can change imageId. The old tile
    // size is kept so it can be reapplied to the new image.
    const bool same = p.imageId != -1 && p.imageId == imageId;
    const bool keepTiles = p.imageId != -1 && p.tilesetMode;
    const int width = p.tileWidth, height = p.tileHeight;
    // A nonzero code from the shared assignment is returned unchanged, and the grid is left as it
    // was.
    if (const int code = resourceAssignImage(p, imageId, own, kTileKind))
        return code;
    // Reassigning the same image keeps the current grid.
    if (same)
        return 0;
    // A tile that was cut keeps its tile size on the new image. Otherwise the whole new image
    // becomes the single tile.
    const bool cut = keepTiles ? p.setOffset(1, width, height) : p.setOffset(0, 0, 0);
    return cut ? 0 : kTileCutFailed;
}

bool Tile::setOffset(int enable, int tileWidth, int tileHeight)
{
    return m_priv->setOffset(enable, tileWidth, tileHeight);
}

// Either pointer may be null. The return value tells whether tileset mode is on.
bool Tile::getOffset(int* tileWidth, int* tileHeight) const
{
    if (tileWidth)
        *tileWidth = m_priv->tileWidth;
    if (tileHeight)
        *tileHeight = m_priv->tileHeight;
    return m_priv->tilesetMode;
}

int Tile::getTileCount(int* across, int* down) const
{
    if (across)
        *across = m_priv->tilesX;
    if (down)
        *down = m_priv->tilesY;
    return m_priv->tileCount;
}

int Tile::getImage() const { return m_priv->imageId; }

bool Tile::setPosition(float x, float y)
{
    m_priv->x = x;
    m_priv->y = y;
    return true;
}

float Tile::getX() const { return m_priv->x; }

float Tile::getY() const { return m_priv->y; }

int Tile::render(int index, int target)
{
    // Draws at the tile's position with no scaling, rotation or flip.
    return m_priv->draw(index, 1.0f, 1.0f, 0.0, nullptr, SDL_FLIP_NONE, target, false);
}

int Tile::renderEx(
    int index, float scaleX, float scaleY, double angle, const SDL_FPoint* center, SDL_FlipMode flip, int target)
{
    // Non-positive scales are replaced by kMinScale, so -2 draws at 0.001 rather than being
    // mirrored or vanishing.
    scaleX = scaleX > 0.0f ? scaleX : kMinScale;
    scaleY = scaleY > 0.0f ? scaleY : kMinScale;
    return m_priv->draw(index, scaleX, scaleY, angle, center, flip, target, true);
}

int Tile::save(int archiveId, const string& name)
{
    TileMgr::PIMPL* table = tileTable();
    return table ? resourceSave(*table, *m_priv, archiveId, name, kTileKind) : RES_NOT_FOUND;
}

int Tile::save(const string& archivePath, const string& name)
{
    TileMgr::PIMPL* table = tileTable();
    return table ? resourceSave(*table, *m_priv, archivePath, name, kTileKind) : RES_NOT_FOUND;
}

// The argument is ignored, and the result is true even when there is no default log.
bool Tile::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& p = *m_priv;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Tile id %#6x '%s':\n", unsigned(p.id), p.name.c_str());
    log->pushIndent(kInfoIndent);
    // The version is kept in tenths, so 12 prints as '1.2'.
    log->msg(LL_INFO, "Version '%.1f' - %s\n", p.version / 10.0, resourceSharingText(p).c_str());
    // The buffer holds the longest of the two texts, the id being printed in at most a fixed
    // width.
    char image[32];
    if (p.imageId != -1)
        std::snprintf(image, sizeof image, "Image id  %#6x", unsigned(p.imageId));
    else
        std::snprintf(image, sizeof image, "Image not assigned");
    log->msg(LL_INFO, "Position (%.1f,%.1f) - %s\n", double(p.x), double(p.y), image);
    if (p.tilesetMode)
        log->msg(LL_INFO, "Tileset mode enabled - Offsets (%d,%d) - Number of tiles (%dx%d)\n", p.tileWidth,
            p.tileHeight, p.tilesX, p.tilesY);
    else
        log->msg(LL_INFO, "Tileset mode disabled\n");
    log->popIndent();
    return true;
}

const string& Tile::getName() const { return m_priv->name; }

uint32_t Tile::getID() const { return m_priv->id; }

// --- TileMgr ------------------------------------------------------------------------------------

TileMgr::TileMgr()
    : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for TileMgr allocation.");
}

TileMgr::~TileMgr()
{
    // Runs before the table is deleted because it reads the open tiles and their count.
    m_priv->warnLeftOpen(kTag, getCount(), *this);
    delete m_priv;
}

int TileMgr::create(const string& name, unsigned version)
{
    return m_priv->createVersioned<Tile>(name, version, kKind);
}

bool TileMgr::close(int id) { return resourceClose(*m_priv, id, kTileKind); }

int TileMgr::getCount() const { return int(m_priv->objects.size()); }

int TileMgr::setName(int id, const string& name)
{
    Tile* object = get(id);
    return renameResource(*m_priv, object ? &object->impl() : nullptr, name, kTextRenameInUse, kRenameInUse);
}

// The cast relies on this table holding only tiles, which create fills through
// createVersioned<Tile>. An unknown id gives null.
Tile* TileMgr::get(int id) const { return static_cast<Tile*>(m_priv->find(uint32_t(id))); }

int TileMgr::child(int id) { return resourceChild(*this, *m_priv, id, kTileKind); }

int TileMgr::load(int archiveId, const string& name)
{
    return resourceLoad(*this, *m_priv, archiveId, name, kTileKind);
}

int TileMgr::load(const string& archivePath, const string& name)
{
    return resourceLoad(*this, *m_priv, archivePath, name, kTileKind);
}

// Any id of 0 or below from the shared loader is returned unchanged.
int TileMgr::loadFromBuffer(const void* data, int size, const string& name, unsigned tileWidth, unsigned tileHeight)
{
    const int id = resourceLoadFromBuffer(*this, *m_priv, data, size, name, kTileKind);
    if (id <= 0)
        return id;
    Tile::PIMPL& tile = get(id)->impl();
    Image* image = imageOf(tile.imageId);
    // A size of 0 means the whole image dimension. Larger values are clamped to INT32_MAX before
    // the int conversion.
    const int width = tileWidth ? int(std::min(tileWidth, unsigned(INT32_MAX))) : image->getWidth();
    const int height = tileHeight ? int(std::min(tileHeight, unsigned(INT32_MAX))) : image->getHeight();
    // The result is ignored. A tile larger than the image leaves the tile in whole-image mode with
    // the new id still returned.
    tile.setOffset(1, width, height);
    return id;
}

int TileMgr::remove(int archiveId, const string& name) { return resourceRemove(*m_priv, archiveId, name, kTileKind); }

// Both overloads only check for a block of type "TVZ_TILE" under that name.
bool TileMgr::exist(int archiveId, const string& name) { return PIMPL_M::exist(archiveId, name, "TVZ_TILE"); }

bool TileMgr::exist(const string& archivePath, const string& name)
{
    return PIMPL_M::exist(archivePath, name, "TVZ_TILE");
}

bool TileMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[Tile Manager] Info:\n", "- There is not any tile opened.\n", true, true };
    return m_priv->writeInfo(mode, text);
}

} // namespace Tolvanex
