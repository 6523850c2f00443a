// The scene writer: a scene as a TMX map in the engine's dialect, on disk or as an archive member,
// with its tile layers, image layers and the steps every writer shares.
#include "scene_files/SceneWritePrivate.h"

#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Timer.h"
#include "Tool.h"
#include "XML.h"
#include "storage/ArchivePrivate.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace Tolvanex {

namespace {
constexpr const char* kTextSaving = "[Scene] Info: saving level to '%s' %s file%s...\n";
constexpr const char* kTextNoLayers = "Error: no valid layers found to save.\n";
constexpr const char* kTextBadImageLayer = "[Scene] Error: could not export image layer '%s' (invalid image ID %d).\n";
constexpr const char* kTextAssets = "Assets created: %d TileSets, %d layers, %d imagelayers, %d objectgroups.\n";
constexpr const char* kTextStoreFailed = "Error: Failed to save TMX level '%s' to %s (Code: %d).\n\n";
constexpr const char* kTextSavedWithErrors = "Level '%s' saved to %s with errors (%d ms).\n\n";
constexpr const char* kTextSaved = "Level '%s' successfully saved to %s (%d ms).\n\n";
constexpr const char* kTextNotWritten = "Warning: could not write '%s'.\n";
constexpr const char* kDialectComment = "Brindlock Systems - Tolvanex DAD Scene format (VERIZORU)";
constexpr const char* kFormatVersion = "1.10";
constexpr const char* kArchiveExtension = "cdc";

constexpr int kBadArgument = -511;
constexpr int kNoDocument = -255;
constexpr int kIndent = 2;
constexpr int kOpacityNudges = 16;

} // namespace

namespace SceneWrite {

int writeTMXProperty(XML* xml, const string& name, const string& value)
{
    if (!xml->nodeCreate("property"))
        return -1;
    xml->setAttributeString("name", name);
    xml->setAttributeString("value", value);
    xml->nodeParent();
    return 0;
}

int writeTMXProperty(XML* xml, const string& name, const char* value)
{
    return writeTMXProperty(xml, name, string(value));
}

int writeTMXProperty(XML* xml, const string& name, int value)
{
    if (!xml->nodeCreate("property"))
        return -1;
    xml->setAttributeString("name", name);
    xml->setAttributeInt("value", value);
    xml->nodeParent();
    return 0;
}

int writeTMXProperty(XML* xml, const string& name, float value)
{
    if (!xml->nodeCreate("property"))
        return -1;
    xml->setAttributeString("name", name);
    xml->setAttributeFloat("value", value);
    xml->nodeParent();
    return 0;
}

// Each separator, colon or control byte becomes '_', so "maps/a:b" gives "maps_a_b". Only the
// exact results "", "." and ".." fall back, so "..." is kept as it is.
string cleanFileName(const string& name, const string& fallback)
{
    string out = name;
    for (char& ch : out)
        if (ch == '/' || ch == '\\' || ch == ':' || std::iscntrl(static_cast<unsigned char>(ch)))
            ch = '_';
    if (out.empty() || out == "." || out == "..")
        return fallback;
    return out;
}

// Components are split on either separator. A leading or trailing separator, or a doubled one,
// yields an empty component and so fails: "a/b/" ends with an empty part once `start` reaches the
// size. A colon anywhere fails, even inside a later component.
bool isSafeRelativePath(const string& path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find(':') != string::npos)
        return false;
    size_t start = 0;
    // The `<=` makes the text after the last separator, even an empty one, count as a component.
    // The loop ends once `start` passes the size, at `end + 1`.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == string::npos)
            end = path.size();
        const string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        for (const char ch : part)
            if (std::iscntrl(static_cast<unsigned char>(ch)))
                return false;
        start = end + 1;
    }
    return true;
}

namespace {
// Lower-cases byte by byte with std::tolower, giving the key under which written names are
// compared.
string folded(const string& name)
{
    string out = name;
    for (char& ch : out)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}
} // namespace

// The insert's `.second` is false when the folded name is already present, so "Sky.png" after
// "sky.PNG" is refused.
bool reserveName(Scene::PIMPL::SaveContext& ctx, const string& name)
{
    return ctx.writtenNames.insert(folded(name)).second;
}

