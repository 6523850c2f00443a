// The map reader: a TMX document (orthogonal maps with tile, image and object layers and their tile
// sets, plus the engine's "tvzte_" properties) turned into a new scene.
#include "scene_files/SceneFilesPrivate.h"
#include "graphics/ImagePrivate.h"

#include "Archive.h"
#include "Image.h"
#include "Main.h"
#include "Timer.h"
#include "Tool.h"
#include "XML.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace Tolvanex {

namespace {
// Format strings handed to Internal::logMsg; the placeholders in each one must match the arguments
// at its call site, such as the unsigned background value that kTextBackground prints in hex.
constexpr const char* kTextLoadingFile = "[SceneMgr] Info: loading level from '%s' TMX file...\n";
constexpr const char* kTextLoadingCDC = "[SceneMgr] Info: loading level from '%s' from CDC...\n";
constexpr const char* kTextVersion = "Map version: %s\n";
constexpr const char* kTextVersionRange = "Warning: TMX version '%s' is outside tested range (1.0-1.10).\n";
constexpr const char* kTextOrientation = "Error: unsupported orientation '%s' (only orthogonal is supported).\n";
constexpr const char* kTextOrientationOk = "Map orientation: %s\n";
constexpr const char* kTextRenderOrder = "Map render order: %s\n";
constexpr const char* kTextRenderOrderUnsupported
    = "Warning: unsupported render order found (only right-down is supported)\n";
constexpr const char* kTextBackground = "Map background: '%#8x' (RGBA)\n";
constexpr const char* kTextNoBackground = "Map background color: 'fully transparent'\n";
constexpr const char* kTextInfinite = "Map infinite: %s (ignored)\n";
constexpr const char* kTextNoDimensions = "Error: TMX missing mandatory dimensions.\n";
constexpr const char* kTextDimensionsRange = "Error: TMX map dimensions out of range (%dx%d tiles of %dx%d pixels).\n";
constexpr const char* kTextCellBudget
    = "Error: TMX map tile layers too large (%llu cells in %d layers, at most %llu in one map).\n";
constexpr const char* kTextSize = "Map size: (%dx%d) tiles - Tile size: (%dx%d) pixels\n";
constexpr const char* kTextEditorSettings = "editorsettings found (ignored)\n";
constexpr const char* kTextGroup = "group found (ignored)\n";
constexpr const char* kTextUnknownNode = "Warning: unknown TMX node '%s' found (ignored).\n";
constexpr const char* kTextResources = "Resources: %d TileSets, %d Layers, %d ImageLayers, %d ObjectGroups.\n";
constexpr const char* kTextNonContinuous
    = "Warning: detected non-continuous layer ID numbering, which is not optimal\n";
constexpr const char* kTextNoLayers = "Error: TMX load failed - no layers could be loaded.\n\n";
constexpr const char* kTextLoaded = "TMX successfully loaded (%d ms)%s.\n\n";
constexpr const char* kTextMissing = "Warning: TMX loaded with missing resources (%d/%d TileSets, %d/%d layers, "
                                     "%d/%d imagelayers, %d/%d objectgroups).\n\n";
constexpr const char* kTextNative = "Detected a VERIZORU map version: %.1f\n";
constexpr const char* kTextNewer = "Warning: map version (v%.1f) is newer than engine version (v%.1f).\n";
constexpr const char* kTextLayerMandatory = "Error: layer missing mandatory attributes (id/name).\n";
constexpr const char* kTextLayerId = "Error: layer ID %d must be greater than 0.\n";
constexpr const char* kTextLoadingLayer = "Loading Tile Layer '%s' (ID %d)...\n";
constexpr const char* kTextLayerCreate = "Error: failed to create layer '%s' (ID %d).\n";
constexpr const char* kTextLayerRetrieve = "Error: failed to retrieve tile layer for '%s' (ID %d).\n";
constexpr const char* kTextIgnored = "%s found (ignored).\n";
constexpr const char* kTextBadData = "Error: failed to parse <data> for layer '%s'.\n";
constexpr const char* kTextInvalidTiles = "Warning: layer '%s' has invalid tile references, rendering disabled.\n";
constexpr const char* kTextLayerLoaded = "pContent for layer '%s' with ID '%d' loaded.\n";
constexpr const char* kTextImageMandatory = "Error: image layer missing mandatory attributes (id/name).\n";
constexpr const char* kTextImageId = "Error: image layer ID %d must be greater than 0.\n";
constexpr const char* kTextLoadingImage = "Loading Image Layer '%s' (ID %d)...\n";
constexpr const char* kTextImageCreate = "Error: failed to create image layer '%s' (ID %d).\n";
constexpr const char* kTextImageRetrieve = "Error: failed to retrieve image layer for '%s' (ID %d).\n";
constexpr const char* kTextImageFromCDC = "Error: could not load image '%s' from CDC '%s' for layer '%s'.\n";
constexpr const char* kTextImageFromFile = "Error: could not load image '%s' for layer '%s'.\n";
constexpr const char* kTextImageLoaded = "Imagelayer '%s' with ID '%d' loaded.\n";
constexpr const char* kTextMissingValue
    = "[SceneMgr] Warning: property '%s' on layer '%s' is missing 'value' and was ignored.\n";

// Indent width used by the LogIndentScope objects in loadInternal and in the layer loaders, so
// that per-layer lines nest under the map's lines.
constexpr int kIndent = 2;
// Distinct negative results, so a caller can tell which check stopped a load; a successful load
// returns a scene id, which is never negative.
constexpr int kNoArchive = -1789;
constexpr int kSceneGone = -1790;
constexpr int kNoXML = -1791;
constexpr int kNoMap = -255;
constexpr int kNotOrthogonal = -253;
constexpr int kNoDimensions = -251;
// Highest minor version testedVersion accepts: "1.10" passes, while "1.11" only draws the warning.
constexpr int kLastTestedMinor = 10;
// In parseCommonLayerAttributes, an alpha from 123 to 133 becomes exactly 128: opacity 0.49 gives
// 125 and 0.52 gives 133, so both snap to 128, while 0.53 gives 135 and stays as it is.
constexpr int kOpacitySnapLow = 123, kOpacitySnapHigh = 133, kOpacitySnap = 128;

// Looked up through Main on every call rather than cached.
Tool& tool() { return *Main::Instance()->ITool(); }

string fileNameOf(const string& path) { return Scene::PIMPL::extractCDCFilename(path); }

// Stays silent when the document is already gone.
void closeXML(int id)
{
    // Each public load entry point calls this after loadInternal, whatever that returned, so the
    // document never outlives the load.
    XMLMgr& docs = *Main::Instance()->IXMLMgr();
    if (docs.get(id))
        docs.close(id);
}

// Whether the version text is within 1.0 .. 1.10.
bool testedVersion(const string& version)
{
    // Trace for "1.10": the parts are "1" and "10", all digits, two characters, and atoi gives 10
    // <= 10, so it is true. "2.0" fails on the major part. "1.1000" fails the length test, which
    // also keeps atoi away from huge numbers.
    vector<string> parts;
    tool().strTovStr(version, ".", parts);
    if (parts.size() < 2 || parts[0] != "1")
        return false;
    for (char c : parts[1])
        if (c < '0' || c > '9')
            return false;
    return !parts[1].empty() && parts[1].size() < 4 && std::atoi(parts[1].c_str()) <= kLastTestedMinor;
}
// "<file>-<scene id>-<layer id>", cut to fit a name.
string uniqueImageName(const string& fileName, const Scene* scene, int layerId)
{
    // Scene 3 and layer 7 give the suffix "-3-7"; the suffix is always kept whole and only the
    // file part is shortened.
    const string suffix = ("-" + std::to_string(scene->getID()) + "-" + std::to_string(layerId)).c_str();
    string base = fileName;
    // A first character that PIMPL_M::isReserved flags is swapped for '_', so the generated name
    // does not carry a reserved prefix.
    if (!base.empty() && PIMPL_M::isReserved(base[0]))
        base[0] = '_';
    // The whole name is cut to kNameMaxLen - 1 characters by shortening only the base.
    if (base.size() + suffix.size() > kNameMaxLen - 1)
        base.resize(kNameMaxLen - 1 - suffix.size());
    return base + suffix;
}

// Whether an image already bears the name the image loader gives the file at `path` when it is
// given none (the file's name without directory and extension).
bool imageNameInUse(const string& path)
{
    string name;
    // A name that cannot be derived, or that fails checkString, counts as not in use, so the
    // caller passes an empty name.
    if (!tool().fileGetName(path, name) || PIMPL_M::checkString(name, kNameMaxLen, false) < 0)
        return false;
    return Main::Instance()->IImageMgr()->impl().checkName(name) != 0;
}

// The cells the grid of the tile layer at the cursor takes: 0 for a layer that gets no grid and for
// one too large to be made, which is refused on its own.
uint64_t tileLayerCells(XML* xml, const TMXImportContext& ctx)
{
    // A layer without width or height takes the map's size, just as loadTMXLayer does.
    const int width = xml->getAttributeInt("width", ctx.mapWidthTiles);
    const int height = xml->getAttributeInt("height", ctx.mapHeightTiles);
    if (width < 1 || height < 1)
        return 0;
    // Both factors are positive ints, so the 64-bit product cannot overflow. An over-cap layer
    // adds 0 here because loadTMXLayer refuses it on its own without sinking the rest of the map.
    const uint64_t cells = uint64_t(width) * uint64_t(height);
    return cells > kMaxTileCells ? 0 : cells;
}
} // namespace

