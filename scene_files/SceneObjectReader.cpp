// Object groups of maps: object layers, their objects with every shape and their properties, and the
// TX templates objects may refer to.
#include "scene_files/SceneFilesPrivate.h"

#include "Main.h"
#include "Tile.h"
#include "Tool.h"
#include "XML.h"
#include "storage/XMLPrivate.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace Tolvanex {

namespace {
constexpr const char* kTextGroupMandatory = "Error: objectgroup missing mandatory attributes (id/name).\n";
constexpr const char* kTextGroupId = "Error: objectgroup ID %d must be greater than 0.\n";
constexpr const char* kTextLoadingGroup = "Loading Object Layer '%s' (ID %d)...\n";
constexpr const char* kTextGroupCreate = "Error: failed to create object layer '%s' (ID %d).\n";
constexpr const char* kTextGroupRetrieve = "Error: failed to retrieve object layer for '%s' (ID %d).\n";
constexpr const char* kTextOutOfBounds = "Error: layer ID %d out of bounds.\n";
constexpr const char* kTextTemplateFailed = "Error: could not load template '%s' for object '%s'. Object skipped.\n";
constexpr const char* kTextNoObject = "Warning: could not create object '%s'.\n";
constexpr const char* kTextSkipped = "Warning: object '%s' (ID %d) was skipped.\n";
constexpr const char* kTextGroupLoaded = "ObjectLayer '%s' with ID '%d' loaded (%d objects).\n";
constexpr const char* kTextTemplateLoad = "Warning: could not load template '%s'.\n";
constexpr const char* kTextTemplateHandle = "Warning: template '%s' XML handle is invalid.\n";
constexpr const char* kTextTemplateRoot = "Warning: template file '%s' has no <template> root.\n";
constexpr const char* kTextTilesetOrder = "Error: invalid template '%s'. <tileset> must come before <object>.\n";
constexpr const char* kTextTilesetTwice = "Error: invalid template '%s'. Only one <tileset> is allowed.\n";
constexpr const char* kTextTilesetEmbedded = "Error: invalid template '%s'. Embedded tilesets are not supported.\n";
constexpr const char* kTextTilesetFirstGid = "Error: invalid template '%s'. <tileset> requires firstgid.\n";
constexpr const char* kTextTilesetMissing
    = "Warning: template '%s' requires tileset '%s' which is not loaded in the map. Aborting template load.\n";
constexpr const char* kTextObjectTwice = "Error: invalid template '%s'. Only one <object> is allowed.\n";
constexpr const char* kTextTemplateEmpty = "Warning: invalid template format in '%s'. No <object> found.\n";
constexpr int kIndent = 2;

Main& engine() { return *Main::Instance(); }

// The format attribute has the compiler check each call's arguments against its printf-style text;
// with a null log the message is dropped, and va_start and va_end stay paired either way.
void logTo(Log* log, eLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void logTo(Log* log, eLogLevel level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (log)
        log->vmsg(level, format, args);
    va_end(args);
}

// "x,y x,y ..." into points; stops at the end or where no comma follows.
void parsePoints(const char* text, vector<SDL_FPoint>& points)
{
    // The output is emptied first, so text with no pair, such as "" or "5", leaves no points
    // behind. For example, "0,0 5,5" reads x "0" and y "0", continues from the space, then reads
    // "5" and "5": two points.
    points.clear();
    const char* at = text;
    while (*at) {
        while (*at == ' ' || *at == '\t')
            ++at;
        const char* comma = std::strchr(at, ',');
        // Ends the list where no comma is left in the rest of the text, so a trailing lone number
        // is ignored.
        if (!*at || !comma)
            break;
        const string x(at, size_t(comma - at));
        const char* yStart = comma + 1;
        // A y value ends at the next space or at the end of the text; only spaces and tabs are
        // skipped before an x value.
        const char* yEnd = std::strchr(yStart, ' ');
        if (!yEnd)
            yEnd = yStart + std::strlen(yStart);
        const string y(yStart, size_t(yEnd - yStart));
        points.push_back({ float(std::atof(x.c_str())), float(std::atof(y.c_str())) });
        at = yEnd;
    }
}

// "#RRGGBB" or "#RRGGBBAA" (the "#" optional) as RGBA.
unsigned parseShapeColour(const string& text)
{
    const size_t from = !text.empty() && text[0] == '#' ? 1 : 0;
    size_t end = from;
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])))
        ++end;
    const string digits = text.substr(from, end - from);
    // At most eight hex digits reach strtoul, so the value fits 32 bits. Text without hex digits
    // reads as 0.
    const unsigned value = digits.empty() ? 0u : unsigned(std::strtoul(digits.substr(0, 8).c_str(), nullptr, 16));
    // The length after the "#" decides the format. "#00FF00" gives 0x00FF00, shifted to 0x00FF00FF
    // with alpha FF added. "#FF000080" has eight digits and is returned as 0xFF000080 unchanged.
    return text.size() - from <= 6 ? (value << 8) | 0xFFu : value;
}

