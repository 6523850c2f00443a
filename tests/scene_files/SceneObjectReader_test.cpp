// Object groups: every object shape and attribute as read, tile objects placed by their corner,
// properties and shape colours, the game's factory, refused objects, draw orders, and templates
// (rebased tile ids, map attributes over the template's, the forms refused) on disk and in archives.
#include "scene_files/MapFixture.h"

#include <cmath>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// Counters that the Enemy class bumps. SetUp resets them, so each test counts only the objects its
// own load made and initialised.
int g_initialized = 0;
int g_destroyed = 0;

// A game object class for the factory to hand out. Its initialize and destructor bump the shared
// counters, so a test can check that the reader set up each object it got from the factory exactly
// once.
class Enemy : public SceneObject
{
public:
    ~Enemy() override { ++g_destroyed; }
    void initialize() override { ++g_initialized; }
};

// Records every type name it is asked for and makes an Enemy only for "Enemy". For any other name
// it returns null, and the tests expect the reader still to keep such an object (the "Crate" box
// is found after loading).
class Factory : public ISceneObjectFactory
{
public:
    SceneObject* create(const string& type) override
    {
        // The engine string is copied into a std::string, so std::count can compare the names
        // after the load has finished.
        asked.push_back(type.c_str());
        return type == "Enemy" ? new Enemy : nullptr;
    }
    std::vector<std::string> asked;
};

// Wraps the given tile sets and groups in a 10 by 5 map of 16-pixel cells. This is why an object
// layer's total size reads back as 160 by 80.
std::string mapWith(const std::string& tilesets, const std::string& groups)
{
    return R"(<map version="1.10" orientation="orthogonal" width="10" height="5" tilewidth="16" tileheight="16">)"
        + tilesets + groups + "</map>";
}

class ObjectReaderTest : public MapTest
{
protected:
    // The base set-up runs first. Then the counters go back to zero, and the picture that the
    // forest tile sets name is written, so that every map here can load its tile set.
    void SetUp() override
    {
        MapTest::SetUp();
        g_initialized = 0;
        g_destroyed = 0;
        png("maps/tiles/forest.png", sheet(4, 1, 16, 32, 0, 0));
    }
    // Returns null when the scene id is unknown, so a failed load shows up in the ASSERT_NE that
    // follows rather than as a crash.
    SceneLayerObject* group(int sceneId, int layerId)
    {
        Scene* scene = scenes().get(sceneId);
        return scene ? scene->accessLayerObject(layerId) : nullptr;
    }
};