// Checking every name before inserting any means a refusal leaves the set unchanged. Two names in
// one call that are equal without case both pass the check and end up as one entry.
bool reserveNames(Scene::PIMPL::SaveContext& ctx, std::initializer_list<string> names)
{
    for (const string& name : names)
        if (ctx.writtenNames.count(folded(name)))
            return false;
    for (const string& name : names)
        ctx.writtenNames.insert(folded(name));
    return true;
}

string writtenReference(const Scene::PIMPL::SaveContext& ctx, const string& name)
{
    return ctx.toCDC ? Scene::PIMPL::buildCDCReference(ctx.cdcArchive, name) : name;
}

// Example: with `directory` "art" and `fileName` "sky.png", `target` starts as "art/sky.png" and
// `base` as the map's folder. Both are then made full before the relative path between them is
// taken.
string referenceFromMap(const Scene::PIMPL::SaveContext& ctx, const string& directory, const string& fileName)
{
    // No recorded folder: the file is taken to lie beside the map.
    if (directory.empty())
        return fileName;
    string target = joinPath(directory, fileName);
    string base = ctx.dir;
    // Both seen from the root: a relative path may climb with ".." out of the working folder, or one
    // side may be absolute and the other not, and only the full paths can then be compared.
    std::error_code error;
    // The error_code overload reports failure instead of throwing; then the paths are compared as
    // given.
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (!error) {
        auto full = [&](const string& path) {
            // Joining an absolute path onto `cwd` yields that absolute path, so absolute and
            // relative inputs both become full paths. lexically_normal folds "." and ".." without
            // touching the disk, and generic_string uses '/' separators.
            return string((cwd / std::string(path.c_str())).lexically_normal().generic_string().c_str());
        };
        target = full(target);
        base = full(base);
    } else if (Scene::PIMPL::isAbsolutePath(target) != Scene::PIMPL::isAbsolutePath(base)) {
        return target;
    }
    // Two absolute paths share the root, so they compare as two relative ones.
    base.erase(0, base.find_first_not_of("/\\"));
    target.erase(0, target.find_first_not_of("/\\"));
    return Scene::PIMPL::makeRelativePath(base, target);
}

// Returns false, with `reference` untouched, for internal pictures, for forced consolidation, and
// for disk pictures when saving into an archive. In those cases the caller writes the picture
// itself.
bool imageLayerReference(const Scene::PIMPL::SaveContext& ctx, SceneLayerImage* layer, string& reference)
{
    string fileName, archive, path;
    eSceneStorageMode mode = SSM_DISK;
    layer->getSource(fileName, archive, path, mode);
    // A level inside an archive is read with every plain reference taken as a member of that
    // archive, so a picture that lives on disk goes into the archive with it.
    if (mode == SSM_INTERNAL || ctx.forceConsolidation || (ctx.toCDC && mode == SSM_DISK))
        return false;
    Tool& tool = *Main::Instance()->ITool();
    // A layer with no recorded file name is referred to by its layer name plus ".png".
    string shown = fileName.empty() ? layer->impl().name + ".png" : fileName;
    // Any other extension gets ".png" appended: "sky" becomes "sky.png" and "sky.jpg" becomes
    // "sky.jpg.png".
    if (!tool.fileCheckExtension(shown, "png") && !tool.fileCheckExtension(shown, "bmp"))
        shown += ".png";
    // A picture already in an archive keeps its cdc reference; a disk picture is referred to
    // relative to the map's folder.
    reference = mode == SSM_CDC ? Scene::PIMPL::buildCDCReference(archive, shown) : referenceFromMap(ctx, path, shown);
    return true;
}

// Starts at alpha / 255 and checks the "%.8g" text the float will be written as. The text is
// parsed back as a double and as a float; the value is accepted when the rounding reader gives
// `alpha` and neither truncating reading drops below it. Otherwise the value moves one float step
// up and is tried again. After kOpacityNudges failed steps the last value is returned anyway.
float opacityFor(int alpha)
{
    // Out-of-range input is pinned first: -5 is treated as 0 and 300 as 255, so 0 and 255 give
    // exactly 0.0 and 1.0.
    alpha = std::clamp(alpha, 0, 255);
    float value = float(alpha) / 255.0f;
    for (int i = 0; i < kOpacityNudges; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%.8g", double(value));
        const double asDouble = std::strtod(text, nullptr);
        const float asFloat = std::strtof(text, nullptr);
        // Our reader rounds; readers that cut (older ones, other tools) must not land one lower.
        if (alphaFromOpacity(asFloat) == alpha && asDouble * 255.0 >= double(alpha) && int(asFloat * 255.0f) >= alpha)
            return value;
        // The step is only upward, since a truncating reader errs low. Stepping toward 2.0f moves
        // by exactly one float.
        value = std::nextafter(value, 2.0f);
    }
    return value;
}

