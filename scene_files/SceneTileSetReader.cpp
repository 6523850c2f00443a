// Tile-set readers: <tileset> elements of maps, TSX documents on disk or in archives, PNG and BMP
// files, and tile-set or image blocks of archives, each made into one tile set of a scene.
#include "scene_files/SceneFilesPrivate.h"

#include "Archive.h"
#include "Image.h"
#include "Main.h"
#include "Tile.h"
#include "Tool.h"
#include "XML.h"

#include <climits>
#include <cstring>

namespace Tolvanex {

namespace {
// Log formats for the readers below; each takes printf-style arguments in the order of its
// placeholders.
constexpr const char* kTextLoading = "Loading TileSet with firstgid '%d'...\n";
constexpr const char* kTextNoTSX = "Error: could not load external TSX file '%s'.\n";
constexpr const char* kTextTileCount = "tileset '%s' tilecount: %d (ignored)\n";
constexpr const char* kTextColumns = "tileset '%s' columns: %d (ignored)\n";
constexpr const char* kTextIgnored = "%s found (ignored).\n";
constexpr const char* kTextImageFromCDC = "Error: could not load image '%s' from CDC '%s'.\n";
constexpr const char* kTextImageFile = "Error: could not load image file '%s'.\n";
constexpr const char* kTextCreateTile = "Error: could not create tile '%s'.\n";
constexpr const char* kTextValidation = "Error: TileSet validation failed for GID %d.\n";
constexpr const char* kTextOccupied = "Error: firstgid %d is already occupied, aborting.\n";
constexpr const char* kTextNoAllocation = "Error: failed to allocate TileSet.\n";
constexpr const char* kTextNoMember
    = "Error: TileSet collection '%s' with firstgid '%d' has no tile that could be loaded.\n";
constexpr const char* kTextRepackFailed
    = "Warning: tileset '%s' could not be repacked without its spacing and margin (%d); tiles are cut as stored.\n";
constexpr const char* kTextGridMismatch = "Warning: tileset '%s' declares %d columns but its image holds %d.\n";
constexpr const char* kTextTileChild = "tileset/tile/%s found (ignored)\n";
constexpr const char* kTextNotCollection = "tileset/tile/image found but TileSet is not a collection (ignored)\n";
constexpr const char* kTextMember = "TileSet Collection '%s' with global ID '%d' loaded from '%s' (%s)\n";
constexpr const char* kTextFromCDC = "[Scene] Info: creating TileSet from CDC '%s' (Resource: '%s')...\n";
constexpr const char* kTextFromFile = "[Scene] Info: creating TileSet from file '%s'...\n";
constexpr const char* kTextType = "Resource type: %s\n";
constexpr const char* kTextNotFound = "[Scene] Error: resource '%s' not found or unsupported in CDC '%s'.\n";
constexpr const char* kTextUnsupported = "[Scene] Error: file type not supported '%s'.\n";
// Joined between a set name and its first global id to name the tile objects made here. For
// example, set "terrain" with firstgid 33 becomes "terrain", this infix, then "33".
constexpr const char* kGidInfix = "TVZTEGID";
// Name of the in-memory document that loadTSXTileSet builds around a TSX reference.
constexpr const char* kWrapperName = "dummy_wrapper";
constexpr int kIndent = 2;
// Alpha modulation that leaves pixels unchanged; only other values trigger setAlphaMod on
// disk-loaded sets.
constexpr int kOpaque = 255;
// The largest repacked sheet: 2^28 bytes of pixels.
constexpr int64_t kMaxRepackBytes = int64_t(1) << 28;

// Dereferences Main::Instance() with no check, so every helper here relies on the engine already
// existing.
Main& engine() { return *Main::Instance(); }

void closeXML(int id)
{
    // Ids of 0 or below, and ids the manager no longer resolves, are skipped. A failed load's
    // negative id or an already closed document can be passed safely.
    if (id > 0 && engine().IXMLMgr()->get(id))
        engine().IXMLMgr()->close(id);
}

void closeImage(int id)
{
    // Same guard as closeXML, applied to the image manager, so error paths can call it with any id
    // they hold.
    if (id > 0 && engine().IImageMgr()->get(id))
        engine().IImageMgr()->close(id);
}

string nameWithoutExtension(const string& path)
{
    // Returns whatever fileGetName writes for the path, and stays empty if it writes nothing.
    string name;
    engine().ITool()->fileGetName(path, name);
    return name;
}

// Closes a document opened for one call on every way out.
struct ScopedXML {
    // -1 means no document is open, and closeXML then does nothing.
    int id = -1;
    ~ScopedXML() { closeXML(id); }
};
} // namespace

SDL_Surface* repackTiledSurface(SDL_Surface* source, int tileWidth, int tileHeight, int spacing, int margin, int& code)
{
    // The code starts at -2, so every return before a surface is created reports bad input or
    // geometry. Later failures report -3, and success reports 0.
    code = -2;
    // The step checks keep both divisions positive: spacing may be negative as long as tile size
    // plus spacing stays above zero.
    if (!source || tileWidth <= 0 || tileHeight <= 0 || tileWidth + spacing <= 0 || tileHeight + spacing <= 0
        || margin < 0)
        return nullptr;
    // The margin is counted once, before the first row and column, as the editor lays sheets out.
    const int64_t cols = (int64_t(source->w) - margin + spacing) / (int64_t(tileWidth) + spacing);
    const int64_t rows = (int64_t(source->h) - margin + spacing) / (int64_t(tileHeight) + spacing);
    // Copies move whole bytes, so a format giving less than one byte per pixel is refused just
    // below.
    const int bytesPerPixel = SDL_BYTESPERPIXEL(source->format);
    if (cols < 1 || rows < 1 || bytesPerPixel < 1)
        return nullptr;
    // Example: a 100-pixel-wide sheet with margin 2, spacing 1 and 16-pixel tiles gives
    // (100-2+1)/17 = 5 columns, so a width of 80. Pixels past the last whole tile are dropped.
    const int64_t width = cols * tileWidth, height = rows * tileHeight;
    // The 64-bit products cannot overflow before the cap. For example, 8192 x 8192 at 4 bytes is
    // exactly 2^28 and passes, while anything larger is refused.
    if (width > INT_MAX || height > INT_MAX || width * height * bytesPerPixel > kMaxRepackBytes)
        return nullptr;
    code = -3;
    // The target uses the source's format so rows can be copied byte for byte.
    SDL_Surface* target = SDL_CreateSurface(int(width), int(height), source->format);
    if (!target)
        return nullptr;
    // Indexed pixels copied as bytes keep their colours only if the source's palette is set on the
    // target.
    if (SDL_Palette* palette = SDL_GetSurfacePalette(source))
        SDL_SetSurfacePalette(target, palette);
    Uint32 key = 0;
    // The colour key is carried over so keyed transparency survives the repack.
    if (SDL_SurfaceHasColorKey(source) && SDL_GetSurfaceColorKey(source, &key))
        SDL_SetSurfaceColorKey(target, true, key);
    // Byte copies keep every pixel as stored: no blending, no key, no palette mapping.
    const bool lockSource = SDL_MUSTLOCK(source), lockTarget = SDL_MUSTLOCK(target);
    // The source is locked before the target. If either lock fails, the source is unlocked and the
    // new target destroyed before returning.
    if ((lockSource && !SDL_LockSurface(source)) || (lockTarget && !SDL_LockSurface(target))) {
        if (lockSource)
            SDL_UnlockSurface(source);
        SDL_DestroySurface(target);
        return nullptr;
    }
    // One tile row in bytes, the unit of every memcpy below.
    const size_t rowBytes = size_t(tileWidth) * size_t(bytesPerPixel);
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < cols; ++c)
            for (int y = 0; y < tileHeight; ++y) {
                const int64_t sx = margin + c * (tileWidth + spacing), sy = margin + r * (tileHeight + spacing) + y;
                const auto* from = static_cast<const Uint8*>(source->pixels) + sy * source->pitch + sx * bytesPerPixel;
                // The target is packed with no gaps: line r*tileHeight+y, at byte offset
                // c*rowBytes.
                auto* to = static_cast<Uint8*>(target->pixels) + (r * tileHeight + y) * target->pitch
                    + c * int64_t(rowBytes);
                std::memcpy(to, from, rowBytes);
            }
    // Unlocks in reverse order of locking.
    if (lockTarget)
        SDL_UnlockSurface(target);
    if (lockSource)
        SDL_UnlockSurface(source);
    // The caller owns the returned surface.
    code = 0;
    return target;
}