TEST_F(ObjectReaderTest, ObjectsOfEveryShape)
{
    // Worked cases in this map. Object 6 has gid 2147483650 = 0x80000002, which is bit 31 set on
    // tile 2; it is 32 high, so y = 64 - 32 = 32. Object 7 gives no size and takes its tile's 16
    // by 32. "#FF000080" reads as RRGGBBAA, and "FF0000" gets alpha FF. The second id 9 and the id
    // -5 are refused.
    const std::string text = mapWith(R"(<tileset firstgid="1" name="forest" tilewidth="16" tileheight="32">
          <image source="tiles/forest.png"/></tileset>)",
        R"(<objectgroup id="1" name="things" draworder="index">
          <object id="1" name="box" type="Crate" x="10" y="20" width="30" height="40" rotation="15"/>
          <object id="2" name="oval" type="" class="Enemy" x="1" y="2" width="3" height="4" visible="0"><ellipse/></object>
          <object id="3" name="dot" x="5" y="6" width="7" height="8"><point/></object>
          <object id="4" name="poly" x="0" y="0"><polygon points="0,0 32,0  32,32"/></object>
          <object id="5" name="line" x="0" y="0"><polyline points=" 1.5,2 	3,4 9"/></object>
          <object id="6" name="tile" gid="2147483650" x="32" y="64" width="32" height="32"/>
          <object id="7" name="bare tile" gid="3" x="32" y="64"/>
          <object id="8" name="red" x="0" y="0"><properties>
            <property name="tvzte_shape_color" value="#FF000080"/><property name="hp" value="3"/>
            <property name="hp" value="4"/><property name="empty"/></properties></object>
          <object id="9" name="opaque" x="0" y="0"><properties><property name="tvzte_shape_color" value="FF0000"/>
            </properties><text>hi</text></object>
          <object id="9" name="twin" x="0" y="0"/>
          <object id="10" name="after twin" x="0" y="0"/>
          <object id="-5" name="negative" x="0" y="0"/>
        </objectgroup>)");
    Factory factory;
    // Passing the factory makes the reader ask it for a game object for each object before falling
    // back.
    const int id = scenes().loadFromFile(S(write("maps/objects.tmx", text)), &factory);
    ASSERT_GT(id, 0) << logText();
    SceneLayerObject* layer = group(id, 1);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getRenderOrderMode(), SOR_INDEX);
    EXPECT_EQ(layer->getTotalWidth(), 160.0f);
    EXPECT_EQ(layer->getTotalHeight(), 80.0f);
    // Twelve objects are written and two are refused, so ten remain.
    ASSERT_EQ(layer->getObjectCount(), 10);

    // One row per kept object, holding what the reader is expected to store. A point drops its
    // width and height to 0, and an object with no shape element and no gid reads as a rectangle.
    struct Case {
        int id;
        const char* name;
        const char* type;
        float x, y, w, h, rot;
        int kind;
        bool visible;
        unsigned gid;
        unsigned colour;
        size_t points;
    };
    // Colour 0x808080FF is the shape colour that every object without a tvzte_shape_color property
    // gets.
    const Case cases[] = {
        { 1, "box", "Crate", 10, 20, 30, 40, 15, SSK_RECTANGLE, true, 0, 0x808080FFu, 0 },
        { 2, "oval", "Enemy", 1, 2, 3, 4, 0, SSK_ELLIPSE, false, 0, 0x808080FFu, 0 },
        { 3, "dot", "", 5, 6, 0, 0, 0, SSK_POINT, true, 0, 0x808080FFu, 0 },
        { 4, "poly", "", 0, 0, 0, 0, 0, SSK_POLYGON, true, 0, 0x808080FFu, 3 },
        { 5, "line", "", 0, 0, 0, 0, 0, SSK_POLYLINE, true, 0, 0x808080FFu, 2 },
        { 6, "tile", "", 32, 32, 32, 32, 0, SSK_TILE, true, 0x80000002u, 0x808080FFu, 0 },
        { 7, "bare tile", "", 32, 32, 16, 32, 0, SSK_TILE, true, 3, 0x808080FFu, 0 },
        { 8, "red", "", 0, 0, 0, 0, 0, SSK_RECTANGLE, true, 0, 0xFF000080u, 0 },
        { 9, "opaque", "", 0, 0, 0, 0, 0, SSK_RECTANGLE, true, 0, 0xFF0000FFu, 0 },
        { 10, "after twin", "", 0, 0, 0, 0, 0, SSK_RECTANGLE, true, 0, 0x808080FFu, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject* object = layer->getObjectByID(c.id);
        ASSERT_NE(object, nullptr);
        // impl() exposes the fields exactly as the reader stored them, not as any accessor would
        // adjust them.
        const SceneObject::PIMPL& o = object->impl();
        EXPECT_EQ(o.name, string(c.name));
        EXPECT_EQ(o.type, string(c.type));
        EXPECT_FLOAT_EQ(o.x, c.x);
        EXPECT_FLOAT_EQ(o.y, c.y);
        EXPECT_FLOAT_EQ(o.width, c.w);
        EXPECT_FLOAT_EQ(o.height, c.h);
        EXPECT_FLOAT_EQ(o.rotation, c.rot);
        EXPECT_EQ(o.shape.kind, c.kind);
        EXPECT_EQ(o.visible, c.visible);
        EXPECT_EQ(o.gid, c.gid);
        EXPECT_EQ(o.shapeColor, c.colour);
        EXPECT_EQ(o.shape.points.size(), c.points);
    }
    // The double space in "0,0 32,0  32,32" still yields three points. The third is (32, 32).
    const auto& poly = layer->getObjectByID(4)->impl().shape.points;
    EXPECT_FLOAT_EQ(poly[2].x, 32.0f);
    EXPECT_FLOAT_EQ(poly[2].y, 32.0f);
    // In " 1.5,2 \t3,4 9" the tab separates pairs like a space does. The lone trailing "9" has no
    // y, so only two points are kept.
    const auto& line = layer->getObjectByID(5)->impl().shape.points;
    ASSERT_EQ(line.size(), 2u);
    EXPECT_FLOAT_EQ(line[0].x, 1.5f);
    EXPECT_FLOAT_EQ(line[1].y, 4.0f);
    // The second "hp" overwrites the first. A property with no value still exists. The colour
    // property stays readable as an ordinary property after it has set the shape colour.
    const SceneObject* red = layer->getObjectByID(8);
    EXPECT_EQ(red->getPropertyString("hp", ""), string("4"));
    EXPECT_TRUE(red->hasProperty("empty"));
    EXPECT_EQ(red->getPropertyString("tvzte_shape_color", ""), string("#FF000080"));

    // The factory was asked for the type (class when type is empty); its object was set up once.
    EXPECT_NE(dynamic_cast<Enemy*>(layer->getObjectByID(2)), nullptr);
    // Only the oval became an Enemy, so initialize ran once.
    EXPECT_EQ(g_initialized, 1);
    // "Crate" was asked for once, so the reader asks the factory once per object and does not
    // retry.
    EXPECT_EQ(std::count(factory.asked.begin(), factory.asked.end(), "Crate"), 1);
    // The second object with id 9 and the one with a negative id were refused and deleted; their
    // neighbours stay.
    EXPECT_EQ(layer->getObjectByID(9)->impl().name, string("opaque"));
    // Each refused object is reported by name and id, and the layer summary counts only the
    // objects kept.
    EXPECT_NE(logText().find("Warning: object 'twin' (ID 9) was skipped."), std::string::npos);
    EXPECT_NE(logText().find("Warning: object 'negative' (ID -5) was skipped."), std::string::npos);
    EXPECT_NE(logText().find("ObjectLayer 'things' with ID '1' loaded (10 objects)."), std::string::npos);
}

