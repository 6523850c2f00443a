// The tile-set writer: each tile set of a saved scene becomes a tileset element of the map, and a
// set that lives nowhere the map can point to is written again as a TSX document with its images.
#include "scene_files/SceneWritePrivate.h"

#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Tile.h"
#include "Tool.h"
#include "XML.h"

#include <cctype>
#include <cstdio>
#include <map>

namespace Tolvanex {

namespace {
constexpr const char* kTextEmptySet = "Warning: skipping empty TileSet with GID %d (no tiles loaded).\n";
constexpr const char* kTextNoTSX = "Error: Could not create TSX XML '%s'.\n";
constexpr const char* kTextTSXLost = "Error: Could not access TSX XML '%s'.\n";
constexpr const char* kTextBadSetImage = "Error: TileSet '%s' has invalid image, skipping export.\n";
constexpr const char* kTextBadTileImage = "Warning: Tile ID %d in collection has invalid image, skipping.\n";
constexpr const char* kFormatVersion = "1.10";
constexpr const char* kGidInfix = "TVZTEGID";
constexpr const char* kWrapperInfix = "TVZTETS";

// Closes a document of the XML manager on every way out.
class DocumentCloser
{
public:
    explicit DocumentCloser(int id)
        : m_id(id)
    {
    }
    ~DocumentCloser() { Main::Instance()->IXMLMgr()->close(m_id); }
    DocumentCloser(const DocumentCloser&) = delete;
    DocumentCloser& operator=(const DocumentCloser&) = delete;

private:
    int m_id;
};

// The collection member's own image name inside a Tile object name "<set>TVZTEGID<gid>-<name>".
string memberName(const string& resourceName)
{
    const size_t at = resourceName.find(kGidInfix);
    if (at == string::npos)
        return resourceName;
    size_t pos = at + std::char_traits<char>::length(kGidInfix);
    const size_t digits = pos;
    while (pos < resourceName.size() && std::isdigit(static_cast<unsigned char>(resourceName[pos])))
        ++pos;
    if (pos == digits || pos >= resourceName.size() || resourceName[pos] != '-')
        return resourceName;
    return resourceName.substr(pos + 1);
}

// True when the set is written again by this save; false when the map only refers to it.
bool rewritesSet(const Scene::PIMPL::SaveContext& ctx, const Scene::PIMPL::TileSet& set)
{
    // A level inside an archive is read with every plain reference taken as a member of that
    // archive, so a set that lives on disk goes into the archive with it.
    return ctx.forceConsolidation || set.storageMode == SSM_INTERNAL || Scene::PIMPL::isImageFile(set.fileName)
        || (ctx.toCDC && set.storageMode == SSM_DISK);
}

// The TSX name and the map's reference of a set the map only refers to.
string referencedSetSource(const Scene::PIMPL::SaveContext& ctx, const Scene::PIMPL::TileSet& set, string& tsxName)
{
    tsxName = set.fileName.empty() ? "tileset_" + SceneWrite::decimal(set.firstGID) + ".tsx" : set.fileName;
    return set.storageMode == SSM_CDC ? Scene::PIMPL::buildCDCReference(set.archive, tsxName)
                                      : SceneWrite::referenceFromMap(ctx, set.path, tsxName);
}
} // namespace

using namespace SceneWrite;

namespace SceneWrite {
namespace {
void reserveReferencedFile(Scene::PIMPL::SaveContext& ctx, const string& reference)
{
    string archive, member;
    if (Scene::PIMPL::parseCDCProtocol(reference, archive, member)) {
        if (ctx.toCDC && archive == Scene::PIMPL::extractCDCFilename(ctx.cdcArchive))
            reserveName(ctx, member);
    } else if (!ctx.toCDC) {
        reserveName(ctx, reference);
    }
}
} // namespace

void reserveReferencedFiles(Scene::PIMPL& scene, Scene::PIMPL::SaveContext& ctx)
{
    // A set written again keeps its source too: a picture or TSX file it was read from in the
    // target folder is not replaced by the set's new form.
    for (const Scene::PIMPL::TileSet* set : scene.tileSets)
        if (!set->tileResources.empty()
            && (!rewritesSet(ctx, *set) || (set->storageMode != SSM_INTERNAL && !set->fileName.empty()))) {
            string tsxName;
            reserveReferencedFile(ctx, referencedSetSource(ctx, *set, tsxName));
        }
    for (SceneLayer* layer : scene.layers)
        if (auto* image = dynamic_cast<SceneLayerImage*>(layer)) {
            string reference;
            if (imageLayerReference(ctx, image, reference))
                reserveReferencedFile(ctx, reference);
        }
}
} // namespace SceneWrite

string Scene::PIMPL::stripGIDSuffix(const string& name)
{
    size_t at = name.find(kGidInfix);
    if (at == string::npos)
        at = name.find(kWrapperInfix);
    return at == string::npos ? name : name.substr(0, at);
}

bool Scene::PIMPL::exportTileSet(SaveContext& ctx, TileSet* set)
{
    Main& main = *Main::Instance();
    TileMgr& tiles = *main.ITileMgr();
    if (set->tileResources.empty()) {
        Internal::logMsg(LL_WARNING, kTextEmptySet, set->firstGID);
        return false;
    }
    const string gidText = decimal(set->firstGID);
    const bool rewrite = rewritesSet(ctx, *set);
    const bool grid = set->type == STS_TILESET;
    Tile* gridTile = nullptr;
    if (grid) {
        const auto entry = set->tileResources.find(0);
        gridTile = entry != set->tileResources.end() ? tiles.get(entry->second) : nullptr;
        if (rewrite && !gridTile)
            return false;
    }

    string setName, tsxName, imageName, reference;
    if (rewrite) {
        if (grid) {
            setName = stripGIDSuffix(gridTile->getName());
        } else if (set->storageMode != SSM_INTERNAL && !set->fileName.empty()) {
            main.ITool()->fileGetName(set->fileName, setName);
        } else {
            setName = ctx.levelName + "_Collection_" + gidText;
        }
        // The set's name picks the file names, made safe and unique within this save: a clash
        // gets the first id, so two sets never write one file.
        const string base = cleanFileName(stripGIDSuffix(setName), "tileset_" + gidText);
        auto imageFor = [&](const string& stem) { return ctx.toCDC ? stem : ensureExtension(stem, "png", true); };
        string stem = base;
        for (int n = 1;; ++n) {
            tsxName = stem + ".tsx";
            imageName = grid ? imageFor(stem) : string();
            if (reserveNames(ctx, { tsxName, imageName.empty() ? tsxName : imageName }))
                break;
            stem = base + "_" + gidText + (n > 1 ? "_" + decimal(n) : string());
        }
        reference = writtenReference(ctx, tsxName);
    } else {
        reference = referencedSetSource(ctx, *set, tsxName);
    }
    ctx.tsxByFirstGID[set->firstGID] = reference;

    XML& map = *ctx.xml;
    map.nodeCreate("tileset");
    map.setAttributeInt("firstgid", set->firstGID);
    map.setAttributeString("source", reference);
    map.nodeParent();
    if (!rewrite) {
        ++ctx.tileSetCount;
        return true;
    }

    XMLMgr& documents = *main.IXMLMgr();
    const int docId = documents.create("tileset");
    if (docId < 0) {
        Internal::logMsg(LL_ERROR, kTextNoTSX, tsxName.c_str());
        return false;
    }
    DocumentCloser closer(docId);
    XML* doc = documents.get(docId);
    if (!doc) {
        Internal::logMsg(LL_ERROR, kTextTSXLost, tsxName.c_str());
        return false;
    }
    doc->nodeFirst();
    doc->setAttributeString("version", kFormatVersion);
    doc->setAttributeString("name", stripGIDSuffix(setName));

    if (grid) {
        int tileWidth = 0, tileHeight = 0;
        gridTile->getOffset(&tileWidth, &tileHeight);
        Image* image = main.IImageMgr()->get(gridTile->getImage());
        if (!image || !image->getSurface()) {
            Internal::logMsg(LL_ERROR, kTextBadSetImage, setName.c_str());
            return false;
        }
        doc->setAttributeInt("tilewidth", tileWidth);
        doc->setAttributeInt("tileheight", tileHeight);
        doc->nodeCreate("image");
        doc->setAttributeString("source", writtenReference(ctx, imageName));
        doc->setAttributeInt("width", image->getWidth());
        doc->setAttributeInt("height", image->getHeight());
        const string key = colourKeyText(*image);
        if (!key.empty())
            doc->setAttributeString("trans", key);
        doc->nodeParent();
        storeImage(ctx, image, imageName);
    } else {
        // By ascending id, so that a saved map is the same text every time.
        const std::map<int, int> members(set->tileResources.begin(), set->tileResources.end());
        int widest = 0, tallest = 0;
        for (const auto& [gid, tileId] : members)
            if (Tile* tile = tiles.get(tileId)) {
                int w = 0, h = 0;
                tile->getOffset(&w, &h);
                widest = std::max(widest, w);
                tallest = std::max(tallest, h);
            }
        doc->setAttributeInt("tilewidth", widest);
        doc->setAttributeInt("tileheight", tallest);
        for (const auto& [gid, tileId] : members) {
            Tile* tile = tiles.get(tileId);
            const string fallback = "tile_" + decimal(gid);
            const string stem = tile ? cleanFileName(stripGIDSuffix(memberName(tile->getName())), fallback) : fallback;
            auto named = [&](const string& s) { return ctx.toCDC ? s : ensureExtension(s, "png", true); };
            // Members of different collections may share a name; later ones get their id.
            string tileName = named(stem);
            for (int n = 1; !reserveName(ctx, tileName); ++n)
                tileName = named(stem + "_" + decimal(gid) + (n > 1 ? "_" + decimal(n) : string()));
            doc->nodeCreate("tile");
            doc->setAttributeInt("id", gid - set->firstGID);
            doc->nodeCreate("image");
            doc->setAttributeString("source", writtenReference(ctx, tileName));
            Image* image = tile ? main.IImageMgr()->get(tile->getImage()) : nullptr;
            if (image && image->getSurface()) {
                doc->setAttributeInt("width", image->getWidth());
                doc->setAttributeInt("height", image->getHeight());
                // A PNG file keeps no colour key: the member's key goes into the document.
                const string key = colourKeyText(*image);
                if (!key.empty())
                    doc->setAttributeString("trans", key);
                storeImage(ctx, image, tileName);
            } else {
                warn(ctx, kTextBadTileImage, gid);
            }
            doc->nodeParent();
            doc->nodeParent();
        }
    }
    for (size_t i = 0; i < tileSets.size(); ++i)
        if (tileSets[i] == set)
            saveTile(doc, int(i));
    storeDocument(ctx, doc, tsxName);
    ++ctx.tileSetCount;
    return true;
}

int Scene::PIMPL::saveTile(XML* xml, int index)
{
    if (index < 0 || size_t(index) >= tileSets.size())
        return -1;
    const TileSet& set = *tileSets[size_t(index)];
    std::map<int, const AnimatedTiles*> ordered;
    for (const auto& [local, frames] : set.animations)
        ordered[local] = &frames;
    for (const auto& [local, frames] : ordered) {
        xml->nodeCreate("tile");
        xml->setAttributeInt("id", local);
        xml->nodeCreate("animation");
        const size_t count = std::min(frames->frameIDs.size(), frames->frameDurations.size());
        for (size_t f = 0; f < count; ++f) {
            xml->nodeCreate("frame");
            xml->setAttributeInt("tileid", frames->frameIDs[f]);
            xml->setAttributeInt("duration", frames->frameDurations[f]);
            xml->nodeParent();
        }
        xml->nodeParent();
        xml->nodeParent();
    }
    return 0;
}

} // namespace Tolvanex
