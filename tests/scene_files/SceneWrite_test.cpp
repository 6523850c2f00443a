// The map writers: scenes built in code saved to disk and into archives, and what they wrote read
// back with the XML layer: the map's layout, tile sets referred to or written again, images, object
// groups and templates, hostile names kept inside the target folder, and the save's failures.
#include "Archive.h"
#include "Scene.h"
#include "Tile.h"
#include "XML.h"
#include "graphics/GraphicsFixture.h"
#include "scene/ScenePrivate.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;
namespace fs = std::filesystem;

namespace {

using TString = Tolvanex::string;

// Builds the library's string from the characters of `s` through its C-string form, so the helpers
// below can pass std::string paths and names to the scene, image and XML managers.
TString T(const std::string& s) { return TString(s.c_str()); }

// A parsed document and its cursor, closed at the end of the scope.
class Doc
{
public:
    // Parses a file on disk. The XML manager answers an id above zero on success; on failure `xml`
    // stays null, which is why each test asserts on `xml` before moving the cursor.
    explicit Doc(const std::string& path)
    {
        id = Main::Instance()->IXMLMgr()->loadFromFile(T(path), "");
        xml = id > 0 ? Main::Instance()->IXMLMgr()->get(id) : nullptr;
    }
    // Parses one member of an archive instead of a file, as the archive tests read back
    // `level.tmx` and `forest.tsx` from `pack.cdc`.
    Doc(const std::string& archive, const std::string& member)
    {
        id = Main::Instance()->IXMLMgr()->load(T(archive), T(member));
        xml = id > 0 ? Main::Instance()->IXMLMgr()->get(id) : nullptr;
    }
    // Only a document that was loaded is closed, so a Doc whose load failed releases nothing.
    ~Doc()
    {
        if (id > 0)
            Main::Instance()->IXMLMgr()->close(id);
    }
    std::string attr(const char* name) const { return xml->getAttributeString(name, "<none>").c_str(); }
    // The names of the child elements of the cursor, in order.
    std::vector<std::string> children() const
    {
        // Walks the children without moving the caller's cursor. nodeStore and nodeRestore bracket
        // the walk, and a cursor with no child gives an empty list.
        std::vector<std::string> out;
        xml->nodeStore();
        if (xml->nodeChild())
            do {
                TString name;
                xml->nodeGetName(name);
                out.emplace_back(name.c_str());
            } while (xml->nodeNext());
        xml->nodeRestore();
        return out;
    }
    // name -> value of the <property> children of the cursor's <properties> child, in order.
    std::vector<std::pair<std::string, std::string>> properties() const
    {
        // Same store and restore as children(). Only the first <properties> child is read, and
        // missing name or value attributes read as empty strings.
        std::vector<std::pair<std::string, std::string>> out;
        xml->nodeStore();
        if (xml->nodeChild())
            do {
                TString name;
                xml->nodeGetName(name);
                // In a do-while, `continue` jumps to the nodeNext() condition, so elements that
                // are not <properties> are stepped over rather than ending the scan.
                if (name != "properties")
                    continue;
                // Descends into <properties> and takes every child in document order. The outer
                // nodeRestore later brings the cursor back up from this depth.
                if (xml->nodeChild())
                    do
                        out.emplace_back(
                            xml->getAttributeString("name", "").c_str(), xml->getAttributeString("value", "").c_str());
                    while (xml->nodeNext());
                // Stops after the first <properties> element, so a later one is never merged in.
                break;
            } while (xml->nodeNext());
        xml->nodeRestore();
        return out;
    }
    std::string property(const char* name) const
    {
        for (const auto& [n, v] : properties())
            if (n == name)
                return v;
        return "<none>";
    }
    // Moves to the `index`-th child element named `name` of the cursor.
    bool child(const char* name, int index = 0) const
    {
        // On success the cursor is left on the found child, so callers call nodeParent() before
        // looking for a sibling, as the loops over tilesets and object groups do.
        if (!xml->nodeChild())
            return false;
        do {
            TString n;
            xml->nodeGetName(n);
            // `index` counts down only on matching names, because `&&` skips the decrement
            // otherwise. With index 1, the first match turns 1 into 0 and fails, and the second
            // match tests 0 and returns true.
            if (n == name && index-- == 0)
                return true;
        } while (xml->nodeNext());
        // No match: the cursor goes back up to the element it started from, so a failed lookup
        // leaves the caller where it was.
        xml->nodeParent();
        return false;
    }