// Returns 0 when the repacked PNG was written. It returns -1 if the source can't be read, -2 or -3
// from repackTiledSurface, -3 if the repacked surface can't be registered, and -4 if saving fails.
int convertTiledImage(
    const string& imagePath, const string& outputPath, int tileWidth, int tileHeight, int spacing, int margin)
{
    ImageMgr& images = *engine().IImageMgr();
    const int sourceId = images.loadFromFile(imagePath, "");
    Image* source = sourceId > 0 ? images.get(sourceId) : nullptr;
    if (!source || !source->getSurface()) {
        closeImage(sourceId);
        return -1;
    }
    int code = 0;
    SDL_Surface* packed = repackTiledSurface(source->getSurface(), tileWidth, tileHeight, spacing, margin, code);
    // The source image is no longer needed once the packed surface exists, and is closed on both
    // outcomes.
    closeImage(sourceId);
    if (!packed)
        return code;
    const int packedId = images.loadFromSurface(packed, "repacked-" + Scene::PIMPL::extractCDCFilename(outputPath));
    SDL_DestroySurface(packed);
    if (packedId < 1)
        return -3;
    // The packed image is closed whether or not saving worked; only the result code differs.
    const bool written = images.get(packedId)->saveToPNG(outputPath);
    closeImage(packedId);
    return written ? 0 : -4;
}