// The cursor must be on a <properties> element. Its children are scanned from the first one and
// the first <property> with a matching name is taken, giving 0; with no match it gives -1 and
// `value` is left untouched, so callers keep their defaults. A matching property without a value
// attribute yields 0, 0.0f or "". Every path that moved the cursor returns it to the parent.
template <typename T> int SceneMgr::PIMPL::readTMXProperty(XML* xml, const string& name, T& value)
{
    int found = -1;
    if (!xml->nodeChild())
        return found;
    do {
        string element;
        xml->nodeGetName(element);
        // `continue` in a do-while jumps to the condition, so nodeNext still advances past the
        // skipped node.
        if (element != "property" || xml->getAttributeString("name", "") != name)
            continue;
        if constexpr (std::is_same_v<T, int>)
            value = xml->getAttributeInt("value", 0);
        else if constexpr (std::is_same_v<T, float>)
            value = xml->getAttributeFloat("value", 0.0f);
        else
            value = xml->getAttributeString("value", "");
        found = 0;
        break;
    } while (xml->nodeNext());
    xml->nodeParent();
    return found;
}
// Only these three types are instantiated; any other T would fall into the string branch.
template int SceneMgr::PIMPL::readTMXProperty<string>(XML*, const string&, string&);
template int SceneMgr::PIMPL::readTMXProperty<int>(XML*, const string&, int&);
template int SceneMgr::PIMPL::readTMXProperty<float>(XML*, const string&, float&);

