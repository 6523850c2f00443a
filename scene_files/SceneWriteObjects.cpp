// The object-group and template writer: every object layer of a saved scene becomes an objectgroup
// of the map, and each object template its objects were made from is written once as a TX document.
#include "scene_files/SceneWritePrivate.h"

#include "Log.h"
#include "Main.h"
#include "Tool.h"
#include "XML.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace Tolvanex {

namespace {
constexpr const char* kTextNoTemplate = "Warning: Could not create template XML '%s'.\n";
constexpr const char* kTextTemplateLost = "Warning: Could not access template XML '%s'.\n";
constexpr const char* kTextNoSetSource = "Warning: Could not resolve tileset source for template '%s'.\n";
constexpr const char* kTextUnknownGid = "Warning: Tile object in template '%s' uses unknown GID %u.\n";
constexpr const char* kTextNotToArchive = "Warning: Could not save template '%s' to CDC.\n";
constexpr const char* kTextNotToDisk = "Warning: Could not save template '%s' to disk.\n";
constexpr const char* kTextNotRenamed = "Warning: Could not rename template '%s' to requested extension.\n";
constexpr const char* kTextRenamed
    = "Warning: template '%s' is written as '%s': its name may not choose where files go.\n";
constexpr const char* kShapeColorProperty = "tvzte_shape_color";
constexpr uint32_t kDefaultShapeColor = 0x808080FFu;
constexpr float kRotationEpsilon = 0.0001f;
constexpr int kMaxTemporaryTries = 100;

const char* drawOrderMode(int mode)
{
    switch (mode) {
    case SOR_FEET:
        return "feet";
    case SOR_Z:
        return "z";
    case SOR_Z_FEET:
        return "z_feet";
    default:
        return nullptr;
    }
}

// The XML layer writes these extensions as they are; any other gets ".xml" appended.
bool keepsExtension(const string& path)
{
    Tool& tool = *Main::Instance()->ITool();
    return tool.fileCheckExtension(path, "xml") || tool.fileCheckExtension(path, "tsx")
        || tool.fileCheckExtension(path, "tmx");
}

string directoryOf(const string& path)
{
    string dir;
    Main::Instance()->ITool()->fileGetDir(path, dir);
    return dir;
}

// The attributes an object carries before its place, in the map and in a template. An instance of a
// template writes them even when empty or zero: the reader lays them over the template's, and a
// missing one would take the template's value instead.
void writeObjectAttributes(XML& xml, const SceneObject::PIMPL& o, unsigned gid, bool instance)
{
    if (instance || !o.name.empty())
        xml.setAttributeString("name", o.name);
    if (instance || !o.type.empty())
        xml.setAttributeString("type", o.type);
    if (instance || std::fabs(o.rotation) > kRotationEpsilon)
        xml.setAttributeFloat("rotation", std::fabs(o.rotation) > kRotationEpsilon ? o.rotation : 0.0f);
    if (gid != 0)
        xml.setAttributeUint("gid", gid);
}
} // namespace

using namespace SceneWrite;

void Scene::PIMPL::writeObjectShape(XML* xml, SceneObject* object, SceneObject*)
{
    const SceneShapeData& shape = object->impl().shape;
    switch (shape.kind) {
    case SSK_ELLIPSE:
        xml->nodeCreate("ellipse");
        xml->nodeParent();
        break;
    case SSK_POINT:
        xml->nodeCreate("point");
        xml->nodeParent();
        break;
    case SSK_POLYGON:
    case SSK_POLYLINE: {
        string points;
        char pair[64];
        for (const SDL_FPoint& pt : shape.points) {
            std::snprintf(pair, sizeof pair, "%.2f,%.2f", double(pt.x), double(pt.y));
            if (!points.empty())
                points.push_back(' ');
            points += pair;
        }
        xml->nodeCreate(shape.kind == SSK_POLYGON ? "polygon" : "polyline");
        xml->setAttributeString("points", points);
        xml->nodeParent();
        break;
    }
    default:
        break;
    }
}

void Scene::PIMPL::writeObjectProperties(XML* xml, SceneObject* object, SceneObject*)
{
    const SceneObject::PIMPL& o = object->impl();
    // By name, so that a saved map is the same text every time.
    std::map<string, string, std::less<>> ordered;
    for (const auto& [name, value] : o.properties)
        if (name != kShapeColorProperty)
            ordered.emplace(name, value);
    const bool colour = o.shapeColor != kDefaultShapeColor;
    if (ordered.empty() && !colour)
        return;
    xml->nodeCreate("properties");
    for (const auto& [name, value] : ordered)
        writeTMXProperty(xml, name, value);
    if (colour) {
        char text[16];
        std::snprintf(text, sizeof text, "#%08X", o.shapeColor);
        writeTMXProperty(xml, kShapeColorProperty, text);
    }
    xml->nodeParent();
}