// Numbers are read as the document's typed getters read them, whatever form they take: hexadecimal,
// leading zeros and spaces, exponents, a trailing letter, signs; text that is no number reads as 0
// ("visible" as 1).
TEST_F(ObjectReaderTest, NumbersInEveryForm)
{
    // Traced values. "0x0B" → 11, "1e" → 1, "0x" → 0, "2.5e1" → 25. "0012" → 12, so there is no
    // octal reading. "0x1p3" → 8. "visible" reads "00" → false, "yes" → true, "-1" → true. Tile
    // objects lose their height: 64 - 32 = 32 and 64 - 30 = 34.
    const std::string text = mapWith(R"(<tileset firstgid="1" name="forest" tilewidth="16" tileheight="32">
          <image source="tiles/forest.png"/></tileset>)",
        R"(<objectgroup id="1" name="things">
          <object id="0x0B" x="1e" y=" 7" width="0x" height="2.5e1" rotation="-.5" visible="00"/>
          <object id="0012" x="0x1p3" y="-3" width="+4" height="5." rotation="1e1" visible="yes"/>
          <object id=" 13" gid="+2" x="8" y="64" width="32" height="32"/>
          <object id="14" gid="0x3" x="8" y="64" width="32" height="30" visible="-1"/>
        </objectgroup>)");
    const int id = scenes().loadFromFile(S(write("maps/numbers.tmx", text)));
    ASSERT_GT(id, 0) << logText();
    SceneLayerObject* layer = group(id, 1);
    ASSERT_NE(layer, nullptr);
    // All four objects load, which shows that odd number text never makes the reader refuse an
    // object.
    ASSERT_EQ(layer->getObjectCount(), 4);
    struct Case {
        int id;
        float x, y, w, h, rot;
        bool visible;
        unsigned gid;
    };
    const Case cases[] = {
        { 11, 1, 7, 0, 25, -0.5f, false, 0 },
        { 12, 8, -3, 4, 5, 10, true, 0 },
        { 13, 8, 32, 32, 32, 0, true, 2 },
        { 14, 8, 34, 32, 30, 0, true, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SceneObject* object = layer->getObjectByID(c.id);
        ASSERT_NE(object, nullptr);
        const SceneObject::PIMPL& o = object->impl();
        EXPECT_FLOAT_EQ(o.x, c.x);
        EXPECT_FLOAT_EQ(o.y, c.y);
        EXPECT_FLOAT_EQ(o.width, c.w);
        EXPECT_FLOAT_EQ(o.height, c.h);
        EXPECT_FLOAT_EQ(o.rotation, c.rot);
        EXPECT_EQ(o.visible, c.visible);
        EXPECT_EQ(o.gid, c.gid);
    }
}