// A new object of the game's class for the type, else a plain one.
SceneObject* makeObject(Scene* scene, const string& type)
{
    ISceneObjectFactory* factory = scene ? scene->getObjectFactory() : nullptr;
    // An empty type never asks the factory. A null factory or a null result falls back to a plain
    // SceneObject.
    SceneObject* object = factory && !type.empty() ? factory->create(type) : nullptr;
    // The nothrow new yields null when allocation fails, so callers must check the result.
    return object ? object : new (std::nothrow) SceneObject;
}

// The tile size of a tile object without one: width and height that are not above 0 take the tile's;
// a height taken moves a bottom-left position up to the top-left corner.
void applyNativeSize(Scene* scene, SceneObject* object, bool hasY)
{
    SceneObject::PIMPL& o = object->impl();
    // Only tile objects (gid not 0) missing a width or a height are touched.
    if (o.gid == 0 || (o.width > 0 && o.height > 0))
        return;
    float width = 0, height = 0;
    // When the tile's size cannot be found, the object keeps its sizes, even 0 ones.
    if (!scene->impl().resolveTileObjectNativeSize(object, width, height))
        return;
    if (o.width <= 0)
        o.width = width;
    // applyObjectElement shifts y only when a height above 0 was given, so the missing-height case
    // is shifted here. Example: tile 32x48, y 100, no size: width 32, height 48, y 52.
    if (o.height <= 0) {
        o.height = height;
        if (hasY)
            o.y -= height;
    }
}

// The attributes of an <object> element, read in one walk over its attribute list (looking each
// one up by name would search the list again every time); null where one is missing.
struct ObjectAttributes {
    // The attribute pointers point into the element's own list, so they are valid only while its
    // document is loaded. Numbers are kept as attributes and parsed later by floatOf, intOf and
    // uintOf.
    const tinyxml2::XMLAttribute* id = nullptr;
    const tinyxml2::XMLAttribute* x = nullptr;
    const tinyxml2::XMLAttribute* y = nullptr;
    const tinyxml2::XMLAttribute* width = nullptr;
    const tinyxml2::XMLAttribute* height = nullptr;
    const tinyxml2::XMLAttribute* rotation = nullptr;
    const tinyxml2::XMLAttribute* gid = nullptr;
    const tinyxml2::XMLAttribute* visible = nullptr;
    const char* name = nullptr;
    const char* type = nullptr;
    const char* typeClass = nullptr;
    const char* templateName = nullptr;