void Scene::PIMPL::updateTileSetMetadataAfterCreation(
    int gid, eSceneStorageMode mode, const string& archive, const string& directory, const string& fileName)
{
    // A gid that resolves to no set is ignored.
    const int index = checkTile(unsigned(gid));
    if (index < 0)
        return;
    // Used for sets built straight from one source outside any TSX: the external flag is false,
    // and the same mode and names fill each slot.
    updateTileSetMetadata(*tileSets[size_t(index)], false, mode, mode, archive, directory, fileName, fileName, archive,
        directory, fileName);
}

int Scene::PIMPL::loadTMXTileSet(XML* xml, TMXImportContext& ctx, int& setIndex)
{
    // Without firstgid nothing is read, and setIndex is left as the caller passed it.
    if (!xml->hasAttribute("firstgid"))
        return -1;
    int firstGID = xml->getAttributeInt("firstgid", 0);
    Internal::logMsg(LL_INFO, kTextLoading, firstGID);
    // The extra log indentation lasts until this method returns.
    LogIndentScope indent(Internal::defaultLog(), kIndent);
    Main& main = engine();
    XMLMgr& docs = *main.IXMLMgr();

    // The set element: the referring element itself, or the root of the TSX document it names.
    const bool external = xml->hasAttribute("source");
    const string source = external ? xml->getAttributeString("source", "") : string();
    eSceneStorageMode tsxMode = SSM_INTERNAL;
    string tsxArchive, tsxFile, tsxDirectory;
    // Stays -1 for inline sets. For external ones, the TSX document is closed on every return.
    ScopedXML tsx;
    XML* set = xml;
    // References inside a TSX document are relative to that document.
    TMXImportContext local;
    TMXImportContext* refs = &ctx;
    if (external) {
        // The TSX reference is resolved against the map's own context.
        detectSourceMode(source, ctx, tsxMode, tsxArchive, tsxFile, tsxDirectory);
        // An archive member is loaded from the archive; anything else is loaded from disk at
        // directory plus file.
        tsx.id = tsxMode == SSM_CDC ? docs.load(tsxArchive, tsxFile)
                                    : docs.loadFromFile(joinPath(tsxDirectory, tsxFile), "");
        set = tsx.id > 0 ? docs.get(tsx.id) : nullptr;
        // A document with no root element counts as a failed load.
        if (!set || !set->nodeFirst()) {
            Internal::logMsg(LL_ERROR, kTextNoTSX, tsxMode == SSM_CDC ? tsxFile.c_str() : source.c_str());
            return -1;
        }
        docs.setName(tsx.id, tsxFile.empty() ? source : tsxFile);
        // The local context keeps the map's tile size, scene and log. Its base becomes the archive
        // (members) or the TSX's directory (disk), so pictures named in the TSX resolve next to
        // it.
        local.tileWidth = ctx.tileWidth;
        local.tileHeight = ctx.tileHeight;
        local.scene = ctx.scene;
        local.log = ctx.log;
        local.storageMode = tsxMode == SSM_CDC ? SSM_CDC : SSM_DISK;
        local.archive = tsxMode == SSM_CDC ? tsxArchive : string();
        local.mapDir = tsxMode == SSM_CDC ? tsxArchive : tsxDirectory;
        // For a member, the TSX's folder inside the archive becomes the base for its relative
        // references.
        if (tsxMode == SSM_CDC)
            main.ITool()->fileGetDir(tsxFile, local.memberDir);
        refs = &local;
    }

    // Refusals from here on answer -1 in `setIndex` too.
    if (!set->hasAttribute("name")) {
        setIndex = -1;
        return -1;
    }
    const string name = set->getAttributeString("name", "");
    // Tile sizes fall back to the map's when the set doesn't declare them.
    const int tileWidth = set->getAttributeInt("tilewidth", ctx.tileWidth);
    const int tileHeight = set->getAttributeInt("tileheight", ctx.tileHeight);
    const int spacing = set->getAttributeInt("spacing", 0);
    const int margin = set->getAttributeInt("margin", 0);
    const bool hasColumns = set->hasAttribute("columns");
    const int declaredColumns = set->getAttributeInt("columns", 0);
    // tilecount and columns are only logged; columns is later compared with the grid of a repacked
    // sheet.
    if (set->hasAttribute("tilecount"))
        Internal::logMsg(LL_INFO, kTextTileCount, name.c_str(), set->getAttributeInt("tilecount", 0));
    if (hasColumns)
        Internal::logMsg(LL_INFO, kTextColumns, name.c_str(), declaredColumns);
    const string tileName = name + kGidInfix + std::to_string(firstGID).c_str();
    // Any nonzero spacing or margin makes the sheet go through repackTiledSurface before tiles are
    // cut.
    const bool repack = spacing != 0 || margin != 0;

    // A set element with no children is refused. The cursor now stands on the first child and is
    // returned by nodeParent after the loop.
    if (!set->nodeChild()) {
        setIndex = -1;
        return -1;
    }
    ImageMgr& images = *main.IImageMgr();
    TileMgr& tiles = *main.ITileMgr();
    // Index of the set made in tileSets. It stays -1 until an <image> succeeds or the first <tile>
    // starts a collection, after which later <image> children are ignored.
    int result = -1;
    // The key and alpha persist across children, so a <properties> or trans attribute seen before
    // the <image> applies to it.
    int key = -1;
    int alpha = kOpaque;
    bool refused = false;
    do {
        string element;
        set->nodeGetName(element);
        if (element == "properties") {
            // Only tvzte_alphamod is read; a return of 0 means it was found and its value replaces
            // the alpha.
            int value = kOpaque;
            if (SceneMgr::PIMPL::readTMXProperty(set, "tvzte_alphamod", value) == 0)
                alpha = value;
        } else if (element == "image" && result == -1) {
            if (set->hasAttribute("trans"))
                key = main.ITool()->strHexToInt(set->getAttributeString("trans", ""));
            // A continue inside this do-while still runs nodeNext, so it moves on to the next
            // child.
            if (!set->hasAttribute("source"))
                continue;
            eSceneStorageMode mode = SSM_DISK;
            string archive, fileName, directory;
            detectSourceMode(set->getAttributeString("source", ""), *refs, mode, archive, fileName, directory);
            // Only PNG and BMP sheets are repacked here.
            const bool supported = main.ITool()->fileCheckExtension(fileName, "png")
                || main.ITool()->fileCheckExtension(fileName, "bmp");
            int gid = -1;
            // Disk pictures that need no repack, or can't be repacked, go through
            // createTileSetFromFile. The key and alpha are applied afterwards, and only to
            // single-tile sets.
            if (mode == SSM_DISK && !(repack && supported)) {
                gid = scene->createTileSetFromFile(joinPath(directory, fileName), firstGID, tileWidth, tileHeight);
                if (gid > 0 && scene->getTileSetType(gid) == STS_TILESET && (key != -1 || alpha != kOpaque)) {
                    Tile* tile = tiles.get(scene->getTileResourceID(gid));
                    if (tile)
                        applyTransparentColour(*tile, key);
                    Image* image = tile ? images.get(tile->getImage()) : nullptr;
                    if (image && alpha != kOpaque)
                        image->setAlphaMod(alpha);
                }
            } else {
                // Archive pictures, and disk sheets that need repacking, are loaded directly and
                // wrapped in a tile here.
                int imageId = mode == SSM_CDC ? images.load(archive, fileName)
                                              : images.loadFromFile(joinPath(directory, fileName), "");
                if (imageId < 0) {
                    if (mode == SSM_CDC)
                        Internal::logMsg(LL_ERROR, kTextImageFromCDC, fileName.c_str(), archive.c_str());
                    else
                        Internal::logMsg(LL_ERROR, kTextImageFile, joinPath(directory, fileName).c_str());
                    continue;
                }
                if (repack) {
                    // The gaps are dropped in memory: loading a map never writes a file.
                    int code = 0;
                    SDL_Surface* packed = repackTiledSurface(
                        images.get(imageId)->getSurface(), tileWidth, tileHeight, spacing, margin, code);
                    // Named after the Tile object that takes it over (and renames it).
                    int packedId = packed ? images.create(tileName, kImageVersion) : -1;
                    // If the new image can't take the surface, it is closed and the surface is
                    // destroyed just below.
                    if (packedId > 0 && !images.get(packedId)->assignSurface(packed, 1)) {
                        closeImage(packedId);
                        packedId = -1;
                    }
                    // The surface is destroyed only when no image took it.
                    if (packed && packedId < 1)
                        SDL_DestroySurface(packed);
                    if (packedId > 0) {
                        // The gapped original is closed and the packed sheet replaces it.
                        closeImage(imageId);
                        imageId = packedId;
                        // Example: an 80-pixel-wide repacked sheet with 16-pixel tiles gives 5
                        // columns; a declared 6 logs the warning.
                        const int across = images.get(imageId)->getWidth() / std::max(tileWidth, 1);
                        if (hasColumns && declaredColumns != across)
                            Internal::logMsg(LL_WARNING, kTextGridMismatch, name.c_str(), declaredColumns, across);
                    } else {
                        // Reports -3 when the surface was made but not registered, otherwise the
                        // repack code. The set then uses the unpacked image.
                        Internal::logMsg(LL_WARNING, kTextRepackFailed, name.c_str(), packed ? -3 : code);
                    }
                }
                // The id given back replaces imageId, so every later call uses it.
                imageId = applyTransparentColour(imageId, key);
                const int tileId = tiles.create(tileName, kTileVersion);
                if (tileId < 1) {
                    closeImage(imageId);
                    Internal::logMsg(LL_ERROR, kTextCreateTile, tileName.c_str());
                    continue;
                }
                Tile* tile = tiles.get(tileId);
                // On failure, both the tile and the image are closed before moving on.
                if (tile->assignImage(imageId, 1) < 0) {
                    tiles.close(tileId);
                    closeImage(imageId);
                    continue;
                }
                tile->setOffset(1, tileWidth, tileHeight);
                gid = scene->createTileSet(tileId, firstGID);
                if (gid < 1) {
                    tiles.close(tileId);
                    continue;
                }
                // The alpha is set here even when it is opaque.
                if (Image* image = images.get(tile->getImage()))
                    image->setAlphaMod(alpha);
            }
            // A failed picture leaves result at -1, so a later <image> or <tile> can still make
            // the set.
            if (gid < 1)
                continue;
            // checkTile maps a global id to an index in tileSets; a negative answer means no set
            // holds it.
            const int index = checkTile(unsigned(gid));
            if (index < 0) {
                Internal::logMsg(LL_ERROR, kTextValidation, gid);
                continue;
            }
            // Records whether the set came through a TSX, where the TSX is, and where its picture
            // is.
            updateTileSetMetadata(*tileSets[size_t(index)], external, tsxMode, mode, tsxArchive, tsxDirectory, tsxFile,
                source, archive, directory, fileName);
            result = index;
        } else if (element == "tile") {
            if (result == -1) {
                // The first <tile> while there is no set (before any picture, or after pictures
                // that failed) starts an image collection.
                if (firstGID == -1) {
                    // A firstgid of -1 (possible through loadTSXTileSet) asks getValidGlobalID for
                    // one.
                    firstGID = getValidGlobalID(-1, 1);
                } else if (checkTile(unsigned(firstGID)) >= 0) {
                    Internal::logMsg(LL_ERROR, kTextOccupied, firstGID);
                    refused = true;
                    break;
                }
                if (firstGID < 1) {
                    refused = true;
                    break;
                }
                // tileSets holds owning raw pointers: the same object is deleted below if it ends
                // up empty.
                auto* collection = new (std::nothrow) TileSet;
                if (!collection) {
                    Internal::logMsg(LL_ERROR, kTextNoAllocation);
                    refused = true;
                    break;
                }
                collection->firstGID = firstGID;
                collection->type = STS_COLLECTION;
                tileSets.push_back(collection);
                result = int(tileSets.size() - 1);
                // An external collection records its TSX location; an inline one is marked
                // internal, with empty names.
                if (external)
                    updateTileSetMetadata(
                        *collection, true, tsxMode, tsxMode, tsxArchive, tsxDirectory, tsxFile, source, "", "", "");
                else
                    updateTileSetMetadata(*collection, false, SSM_INTERNAL, SSM_INTERNAL, "", "", "", "", "", "", "");
            }
            // Tiles without an id are skipped. If a picture set already exists, its <tile>
            // children add only animations.
            if (set->hasAttribute("id"))
                loadTile(set, set->getAttributeInt("id", 0), result, firstGID, *refs, tileName);
        } else if (element == "grid" || element == "tileoffset" || element == "terraintypes"
            || element == "transformations" || element == "wangsets") {
            // These elements are logged only.
            Internal::logMsg(LL_INFO, kTextIgnored, element.c_str());
        }
    } while (set->nodeNext());
    // Returns the cursor to the set element, matching the nodeChild above; a refusal's break
    // reaches here too.
    set->nodeParent();
    if (refused)
        return -1;
    // A collection none of whose members could be loaded (every picture failed, or its tiles held
    // only animations and shapes) has no tile to show: it is no set, and the map reports it missing.
    if (result >= 0) {
        TileSet* made = tileSets[size_t(result)];
        // Erases by index and then deletes the object, so no dangling pointer stays in tileSets.
        if (made->type == STS_COLLECTION && made->tileResources.empty()) {
            Internal::logMsg(LL_ERROR, kTextNoMember, name.c_str(), firstGID);
            tileSets.erase(tileSets.begin() + result);
            delete made;
            result = -1;
        }
    }
    setIndex = result;
    return result;
}