TEST_F(ObjectReaderTest, DrawOrdersAndGridCells)
{
    // One object group per row, given ids 1 to 7 in row order. Each row gives the draw order the
    // group should end with.
    struct Case {
        const char* label;
        const char* attributes;
        const char* props;
        int order;
    };
    // The tvzte_draworder_mode property beats the draworder attribute. An unknown mode falls back
    // to top-down. A grid cell size of 0 or less keeps the default of 64.
    const Case cases[] = {
        { "no draworder", "", "", SOR_TOPDOWN },
        { "index", R"( draworder="index")", "", SOR_INDEX },
        { "property wins", R"( draworder="index")", R"(<property name="tvzte_draworder_mode" value="z_feet"/>)",
            SOR_Z_FEET },
        { "unknown mode", "", R"(<property name="tvzte_draworder_mode" value="sideways"/>)", SOR_TOPDOWN },
        { "grid 0 keeps 64", "", R"(<property name="tvzte_spatialgridcellsize" value="0"/>)", SOR_TOPDOWN },
        { "grid -32 keeps 64", "", R"(<property name="tvzte_spatialgridcellsize" value="-32"/>)", SOR_TOPDOWN },
        { "grid 128", "",
            R"(<property name="tvzte_spatialgridcellsize" value="128"/><property name="tvzte_pause" value="1"/>)",
            SOR_TOPDOWN },
    };
    std::string groups;
    int id = 1;
    // Every group gets a properties element, even an empty one, so the reader must accept that.
    for (const Case& c : cases)
        groups += "<objectgroup id=\"" + std::to_string(id++) + "\" name=\"g\"" + c.attributes + "><properties>"
            + c.props + "</properties></objectgroup>";
    const int scene = scenes().loadFromFile(S(write("maps/orders.tmx", mapWith("", groups))));
    ASSERT_GT(scene, 0) << logText();
    // The id is reset so that each row is checked against the group it produced.
    id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SceneLayerObject* layer = group(scene, id++);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->getRenderOrderMode(), c.order);
        // Only the "grid 128" row changes the cell size. Every other row must still have 64.
        EXPECT_EQ(layer->implObject().grid.getCellSize(), std::string(c.label) == "grid 128" ? 128 : 64);
    }
    // tvzte_pause on the seventh group adds SLF_PAUSE to the render and update flags that a group
    // gets.
    EXPECT_EQ(group(scene, 7)->impl().features, SLF_RENDER | SLF_UPDATE | SLF_PAUSE);
}