    explicit ObjectAttributes(const tinyxml2::XMLElement& element)
    {
        // If a name appears twice, the later attribute replaces the earlier one.
        for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
            const char* key = a->Name();
            // Switching on the first character means each name is compared in full at most twice.
            switch (key[0]) {
            case 'i':
                if (std::strcmp(key, "id") == 0)
                    id = a;
                break;
            case 'x':
                // Checking that the second character ends the name accepts exactly "x", not names
                // like "xoffset".
                if (key[1] == '\0')
                    x = a;
                break;
            case 'y':
                if (key[1] == '\0')
                    y = a;
                break;
            case 'w':
                if (std::strcmp(key, "width") == 0)
                    width = a;
                break;
            case 'h':
                if (std::strcmp(key, "height") == 0)
                    height = a;
                break;
            case 'r':
                if (std::strcmp(key, "rotation") == 0)
                    rotation = a;
                break;
            case 'g':
                if (std::strcmp(key, "gid") == 0)
                    gid = a;
                break;
            case 'v':
                if (std::strcmp(key, "visible") == 0)
                    visible = a;
                break;
            case 'n':
                if (std::strcmp(key, "name") == 0)
                    name = a->Value();
                break;
            case 't':
                if (std::strcmp(key, "type") == 0)
                    type = a->Value();
                else if (std::strcmp(key, "template") == 0)
                    templateName = a->Value();
                break;
            case 'c':
                if (std::strcmp(key, "class") == 0)
                    typeClass = a->Value();
                break;
            default:
                break;
            }
        }
    }
    // The class of the object: "type", else "class" (the newer name); empty when neither says.
    const char* objectType() const { return type && *type ? type : typeClass ? typeClass : ""; }
};

// Plain decimal text of at most nine digits after an optional "-", as a number; false for anything
// else (which the attribute's own typed query reads instead, giving the same result more slowly).
bool smallDecimal(const char* text, bool allowMinus, int& value)
{
    // The minus sign is taken only when allowMinus is set, so uintOf sends "-1" to the slower
    // typed query.
    const bool negative = allowMinus && *text == '-';
    const char* at = text + (negative ? 1 : 0);
    int result = 0, digits = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        // Nine digits keep the result below 1,000,000,000, well under INT_MAX, so the sum never
        // overflows. Ten digits go to the query.
        if (++digits > 9)
            return false;
        result = result * 10 + (*at - '0');
    }
    // Any other character after the digits, or no digits at all ("", "-", "+5", "12a"), leaves the
    // value untouched and returns false.
    if (*at || digits == 0)
        return false;
    // Example: "-123" collects 123 over three digits and is stored as -123.
    value = negative ? -result : result;
    return true;
}

// An attribute's number, or `def` when it does not parse: what the document's typed getters give.
float floatOf(const tinyxml2::XMLAttribute& a, float def)
{
    // Decimal text (digits, a sign, a point, an exponent) that is one whole number reads the same
    // here, correctly rounded, as through the query's scanf; only other text takes that slower way.
    const char* text = a.Value();
    const char* end = text;
    bool plain = true;
    // Scans the whole text. A character outside digits, '-', '.', 'e' and 'E', such as '+' or a
    // space, sends the text to the query.
    for (; plain && *end; ++end)
        plain = (*end >= '0' && *end <= '9') || *end == '.' || *end == '-' || *end == 'e' || *end == 'E';
    if (plain && end != text) {
        float value = 0;
        // from_chars must use all the text. "1-2" stops early, so the slower query then decides
        // it.
        const std::from_chars_result read = std::from_chars(text, end, value);
        if (read.ec == std::errc() && read.ptr == end)
            return value;
    }
    float value = 0;
    // Text neither path reads, such as "abc", gives the caller's default.
    return a.QueryFloatValue(&value) == tinyxml2::XML_SUCCESS ? value : def;
}
int intOf(const tinyxml2::XMLAttribute& a, int def)
{
    int value = 0;
    // The fast path handles short decimal text, for example "42" or "-7". Longer or
    // signed-with-plus text goes to the query.
    if (smallDecimal(a.Value(), true, value))
        return value;
    return a.QueryIntValue(&value) == tinyxml2::XML_SUCCESS ? value : def;
}
unsigned uintOf(const tinyxml2::XMLAttribute& a, unsigned def)
{
    int small = 0;
    // A non-negative value below one billion fits int, so converting it to unsigned keeps it
    // exact.
    if (smallDecimal(a.Value(), false, small))
        return unsigned(small);
    unsigned value = 0;
    return a.QueryUnsignedValue(&value) == tinyxml2::XML_SUCCESS ? value : def;
}

// The first attribute of that name, or null (for elements with one or two attributes).
const char* attributeOf(const tinyxml2::XMLElement& element, const char* key)
{
    // Returns the first match only. A later attribute with the same name is not seen.
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next())
        if (std::strcmp(a->Name(), key) == 0)
            return a->Value();
    return nullptr;
}