string decimal(long long value)
{
    // 24 bytes hold any long long: at most 19 digits, a sign and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    return text;
}

void warn(Scene::PIMPL::SaveContext& ctx, const char* format, ...)
{
    // The flag is set before logging, so finalizeSave reports the save as done "with errors" even
    // though it still returns 0.
    ctx.hadErrors = true;
    va_list args;
    va_start(args, format);
    Internal::logMsgV(LL_WARNING, format, args);
    va_end(args);
}

string colourKeyText(const Image& image)
{
    // The components start at -1, so any left negative after getColorKey mean the image has no
    // key.
    short r = -1, g = -1, b = -1;
    image.getColorKey(r, g, b);
    if (r < 0 || g < 0 || b < 0)
        return string();
    char text[16];
    // The components are packed as 0xRRGGBB and printed as six hex digits: r=255, g=0, b=128 gives
    // "ff0080".
    std::snprintf(text, sizeof text, "%06x", unsigned(r) << 16 | unsigned(g) << 8 | unsigned(b));
    return text;
}

} // namespace SceneWrite

namespace {
// `trans` on the <image> element under the cursor when the image has a colour key.
void writeTransparentColour(XML& xml, const Image* image)
{
    // A null image, or one without a key, writes no `trans` attribute.
    const string key = image ? SceneWrite::colourKeyText(*image) : string();
    if (!key.empty())
        xml.setAttributeString("trans", key);
}
} // namespace

using namespace SceneWrite;

// Returns 0 on success, kBadArgument or kNoDocument from the setup steps, or the negative code of
// the map's own store. Referenced files are reserved before anything is exported, so no asset
// written by the save can take one of their names. Cleanup runs on every path after initialization
// succeeds, because initialization pushes a log indent that cleanup pops.
int Scene::save(const string& file, const string& levelName, const string& cdcArchive, bool forceConsolidation)
{
    PIMPL& p = *m_priv;
    PIMPL::SaveContext ctx;
    int result = 0;
    if (!p.initializeSaveContext(ctx, file, levelName, cdcArchive, forceConsolidation, result))
        return result;
    if (!p.createXMLRoot(ctx)) {
        p.cleanupSaveContext(ctx);
        return kNoDocument;
    }
    reserveReferencedFiles(p, ctx);
    p.exportTileSets(ctx);
    p.exportLayers(ctx);
    result = p.finalizeSave(ctx);
    p.cleanupSaveContext(ctx);
    return result;
}

// An empty `levelName` falls back to the scene's own name. Start ticks are taken before
// validation, so the logged time covers the whole save.
bool Scene::PIMPL::initializeSaveContext(SaveContext& ctx, const string& file, const string& levelName,
    const string& cdcArchive, bool forceConsolidation, int& result)
{
    Main& main = *Main::Instance();
    Tool& tool = *main.ITool();
    ctx.filePath = file;
    ctx.levelName = levelName.empty() ? name : levelName;
    ctx.cdcArchive = cdcArchive;
    ctx.forceConsolidation = forceConsolidation;
    ctx.toCDC = !cdcArchive.empty();
    ctx.startTicks = main.ITimer()->getTicksNow();
    // This failure returns before the log indent is pushed, so no cleanup is needed.
    if (file.empty()) {
        result = kBadArgument;
        return false;
    }
    // The archive's name as the archive manager will make it, so that every member goes into one
    // file and the references name that file.
    if (ctx.toCDC && !tool.fileCheckExtension(ctx.cdcArchive, kArchiveExtension) && !tool.fileExists(ctx.cdcArchive))
        ctx.cdcArchive += string(".") + kArchiveExtension;
    Internal::logMsg(LL_INFO, kTextSaving, file.c_str(), ctx.toCDC ? "CDC/TMX" : "TMX",
        forceConsolidation ? " (forcing consolidation)" : "");
    // This indent and prefix are undone only by cleanupSaveContext. That is why the no-layer
    // branch below calls it itself.
    if (Log* log = Internal::defaultLog()) {
        log->setPrefix("|");
        log->pushIndent(kIndent);
    }
    mapDimensions(ctx.mapWidth, ctx.mapHeight, ctx.tileWidth, ctx.tileHeight);
    bool anyLayer = false;
    // Slots may hold null pointers; the save goes on if at least one slot is non-null.
    for (const SceneLayer* layer : layers)
        anyLayer = anyLayer || layer;
    if (!anyLayer) {
        Internal::logMsg(LL_ERROR, kTextNoLayers);
        cleanupSaveContext(ctx);
        result = kBadArgument;
        return false;
    }
    // A missing map size falls back to a single tile, so the header then says width 1 and height
    // 1.
    if (ctx.mapWidth <= 0)
        ctx.mapWidth = ctx.tileWidth;
    if (ctx.mapHeight <= 0)
        ctx.mapHeight = ctx.tileHeight;
    tool.fileGetDir(file, ctx.dir);
    tool.fileGetName(file, ctx.baseName);
    ctx.fullPath = joinPath(ctx.dir, ensureExtension(ctx.baseName, "tmx", true));
    // Images and tile sets are written before the map: its folder must exist first.
    if (!ctx.toCDC)
        Storage::makeParentDirectories(ctx.fullPath);
    return true;
}