    // Stays -1 when the manager answers no id; the destructor and `xml` both depend on that.
    int id = -1;
    XML* xml = nullptr;
};

// Each test gets a fresh temporary folder, a capture of log 0 for checking messages, and a scene
// named "forest", which the map's `tvzte_name` and the log lines later show.
class SceneWriteTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        // Created after the base SetUp, so the log manager already exists when the capture
        // attaches to log 0.
        m_log = std::make_unique<LogCapture>(*Main::Instance()->ILogMgr()->get(0));
        scene = makeScene("forest");
    }
    void TearDown() override
    {
        // The capture is dropped before the base TearDown, in the reverse order of SetUp.
        m_log.reset();
        GraphicsTest::TearDown();
    }
    Scene* makeScene(const char* name)
    {
        // The manager answers an id above zero on success. The EXPECT records a failure but still
        // returns, so a failed create hands back whatever get() gives for that id.
        const int id = Main::Instance()->ISceneMgr()->create(name, 6);
        EXPECT_GT(id, 0);
        return Main::Instance()->ISceneMgr()->get(id);
    }
    TileMgr& tiles() { return *Main::Instance()->ITileMgr(); }
    std::string logText() const { return m_log->text(); }
    // Every path a test writes goes under the temporary folder.
    std::string path(const std::string& name) const { return dir.file(name); }

    // A grid set from a w x h picture of `colour` cut into 16-pixel tiles, under a Tile object name.
    int gridSet(
        Scene* s, const char* tileName, int firstGID, SDL_Color colour = { 10, 20, 30, 255 }, int w = 32, int h = 16)
    {
        // The surface is filled with one colour, so any pixel of the saved picture can be checked
        // against that colour.
        SDL_Surface* surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillSurfaceRect(surface, nullptr, SDL_MapSurfaceRGBA(surface, colour.r, colour.g, colour.b, colour.a));
        Image* image = imageFrom(surface, (std::string("img_") + tileName).c_str());
        const int tile = tiles().create(tileName, kTileVersion);
        EXPECT_GT(tile, 0) << tileName;
        // The picture becomes image 1 of the Tile object, and setOffset below gives that image its
        // 16 x 16 cut. The default 32 x 16 picture therefore gives two tiles, ids 0 and 1.
        tiles().get(tile)->assignImage(int(image->getID()), 1);
        tiles().get(tile)->setOffset(1, 16, 16);
        // Names such as "forestTVZTEGID1" lose their suffix when written (see stripGIDSuffix
        // below), which is why later tests expect "forest.tsx".
        const int gid = s->createTileSet(tile, firstGID);
        EXPECT_GT(gid, 0) << tileName;
        return gid;
    }
    Scene::PIMPL::TileSet& setOf(Scene* s, int gid)
    {
        // checkTile maps a global id to the set's slot in `tileSets`. The reference lets tests
        // rewrite a set's storage mode, file name and folder directly, as if it had been read from
        // somewhere.
        return *s->impl().tileSets[size_t(s->impl().checkTile(unsigned(gid)))];
    }
    SceneLayerTile* tileLayer(Scene* s, int id, int cols, int rows)
    {
        // Cell size 16 matches gridSet's tiles. The layer id doubles as its slot, which fixes the
        // order layers appear in the written map.
        EXPECT_EQ(s->createLayer("ground", SLT_TILE, id, cols, rows), id);
        SceneLayerTile* layer = s->accessLayerTile(id);
        layer->setCellWidth(16);
        layer->setCellHeight(16);
        return layer;
    }
    SceneObject* object(SceneLayerObject* layer, int id, float x, float y, float w, float h)
    {
        // The object is built here, then handed to the layer through addObject, which answers its
        // id. The fixture never deletes it; closeObject is how a test removes one.
        auto* o = new SceneObject;
        o->impl().id = id;
        o->impl().x = x;
        o->impl().y = y;
        o->impl().width = w;
        o->impl().height = h;
        EXPECT_EQ(layer->addObject(o), id);
        return o;
    }

    TempDir dir;
    Scene* scene = nullptr;

private:
    std::unique_ptr<LogCapture> m_log;
};

TEST_F(SceneWriteTest, TheMapCarriesTheScenesSettingsInOrder)
{
    // A 100 x 60 picture and 32-pixel object cells: the map is 4 x 2 tiles, rounded up.
    SDL_Surface* sky = SDL_CreateSurface(100, 60, SDL_PIXELFORMAT_ARGB8888);
    // Ceil division by the 32-pixel object cell gives the map size: 100 / 32 rounds up to 4 and 60
    // / 32 rounds up to 2, the width and height checked below.
    const int skyId = int(imageFrom(sky, "sky")->getID());
    ASSERT_EQ(scene->createLayer("things", SLT_OBJECT, 1, 32, 0), 1);
    ASSERT_EQ(scene->createLayer("sky", SLT_IMAGE, 3, 0, 0), 3);
    ASSERT_TRUE(scene->accessLayerImage(3)->setImage(skyId));
    // An internal source, so the writer must export the picture itself; the end of the test checks
    // maps/sky.png.
    scene->accessLayerImage(3)->setSource("sky.png", "", "", SSM_INTERNAL);
    // Stored as RGBA 0x112233FF and written alpha-first as "#ff112233".
    scene->setBackgroundColor(0x112233FF);
    SDL_Rect view { 5, 6, 300, 200 };
    scene->setViewport(&view);
    SceneLayer::PIMPL& sl = scene->accessLayerImage(3)->impl();
    sl.alpha = 27; // a plain 27 / 255 reads back as 26
    // Each flag shows up as one output below: RENDER gives visible="1", LOOPX gives repeatx="1",
    // and PAUSE gives tvzte_pause. No LOOPY flag means no repeaty attribute.
    sl.features = SLF_RENDER | SLF_LOOPX | SLF_PAUSE;
    sl.parallaxX = 0.5f;
    sl.position = { 12.5f, -3 };
    sl.cameraMode = SCM_AUTOSCROLL;
    sl.camera.speedX = 40;

    // The ".xml" extension given here is replaced: the file checked is forest.tmx.
    ASSERT_EQ(scene->save(T(path("maps/forest.xml")), "", "", false), 0);
    ASSERT_TRUE(fs::exists(path("maps/forest.tmx")));
    const std::string text = readFile(path("maps/forest.tmx"));
    // Matched as raw text so the order of the root's attributes is checked too, which the XML
    // layer's lookups cannot see.
    EXPECT_NE(text.find("<map version=\"1.10\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"4\" "
                        "height=\"2\" tilewidth=\"32\" tileheight=\"32\" backgroundcolor=\"#ff112233\">"),
        std::string::npos)
        << text;

    Doc map(path("maps/forest.tmx"));
    ASSERT_NE(map.xml, nullptr);
    map.xml->nodeFirst();
    TString comment;
    ASSERT_TRUE(map.xml->getComment(comment));
    EXPECT_EQ(comment, "Brindlock Systems - Tolvanex DAD Scene format (VERIZORU)");
    // Both dates are read from the scene itself, so the test does not depend on when it runs.
    const std::vector<std::pair<std::string, std::string>> expected = {
        { "tvzte_version", "30" },
        { "tvzte_name", "forest" },
        { "tvzte_creation_date", scene->getCreationDate().c_str() },
        { "tvzte_modification_date", scene->getModificationDate().c_str() },
        { "tvzte_viewport_x", "5" },
        { "tvzte_viewport_y", "6" },
        { "tvzte_viewport_width", "300" },
        { "tvzte_viewport_height", "200" },
    };
    EXPECT_EQ(map.properties(), expected);
    // The tile sets (none here), then the layers in slot order.
    EXPECT_EQ(map.children(), (std::vector<std::string> { "properties", "objectgroup", "imagelayer" }));

    ASSERT_TRUE(map.child("imagelayer"));
    EXPECT_EQ(map.attr("id"), "3");
    EXPECT_EQ(map.attr("name"), "sky");
    // The opacity must give 27 whether a reader cuts or rounds `opacity * 255`, so both
    // conversions are checked.
    const float opacity = map.xml->getAttributeFloat("opacity", -1);
    EXPECT_EQ(int(opacity * 255.0f), 27);
    EXPECT_EQ(int(std::lround(opacity * 255.0f)), 27);
    EXPECT_EQ(map.attr("visible"), "1");
    EXPECT_EQ(map.attr("parallaxx"), "0.5");
    EXPECT_EQ(map.attr("repeatx"), "1");
    EXPECT_EQ(map.attr("repeaty"), "<none>");
    const std::vector<std::pair<std::string, std::string>> layerProps = {
        { "tvzte_position_x", "12.5" },
        { "tvzte_position_y", "-3" },
        { "tvzte_speed_x", "40" },
        { "tvzte_speed_y", "0" },
        { "tvzte_autoscroll", "1" },
        { "tvzte_pause", "1" },
    };
    EXPECT_EQ(map.properties(), layerProps);
    // Made from a resource: the picture is written beside the map.
    ASSERT_TRUE(map.child("image"));
    EXPECT_EQ(map.attr("source"), "sky.png");
    EXPECT_TRUE(fs::exists(path("maps/sky.png")));
}