// Sets what the <object> element says on the object: the attributes present (a number that does
// not parse reads as 0, "visible" as 1), its shape and its properties.
void applyObjectElement(const tinyxml2::XMLElement& element, const ObjectAttributes& at, SceneObject* object)
{
    SceneObject::PIMPL& o = object->impl();
    // Each field is written only when its attribute is present. This lets an object loaded from a
    // template keep every value the referring element does not repeat.
    if (at.id)
        o.id = intOf(*at.id, 0);
    if (at.name)
        o.name = at.name;
    // An empty type leaves the existing type, for example one set by a template, in place.
    const char* type = at.objectType();
    if (*type)
        o.type = type;
    if (at.x)
        o.x = floatOf(*at.x, 0);
    if (at.y)
        o.y = floatOf(*at.y, 0);
    if (at.width)
        o.width = floatOf(*at.width, 0);
    if (at.height)
        o.height = floatOf(*at.height, 0);
    if (at.rotation)
        o.rotation = floatOf(*at.rotation, 0);
    if (at.gid)
        o.gid = uintOf(*at.gid, 0);
    // "0" hides the object. Text that does not parse gives 1, so it stays visible.
    if (at.visible)
        o.visible = intOf(*at.visible, 1) != 0;
    // The gid may come from a template when this element has none, so such objects become tiles
    // here as well.
    if (o.gid != 0) {
        // Tile objects are placed by their bottom-left corner; the object keeps its top-left one.
        o.shape.kind = SSK_TILE;
        // The shift happens only when this element gives y. A y taken from a template was already
        // shifted when the template was read. Example: y 100, height 32 becomes y 68.
        if (at.y && o.height > 0)
            o.y -= o.height;
    }

    // Child elements are read after the attributes, so a shape child overrides the tile kind set
    // just above, and a later shape child overrides an earlier one.
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const char* kind = child->Name();
        if (std::strcmp(kind, "ellipse") == 0) {
            o.shape.kind = SSK_ELLIPSE;
        } else if (std::strcmp(kind, "point") == 0) {
            o.shape.kind = SSK_POINT;
            o.width = 0;
            o.height = 0;
        } else if (std::strcmp(kind, "polygon") == 0 || std::strcmp(kind, "polyline") == 0) {
            // The fifth letter tells the two names apart: 'g' in "polygon", 'l' in "polyline".
            o.shape.kind = kind[4] == 'g' ? SSK_POLYGON : SSK_POLYLINE;
            // Without a points attribute, the points already held (such as a template's) are kept.
            if (const char* points = attributeOf(*child, "points"))
                parsePoints(points, o.shape.points);
        } else if (std::strcmp(kind, "properties") == 0) {
            // Properties are merged into the existing map: a name already present gets the new
            // value, others stay.
            for (const tinyxml2::XMLElement* p = child->FirstChildElement(); p; p = p->NextSiblingElement()) {
                if (std::strcmp(p->Name(), "property") != 0)
                    continue;
                const char* key = nullptr;
                // A property without a value attribute stores an empty string. One without a name
                // is skipped.
                const char* value = "";
                for (const tinyxml2::XMLAttribute* a = p->FirstAttribute(); a; a = a->Next()) {
                    if (std::strcmp(a->Name(), "name") == 0)
                        key = a->Value();
                    else if (std::strcmp(a->Name(), "value") == 0)
                        value = a->Value();
                }
                if (key)
                    o.properties[key] = value;
            }
        }
    }
    // The colour is read from the merged properties, so a colour set only by a template still
    // applies.
    const auto colour = o.properties.find("tvzte_shape_color");
    if (colour != o.properties.end() && !colour->second.empty())
        o.shapeColor = parseShapeColour(colour->second);
}
} // namespace

void Scene::PIMPL::parseTMXObjectNode(XML* xml, SceneObject* object)
{
    // The element is the one the XML cursor currently points at. Without one, the object is left
    // unchanged.
    const tinyxml2::XMLElement* element = xml->impl().element();
    if (element)
        applyObjectElement(*element, ObjectAttributes(*element), object);
}