int Scene::PIMPL::loadTile(
    XML* xml, int tileId, int setIndex, int firstGID, TMXImportContext& ctx, const string& resourceName)
{
    // An index outside tileSets yields -1 and reads nothing.
    if (setIndex < 0 || size_t(setIndex) >= tileSets.size())
        return -1;
    TileSet& set = *tileSets[size_t(setIndex)];
    // A tile with no children leaves the set unchanged.
    if (!xml->nodeChild())
        return setIndex;
    // A trans colour persists for the following children of this tile.
    int key = -1;
    do {
        string element;
        xml->nodeGetName(element);
        if (element == "animation") {
            AnimatedTiles frames;
            if (xml->nodeChild()) {
                do {
                    string frame;
                    xml->nodeGetName(frame);
                    // Elements other than frames, and frames missing tileid or duration, are
                    // skipped; continue still runs nodeNext.
                    if (frame != "frame" || !xml->hasAttribute("tileid") || !xml->hasAttribute("duration"))
                        continue;
                    // A frame names a tile of this set: one whose global id cannot exist is skipped.
                    const int frameId = xml->getAttributeInt("tileid", 0);
                    if (frameId >= 0 && int64_t(set.firstGID) + frameId <= int64_t(kCellGidMask)) {
                        frames.frameIDs.push_back(frameId);
                        frames.frameDurations.push_back(xml->getAttributeInt("duration", 0));
                    }
                } while (xml->nodeNext());
                xml->nodeParent();
            }
            // An animation with no valid frame is not stored; a later animation for the same tile
            // id replaces an earlier one.
            if (!frames.frameIDs.empty())
                set.animations[tileId] = std::move(frames);
        } else if (element == "image") {
            // Per-tile pictures apply only to collections; on a picture set they are logged and
            // skipped.
            if (set.type != STS_COLLECTION) {
                Internal::logMsg(LL_INFO, kTextNotCollection);
                continue;
            }
            if (xml->hasAttribute("trans"))
                key = engine().ITool()->strHexToInt(xml->getAttributeString("trans", ""));
            if (!xml->hasAttribute("source"))
                continue;
            const string source = xml->getAttributeString("source", "");
            // Example: firstGID 1 and tile id 4 give member gid 5. The 64-bit sum can't overflow
            // before the limit check.
            const int64_t gid = int64_t(firstGID) + tileId;
            if (tileId < 0 || gid > int64_t(kCellGidMask))
                continue;
            // The member is named after the set's tile name and the picture's name. Width and
            // height are 0 when not given.
            const int member = loadResourceAsTile(source, ctx, resourceName + "-" + nameWithoutExtension(source),
                xml->getAttributeInt("width", 0), xml->getAttributeInt("height", 0), key);
            if (member < 1)
                continue;
            // A later member of the same id replaces the earlier one, which is closed with it.
            const auto old = set.tileResources.find(int(gid));
            if (old != set.tileResources.end()) {
                if (engine().ITileMgr()->get(old->second))
                    engine().ITileMgr()->close(old->second);
            } else {
                // tileCount grows only for a new gid, so it counts distinct members.
                ++set.tileCount;
            }
            set.tileResources[int(gid)] = member;
            Internal::logMsg(LL_INFO, kTextMember, resourceName.c_str(), int(gid), source.c_str(),
                ctx.storageMode == SSM_CDC ? "CDC" : "disk");
        } else {
            Internal::logMsg(LL_INFO, kTextTileChild, element.c_str());
        }
    } while (xml->nodeNext());
    // Moves the cursor back to the <tile> element so the caller's nodeNext continues among its
    // siblings.
    xml->nodeParent();
    return setIndex;
}