// Returns false if the document cannot be created or fetched. Cleanup then closes any document
// that was created.
bool Scene::PIMPL::createXMLRoot(SaveContext& ctx)
{
    XMLMgr& documents = *Main::Instance()->IXMLMgr();
    ctx.xmlId = documents.create("map");
    if (ctx.xmlId < 0)
        return false;
    ctx.xml = documents.get(ctx.xmlId);
    if (!ctx.xml)
        return false;
    XML& xml = *ctx.xml;
    // Moves the cursor to the root element, so the attributes below land on <map>.
    xml.nodeFirst();
    xml.setAttributeString("version", kFormatVersion);
    xml.setAttributeString("orientation", "orthogonal");
    xml.setAttributeString("renderorder", "right-down");
    // Rounds up to whole tiles in 64 bits, so the addition cannot overflow: width 100 with
    // 32-pixel tiles gives (100+31)/32 = 4.
    xml.setAttributeInt("width", int((int64_t(ctx.mapWidth) + ctx.tileWidth - 1) / ctx.tileWidth));
    xml.setAttributeInt("height", int((int64_t(ctx.mapHeight) + ctx.tileHeight - 1) / ctx.tileHeight));
    xml.setAttributeInt("tilewidth", ctx.tileWidth);
    xml.setAttributeInt("tileheight", ctx.tileHeight);
    if (backgroundColor != 0) {
        // Stored RGBA; the map format puts alpha first.
        const unsigned argb = (backgroundColor >> 8) | (backgroundColor << 24);
        char text[16];
        std::snprintf(text, sizeof text, "#%08x", argb);
        xml.setAttributeString("backgroundcolor", text);
    }
    xml.setComment(kDialectComment);
    // The cursor stays inside <properties> while each writeTMXProperty adds a sibling. The
    // nodeParent at the end goes back to <map>; the results of the property writes are not
    // checked.
    xml.nodeCreate("properties");
    writeTMXProperty(ctx.xml, "tvzte_version", formatVersion);
    writeTMXProperty(ctx.xml, "tvzte_name", ctx.levelName);
    writeTMXProperty(ctx.xml, "tvzte_creation_date", creationDate);
    writeTMXProperty(ctx.xml, "tvzte_modification_date", modificationDate);
    writeTMXProperty(ctx.xml, "tvzte_viewport_x", requestedViewport.x);
    writeTMXProperty(ctx.xml, "tvzte_viewport_y", requestedViewport.y);
    writeTMXProperty(ctx.xml, "tvzte_viewport_width", requestedViewport.w);
    writeTMXProperty(ctx.xml, "tvzte_viewport_height", requestedViewport.h);
    xml.nodeParent();
    return true;
}

void Scene::PIMPL::exportTileSets(SaveContext& ctx)
{
    // A failed tile set only marks the save as having errors; the remaining sets and the layers
    // are still written.
    for (TileSet* set : tileSets)
        if (!exportTileSet(ctx, set))
            ctx.hadErrors = true;
}