// Templates: the object a map names is made from the TX document beside it, its tile rebased onto
// the map's set, and the map's attributes applied over it.
TEST_F(ObjectReaderTest, Templates)
{
    // The template's set starts at 1 and its gid 1073741827 = 0x40000003, which is bit 30 on tile
    // 3. In the map, forest starts at 101, so the tile must come out as 103 with the same flag
    // bit.
    write("maps/templates/tree.tx", R"(<?xml version="1.0" encoding="UTF-8"?>
<template>
 <tileset firstgid="1" source="../../tilesets/forest.tsx"/>
 <object name="tree" type="Tree" gid="1073741827" width="16" height="32">
  <properties><property name="kind" value="oak"/></properties>
 </object>
</template>)");
    // The zone template has a class but no type, so the factory is asked for "Enemy". Its polygon
    // and size are kept. Its property a=1 is overridden by the map's a=2.
    write("maps/templates/zone.tx", R"(<template><object name="zone" class="Enemy" width="40" height="20">
        <polygon points="0,0 40,0 40,20"/><properties><property name="a" value="1"/></properties></object></template>)");
    // Malformed templates. Each is paired with the reason the log must give.
    struct Bad {
        const char* file;
        const char* text;
        const char* line;
    };
    const Bad bad[] = {
        { "late.tx", R"(<template><object/><tileset firstgid="1" source="forest.tsx"/></template>)",
            "<tileset> must come before <object>." },
        { "two.tx", R"(<template><object/><object/></template>)", "Only one <object> is allowed." },
        { "inline.tx", R"(<template><tileset firstgid="1" name="x"/><object/></template>)",
            "Embedded tilesets are not supported." },
        { "nogid.tx", R"(<template><tileset source="forest.tsx"/><object/></template>)",
            "<tileset> requires firstgid." },
        { "twosets.tx",
            R"(<template><tileset firstgid="1" source="forest.tsx"/><tileset firstgid="5" source="forest.tsx"/></template>)",
            "Only one <tileset> is allowed." },
        { "unknown.tx", R"(<template><tileset firstgid="1" source="desert.tsx"/><object gid="1"/></template>)",
            "requires tileset 'desert.tsx' which is not loaded in the map." },
        { "empty.tx", R"(<template/>)", "No <object> found." },
        { "root.tx", R"(<object/>)", "has no <template> root." },
    };
    // Each malformed template gets its own object, with ids from 10 upward. None of them may
    // survive.
    std::string badObjects;
    int objectId = 10;
    for (const Bad& b : bad) {
        write(std::string("maps/templates/") + b.file, b.text);
        badObjects += "<object id=\"" + std::to_string(objectId++) + "\" template=\"templates/" + b.file + "\"/>";
    }
    // Sits two levels above maps/templates, matching the "../../tilesets" reference in tree.tx.
    // Its image path leads back to the forest picture.
    write("tilesets/forest.tsx",
        R"(<tileset name="forest" tilewidth="16" tileheight="32"><image source="../maps/tiles/forest.png"/></tileset>)");
    const std::string text = mapWith(R"(<tileset firstgid="101" source="../tilesets/forest.tsx"/>)",
        R"(<objectgroup id="1" name="things">
          <object id="1" template="templates/tree.tx" x="48" y="96"/>
          <object id="2" template="templates/tree.tx" name="birch" x="0" y="32" width="32" height="64"/>
          <object id="3" template="templates/zone.tx" x="5" y="6"><properties><property name="a" value="2"/></properties></object>
          <object id="4" template="templates/none.tx" x="5" y="6"/>
          <object id="5" template="/dev/zero" x="5" y="6"/>)"
            + badObjects + "</objectgroup>");
    Factory factory;
    // The map path carries a ".." step. Templates are still expected to resolve from maps/, the
    // folder the path normalises to.
    const int id = scenes().loadFromFile(S(write("maps/level/../templated.tmx", text)), &factory);
    ASSERT_GT(id, 0) << logText();
    SceneLayerObject* layer = group(id, 1);
    ASSERT_NE(layer, nullptr);
    // Objects 4 and 5 and every malformed template are dropped. Only the three good template
    // instances remain.
    EXPECT_EQ(layer->getObjectCount(), 3);

    const SceneObject::PIMPL& tree = layer->getObjectByID(1)->impl();
    EXPECT_EQ(tree.name, string("tree"));
    EXPECT_EQ(tree.type, string("Tree"));
    // Local index 3 - 1 = 2 in the template's set. Placed on the map's set starting at 101, that
    // gives 103, and the 0x40000000 bit is carried over.
    EXPECT_EQ(tree.gid, 0x40000000u | 103u);
    EXPECT_EQ(tree.shape.kind, SSK_TILE);
    EXPECT_FLOAT_EQ(tree.x, 48.0f);
    // The map gives y 96, and the tile is 32 high, so 96 - 32 = 64.
    EXPECT_FLOAT_EQ(tree.y, 64.0f); // placed by its bottom-left corner, 32 high
    EXPECT_FLOAT_EQ(tree.width, 16.0f);
    EXPECT_EQ(tree.templateName, string("templates/tree.tx"));
    EXPECT_EQ(layer->getObjectByID(1)->getPropertyString("kind", ""), string("oak"));

    const SceneObject::PIMPL& birch = layer->getObjectByID(2)->impl();
    EXPECT_EQ(birch.name, string("birch"));
    EXPECT_FLOAT_EQ(birch.width, 32.0f);
    // Birch overrides the height to 64, so its y is 32 - 64 = -32.
    EXPECT_FLOAT_EQ(birch.y, -32.0f);
    EXPECT_EQ(birch.gid, 0x40000000u | 103u);

    SceneObject* zone = layer->getObjectByID(3);
    EXPECT_NE(dynamic_cast<Enemy*>(zone), nullptr);
    EXPECT_EQ(zone->impl().shape.kind, SSK_POLYGON);
    EXPECT_EQ(zone->impl().shape.points.size(), 3u);
    EXPECT_FLOAT_EQ(zone->impl().width, 40.0f);
    EXPECT_EQ(zone->getPropertyString("a", ""), string("2"));
    // Only the zone instance went through the factory as an Enemy, so initialize ran once.
    EXPECT_EQ(g_initialized, 1);

    const std::string log = logText();
    EXPECT_NE(log.find("Warning: could not load template 'templates/none.tx'."), std::string::npos);
    // A template that names a device is refused, not read without end.
    EXPECT_NE(log.find("Warning: could not load template '/dev/zero'."), std::string::npos);
    // Each malformed template logs its specific reason plus an error line that names the template
    // path.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.file);
        EXPECT_NE(log.find(b.line), std::string::npos);
        EXPECT_NE(log.find(std::string("Error: could not load template 'templates/") + b.file), std::string::npos);
    }
    // No XML document stays open afterwards, whether the template loaded or failed.
    EXPECT_EQ(xmls().getCount(), 0);
}