// A negative result from the XML manager is passed through unchanged. The empty archive argument
// makes loadInternal read the map and its relative sources from disk.
int SceneMgr::loadFromFile(const string& file, ISceneObjectFactory* factory)
{
    Internal::logMsg(LL_INFO, kTextLoadingFile, file.c_str());
    XMLMgr& docs = *Main::Instance()->IXMLMgr();
    const int xmlId = docs.loadFromFile(file, "");
    if (xmlId < 0)
        return xmlId;
    const int result = PIMPL::loadInternal(this, xmlId, file, "", factory);
    closeXML(xmlId);
    return result;
}

// The member name stands in for the file name: it names the scene and gives the directory inside
// the archive that relative sources are resolved against.
int SceneMgr::load(const string& archivePath, const string& member, ISceneObjectFactory* factory)
{
    Internal::logMsg(LL_INFO, kTextLoadingCDC, member.c_str());
    XMLMgr& docs = *Main::Instance()->IXMLMgr();
    const int xmlId = docs.load(archivePath, member);
    if (xmlId < 0)
        return xmlId;
    const int result = PIMPL::loadInternal(this, xmlId, member, archivePath, factory);
    closeXML(xmlId);
    return result;
}

// Apart from the archive lookup, this matches the path-based overload, with the archive's own name
// used as the archive path for the map's sources.
int SceneMgr::load(int archiveId, const string& member, ISceneObjectFactory* factory)
{
    Internal::logMsg(LL_INFO, kTextLoadingCDC, member.c_str());
    Main& main = *Main::Instance();
    // The archive is looked for first, so that an unknown id answers with its own code.
    Archive* archive = main.IArchiveMgr()->get(archiveId);
    if (!archive)
        return kNoArchive;
    const string archivePath = archive->getName();
    const int xmlId = main.IXMLMgr()->load(archiveId, member);
    if (xmlId < 0)
        return xmlId;
    const int result = PIMPL::loadInternal(this, xmlId, member, archivePath, factory);
    closeXML(xmlId);
    return result;
}