bool Scene::PIMPL::exportObjectLayer(SaveContext& ctx, SceneLayerObject* layer, int id)
{
    XML& xml = *ctx.xml;
    const int order = layer->getRenderOrderMode();
    xml.nodeCreate("objectgroup");
    writeLayerCommonAttributes(ctx, layer, id);
    xml.setAttributeString("draworder", order == SOR_INDEX ? "index" : "topdown");
    xml.nodeCreate("properties");
    writeLayerCommonProperties(ctx, layer);
    writeTMXProperty(ctx.xml, "tvzte_spatialgridcellsize", layer->implObject().grid.getCellSize());
    if (const char* mode = drawOrderMode(order))
        writeTMXProperty(ctx.xml, "tvzte_draworder_mode", mode);
    xml.nodeParent();

    SceneLayerObject::PIMPL_Object& state = layer->implObject();
    state.syncIfSafe(layer);
    for (SceneObject* object : state.liveObjects) {
        SceneObject::PIMPL& o = object->impl();
        if (o.pendingDestruction.load())
            continue;
        string templateRef;
        if (!o.templateName.empty()) {
            const auto written = ctx.writtenTemplates.find(o.templateName);
            if (written == ctx.writtenTemplates.end()) {
                if (!writeTemplate(ctx, o.templateName, object))
                    continue;
                templateRef = ctx.writtenTemplates[o.templateName];
            } else {
                templateRef = written->second;
            }
        }
        xml.nodeCreate("object");
        xml.setAttributeInt("id", o.id);
        if (!templateRef.empty())
            xml.setAttributeString("template", templateRef);
        // An instance keeps its own attributes: the reader lays them over the template's.
        writeObjectAttributes(xml, o, o.gid, !templateRef.empty());
        xml.setAttributeFloat("x", o.x);
        xml.setAttributeFloat("y", o.gid != 0 ? o.y + o.height : o.y);
        xml.setAttributeFloat("width", o.width);
        xml.setAttributeFloat("height", o.height);
        if (!o.visible || !templateRef.empty())
            xml.setAttributeInt("visible", o.visible ? 1 : 0);
        writeObjectShape(ctx.xml, object, nullptr);
        writeObjectProperties(ctx.xml, object, nullptr);
        xml.nodeParent();
    }
    xml.nodeParent();
    return true;
}

bool Scene::PIMPL::writeTemplate(SaveContext& ctx, const string& name, SceneObject* object)
{
    // The name came from a map: it may only choose a place under the folder (or archive) the save
    // writes into. Anything else is written beside the map under its cleaned file name.
    string written = name;
    if (!isSafeRelativePath(name)) {
        const size_t slash = name.find_last_of("/\\");
        written = cleanFileName(slash == string::npos ? name : name.substr(slash + 1), "template.tx");
        Internal::logMsg(LL_WARNING, kTextRenamed, name.c_str(), written.c_str());
    }
    const string stem = written;
    for (int n = 2; !reserveName(ctx, written); ++n)
        written = "_" + decimal(n) + "_" + stem;

    XMLMgr& documents = *Main::Instance()->IXMLMgr();
    const int docId = documents.create("template");
    if (docId < 0) {
        warn(ctx, kTextNoTemplate, name.c_str());
        ctx.writtenTemplates[name] = written;
        return true;
    }
    XML* doc = documents.get(docId);
    if (!doc) {
        documents.close(docId);
        warn(ctx, kTextTemplateLost, name.c_str());
        return false;
    }
    ctx.writtenTemplates[name] = written;

    const SceneObject::PIMPL& o = object->impl();
    doc->nodeFirst();
    unsigned gid = o.gid;
    if (gid != 0) {
        const unsigned plain = gid & kCellGidMask;
        const int owner = checkTile(plain);
        if (owner < 0) {
            warn(ctx, kTextUnknownGid, name.c_str(), plain);
        } else {
            const TileSet& set = *tileSets[size_t(owner)];
            const auto entry = ctx.tsxByFirstGID.find(set.firstGID);
            if (entry == ctx.tsxByFirstGID.end()) {
                warn(ctx, kTextNoSetSource, name.c_str());
            } else {
                // The set's reference is seen from the map; the template may sit in a sub-folder.
                string archive, member;
                const bool inArchive = parseCDCProtocol(entry->second, archive, member);
                const string source
                    = ctx.toCDC || inArchive ? entry->second : makeRelativePath(directoryOf(written), entry->second);
                doc->nodeCreate("tileset");
                doc->setAttributeInt("firstgid", 1);
                doc->setAttributeString("source", source);
                doc->nodeParent();
            }
            gid = (gid & kCellFlagMask) | (plain - unsigned(set.firstGID) + 1u);
        }
    }
    doc->nodeCreate("object");
    writeObjectAttributes(*doc, o, gid, false);
    doc->setAttributeFloat("width", o.width);
    doc->setAttributeFloat("height", o.height);
    if (!o.visible)
        doc->setAttributeInt("visible", 0);
    writeObjectShape(doc, object, nullptr);
    writeObjectProperties(doc, object, nullptr);
    doc->nodeParent();

    Tool& tool = *Main::Instance()->ITool();
    if (ctx.toCDC) {
        // A template the archive already holds is the one its maps were made with: it stays.
        if (!documents.exist(ctx.cdcArchive, written) && doc->save(ctx.cdcArchive, written) < 0)
            warn(ctx, kTextNotToArchive, name.c_str());
    } else {
        const string path = joinPath(ctx.dir, written);
        if (tool.fileExists(path)) {
            // An existing template file is never replaced by the state of one object.
        } else if (keepsExtension(path)) {
            if (doc->saveToFile(path) < 0)
                warn(ctx, kTextNotToDisk, path.c_str());
        } else {
            // The XML layer appends ".xml" here: write under a name no file has, then give the
            // file its own name in one step. Only the file this save made is ever renamed.
            string temporary;
            for (int n = 0; n < kMaxTemporaryTries && temporary.empty(); ++n)
                if (!tool.fileExists(path + ".tvzsave" + decimal(n) + ".xml"))
                    temporary = path + ".tvzsave" + decimal(n);
            if (temporary.empty() || doc->saveToFile(temporary) < 0) {
                warn(ctx, kTextNotToDisk, path.c_str());
            } else if (std::rename((temporary + ".xml").c_str(), path.c_str()) != 0) {
                warn(ctx, kTextNotRenamed, path.c_str());
                std::remove((temporary + ".xml").c_str());
            }
        }
    }
    documents.close(docId);
    return true;
}

} // namespace Tolvanex