bool Scene::PIMPL::resolveTileObjectNativeSize(const SceneObject* object, float& width, float& height) const
{
    // Both outputs are zeroed first, so every false return leaves them at 0.
    width = 0;
    height = 0;
    if (!object || object->impl().gid == 0)
        return false;
    int tileId = 0;
    unsigned index = 0;
    // The gid is masked with kCellGidMask before the lookup. A non-zero answer from
    // getTileResource counts as failure.
    if (getTileResource(object->impl().gid & kCellGidMask, tileId, index) != 0)
        return false;
    const Tile* tile = engine().ITileMgr()->get(tileId);
    int w = 0, h = 0;
    if (!tile)
        return false;
    tile->getOffset(&w, &h);
    // A tile that has no positive offset size gives no native size.
    if (w <= 0 || h <= 0)
        return false;
    width = float(w);
    height = float(h);
    return true;
}

SceneObject* Scene::PIMPL::loadTMXObjectTemplate(Scene* scene, Log* log, const string& templatePath,
    const string& mapDir, bool fromArchive, const string& archive, const string& type)
{
    XMLMgr& docs = *engine().IXMLMgr();
    // From an archive the path is used as given. On disk it is resolved against the map's
    // directory.
    const int docId = fromArchive ? docs.load(archive, templatePath)
                                  : docs.loadFromFile(resolveRelativePath(mapDir, templatePath), "");
    if (docId < 0) {
        logTo(log, LL_WARNING, kTextTemplateLoad, templatePath.c_str());
        return nullptr;
    }
    // Closes the template document on every return path. It checks that the document still exists
    // before closing it.
    struct Closer {
        int id;
        ~Closer()
        {
            if (engine().IXMLMgr()->get(id))
                engine().IXMLMgr()->close(id);
        }
    } closer { docId };
    XML* xml = docs.get(docId);
    if (!xml) {
        logTo(log, LL_WARNING, kTextTemplateHandle, templatePath.c_str());
        return nullptr;
    }
    // The cursor must stand on a "template" root. nodeChild then moves it into the root's
    // children.
    if (!xml->nodePointTo(1, "template")) {
        logTo(log, LL_WARNING, kTextTemplateRoot, templatePath.c_str());
        return nullptr;
    }
    SceneObject* object = nullptr;
    bool tilesetSeen = false;
    int templateFirstGID = 0, mapFirstGID = 0;
    bool tilesetMatched = false;
    // Logs with the template path, plus the extra text when given. It deletes any object built so
    // far, null included, so failed loads leave nothing behind.
    auto fail = [&](eLogLevel level, const char* text, const char* extra) -> SceneObject* {
        if (extra)
            logTo(log, level, text, templatePath.c_str(), extra);
        else
            logTo(log, level, text, templatePath.c_str());
        delete object;
        return nullptr;
    };
    if (xml->nodeChild()) {
        do {
            string element;
            xml->nodeGetName(element);
            if (element == "tileset") {
                // The tileset must come first, because gids are remapped as the object is read and
                // need both first gids.
                if (object)
                    return fail(LL_ERROR, kTextTilesetOrder, nullptr);
                if (tilesetSeen)
                    return fail(LL_ERROR, kTextTilesetTwice, nullptr);
                tilesetSeen = true;
                const string source = xml->getAttributeString("source", "");
                if (source.empty())
                    return fail(LL_ERROR, kTextTilesetEmbedded, nullptr);
                if (!xml->hasAttribute("firstgid"))
                    return fail(LL_ERROR, kTextTilesetFirstGid, nullptr);
                templateFirstGID = xml->getAttributeInt("firstgid", 0);
                Tool& tool = *engine().ITool();
                string wanted;
                tool.fileGetName(source, wanted);
                for (const TileSet* set : scene->impl().tileSets) {
                    string have;
                    tool.fileGetName(set->fileName, have);
                    // Tilesets are matched by file name alone, ignoring directories. Map tilesets
                    // without a file name never match.
                    if (!set->fileName.empty() && have == wanted) {
                        mapFirstGID = set->firstGID;
                        tilesetMatched = true;
                        break;
                    }
                }
                if (!tilesetMatched)
                    return fail(LL_WARNING, kTextTilesetMissing, source.c_str());
            } else if (element == "object") {
                if (object)
                    return fail(LL_ERROR, kTextObjectTwice, nullptr);
                // A type given by the caller wins over the template's own "type" or "class".
                string objectType = type;
                if (objectType.empty())
                    objectType = xml->getAttributeString("type", "");
                if (objectType.empty())
                    objectType = xml->getAttributeString("class", "");
                object = makeObject(scene, objectType);
                // A failed allocation returns null without a log message of its own; the layer
                // loader reports it.
                if (!object)
                    return nullptr;
                parseTMXObjectNode(xml, object);
                SceneObject::PIMPL& o = object->impl();
                if (tilesetMatched && o.gid != 0) {
                    // The template's local id is moved into the map's numbering. Example: gid 5,
                    // template firstgid 1, map firstgid 101 gives 105. The flag bits are kept. A
                    // result outside 1..kCellGidMask leaves the gid as read.
                    const int64_t local = int64_t(o.gid & kCellGidMask) + mapFirstGID - templateFirstGID;
                    if (local > 0 && local <= int64_t(kCellGidMask))
                        o.gid = (o.gid & kCellFlagMask) | unsigned(local);
                }
                applyNativeSize(scene, object, xml->hasAttribute("y"));
            }
        } while (xml->nodeNext());
        // Returns the cursor to the template element; early returns skip this, but the document is
        // closed anyway.
        xml->nodeParent();
    }
    // A template with no object element, or with no child elements at all, returns null after this
    // warning.
    if (!object)
        logTo(log, LL_WARNING, kTextTemplateEmpty, templatePath.c_str());
    return object;
}