int SceneMgr::PIMPL::loadInternal(
    SceneMgr* mgr, int xmlId, const string& file, const string& archive, ISceneObjectFactory* factory)
{
    Main& main = *Main::Instance();
    // Start time for the elapsed figure in the success message.
    const Uint64 start = main.ITimer()->getTicksNow();
    Log* log = Internal::defaultLog();
    // Indents every log line written during the load and undoes the indent on any return.
    LogIndentScope scope(log, kIndent, "|");

    XML* xml = main.IXMLMgr()->get(xmlId);
    if (!xml)
        return kNoXML;
    // The document is renamed after the map's file name with the "tmx" extension ensured.
    main.IXMLMgr()->setName(xmlId, Scene::PIMPL::ensureExtension(fileNameOf(file), "tmx", true));
    // Every later attribute read and child walk in this function starts from this map element.
    if (!xml->nodePointTo(1, "map"))
        return kNoMap;

    TMXImportContext ctx;
    ctx.xml = xml;
    ctx.log = log;
    ctx.archive = archive;
    // On disk, mapDir is the map file's directory. In an archive, mapDir holds the archive path
    // and memberDir the member's directory inside it, which the tile set and image source
    // resolution relies on.
    ctx.storageMode = archive.empty() ? SSM_DISK : SSM_CDC;
    if (archive.empty()) {
        tool().fileGetDir(file, ctx.mapDir);
    } else {
        ctx.mapDir = archive;
        tool().fileGetDir(file, ctx.memberDir);
    }
    // The level name becomes the scene name and may later be replaced by a tvzte_name property.
    tool().fileGetName(file, ctx.levelName);

    const string version = xml->getAttributeString("version", "");
    Internal::logMsg(LL_INFO, kTextVersion, version.c_str());
    // An untested or missing version only warns; the load goes on.
    if (!testedVersion(version))
        Internal::logMsg(LL_WARNING, kTextVersionRange, version.c_str());
    const string orientation = xml->getAttributeString("orientation", "");
    // A missing orientation reads as "" and is refused like any other value.
    if (orientation != "orthogonal") {
        Internal::logMsg(LL_ERROR, kTextOrientation, orientation.c_str());
        return kNotOrthogonal;
    }
    Internal::logMsg(LL_INFO, kTextOrientationOk, orientation.c_str());
    if (xml->hasAttribute("renderorder")) {
        const string order = xml->getAttributeString("renderorder", "");
        Internal::logMsg(LL_INFO, kTextRenderOrder, order.c_str());
        if (order != "right-down")
            Internal::logMsg(LL_WARNING, kTextRenderOrderUnsupported);
    }
    // Stays 0 without a backgroundcolor attribute, which is logged as fully transparent.
    unsigned background = 0;
    if (xml->hasAttribute("backgroundcolor")) {
        const string text = xml->getAttributeString("backgroundcolor", "");
        const unsigned value = unsigned(tool().strHexToInt(text));
        // "#AARRGGBB" becomes RRGGBBAA; "#RRGGBB" gets an opaque alpha.
        background = text.size() == 9 ? (value << 8) | (value >> 24) : (value << 8) | 0xFFu;
        Internal::logMsg(LL_INFO, kTextBackground, background);
    } else {
        Internal::logMsg(LL_INFO, kTextNoBackground);
    }
    if (xml->hasAttribute("infinite"))
        Internal::logMsg(LL_INFO, kTextInfinite, xml->getAttributeString("infinite", "").c_str());
    // All four attributes must be present; a zero value is still accepted by the range check
    // below.
    if (!xml->hasAttribute("width") || !xml->hasAttribute("height") || !xml->hasAttribute("tilewidth")
        || !xml->hasAttribute("tileheight")) {
        Internal::logMsg(LL_ERROR, kTextNoDimensions);
        return kNoDimensions;
    }
    ctx.mapWidthTiles = xml->getAttributeInt("width", 0);
    ctx.mapHeightTiles = xml->getAttributeInt("height", 0);
    ctx.tileWidth = xml->getAttributeInt("tilewidth", 0);
    ctx.tileHeight = xml->getAttributeInt("tileheight", 0);
    // Layer sizes in pixels are ints throughout the scene: a map whose pixel size cannot be one is
    // refused before anything is made.
    if (ctx.mapWidthTiles < 0 || ctx.mapHeightTiles < 0 || ctx.tileWidth < 0 || ctx.tileHeight < 0
        || int64_t(ctx.mapWidthTiles) * ctx.tileWidth > INT_MAX
        || int64_t(ctx.mapHeightTiles) * ctx.tileHeight > INT_MAX
        || uint64_t(ctx.mapWidthTiles) * uint64_t(ctx.mapHeightTiles) > kMaxTileCells) {
        Internal::logMsg(
            LL_ERROR, kTextDimensionsRange, ctx.mapWidthTiles, ctx.mapHeightTiles, ctx.tileWidth, ctx.tileHeight);
        return kNoDimensions;
    }
    // All tile layers of one map share the cell cap of one layer: a small file of highly compressed
    // layers must not take memory without bound. Checked before anything is made.
    uint64_t cells = 0;
    int layers = 0;
    if (xml->nodeChild()) {
        do {
            string element;
            xml->nodeGetName(element);
            if (element == "layer") {
                cells += tileLayerCells(xml, ctx);
                ++layers;
            }
        } while (xml->nodeNext());
        // Returns the cursor to <map> so the next pass can start from the first child again.
        xml->nodeParent();
    }
    if (cells > kMaxTileCells) {
        Internal::logMsg(LL_ERROR, kTextCellBudget, static_cast<unsigned long long>(cells), layers,
            static_cast<unsigned long long>(kMaxTileCells));
        return kNoDimensions;
    }
    Internal::logMsg(LL_INFO, kTextSize, ctx.mapWidthTiles, ctx.mapHeightTiles, ctx.tileWidth, ctx.tileHeight);

    // A map may carry a reserved name: the scene is made under a clean one and renamed after.
    string sceneName = ctx.levelName;
    // Strips a reserved leading character from sceneName and returns it, or 0 when there is none.
    const char reserved = PIMPL_M::cleanReservedPrefix(sceneName);
    const int sceneId = mgr->create(sceneName, 0);
    // Any failure before this point leaves no scene behind; from here on, failures have to close
    // the scene.
    if (sceneId < 0)
        return sceneId;
    Scene* scene = mgr->get(sceneId);
    if (!scene)
        return kSceneGone;
    // Puts the reserved character back once the scene exists under the cleaned name.
    if (reserved)
        mgr->impl().restoreObjectPrefix(scene->impl(), reserved);
    ctx.scene = scene;
    // Without a factory the scene keeps whatever it had.
    if (factory)
        scene->setObjectFactory(factory);
    scene->setBackgroundColor(background);

    // Second pass: tile sets are built here, wherever they sit in the document, so that every
    // layer loaded in the third pass can be checked against all of them. Layers are only counted,
    // and highestId is gathered for the numbering warning.
    int sets = 0, setsLoaded = 0, tileLayers = 0, imageLayers = 0, objectGroups = 0, highestId = 0;
    bool propertiesRead = false;
    if (xml->nodeChild()) {
        do {
            string element;
            xml->nodeGetName(element);
            if (element == "tileset") {
                ++sets;
                if (xml->hasAttribute("source")) {
                    const string source = xml->getAttributeString("source", "");
                    const int firstGID = xml->getAttributeInt("firstgid", 0);
                    string cdcArchive, member;
                    int gid = -1;
                    // A source that names its own archive is resolved by detectSourceMode, which
                    // fills in the archive and member the tile set is created from.
                    if (Scene::PIMPL::parseCDCProtocol(source, cdcArchive, member)) {
                        eSceneStorageMode mode = SSM_CDC;
                        string resolved, name, directory;
                        Scene::PIMPL::detectSourceMode(source, ctx, mode, resolved, name, directory);
                        gid = scene->createTileSet(resolved, name, firstGID);
                    } else if (ctx.storageMode == SSM_CDC) {
                        gid = scene->createTileSet(ctx.archive,
                            ctx.memberDir.empty() ? source : resolveRelativePath(ctx.memberDir, source), firstGID);
                    } else {
                        // On disk, the source is relative to the map file's directory.
                        gid = scene->createTileSetFromFile(resolveRelativePath(ctx.mapDir, source), firstGID, -1, -1);
                    }
                    // Only a positive gid counts as loaded; 0 counts as a failure.
                    setsLoaded += gid > 0 ? 1 : 0;
                } else {
                    int index = -1;
                    // Embedded tile set read from this node; the index it reports is not used
                    // here.
                    setsLoaded += scene->impl().loadTMXTileSet(xml, ctx, index) != -1 ? 1 : 0;
                }
            } else if (element == "layer" || element == "imagelayer" || element == "objectgroup") {
                (element == "layer" ? tileLayers : element == "imagelayer" ? imageLayers : objectGroups)++;
                highestId = std::max(highestId, xml->getAttributeInt("id", 0));
            } else if (element == "properties") {
                // Only the first <properties> element is read. The scene is renamed afterwards
                // because loadTMXCustomProperties may replace levelName through tvzte_name.
                if (!propertiesRead) {
                    propertiesRead = true;
                    loadTMXCustomProperties(ctx);
                    mgr->setName(sceneId, ctx.levelName);
                }
            } else if (element == "editorsettings") {
                Internal::logMsg(LL_INFO, kTextEditorSettings);
            } else if (element == "group") {
                Internal::logMsg(LL_INFO, kTextGroup);
            } else {
                Internal::logMsg(LL_WARNING, kTextUnknownNode, element.c_str());
            }
        } while (xml->nodeNext());
        xml->nodeParent();
    }
    Internal::logMsg(LL_INFO, kTextResources, sets, tileLayers, imageLayers, objectGroups);
    // Layer ids 1, 2 and 5 give three layers against a highest id of 5, so the warning fires.
    if (tileLayers + imageLayers + objectGroups < highestId)
        Internal::logMsg(LL_WARNING, kTextNonContinuous);

    // Third pass: the loaders return 0 on success. A failed layer is left out and the others still
    // load.
    int tileLoaded = 0, imageLoaded = 0, objectLoaded = 0;
    if (xml->nodeChild()) {
        do {
            string element;
            xml->nodeGetName(element);
            int id = 0;
            if (element == "layer")
                tileLoaded += loadTMXLayer(ctx, id) == 0 ? 1 : 0;
            else if (element == "imagelayer")
                imageLoaded += loadTMXImageLayer(ctx, id) == 0 ? 1 : 0;
            else if (element == "objectgroup")
                objectLoaded += loadTMXObjectGroup(ctx, id) == 0 ? 1 : 0;
        } while (xml->nodeNext());
        xml->nodeParent();
    }

    // Tile sets alone do not make a scene: with no layer loaded, the scene is closed and -1 is
    // returned.
    if (tileLoaded + imageLoaded + objectLoaded == 0) {
        Internal::logMsg(LL_ERROR, kTextNoLayers);
        mgr->close(sceneId);
        return -1;
    }
    // Anything short of a full load is only warned about, and the scene id is still returned.
    if (setsLoaded == sets && tileLoaded == tileLayers && imageLoaded == imageLayers && objectLoaded == objectGroups) {
        const int elapsed = int(main.ITimer()->getTicksNow() - start);
        Internal::logMsg(LL_INFO, kTextLoaded, elapsed, ctx.nativeFormat ? " (Native VERIZORU format)" : "");
    } else {
        Internal::logMsg(LL_WARNING, kTextMissing, setsLoaded, sets, tileLoaded, tileLayers, imageLoaded, imageLayers,
            objectLoaded, objectGroups);
    }
    return sceneId;
}