TEST_F(SceneWriteTest, TileLayersCarryTheirGridAndCellGridColour)
{
    const int gid = gridSet(scene, "groundTVZTEGID1", 1);
    SceneLayerTile* layer = tileLayer(scene, 2, 3, 2);
    // Cell (0, 1) gets the set's second tile with the horizontal-flip flag OR-ed in, and the CSV
    // must carry that whole unsigned value.
    layer->setCellValue(0, 1, unsigned(gid + 1) | kCellFlipHorizontal);
    layer->impl().cellGridColor = 0xFF0000FFu;
    ASSERT_EQ(scene->save(T(path("level")), "", "", false), 0);
    Doc map(path("level.tmx"));
    ASSERT_NE(map.xml, nullptr);
    map.xml->nodeFirst();
    ASSERT_TRUE(map.child("layer"));
    EXPECT_EQ(map.attr("width"), "3");
    EXPECT_EQ(map.attr("height"), "2");
    // The colour is written as a signed decimal, so 0xFF0000FF reads back as the text of
    // int(0xFF0000FF), a negative number.
    EXPECT_EQ(map.property("tvzte_cellgridcolor"), std::to_string(int(0xFF0000FFu)));
    // The layer as built by tileLayer() is written with visible="0".
    EXPECT_EQ(map.attr("visible"), "0");
    ASSERT_TRUE(map.child("data"));
    TString csv;
    map.xml->getText(csv);
    EXPECT_NE(
        std::string(csv.c_str()).find(std::to_string(unsigned(gid + 1) | kCellFlipHorizontal)), std::string::npos);
}

TEST_F(SceneWriteTest, EveryAlphaSurvivesASaveAndReload)
{
    // One layer per alpha, tile and object layers in turn.
    for (int alpha = 0; alpha <= 255; ++alpha) {
        const std::string name = "a" + std::to_string(alpha);
        // Types alternate with the parity of alpha and ids run 1 to 256, so even alphas are tile
        // layers and odd ones are object groups.
        const int id = scene->createLayer(T(name), alpha % 2 ? SLT_OBJECT : SLT_TILE, alpha + 1, 1, 1);
        ASSERT_EQ(id, alpha + 1);
        if (SceneLayerTile* tile = scene->accessLayerTile(id)) {
            tile->setCellWidth(16);
            tile->setCellHeight(16);
        }
        ASSERT_TRUE(scene->setLayerAlphaMod(id, alpha));
    }
    ASSERT_EQ(scene->save(T(path("alphas.tmx")), "", "", false), 0);

    // Readers that cut opacity x 255 instead of rounding it (older ones, other tools) read the same.
    {
        Doc map(path("alphas.tmx"));
        ASSERT_NE(map.xml, nullptr);
        map.xml->nodeFirst();
        for (int alpha = 0; alpha <= 255; ++alpha) {
            SCOPED_TRACE(alpha);
            // Because the two kinds alternate, the layer for `alpha` is the (alpha / 2)-th of its
            // kind. For example, alpha 5 is the third <objectgroup> (index 2), after alphas 1 and
            // 3.
            ASSERT_TRUE(map.child(alpha % 2 ? "objectgroup" : "layer", alpha / 2));
            const std::string text = map.attr("opacity");
            // Back to <map>, so the next child() search starts from the root again.
            map.xml->nodeParent();
            EXPECT_EQ(int(std::strtof(text.c_str(), nullptr) * 255.0f), alpha) << text;
            EXPECT_EQ(int(std::strtod(text.c_str(), nullptr) * 255.0), alpha) << text;
        }
    }

    const int id = Main::Instance()->ISceneMgr()->loadFromFile(T(path("alphas.tmx")));
    ASSERT_GT(id, 0);
    Scene* copy = Main::Instance()->ISceneMgr()->get(id);
    for (int alpha = 0; alpha <= 255; ++alpha) {
        SCOPED_TRACE(alpha);
        // The reader snaps alphas near one half to exactly 128.
        const int expected = alpha >= 123 && alpha <= 133 ? 128 : alpha;
        EXPECT_EQ(copy->getLayerAlphaMod(alpha + 1), expected);
    }
}