void Scene::PIMPL::exportLayers(SaveContext& ctx)
{
    // Ids are 1-based slot positions, so a null slot or a layer of another type still uses up its
    // id.
    for (size_t slot = 0; slot < layers.size(); ++slot) {
        SceneLayer* layer = layers[slot];
        const int id = int(slot + 1);
        if (auto* tile = dynamic_cast<SceneLayerTile*>(layer)) {
            exportTileLayer(ctx, tile, id);
            // Tile and object layers are counted whatever their export returns; image layers only
            // when exported.
            ++ctx.tileLayerCount;
        } else if (auto* image = dynamic_cast<SceneLayerImage*>(layer)) {
            if (exportImageLayer(ctx, image, id))
                ++ctx.imageLayerCount;
        } else if (auto* objects = dynamic_cast<SceneLayerObject*>(layer)) {
            exportObjectLayer(ctx, objects, id);
            ++ctx.objectGroupCount;
        }
    }
}

// Writes onto the element under the cursor. It must be called right after that layer element is
// created and before the cursor moves into its properties.
void Scene::PIMPL::writeLayerCommonAttributes(SaveContext& ctx, SceneLayer* layer, int id)
{
    const SceneLayer::PIMPL& state = layer->impl();
    XML& xml = *ctx.xml;
    xml.setAttributeInt("id", id);
    xml.setAttributeString("name", state.name);
    // Alpha 0..255 becomes an opacity that reads back to the same alpha (see opacityFor).
    xml.setAttributeFloat("opacity", opacityFor(state.alpha));
    xml.setAttributeInt("visible", (state.features & SLF_RENDER) ? 1 : 0);
    xml.setAttributeFloat("parallaxx", state.parallaxX);
    xml.setAttributeFloat("parallaxy", state.parallaxY);
    if (state.features & SLF_LOOPX)
        xml.setAttributeInt("repeatx", 1);
    if (state.features & SLF_LOOPY)
        xml.setAttributeInt("repeaty", 1);
}

// Expects the cursor on a <properties> element. The flags are written only when set, so a reader
// must treat an absent flag as off.
void Scene::PIMPL::writeLayerCommonProperties(SaveContext& ctx, SceneLayer* layer)
{
    const SceneLayer::PIMPL& state = layer->impl();
    writeTMXProperty(ctx.xml, "tvzte_position_x", state.position.x);
    writeTMXProperty(ctx.xml, "tvzte_position_y", state.position.y);
    writeTMXProperty(ctx.xml, "tvzte_speed_x", state.camera.speedX);
    writeTMXProperty(ctx.xml, "tvzte_speed_y", state.camera.speedY);
    if (state.cameraMode == SCM_AUTOSCROLL)
        writeTMXProperty(ctx.xml, "tvzte_autoscroll", 1);
    if (state.features & SLF_SMOOTHSCROLL)
        writeTMXProperty(ctx.xml, "tvzte_smoothscroll", 1);
    if (state.features & SLF_PAUSE)
        writeTMXProperty(ctx.xml, "tvzte_pause", 1);
}

bool Scene::PIMPL::exportTileLayer(SaveContext& ctx, SceneLayerTile* layer, int id)
{
    XML& xml = *ctx.xml;
    xml.nodeCreate("layer");
    writeLayerCommonAttributes(ctx, layer, id);
    xml.nodeCreate("properties");
    writeLayerCommonProperties(ctx, layer);
    if (layer->impl().cellGridColor != 0)
        writeTMXProperty(ctx.xml, "tvzte_cellgridcolor", int(layer->impl().cellGridColor));
    // Back on <layer>: width, height and the cell data belong to the layer element, not to its
    // properties.
    xml.nodeParent();
    xml.setAttributeInt("width", layer->getWidth());
    xml.setAttributeInt("height", layer->getHeight());
    // The tile layer writes its own data, getting the document by id while the cursor is on
    // <layer>.
    SceneLayerTile::PIMPL_Tile::saveToXMLNode(layer, ctx.xmlId);
    xml.nodeParent();
    return true;
}