// The cursor must be on the map's <properties> element. Without tvzte_version the map is not
// treated as native and nothing else is read. Each readTMXProperty call rescans from the first
// child, so property order in the file does not matter, and absent properties keep the values
// already held.
void SceneMgr::PIMPL::loadTMXCustomProperties(TMXImportContext& ctx)
{
    XML* xml = ctx.xml;
    int version = 0;
    if (readTMXProperty(xml, "tvzte_version", version) != 0)
        return;
    Scene::PIMPL& scene = ctx.scene->impl();
    ctx.nativeFormat = 1;
    // The version is stored in tenths, so 12 is logged as 1.2.
    Internal::logMsg(LL_INFO, kTextNative, version / 10.0);
    // A newer version only warns.
    if (version > scene.formatVersion)
        Internal::logMsg(LL_WARNING, kTextNewer, version / 10.0, scene.formatVersion / 10.0);
    readTMXProperty(xml, "tvzte_name", ctx.levelName);
    readTMXProperty(xml, "tvzte_creation_date", scene.creationDate);
    readTMXProperty(xml, "tvzte_modification_date", scene.modificationDate);
    // These are the viewport values used when the map gives none of them.
    SDL_Rect viewport = { 0, 0, 320, 200 };
    readTMXProperty(xml, "tvzte_viewport_x", viewport.x);
    readTMXProperty(xml, "tvzte_viewport_y", viewport.y);
    readTMXProperty(xml, "tvzte_viewport_width", viewport.w);
    readTMXProperty(xml, "tvzte_viewport_height", viewport.h);
    ctx.scene->setViewport(&viewport);
}