TEST_F(SceneWriteTest, TileSetsAreReferredToOrWrittenAgain)
{
    const int grid = gridSet(scene, "forestTVZTEGID1", 1, { 255, 0, 0, 255 });
    tileLayer(scene, 1, 2, 2);
    fs::create_directories(path("sets"));

    struct Case {
        const char* label;
        eSceneStorageMode mode;
        const char* fileName;
        // Empty means the set records no folder; see the empty TString below.
        const char* setDir; // under the temporary folder
        bool force;
        const char* source;
        bool writesFiles;
    };
    // In the first case the map lies in outN/maps and the set in sets, so the reference climbs two
    // folders. Where writesFiles is true, the writer puts forest.tsx and forest.png beside the map
    // and refers to that copy.
    const Case cases[] = {
        { "TSX on disk: referred to from the map's folder", SSM_DISK, "forest.tsx", "sets", false,
            "../../sets/forest.tsx", false },
        { "TSX without a recorded folder: beside the map", SSM_DISK, "forest.tsx", "", false, "forest.tsx", false },
        { "TSX on disk, consolidated", SSM_DISK, "forest.tsx", "sets", true, "forest.tsx", true },
        { "made from a resource", SSM_INTERNAL, "", "", false, "forest.tsx", true },
        { "read from a picture", SSM_DISK, "sheet.png", "sets", false, "forest.tsx", true },
        { "read from a BMP", SSM_DISK, "sheet.bmp", "sets", false, "forest.tsx", true },
    };
    // Each case saves into its own folder, so files written by an earlier case cannot satisfy a
    // later fs::exists check.
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Scene::PIMPL::TileSet& set = setOf(scene, grid);
        set.storageMode = c.mode;
        set.fileName = c.fileName;
        set.path = *c.setDir ? T(path(c.setDir)) : TString();
        const std::string folder = "out" + std::to_string(run++);
        // The last argument is the case's `force` flag. With it, a set already on disk is written
        // again beside the map instead of being referred to.
        ASSERT_EQ(scene->save(T(path(folder + "/maps/level.tmx")), "", "", c.force), 0);
        Doc map(path(folder + "/maps/level.tmx"));
        map.xml->nodeFirst();
        ASSERT_TRUE(map.child("tileset"));
        EXPECT_EQ(map.attr("firstgid"), "1");
        EXPECT_EQ(map.attr("source"), c.source);
        EXPECT_EQ(fs::exists(path(folder + "/maps/forest.tsx")), c.writesFiles);
        EXPECT_EQ(fs::exists(path(folder + "/maps/forest.png")), c.writesFiles);
    }

    // What a written TSX holds: the root's attributes in order and one gap-free image with its key.
    Image* picture = images().get(tiles().get(setOf(scene, grid).tileResources[0])->getImage());
    // Key (0, 0, 5) is written as trans="000005" in the set's image element.
    picture->setColorKey(0, 0, 5);
    ASSERT_EQ(scene->save(T(path("keyed/level.tmx")), "", "", true), 0);
    const std::string tsx = readFile(path("keyed/forest.tsx"));
    EXPECT_NE(
        tsx.find("<tileset version=\"1.10\" name=\"forest\" tilewidth=\"16\" tileheight=\"16\">"), std::string::npos)
        << tsx;
    EXPECT_NE(tsx.find("<image source=\"forest.png\" width=\"32\" height=\"16\" trans=\"000005\"/>"), std::string::npos)
        << tsx;
    const int reloaded = images().loadFromFile(T(path("keyed/forest.png")), "reloaded");
    ASSERT_GT(reloaded, 0);
    // (20, 3) lies inside the second 16-pixel tile of the 32 x 16 red picture, so the written
    // picture must still be red there.
    EXPECT_EQ(pixelAt(images().get(reloaded)->getSurface(), 20, 3), kRed);
}