// Everything lives in one archive, and every reference resolves from the member holding it. From
// levels/tpl/tree.tx, "../../art/forest.tsx" reaches art/forest.tsx. The template's gid 2 is local
// 1, and with the map's set starting at 7 that gives 8.
TEST_F(ObjectReaderTest, TemplatesInsideAnArchive)
{
    const std::string archive = path("pack.cdc");
    pngBlock(archive, "art/forest.png", sheet(4, 1, 16, 32, 0, 0));
    xmlBlock(archive, "art/forest.tsx",
        R"(<tileset name="forest" tilewidth="16" tileheight="32"><image source="forest.png"/></tileset>)");
    xmlBlock(archive, "levels/tpl/tree.tx",
        R"(<template><tileset firstgid="1" source="../../art/forest.tsx"/><object type="Tree" gid="2"/></template>)");
    xmlBlock(archive, "levels/one.tmx",
        mapWith(R"(<tileset firstgid="7" source="../art/forest.tsx"/>)",
            R"(<objectgroup id="1" name="g"><object id="1" template="tpl/tree.tx" x="0" y="64"/></objectgroup>)"));
    const int id = scenes().load(S(archive), "levels/one.tmx");
    ASSERT_GT(id, 0) << logText();
    SceneObject* tree = group(id, 1)->getObjectByID(1);
    ASSERT_NE(tree, nullptr) << logText();
    EXPECT_EQ(tree->impl().gid, 8u);
    // The template gives no size, so the tile's 16 by 32 is used. The bottom-left y of 64 becomes
    // 64 - 32 = 32.
    EXPECT_FLOAT_EQ(tree->impl().width, 16.0f);
    EXPECT_FLOAT_EQ(tree->impl().height, 32.0f);
    EXPECT_FLOAT_EQ(tree->impl().y, 32.0f);
}

} // namespace