bool Scene::PIMPL::exportImageLayer(SaveContext& ctx, SceneLayerImage* layer, int id)
{
    XML& xml = *ctx.xml;
    xml.nodeCreate("imagelayer");
    writeLayerCommonAttributes(ctx, layer, id);
    xml.nodeCreate("properties");
    writeLayerCommonProperties(ctx, layer);
    xml.nodeParent();

    string reference;
    // Only when the picture is written again does the layer need a live image; a reference to an
    // existing file does not.
    if (!imageLayerReference(ctx, layer, reference)) {
        Image* image = Main::Instance()->IImageMgr()->get(layer->getImageID());
        if (!image) {
            Internal::logMsg(LL_ERROR, kTextBadImageLayer, layer->impl().name.c_str(), layer->getImageID());
            // Closes the <imagelayer> element, which stays in the map without an <image> child and
            // is not counted.
            xml.nodeParent();
            return false;
        }
        // An image with no usable name is written as "image_<id>.png".
        const string base = cleanFileName(image->getName(), "image_" + decimal(id));
        string imageName = ensureExtension(base, "png", true);
        // Two layers showing pictures of the same name must not write one file.
        for (int n = 2; !reserveName(ctx, imageName); ++n)
            imageName = ensureExtension(base + "_" + decimal(n), "png", true);
        xml.nodeCreate("image");
        xml.setAttributeString("source", writtenReference(ctx, imageName));
        writeTransparentColour(xml, image);
        xml.nodeParent();
        // A failed write only warns; the layer still refers to the name and is counted.
        storeImage(ctx, image, imageName);
    } else {
        xml.nodeCreate("image");
        xml.setAttributeString("source", reference);
        // The source file does not hold the colour the map made transparent.
        writeTransparentColour(xml, Main::Instance()->IImageMgr()->get(layer->getImageID()));
        xml.nodeParent();
    }
    xml.nodeParent();
    return true;
}

bool Scene::PIMPL::storeImage(SaveContext& ctx, Image* image, const string& name)
{
    // The archive path counts any non-negative result as success; the disk path uses the bool from
    // saveToPNG.
    const bool written = ctx.toCDC ? image->save(ctx.cdcArchive, name) >= 0 : image->saveToPNG(joinPath(ctx.dir, name));
    if (!written)
        warn(ctx, kTextNotWritten, name.c_str());
    return written;
}

bool Scene::PIMPL::storeDocument(SaveContext& ctx, XML* xml, const string& name)
{
    const bool written
        = ctx.toCDC ? xml->save(ctx.cdcArchive, name) >= 0 : xml->saveToFile(joinPath(ctx.dir, name)) >= 0;
    if (!written)
        warn(ctx, kTextNotWritten, name.c_str());
    return written;
}

int Scene::PIMPL::finalizeSave(SaveContext& ctx)
{
    // The map is stored last, after every tile set, picture and template it names. The archive
    // member is named from `baseName` and the disk file uses `fullPath`.
    const int code
        = ctx.toCDC ? ctx.xml->save(ctx.cdcArchive, ctx.baseName + ".tmx") : ctx.xml->saveToFile(ctx.fullPath);
    // The counts are logged even when the store fails.
    Internal::logMsg(
        LL_INFO, kTextAssets, ctx.tileSetCount, ctx.tileLayerCount, ctx.imageLayerCount, ctx.objectGroupCount);
    const char* where = ctx.toCDC ? "CDC" : "TMX";
    if (code < 0) {
        Internal::logMsg(LL_ERROR, kTextStoreFailed, ctx.levelName.c_str(), where, code);
        return code;
    }
    const uint64_t now = Main::Instance()->ITimer()->getTicksNow();
    // A tick count that did not advance is reported as 0 ms.
    const int ms = int(now > ctx.startTicks ? now - ctx.startTicks : 0);
    if (ctx.hadErrors)
        Internal::logMsg(LL_WARNING, kTextSavedWithErrors, ctx.levelName.c_str(), where, ms);
    else
        Internal::logMsg(LL_INFO, kTextSaved, ctx.levelName.c_str(), where, ms);
    return 0;
}

void Scene::PIMPL::cleanupSaveContext(SaveContext& ctx)
{
    // Closes the document only if one was created, then clears the handle so it is not closed a
    // second time.
    if (ctx.xmlId >= 0)
        Main::Instance()->IXMLMgr()->close(ctx.xmlId);
    ctx.xml = nullptr;
    ctx.xmlId = -1;
    // Each call pops one indent, so it must run exactly once per successful initialization.
    if (Log* log = Internal::defaultLog()) {
        log->popIndent();
        log->clearPrefix();
    }
}

} // namespace Tolvanex