int SceneMgr::PIMPL::loadTMXObjectGroup(TMXImportContext& ctx, int& id)
{
    XML* xml = ctx.xml;
    // Returns -1 on every failure and 0 on success. Once read, id is written back to the caller
    // even when the load later fails.
    if (!xml->hasAttribute("id") || !xml->hasAttribute("name")) {
        Internal::logMsg(LL_ERROR, kTextGroupMandatory);
        return -1;
    }
    id = xml->getAttributeInt("id", 0);
    const string name = xml->getAttributeString("name", "");
    if (id < 1) {
        Internal::logMsg(LL_ERROR, kTextGroupId, id);
        return -1;
    }
    Internal::logMsg(LL_INFO, kTextLoadingGroup, name.c_str(), id);
    // The log indent is removed again on every return.
    LogIndentScope indent(ctx.log, kIndent);
    Scene* scene = ctx.scene;
    if (scene->createLayer(name, SLT_OBJECT, id, 0, 0) < 0) {
        Internal::logMsg(LL_ERROR, kTextGroupCreate, name.c_str(), id);
        return -1;
    }
    SceneLayerObject* layer = scene->accessLayerObject(id);
    if (!layer) {
        Internal::logMsg(LL_ERROR, kTextGroupRetrieve, name.c_str(), id);
        // Closing the layer on failure keeps a half-made layer out of the scene.
        scene->closeLayer(id);
        return -1;
    }
    // Only "index" selects index order. Anything else, or no attribute, gives top-down order. A
    // tvzte_draworder_mode property below can still change it.
    layer->setRenderOrderMode(xml->getAttributeString("draworder", "") == "index" ? SOR_INDEX : SOR_TOPDOWN);
    // The map's pixel size was checked to fit an int when the map was read.
    layer->setSize(
        float(int64_t(ctx.tileWidth) * ctx.mapWidthTiles), float(int64_t(ctx.tileHeight) * ctx.mapHeightTiles));
    if (!scene->impl().isValidLayerId(id)) {
        Internal::logMsg(LL_ERROR, kTextOutOfBounds, id);
        scene->closeLayer(id);
        return -1;
    }
    parseCommonLayerAttributes(xml, layer);
    layer->impl().features |= SLF_UPDATE;

    // The position in this list is cast to eSceneObjectRenderOrder, so the list must follow that
    // enum's order.
    static const char* const kOrders[] = { "index", "topdown", "feet", "z", "z_feet" };
    int added = 0;
    if (xml->nodeChild()) {
        do {
            string element;
            xml->nodeGetName(element);
            if (element == "properties") {
                // Inside the do-while, continue runs nodeNext, so an empty properties element
                // simply moves on to the next sibling.
                if (!xml->nodeChild())
                    continue;
                do {
                    string property;
                    xml->nodeGetName(property);
                    if (property != "property" || !xml->hasAttribute("name"))
                        continue;
                    const string key = xml->getAttributeString("name", "");
                    // Properties handled by processTVZTEProperty are not looked at again here.
                    if (processTVZTEProperty(xml, key, layer))
                        continue;
                    if (key == "tvzte_spatialgridcellsize") {
                        const int size = xml->getAttributeInt("value", 0);
                        // A size of 0 or below, or one that does not parse, keeps the layer's
                        // current cell size.
                        if (size > 0)
                            layer->setSpatialGridCellSize(size);
                    } else if (key == "tvzte_draworder_mode") {
                        const string mode = xml->getAttributeString("value", "");
                        // An unknown mode name leaves the render order as set so far.
                        for (int i = 0; i < int(std::size(kOrders)); ++i)
                            if (mode == kOrders[i])
                                layer->setRenderOrderMode(eSceneObjectRenderOrder(i));
                    }
                } while (xml->nodeNext());
                // Returns the cursor to the properties element, so the outer nodeNext reaches its
                // next sibling.
                xml->nodeParent();
                continue;
            }
            if (element != "object")
                continue;
            const tinyxml2::XMLElement& node = *xml->impl().element();
            // All attributes are read once here and used both for choosing the template or type
            // and in applyObjectElement.
            const ObjectAttributes at(node);
            const char* objectName = at.name ? at.name : "";
            const string templateName = at.templateName ? at.templateName : "";
            const string type = at.objectType();
            SceneObject* object = nullptr;
            if (!templateName.empty()) {
                // A template is relative to the map that names it, on disk and in an archive.
                const bool packed = ctx.storageMode == SSM_CDC;
                // Example: member directory "maps/level1" and template "../tpl/door.tx" give
                // "maps/tpl/door.tx". On disk the name is passed unchanged and resolved against
                // mapDir by the template loader.
                const string where = packed && !ctx.memberDir.empty() ? resolveRelativePath(ctx.memberDir, templateName)
                                                                      : templateName;
                object
                    = Scene::PIMPL::loadTMXObjectTemplate(scene, ctx.log, where, ctx.mapDir, packed, ctx.archive, type);
                // An object whose template fails is not added and not counted.
                if (!object) {
                    Internal::logMsg(LL_ERROR, kTextTemplateFailed, templateName.c_str(), objectName);
                    continue;
                }
                object->impl().templateName = templateName;
            } else {
                object = makeObject(scene, type);
                if (!object) {
                    Internal::logMsg(LL_WARNING, kTextNoObject, objectName);
                    continue;
                }
            }
            // The element's own attributes, shape and properties are laid over the template's
            // values.
            applyObjectElement(node, at, object);
            // Sizes that are still missing after the element are filled from the tile. A template
            // object that already has both sizes returns early.
            applyNativeSize(scene, object, at.y != nullptr);
            // Bounds are computed only after position, size and shape are final, and before
            // initialize.
            object->recalculateBounds();
            object->initialize();
            // The layer answers with the object's id once it took it, so a negative id from the map
            // could not tell a refusal from a success: such objects are refused here.
            if (object->impl().id < 0 || layer->addObject(object) < 0) {
                Internal::logMsg(LL_WARNING, kTextSkipped, object->impl().name.c_str(), object->impl().id);
                // The object is deleted here only when it is refused.
                delete object;
                continue;
            }
            // Counts only objects the layer accepted, as reported in the log below.
            ++added;
        } while (xml->nodeNext());
        xml->nodeParent();
    }
    Internal::logMsg(LL_INFO, kTextGroupLoaded, name.c_str(), id, added);
    return 0;
}

} // namespace Tolvanex