int alphaFromOpacity(float opacity)
{
    // "nan" reads as a number but is none: it counts as unparsable and gives the default.
    const float clamped = std::isnan(opacity) ? 1.0f : std::clamp(opacity, 0.0f, 1.0f);
    return int(std::lround(double(clamped) * 255.0));
}

void SceneMgr::PIMPL::parseCommonLayerAttributes(XML* xml, SceneLayer* layer)
{
    SceneLayer::PIMPL& state = layer->impl();
    int alpha = alphaFromOpacity(xml->getAttributeFloat("opacity", 1.0f));
    if (alpha >= kOpacitySnapLow && alpha <= kOpacitySnapHigh)
        alpha = kOpacitySnap;
    state.alpha = alpha;
    // Visibility both sets and clears SLF_RENDER, while the repeat attributes below can only set
    // their loop flags.
    if (xml->getAttributeInt("visible", 1) != 0)
        state.features |= SLF_RENDER;
    else
        state.features &= ~SLF_RENDER;
    state.parallaxX = xml->getAttributeFloat("parallaxx", 1.0f);
    state.parallaxY = xml->getAttributeFloat("parallaxy", 1.0f);
    if (xml->getAttributeInt("repeatx", 0) != 0)
        state.features |= SLF_LOOPX;
    if (xml->getAttributeInt("repeaty", 0) != 0)
        state.features |= SLF_LOOPY;
}