// Builds a one-element document, <tileset firstgid source>, and runs it through loadTMXTileSet. A
// standalone TSX thus loads exactly like one a map refers to.
int Scene::PIMPL::loadTSXTileSet(
    const string& tsxPath, const string& dir, bool fromArchive, const string& archive, int firstGID, Log& log)
{
    // The id is fixed before loading and written as firstgid, so the returned gid is the set's
    // first id.
    const int gid = getValidGlobalID(firstGID, 1);
    if (gid < 1)
        return -1;
    XMLMgr& docs = *engine().IXMLMgr();
    ScopedXML wrapper;
    wrapper.id = docs.create(kWrapperName);
    // A negative id from create is passed back to the caller as the result.
    if (wrapper.id < 0)
        return wrapper.id;
    XML* xml = docs.get(wrapper.id);
    if (!xml || !xml->nodeCreate("tileset"))
        return -1;
    xml->setAttributeInt("firstgid", gid);
    xml->setAttributeString("source", tsxPath);
    TMXImportContext ctx;
    ctx.scene = scene;
    ctx.log = &log;
    // The source is resolved against dir; for archives, createTileSet passes the archive name here
    // as well.
    ctx.mapDir = dir;
    ctx.archive = fromArchive ? archive : string();
    ctx.storageMode = fromArchive ? SSM_CDC : SSM_DISK;
    int index = -1;
    // The set's index is dropped; callers get the global id.
    return loadTMXTileSet(xml, ctx, index) == -1 ? -1 : gid;
}