TEST_F(SceneWriteTest, WrittenAssetsNeverReplaceTheFilesTheMapRefersTo)
{
    // A set and a picture the map refers to beside it, and sets made in memory whose names would
    // give those very files.
    const int kept = gridSet(scene, "forestTVZTEGID1", 1);
    gridSet(scene, "forestTVZTEGID50", 50);
    gridSet(scene, "skyTVZTEGID90", 90);
    const int fromPicture = gridSet(scene, "sheetTVZTEGID120", 120);
    tileLayer(scene, 1, 2, 2);
    // The image layer refers to maps/sky.png on disk. That file name is taken, so the set whose
    // name strips to "sky" has to pick another one.
    SDL_Surface* sky = SDL_CreateSurface(8, 8, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_EQ(scene->createLayer("sky", SLT_IMAGE, 2, 0, 0), 2);
    ASSERT_TRUE(scene->accessLayerImage(2)->setImage(int(imageFrom(sky, "skypicture")->getID())));
    scene->accessLayerImage(2)->setSource("sky.png", "", T(path("maps")), SSM_DISK);
    setOf(scene, kept).storageMode = SSM_DISK;
    setOf(scene, kept).fileName = "forest.tsx";
    setOf(scene, kept).path = T(path("maps"));
    // Read from a picture beside the map: written again as a set, its picture stays as it was.
    setOf(scene, fromPicture).storageMode = SSM_DISK;
    setOf(scene, fromPicture).fileName = "sheet.png";
    setOf(scene, fromPicture).path = T(path("maps"));
    fs::create_directories(path("maps"));
    // Each placeholder has known text, so any overwrite by the save shows up as changed contents.
    writeFile(path("maps/forest.tsx"), "original set\n");
    writeFile(path("maps/sky.png"), "original picture\n");
    writeFile(path("maps/sheet.png"), "original sheet\n");

    ASSERT_EQ(scene->save(T(path("maps/level.tmx")), "", "", false), 0);
    EXPECT_EQ(readFile(path("maps/forest.tsx")), "original set\n");
    EXPECT_EQ(readFile(path("maps/sky.png")), "original picture\n");
    EXPECT_EQ(readFile(path("maps/sheet.png")), "original sheet\n");
    // The set read from sheet.png is written again as a set. Its own file name is taken, so its
    // picture gets the "_120" suffix from its first global id.
    EXPECT_TRUE(fs::exists(path("maps/sheet_120.png")));
    Doc map(path("maps/level.tmx"));
    map.xml->nodeFirst();
    std::vector<std::string> sources;
    for (int i = 0; map.child("tileset", i); ++i) {
        sources.push_back(map.attr("source"));
        map.xml->nodeParent();
    }
    // Only the set whose recorded file is maps/forest.tsx keeps that name. Every other set whose
    // file name is taken gets "_" plus its first global id appended.
    EXPECT_EQ(sources, (std::vector<std::string> { "forest.tsx", "forest_50.tsx", "sky_90.tsx", "sheet_120.tsx" }));
    EXPECT_TRUE(fs::exists(path("maps/sky_90.png")));
    ASSERT_TRUE(map.child("imagelayer"));
    ASSERT_TRUE(map.child("image"));
    EXPECT_EQ(map.attr("source"), "sky.png");
}

TEST_F(SceneWriteTest, ReferencesFromAMapSavedAboveTheWorkingFolder)
{
    // The set lies in the working folder, the map is saved into a sibling of it: the reference must
    // climb out and come back in by the folder's own name.
    const int grid = gridSet(scene, "forestTVZTEGID1", 1);
    tileLayer(scene, 1, 2, 2);
    fs::create_directories(path("work/sets"));
    writeFile(path("work/sets/forest.tsx"), "set\n");
    setOf(scene, grid).storageMode = SSM_DISK;
    setOf(scene, grid).fileName = "forest.tsx";
    // A relative folder, resolved against the working folder at save time.
    setOf(scene, grid).path = "sets";
    const fs::path before = fs::current_path();
    // The working folder is restored before any ASSERT, so an early return cannot leave later
    // tests running in "work".
    fs::current_path(path("work"));
    const int result = scene->save("../out/level.tmx", "", "", false);
    fs::current_path(before);
    ASSERT_EQ(result, 0);
    Doc map(path("out/level.tmx"));
    ASSERT_NE(map.xml, nullptr);
    map.xml->nodeFirst();
    ASSERT_TRUE(map.child("tileset"));
    // From out/, the reference climbs to the parent and comes back in through "work", giving
    // "../work/sets/forest.tsx". The next line checks that this path really leads to the file.
    EXPECT_EQ(map.attr("source"), "../work/sets/forest.tsx");
    EXPECT_TRUE(fs::exists(path("out/" + map.attr("source"))));
}

TEST_F(SceneWriteTest, SetsGoIntoTheTargetArchive)
{
    const int grid = gridSet(scene, "forestTVZTEGID1", 1);
    tileLayer(scene, 1, 2, 2);
    setOf(scene, grid).storageMode = SSM_DISK; // on disk: an archived level must carry it
    setOf(scene, grid).fileName = "forest.tsx";
    // The archive's extension is added once, so that every member goes into one file.
    ASSERT_EQ(scene->save(T(path("ignored/dir/level.tmx")), "", T(path("pack")), false), 0);
    ASSERT_TRUE(fs::exists(path("pack.cdc")));
    EXPECT_FALSE(fs::exists(path("ignored")));
    Doc map(path("pack.cdc"), "level.tmx");
    ASSERT_NE(map.xml, nullptr);
    map.xml->nodeFirst();
    ASSERT_TRUE(map.child("tileset"));
    EXPECT_EQ(map.attr("source"), "cdc://pack.cdc/forest.tsx");
    Doc tsx(path("pack.cdc"), "forest.tsx");
    ASSERT_NE(tsx.xml, nullptr);
    tsx.xml->nodeFirst();
    ASSERT_TRUE(tsx.child("image"));
    // The picture member has no extension, and images().exist below confirms that member name.
    EXPECT_EQ(tsx.attr("source"), "cdc://pack.cdc/forest");
    EXPECT_TRUE(images().exist(T(path("pack.cdc")), "forest"));
    // The log still names the map path as the caller gave it, even though nothing was written
    // there.
    EXPECT_NE(
        logText().find("saving level to '" + path("ignored/dir/level.tmx") + "' CDC/TMX file"), std::string::npos);
    EXPECT_NE(logText().find("successfully saved to CDC"), std::string::npos);
}

TEST_F(SceneWriteTest, CollectionsAnimationsAndClashingNames)
{
    // Two grid sets whose names clash, and a collection of one picture made from an image.
    const int first = gridSet(scene, "forestTVZTEGID1", 1);
    const int second = gridSet(scene, "forestTVZTEGID50", 50);
    SDL_Surface* crate = SDL_CreateSurface(8, 24, SDL_PIXELFORMAT_ARGB8888);
    const int crateImage = int(imageFrom(crate, "crate")->getID());
    // A set made from one image id becomes a collection starting at global id 100.
    ASSERT_EQ(scene->createTileSet(crateImage, 100), 100);
    tileLayer(scene, 1, 2, 2);
    Scene::PIMPL::AnimatedTiles frames;
    frames.frameIDs = { 0, 1 };
    frames.frameDurations = { 100, 250 };
    setOf(scene, first).animations[0] = frames;

    // "level1" becomes the prefix of the collection's file name, which has no Tile object name to
    // strip: level1_Collection_100.tsx.
    ASSERT_EQ(scene->save(T(path("level.tmx")), "level1", "", false), 0);
    Doc map(path("level.tmx"));
    map.xml->nodeFirst();
    std::vector<std::string> sources;
    for (int i = 0; map.child("tileset", i); ++i) {
        sources.push_back(map.attr("source"));
        map.xml->nodeParent();
    }
    EXPECT_EQ(sources, (std::vector<std::string> { "forest.tsx", "forest_50.tsx", "level1_Collection_100.tsx" }));
    (void)second;
    EXPECT_TRUE(fs::exists(path("forest_50.png")));

    const std::string grid = readFile(path("forest.tsx"));
    // The exact indentation and line breaks of the writer are part of what is checked here.
    EXPECT_NE(grid.find("<tile id=\"0\">\n        <animation>\n            <frame tileid=\"0\" duration=\"100\"/>\n"
                        "            <frame tileid=\"1\" duration=\"250\"/>"),
        std::string::npos)
        << grid;
    const std::string collection = readFile(path("level1_Collection_100.tsx"));
    // The collection's tile size is taken from its only picture, 8 x 24.
    EXPECT_NE(collection.find("tilewidth=\"8\" tileheight=\"24\""), std::string::npos) << collection;
    EXPECT_NE(collection.find("<tile id=\"0\">\n        <image source=\"crate.png\" width=\"8\" height=\"24\"/>"),
        std::string::npos)
        << collection;
    EXPECT_TRUE(fs::exists(path("crate.png")));
}

TEST_F(SceneWriteTest, NamesFromSceneDataStayInsideTheTargetFolder)
{
    // Separators and ".." in Tile object names must not become folders: "../../evil" is expected
    // as ".._.._evil.tsx".
    gridSet(scene, "../../evil", 1);
    gridSet(scene, "a/b\\c:d", 20);
    tileLayer(scene, 1, 2, 2);
    ASSERT_GT(scene->createLayer("things", SLT_OBJECT, 2, 32, 0), 0);
    SceneLayerObject* objects = scene->accessLayerObject(2);
    SceneObject* hostile = object(objects, 1, 0, 0, 8, 8);
    hostile->impl().templateName = "../../outside.tx";
    SceneObject* absolute = object(objects, 2, 0, 0, 8, 8);
    // An absolute template path is also expected to land beside the map, by its last name only.
    absolute->impl().templateName = T(path("abs.tx"));

    fs::create_directories(path("deep/inner/maps"));
    ASSERT_EQ(scene->save(T(path("deep/inner/maps/level.tmx")), "", "", false), 0);
    // Nothing outside the map's folder.
    std::vector<std::string> outside;
    // Every regular file in the temporary folder must sit directly in deep/inner/maps. The `<<
    // outside.front()` message is only built when the expectation fails, which is when the list is
    // not empty.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file() && entry.path().parent_path() != fs::path(path("deep/inner/maps")))
            outside.push_back(entry.path().string());
    EXPECT_TRUE(outside.empty()) << outside.front();
    EXPECT_TRUE(fs::exists(path("deep/inner/maps/.._.._evil.tsx")));
    // Slash, backslash and colon each become "_": "a/b\\c:d" turns into a_b_c_d.
    EXPECT_TRUE(fs::exists(path("deep/inner/maps/a_b_c_d.tsx")));
    EXPECT_TRUE(fs::exists(path("deep/inner/maps/outside.tx")));
    EXPECT_TRUE(fs::exists(path("deep/inner/maps/abs.tx")));
    Doc map(path("deep/inner/maps/level.tmx"));
    map.xml->nodeFirst();
    ASSERT_TRUE(map.child("objectgroup"));
    ASSERT_TRUE(map.child("object"));
    // The instance refers to the template by the name it was given inside the map's folder, not by
    // the path it was set with.
    EXPECT_EQ(map.attr("template"), "outside.tx");
}

TEST_F(SceneWriteTest, ObjectGroupsAndTheirObjects)
{
    const int gid = gridSet(scene, "tilesTVZTEGID1", 1);
    struct Order {
        eSceneObjectRenderOrder mode;
        const char* draworder;
        const char* property;
    };
    // Only SOR_INDEX is written as draworder="index". Feet, z and z_feet are written as topdown
    // plus a tvzte_draworder_mode property that tells them apart.
    const Order orders[] = {
        { SOR_INDEX, "index", "<none>" },
        { SOR_TOPDOWN, "topdown", "<none>" },
        { SOR_FEET, "topdown", "feet" },
        { SOR_Z, "topdown", "z" },
        { SOR_Z_FEET, "topdown", "z_feet" },
    };
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(scene->createLayer("group", SLT_OBJECT, i + 1, 48, 0), i + 1);
        scene->accessLayerObject(i + 1)->setRenderOrderMode(orders[i].mode);
    }
    SceneLayerObject* layer = scene->accessLayerObject(1);
    SceneObject* tile = object(layer, 1, 10, 100, 16, 32);
    // A tile object: its gid carries the flip flag, and it is written by its bottom edge, so y 100
    // plus height 32 gives y="132".
    tile->impl().gid = unsigned(gid) | kCellFlipHorizontal;
    tile->impl().shape.kind = SSK_TILE;
    SceneObject* box = object(layer, 2, 10, 100, 16, 32);
    // The expected text for object 2 has no rotation attribute, so this tiny angle is not written.
    box->impl().rotation = 0.00005f;
    box->impl().shapeColor = 0xFF0000FFu;
    SceneObject* line = object(layer, 3, 0, 0, 0, 0);
    line->impl().shape.kind = SSK_POLYLINE;
    // Points are written with two decimals each: "10.50,-3.25".
    line->impl().shape.points = { { 0, 0 }, { 10.5f, 0 }, { 10.5f, -3.25f } };
    line->impl().rotation = -90;
    line->impl().name = "path";
    line->impl().type = "rail";
    line->impl().visible = false;
    line->impl().properties["speed"] = "3";
    // The expected text closes <properties> after "speed", so this entry is not among the
    // properties written for the line.
    line->impl().properties["tvzte_shape_color"] = "#00FF00FF";
    SceneObject* ring = object(layer, 4, 0, 0, 5, 5);
    ring->impl().shape.kind = SSK_ELLIPSE;
    SceneObject* gone = object(layer, 5, 0, 0, 5, 5);
    layer->implObject().syncIfSafe(layer);
    // Object 5 is closed before the save, and the check at the end shows that no element is
    // written for it.
    layer->closeObject(5);
    (void)gone;

    ASSERT_EQ(scene->save(T(path("objects.tmx")), "", "", false), 0);
    const std::string text = readFile(path("objects.tmx"));
    Doc map(path("objects.tmx"));
    map.xml->nodeFirst();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(orders[i].draworder);
        ASSERT_TRUE(map.child("objectgroup", i));
        EXPECT_EQ(map.attr("draworder"), orders[i].draworder);
        EXPECT_EQ(map.property("tvzte_draworder_mode"), orders[i].property);
        EXPECT_EQ(map.property("tvzte_spatialgridcellsize"), "48");
        map.xml->nodeParent();
    }
    // A tile object is stored by its bottom edge, flips included in one unsigned number.
    EXPECT_NE(text.find("<object id=\"1\" gid=\"" + std::to_string(unsigned(gid) | kCellFlipHorizontal)
                  + "\" x=\"10\" y=\"132\" width=\"16\" height=\"32\"/>"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("<object id=\"2\" x=\"10\" y=\"100\" width=\"16\" height=\"32\">\n            <properties>\n"
                        "                <property name=\"tvzte_shape_color\" value=\"#FF0000FF\"/>"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("<object id=\"3\" name=\"path\" type=\"rail\" rotation=\"-90\" x=\"0\" y=\"0\" width=\"0\" "
                        "height=\"0\" visible=\"0\">\n            <polyline points=\"0.00,0.00 10.50,0.00 "
                        "10.50,-3.25\"/>\n            <properties>\n                <property name=\"speed\" "
                        "value=\"3\"/>\n            </properties>"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("<object id=\"4\" x=\"0\" y=\"0\" width=\"5\" height=\"5\">\n            <ellipse/>"),
        std::string::npos);
    EXPECT_EQ(text.find("<object id=\"5\""), std::string::npos);
}

TEST_F(SceneWriteTest, TemplatesAreWrittenOnceAndNeverOverwritten)
{
    const int gid = gridSet(scene, "tilesTVZTEGID1", 1);
    tileLayer(scene, 1, 2, 2);
    ASSERT_GT(scene->createLayer("things", SLT_OBJECT, 2, 32, 0), 0);
    SceneLayerObject* layer = scene->accessLayerObject(2);
    SceneObject* first = object(layer, 1, 4, 50, 16, 16);
    first->impl().templateName = "templates/enemy.tx";
    // Both instances share one template and one gid. The template is written from the first
    // instance, so it carries "grunt".
    first->impl().gid = unsigned(gid + 1);
    first->impl().name = "grunt";
    SceneObject* second = object(layer, 2, 40, 50, 16, 16);
    second->impl().templateName = "templates/enemy.tx";
    second->impl().gid = unsigned(gid + 1);
    second->impl().name = "boss";
    SceneObject* kept = object(layer, 3, 0, 0, 8, 8);
    kept->impl().templateName = "kept.tx";
    fs::create_directories(path("maps/templates"));
    // A template already in place; its text must survive the save unchanged.
    writeFile(path("maps/kept.tx"), "<template>original</template>\n");
    // A file some earlier run left where the XML layer would put its ".xml" copy: not this save's.
    writeFile(path("maps/templates/enemy.tx.xml"), "stale\n");

    ASSERT_EQ(scene->save(T(path("maps/level.tmx")), "", "", false), 0);
    EXPECT_TRUE(fs::exists(path("maps/templates/enemy.tx")));
    std::vector<std::string> leftovers;
    // Only the planted file ends in ".xml", so the save left no ".xml" copy of its own next to
    // enemy.tx.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.path().extension() == ".xml")
            leftovers.push_back(entry.path().string());
    EXPECT_EQ(leftovers, std::vector<std::string> { path("maps/templates/enemy.tx.xml") });
    EXPECT_EQ(readFile(path("maps/templates/enemy.tx.xml")), "stale\n");
    EXPECT_EQ(readFile(path("maps/kept.tx")), "<template>original</template>\n");

    Doc tx(path("maps/templates/enemy.tx"));
    ASSERT_NE(tx.xml, nullptr);
    tx.xml->nodeFirst();
    EXPECT_EQ(tx.children(), (std::vector<std::string> { "tileset", "object" }));
    ASSERT_TRUE(tx.child("tileset"));
    EXPECT_EQ(tx.attr("firstgid"), "1");
    // The template lies in templates/, so its set reference climbs one folder to tiles.tsx beside
    // the map.
    EXPECT_EQ(tx.attr("source"), "../tiles.tsx");
    tx.xml->nodeParent();
    ASSERT_TRUE(tx.child("object"));
    EXPECT_EQ(tx.attr("gid"), "2"); // rebased onto the template's own set, which starts at 1
    EXPECT_EQ(tx.attr("name"), "grunt");
    // A template holds neither id nor position; those stay with each instance.
    EXPECT_EQ(tx.attr("id"), "<none>");
    EXPECT_EQ(tx.attr("x"), "<none>");

    // Each instance keeps its own name and its place (a tile object by its bottom edge).
    const std::string text = readFile(path("maps/level.tmx"));
    // The boss keeps its own name and place. As a tile object, its y is 50 + 16 = 66.
    EXPECT_NE(
        text.find("<object id=\"2\" template=\"templates/enemy.tx\" name=\"boss\" type=\"\" rotation=\"0\" gid=\"2\" "
                  "x=\"40\" y=\"66\""),
        std::string::npos)
        << text;
}

TEST_F(SceneWriteTest, SaveFailures)
{
    // An empty path and a scene with no layers both answer -511, and no file is created.
    EXPECT_EQ(scene->save("", "", "", false), -511);
    ASSERT_EQ(scene->save(T(path("empty.tmx")), "", "", false), -511);
    EXPECT_FALSE(fs::exists(path("empty.tmx")));
    EXPECT_NE(logText().find("Error: no valid layers found to save."), std::string::npos);

    tileLayer(scene, 1, 2, 2);
    // While a document named "map" is held open, the save answers -255. It is closed right after,
    // so the later saves can go through.
    const int blocking = Main::Instance()->IXMLMgr()->create("map");
    ASSERT_GT(blocking, 0);
    EXPECT_EQ(scene->save(T(path("blocked.tmx")), "", "", false), -255);
    Main::Instance()->IXMLMgr()->close(blocking);

    // An image layer whose picture is gone: the layer is reported and the rest is saved.
    SDL_Surface* pic = SDL_CreateSurface(4, 4, SDL_PIXELFORMAT_ARGB8888);
    const int picId = int(imageFrom(pic, "pic")->getID());
    ASSERT_EQ(scene->createLayer("pic", SLT_IMAGE, 2, 0, 0), 2);
    scene->accessLayerImage(2)->setImage(picId);
    scene->accessLayerImage(2)->setSource("", "", "", SSM_INTERNAL);
    // The image is closed after the layer took it, so the layer's picture is gone by the time of
    // the save.
    images().close(picId);
    EXPECT_EQ(scene->save(T(path("partial.tmx")), "", "", false), 0);
    EXPECT_NE(logText().find("could not export image layer 'pic'"), std::string::npos);
    // Only the tile layer counts. The broken image layer is not counted among the image layers.
    EXPECT_NE(
        logText().find("Assets created: 0 TileSets, 1 layers, 0 imagelayers, 0 objectgroups."), std::string::npos);

    // An asset that cannot be written: the map is saved, with errors.
    SDL_Surface* other = SDL_CreateSurface(4, 4, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_EQ(scene->createLayer("other", SLT_IMAGE, 3, 0, 0), 3);
    scene->accessLayerImage(3)->setImage(int(imageFrom(other, "other")->getID()));
    scene->accessLayerImage(3)->setSource("", "", "", SSM_INTERNAL);
    // A folder sits where other.png would be written, so that one asset write fails while the map
    // itself is still saved.
    fs::create_directories(path("blocked/other.png"));
    EXPECT_EQ(scene->save(T(path("blocked/level.tmx")), "", "", false), 0);
    EXPECT_TRUE(fs::exists(path("blocked/level.tmx")));
    EXPECT_NE(logText().find("Warning: could not write 'other.png'."), std::string::npos);
    EXPECT_NE(logText().find("Level 'forest' saved to TMX with errors"), std::string::npos);

    // A folder where the map should go: the store's code, and the log says so.
    fs::create_directories(path("taken.tmx"));
    EXPECT_LT(scene->save(T(path("taken.tmx")), "", "", false), 0);
    EXPECT_NE(logText().find("Error: Failed to save TMX level 'forest' to TMX"), std::string::npos);

    // The log's prefix and indentation are back after every outcome.
    Main::Instance()->ILogMgr()->get(0)->msg(LL_INFO, "after\n");
    // Finding "\nafter\n" shows the message starts at the beginning of a line with no leftover
    // prefix or indentation.
    EXPECT_NE(logText().find("\nafter\n"), std::string::npos);
}

TEST_F(SceneWriteTest, StripGIDSuffixAndSaveTileBounds)
{
    // Everything from "TVZTEGID" or "TVZTETS" on is cut, and a name made only of the suffix strips
    // to an empty string.
    const struct {
        const char* in;
        const char* out;
    } names[] = {
        { "forestTVZTEGID12", "forest" },
        { "TVZTEGID3", "" },
        { "cratesTVZTETS1a", "crates" },
        { "plain", "plain" },
    };
    for (const auto& n : names)
        EXPECT_EQ(Scene::PIMPL::stripGIDSuffix(n.in), n.out) << n.in;
    gridSet(scene, "tTVZTEGID1", 1);
    const int doc = Main::Instance()->IXMLMgr()->create("scratch");
    XML* xml = Main::Instance()->IXMLMgr()->get(doc);
    // Only one set exists, at slot 0, so slots -1 and 1 are refused with -1.
    EXPECT_EQ(scene->impl().saveTile(xml, -1), -1);
    EXPECT_EQ(scene->impl().saveTile(xml, 1), -1);
    EXPECT_EQ(scene->impl().saveTile(xml, 0), 0);
    Main::Instance()->IXMLMgr()->close(doc);
}

} // namespace