// Returns false only for names outside the table. A known name without a value is logged and still
// counts as handled. Each kNames index matches the case of the same number, and the default case
// is index 8, so a new name needs a new case placed before the default.
bool SceneMgr::PIMPL::processTVZTEProperty(XML* xml, const string& name, SceneLayer* layer)
{
    static const char* const kNames[] = { "tvzte_autoscroll", "tvzte_update", "tvzte_smoothscroll", "tvzte_pause",
        "tvzte_cellgridcolor", "tvzte_position_x", "tvzte_position_y", "tvzte_speed_x", "tvzte_speed_y" };
    int which = -1;
    for (int i = 0; i < int(std::size(kNames)); ++i)
        if (name == kNames[i])
            which = i;
    if (which < 0)
        return false;
    SceneLayer::PIMPL& state = layer->impl();
    if (!xml->hasAttribute("value")) {
        Internal::logMsg(LL_WARNING, kTextMissingValue, name.c_str(), state.name.c_str());
        return true;
    }
    // The value is read both ways: the flag and colour entries use the int, while positions and
    // speeds use the float.
    const int flag = xml->getAttributeInt("value", 0);
    const float number = xml->getAttributeFloat("value", 0.0f);
    switch (which) {
    case 0:
        // A zero or false value leaves existing state alone; these entries never clear a mode or
        // flag.
        if (flag)
            state.cameraMode = SCM_AUTOSCROLL;
        break;
    case 1:
        state.features |= flag ? SLF_UPDATE : 0;
        break;
    case 2:
        state.features |= flag ? SLF_SMOOTHSCROLL : 0;
        break;
    case 3:
        state.features |= flag ? SLF_PAUSE : 0;
        break;
    case 4:
        state.cellGridColor = unsigned(flag);
        break;
    case 5:
        state.position.x = number;
        break;
    case 6:
        state.position.y = number;
        break;
    case 7:
        state.camera.speedX = number;
        break;
    default:
        state.camera.speedY = number;
        break;
    }
    return true;
}

namespace {
// Hands every named <property> of the <properties> element at the cursor to `apply`.
template <typename Fn> void forEachProperty(XML* xml, Fn apply)
{
    if (!xml->nodeChild())
        return;
    do {
        string element;
        xml->nodeGetName(element);
        if (element == "property" && xml->hasAttribute("name"))
            apply(xml->getAttributeString("name", ""));
    } while (xml->nodeNext());
    xml->nodeParent();
}
} // namespace

// Returns 0 or -1. `id` is written as soon as it is read, even if a later step fails. Every
// failure after createLayer closes the layer again, so no half-built layer remains.
int SceneMgr::PIMPL::loadTMXLayer(TMXImportContext& ctx, int& id)
{
    XML* xml = ctx.xml;
    if (!xml->hasAttribute("id") || !xml->hasAttribute("name")) {
        Internal::logMsg(LL_ERROR, kTextLayerMandatory);
        return -1;
    }
    id = xml->getAttributeInt("id", 0);
    const string name = xml->getAttributeString("name", "");
    if (id < 1) {
        Internal::logMsg(LL_ERROR, kTextLayerId, id);
        return -1;
    }
    Internal::logMsg(LL_INFO, kTextLoadingLayer, name.c_str(), id);
    LogIndentScope indent(ctx.log, kIndent);
    Scene* scene = ctx.scene;
    const int width = xml->getAttributeInt("width", ctx.mapWidthTiles);
    const int height = xml->getAttributeInt("height", ctx.mapHeightTiles);
    // The cell cap is enforced here for the layer that tileLayerCells left out of the map budget;
    // sizes below 1 are counted as 1 and left for createLayer to judge.
    if (uint64_t(std::max(width, 1)) * uint64_t(std::max(height, 1)) > kMaxTileCells
        || scene->createLayer(name, SLT_TILE, id, width, height) < 0) {
        Internal::logMsg(LL_ERROR, kTextLayerCreate, name.c_str(), id);
        return -1;
    }
    SceneLayerTile* layer = scene->accessLayerTile(id);
    if (!layer) {
        Internal::logMsg(LL_ERROR, kTextLayerRetrieve, name.c_str(), id);
        scene->closeLayer(id);
        return -1;
    }
    // Cells take the map's tile size, not any size given on the layer.
    layer->setCellWidth(ctx.tileWidth);
    layer->setCellHeight(ctx.tileHeight);
    parseCommonLayerAttributes(xml, layer);
    // Set after the common attributes, so every tile layer starts with updating on.
    layer->impl().features |= SLF_UPDATE;
    // A layer with no child elements has no <data> and is removed.
    if (!xml->nodeChild()) {
        scene->closeLayer(id);
        return -1;
    }
    bool failed = false;
    do {
        string element;
        xml->nodeGetName(element);
        if (element == "properties") {
            forEachProperty(xml, [&](const string& property) { processTVZTEProperty(xml, property, layer); });
        } else if (element == "data") {
            // The tile loader is given the document id and reads the <data> node at the cursor;
            // any nonzero result counts as failure.
            if (SceneLayerTile::PIMPL_Tile::loadFromXMLNode(layer, int(xml->getID())) != 0) {
                Internal::logMsg(LL_ERROR, kTextBadData, name.c_str());
                failed = true;
                // The first bad <data> stops the scan, and the cursor is still returned to the
                // layer by nodeParent below.
                break;
            }
        } else {
            Internal::logMsg(LL_INFO, kTextIgnored, element.c_str());
        }
    } while (xml->nodeNext());
    xml->nodeParent();
    if (failed) {
        scene->closeLayer(id);
        return -1;
    }
    // Invalid tile references do not drop the layer: it stays and counts as loaded, but with
    // rendering and updating turned off.
    if (scene->impl().validateTileLayer(id) != 0) {
        Internal::logMsg(LL_WARNING, kTextInvalidTiles, name.c_str());
        layer->impl().features &= ~(SLF_RENDER | SLF_UPDATE);
    } else {
        Internal::logMsg(LL_INFO, kTextLayerLoaded, name.c_str(), id);
        layer->info(-1, LL_INFO);
    }
    return 0;
}