int Scene::createTileSet(const string& cdcFile, const string& member, int firstGID)
{
    Main& main = engine();
    Internal::logMsg(LL_INFO, kTextFromCDC, cdcFile.c_str(), member.c_str());
    LogIndentScope indent(Internal::defaultLog(), kIndent);
    // A TSX member is handed to loadTSXTileSet, with the archive as both its base and its archive.
    if (main.ITool()->fileCheckExtension(member, "tsx")) {
        Internal::logMsg(LL_INFO, kTextType, "TSX");
        Log* log = Internal::defaultLog();
        if (!log)
            return -1;
        return m_priv->loadTSXTileSet(member, cdcFile, true, cdcFile, firstGID, *log);
    }
    ArchiveMgr& archives = *main.IArchiveMgr();
    const int archiveId = archives.load(cdcFile);
    // A failed archive load returns its id as the result.
    if (archiveId < 0)
        return archiveId;
    int gid = -1;
    if (main.ITileMgr()->exist(archiveId, member)) {
        Internal::logMsg(LL_INFO, kTextType, "Tile");
        const int tileId = main.ITileMgr()->load(archiveId, member);
        if (tileId >= 1) {
            gid = createTileSet(tileId, firstGID);
            // On failure the tile is closed; on success it stays with the new set.
            if (gid < 1)
                main.ITileMgr()->close(tileId);
        }
    } else if (main.IImageMgr()->exist(archiveId, member)) {
        Internal::logMsg(LL_INFO, kTextType, "Image (Collection)");
        const int imageId = main.IImageMgr()->load(archiveId, member);
        if (imageId >= 1) {
            // An image member becomes a set through the image overload of createTileSet.
            gid = createTileSet(imageId, firstGID);
            if (gid < 1)
                closeImage(imageId);
        }
    }
    if (gid >= 1)
        m_priv->updateTileSetMetadataAfterCreation(gid, SSM_CDC, cdcFile, "", member);
    // The archive is closed once the resource is loaded, on success and failure alike.
    archives.close(archiveId);
    // A member that is neither a tile nor an image also ends here.
    if (gid < 1) {
        Internal::logMsg(LL_ERROR, kTextNotFound, member.c_str(), cdcFile.c_str());
        return -1;
    }
    return gid;
}

int Scene::createTileSetFromFile(const string& file, int firstGID, int tileWidth, int tileHeight)
{
    Main& main = engine();
    Tool& tool = *main.ITool();
    Internal::logMsg(LL_INFO, kTextFromFile, file.c_str());
    LogIndentScope indent(Internal::defaultLog(), kIndent);
    // TSX files go through loadTSXTileSet; PNG and BMP become sets directly; other extensions are
    // refused.
    if (tool.fileCheckExtension(file, "tsx")) {
        Internal::logMsg(LL_INFO, kTextType, "TSX");
        Log* log = Internal::defaultLog();
        string dir;
        tool.fileGetDir(file, dir);
        // The wrapper names the document by its file name: it is found in its own directory.
        return log ? m_priv->loadTSXTileSet(PIMPL::extractCDCFilename(file), dir, false, "", firstGID, *log) : -1;
    }
    if (!tool.fileCheckExtension(file, "png") && !tool.fileCheckExtension(file, "bmp")) {
        Internal::logMsg(LL_ERROR, kTextUnsupported, file.c_str());
        return -1;
    }
    Internal::logMsg(LL_INFO, kTextType, "Image");
    ImageMgr& images = *main.IImageMgr();
    const int imageId = images.loadFromFile(file, "");
    if (imageId < 0)
        return imageId;
    // If either dimension is -1, the picture becomes an image collection instead of a cut sheet.
    if (tileWidth == -1 || tileHeight == -1) {
        const int gid = m_priv->createImageCollection(imageId, firstGID, file, SSM_DISK);
        if (gid < 1)
            closeImage(imageId);
        return gid;
    }
    // The gid is settled first so the tile name can carry it.
    int gid = m_priv->getValidGlobalID(firstGID, 1);
    if (gid < 1) {
        closeImage(imageId);
        return -1;
    }
    TileMgr& tiles = *main.ITileMgr();
    // Example: "grass.png" at gid 12 gives the file name from nameWithoutExtension, then the
    // infix, then "12".
    const int tileId = tiles.create(nameWithoutExtension(file) + kGidInfix + std::to_string(gid).c_str(), kTileVersion);
    if (tileId < 1) {
        closeImage(imageId);
        return -1;
    }
    Tile* tile = tiles.get(tileId);
    // If the image can't be assigned, both the tile and the image are closed.
    if (tile->assignImage(imageId, 1) < 0) {
        tiles.close(tileId);
        closeImage(imageId);
        return -1;
    }
    tile->setOffset(1, tileWidth, tileHeight);
    gid = createTileSet(tileId, gid);
    // On failure the tile is closed and the failing gid returned.
    if (gid < 1) {
        tiles.close(tileId);
        return gid;
    }
    string directory;
    tool.fileGetDir(file, directory);
    // Records the file's directory and name as the set's disk location.
    m_priv->updateTileSetMetadataAfterCreation(gid, SSM_DISK, "", directory, PIMPL::extractCDCFilename(file));
    return gid;
}

} // namespace Tolvanex