int SceneMgr::PIMPL::loadTMXImageLayer(TMXImportContext& ctx, int& id)
{
    XML* xml = ctx.xml;
    if (!xml->hasAttribute("id") || !xml->hasAttribute("name")) {
        Internal::logMsg(LL_ERROR, kTextImageMandatory);
        return -1;
    }
    id = xml->getAttributeInt("id", 0);
    const string name = xml->getAttributeString("name", "");
    if (id < 1) {
        Internal::logMsg(LL_ERROR, kTextImageId, id);
        return -1;
    }
    Internal::logMsg(LL_INFO, kTextLoadingImage, name.c_str(), id);
    LogIndentScope indent(ctx.log, kIndent);
    Scene* scene = ctx.scene;
    // Created with a 0 by 0 size; an image is required below or the layer is removed again.
    if (scene->createLayer(name, SLT_IMAGE, id, 0, 0) < 0) {
        Internal::logMsg(LL_ERROR, kTextImageCreate, name.c_str(), id);
        return -1;
    }
    SceneLayerImage* layer = scene->accessLayerImage(id);
    if (!layer) {
        Internal::logMsg(LL_ERROR, kTextImageRetrieve, name.c_str(), id);
        scene->closeLayer(id);
        return -1;
    }
    parseCommonLayerAttributes(xml, layer);
    layer->impl().features |= SLF_UPDATE;

    ImageMgr& images = *Main::Instance()->IImageMgr();
    int imageId = -1;
    eSceneStorageMode mode = SSM_DISK;
    // These keep the source of the last <image> read, which is what setSource records at the end.
    string archive, fileName, directory;
    if (xml->nodeChild()) {
        do {
            string element;
            xml->nodeGetName(element);
            if (element == "properties") {
                forEachProperty(xml, [&](const string& property) { processTVZTEProperty(xml, property, layer); });
                // `continue` still reaches nodeNext in the do-while condition.
                continue;
            }
            if (element != "image" || !xml->hasAttribute("source"))
                continue;
            const bool keyed = xml->hasAttribute("trans");
            // Without a trans attribute the key is -1 and no transparent colour is applied.
            const int key = keyed ? tool().strHexToInt(xml->getAttributeString("trans", "")) : -1;
            // Only the last image is kept: an earlier one is closed, not left behind.
            if (imageId > 0 && images.get(imageId))
                images.close(imageId);
            imageId = -1;
            // Sets mode, archive, fileName and directory from the source text, so an image can
            // come from an archive even when the map came from disk.
            Scene::PIMPL::detectSourceMode(
                xml->getAttributeString("source", ""), ctx, mode, archive, fileName, directory);
            if (mode == SSM_CDC) {
                imageId = images.load(archive, fileName);
                if (imageId < 0)
                    Internal::logMsg(LL_ERROR, kTextImageFromCDC, fileName.c_str(), archive.c_str(), name.c_str());
            } else {
                const string path = joinPath(directory, fileName);
                // Images are named after their files: a second layer (or scene) showing the same
                // file loads it under a name of its own instead of failing. The file is read once,
                // so that a file that is no picture has its failure said once.
                imageId = images.loadFromFile(
                    path, imageNameInUse(path) ? uniqueImageName(fileName, scene, id) : string());
                if (imageId < 0)
                    Internal::logMsg(LL_ERROR, kTextImageFromFile, path.c_str(), name.c_str());
            }
            // The id returned by applyTransparentColour replaces imageId and goes through the same
            // check below as any other.
            if (imageId > 0 && keyed)
                imageId = applyTransparentColour(imageId, key);
        } while (xml->nodeNext());
        xml->nodeParent();
    }
    // An id below 1 or a refused setImage removes the layer; an image that did load is closed
    // first so it does not stay loaded without a user.
    if (imageId < 1 || !layer->setImage(imageId)) {
        if (imageId > 0 && images.get(imageId))
            images.close(imageId);
        scene->closeLayer(id);
        return -1;
    }
    // The archive is recorded only in archive mode and the directory only in disk mode; the other
    // one is left empty.
    layer->setSource(fileName, mode == SSM_CDC ? archive : string(), mode == SSM_DISK ? directory : string(), mode);
    Internal::logMsg(LL_INFO, kTextImageLoaded, name.c_str(), id);
    return 0;
}

} // namespace Tolvanex
