// Save then load: a scene built in code written to a nested folder and into an archive, read back
// by the map reader and compared with the original field by field: layers, cells, tile sets and
// their pixels, animations, objects and properties.
#include "Scene.h"
#include "Tile.h"
#include "XML.h"
#include "graphics/GraphicsFixture.h"
#include "scene/ScenePrivate.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <map>
#include <memory>
#include <string>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// Converts a std::string path to the engine's string type for the scene calls.
Tolvanex::string T(const std::string& s) { return Tolvanex::string(s.c_str()); }

class SceneRoundTripTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        // Captures the first log, so tests can read what loading reports.
        m_log = std::make_unique<LogCapture>(*Main::Instance()->ILogMgr()->get(0));
        const int id = Main::Instance()->ISceneMgr()->create("original", 6);
        ASSERT_GT(id, 0);
        scene = Main::Instance()->ISceneMgr()->get(id);
        build();
    }
    void TearDown() override
    {
        // The capture is dropped before the base fixture's own teardown runs.
        m_log.reset();
        GraphicsTest::TearDown();
    }
    TileMgr& tiles() { return *Main::Instance()->ITileMgr(); }

    // Every tile set kind, every layer kind and every object shape, with settings off their defaults.
    void build()
    {
        // A grid set of four 8x8 tiles of distinct pixels, made from a Tile object (no source).
        SDL_Surface* sheet = SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_ARGB8888);
        // Red grows with x, green with y and blue with x + y, at most 225, 225 and 210. No two
        // pixels of the sheet are alike, so a tile read from the wrong place shows up in the pixel
        // comparison.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                SDL_WriteSurfacePixel(sheet, x, y, Uint8(x * 15), Uint8(y * 15), Uint8((x + y) * 7), 255);
        Image* sheetImage = imageFrom(sheet, "rocksheet");
        const int tile = tiles().create("rocks", kTileVersion);
        tiles().get(tile)->assignImage(int(sheetImage->getID()), 1);
        tiles().get(tile)->setOffset(1, 8, 8);
        // The four tiles take global ids 1 to 4. Local tile 1 is then animated over frames 1 and
        // 3, held for 120 and 80.
        ASSERT_EQ(scene->createTileSet(tile, 1), 1);
        Scene::PIMPL::AnimatedTiles frames;
        frames.frameIDs = { 1, 3 };
        frames.frameDurations = { 120, 80 };
        scene->impl().tileSets[0]->animations[1] = frames;
        // A collection of one picture.
        SDL_Surface* crate = SDL_CreateSurface(8, 16, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillSurfaceRect(crate, nullptr, SDL_MapSurfaceRGBA(crate, 200, 100, 50, 255));
        // The one-picture set starts at 40, which leaves a gap after the grid set's ids.
        ASSERT_EQ(scene->createTileSet(int(imageFrom(crate, "crate")->getID()), 40), 40);

        ASSERT_EQ(scene->createLayer("ground", SLT_TILE, 1, 3, 2), 1);
        SceneLayerTile* ground = scene->accessLayerTile(1);
        ground->setCellWidth(8);
        ground->setCellHeight(8);
        // Cell values mix plain ids, flip flags and 40 from the second set. An empty cell (0) must
        // survive the round trip.
        const unsigned cells[2][3]
            = { { 1, 2 | kCellFlipHorizontal, 0 }, { 4 | kCellFlipVertical | kCellFlipHorizontal, 40, 3 } };
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                ground->setCellValue(r, c, cells[r][c]);
        scene->impl().validateTileLayer(1);
        SceneLayer::PIMPL& g = ground->impl();
        // Every setting is moved off its default, so a field that is not saved or not read shows
        // up as a mismatch.
        g.features = SLF_RENDER | SLF_LOOPX | SLF_SMOOTHSCROLL;
        g.alpha = 27;
        g.parallaxX = 0.5f;
        g.parallaxY = 0.25f;
        g.position = { 12.5f, -4 };
        g.cameraMode = SCM_AUTOSCROLL;
        g.camera.speedX = 30;
        g.camera.speedY = -2.5f;
        g.cellGridColor = 0xFF336699u;

        SDL_Surface* sky = SDL_CreateSurface(24, 16, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillSurfaceRect(sky, nullptr, SDL_MapSurfaceRGBA(sky, 0, 0, 255, 255));
        // Layers take slots 1, 3 and 4. Slot 2 stays empty, and the comparison must handle that.
        ASSERT_EQ(scene->createLayer("sky", SLT_IMAGE, 3, 0, 0), 3);
        ASSERT_TRUE(scene->accessLayerImage(3)->setImage(int(imageFrom(sky, "skypic")->getID())));
        // With no source recorded, the sky picture has only its pixels to be saved from.
        scene->accessLayerImage(3)->setSource("", "", "", SSM_INTERNAL);
        scene->accessLayerImage(3)->impl().features = SLF_RENDER | SLF_LOOPY | SLF_PAUSE;

        ASSERT_EQ(scene->createLayer("things", SLT_OBJECT, 4, 48, 0), 4);
        SceneLayerObject* things = scene->accessLayerObject(4);
        things->setRenderOrderMode(SOR_FEET);
        things->impl().alpha = 128;
        // Returns the object's fields, so each caller can set what its shape needs. Adding must
        // report the chosen id back.
        auto add = [&](int id, int kind, float x, float y, float w, float h) {
            auto* o = new SceneObject;
            SceneObject::PIMPL& p = o->impl();
            p.id = id;
            p.shape.kind = kind;
            p.x = x;
            p.y = y;
            p.width = w;
            p.height = h;
            EXPECT_EQ(things->addObject(o), id);
            return &p;
        };
        SceneObject::PIMPL* box = add(1, SSK_RECTANGLE, 10, 20, 30, 40);
        box->name = "door";
        box->type = "exit";
        box->rotation = 45;
        box->properties["target"] = "level2";
        box->properties["locked"] = "1";
        add(2, SSK_ELLIPSE, 5, 6, 7, 8)->shapeColor = 0x11223344u;
        add(3, SSK_POINT, 50, 60, 0, 0)->visible = false;
        add(4, SSK_POLYGON, 70, 80, 0, 0)->shape.points = { { 0, 0 }, { 10, 0 }, { 5, 7.5f } };
        add(5, SSK_POLYLINE, 90, 10, 0, 0)->shape.points = { { 0, 0 }, { 10.5f, 0 }, { 10.5f, -3.25f } };
        SceneObject::PIMPL* tileObject = add(6, SSK_TILE, 100, 50, 8, 8);
        tileObject->gid = 2 | kCellFlipHorizontal;
        // The new objects are synchronised into liveObjects before their bounds are computed from
        // the geometry just set.
        things->implObject().syncIfSafe(things);
        for (SceneObject* o : things->implObject().liveObjects)
            o->recalculateBounds();

        // The background colour and the requested viewport are scene settings. The comparison
        // checks the background, and the viewport's x and width.
        scene->setBackgroundColor(0x102030FFu);
        SDL_Rect view { 3, 4, 200, 100 };
        scene->setViewport(&view);
    }

    // The loaded scene holds what the original held, field by field.
    void expectSameScene(Scene& copy)
    {
        Scene::PIMPL& a = scene->impl();
        Scene::PIMPL& b = copy.impl();
        EXPECT_EQ(b.backgroundColor, a.backgroundColor);
        EXPECT_EQ(b.requestedViewport.x, a.requestedViewport.x);
        EXPECT_EQ(b.requestedViewport.w, a.requestedViewport.w);
        // The format version and creation date are expected to be carried over, not renewed on
        // save.
        EXPECT_EQ(b.formatVersion, a.formatVersion);
        EXPECT_EQ(b.creationDate, a.creationDate);

        ASSERT_EQ(b.tileSets.size(), a.tileSets.size());
        for (size_t i = 0; i < a.tileSets.size(); ++i) {
            SCOPED_TRACE("tile set " + std::to_string(i));
            const Scene::PIMPL::TileSet& sa = *a.tileSets[i];
            const Scene::PIMPL::TileSet& sb = *b.tileSets[i];
            EXPECT_EQ(sb.firstGID, sa.firstGID);
            EXPECT_EQ(sb.type, sa.type);
            EXPECT_EQ(sb.tileCount, sa.tileCount);
            ASSERT_EQ(sb.animations.size(), sa.animations.size());
            for (const auto& [local, frames] : sa.animations) {
                ASSERT_TRUE(sb.animations.count(local));
                EXPECT_EQ(sb.animations.at(local).frameIDs, frames.frameIDs);
                EXPECT_EQ(sb.animations.at(local).frameDurations, frames.frameDurations);
            }
        }
        // Every tile draws the same pixels: compare the pictures behind each global id.
        for (const int gid : { 1, 2, 3, 4, 40 }) {
            SCOPED_TRACE("gid " + std::to_string(gid));
            Tile* ta = tiles().get(scene->getTileResourceID(gid));
            Tile* tb = tiles().get(copy.getTileResourceID(gid));
            ASSERT_NE(tb, nullptr);
            SDL_Surface* pa = images().get(ta->getImage())->getSurface();
            SDL_Surface* pb = images().get(tb->getImage())->getSurface();
            ASSERT_EQ(pb->w, pa->w);
            ASSERT_EQ(pb->h, pa->h);
            for (int y = 0; y < pa->h; ++y)
                for (int x = 0; x < pa->w; ++x)
                    ASSERT_EQ(pixelAt(pb, x, y), pixelAt(pa, x, y)) << x << "," << y;
        }

        // Empty slots after the last layer are not part of a map.
        for (size_t slot = 0; slot < std::max(a.layers.size(), b.layers.size()); ++slot) {
            SCOPED_TRACE("slot " + std::to_string(slot));
            SceneLayer* la = slot < a.layers.size() ? a.layers[slot] : nullptr;
            SceneLayer* lb = slot < b.layers.size() ? b.layers[slot] : nullptr;
            ASSERT_EQ(lb == nullptr, la == nullptr);
            if (!la)
                continue;
            ASSERT_EQ(lb->getType(), la->getType());
            const SceneLayer::PIMPL& pa = la->impl();
            const SceneLayer::PIMPL& pb = lb->impl();
            EXPECT_EQ(pb.name, pa.name);
            EXPECT_EQ(pb.alpha, pa.alpha);
            // The SLF_UPDATE bit is masked out on both sides, so only the other feature bits must
            // match.
            EXPECT_EQ(pb.features & ~SLF_UPDATE, pa.features & ~SLF_UPDATE);
            EXPECT_EQ(pb.parallaxX, pa.parallaxX);
            EXPECT_EQ(pb.parallaxY, pa.parallaxY);
            EXPECT_EQ(pb.position.x, pa.position.x);
            EXPECT_EQ(pb.position.y, pa.position.y);
            EXPECT_EQ(pb.camera.speedX, pa.camera.speedX);
            EXPECT_EQ(pb.camera.speedY, pa.camera.speedY);
            EXPECT_EQ(pb.cameraMode, pa.cameraMode);
            if (auto* ta = dynamic_cast<SceneLayerTile*>(la)) {
                auto* tb = dynamic_cast<SceneLayerTile*>(lb);
                EXPECT_EQ(pb.cellGridColor, pa.cellGridColor);
                // A loaded tile layer is expected to have its tile sets marked ready.
                EXPECT_EQ(pb.tileSetsReady, 1);
                ASSERT_EQ(tb->getWidth(), ta->getWidth());
                ASSERT_EQ(tb->getHeight(), ta->getHeight());
                EXPECT_EQ(tb->getCellWidth(), ta->getCellWidth());
                for (int r = 0; r < ta->getHeight(); ++r)
                    for (int c = 0; c < ta->getWidth(); ++c)
                        EXPECT_EQ(tb->getCellValue(r, c), ta->getCellValue(r, c)) << r << "," << c;
            } else if (auto* ia = dynamic_cast<SceneLayerImage*>(la)) {
                auto* ib = dynamic_cast<SceneLayerImage*>(lb);
                Image* pa2 = images().get(ia->getImageID());
                Image* pb2 = images().get(ib->getImageID());
                ASSERT_NE(pb2, nullptr);
                EXPECT_EQ(pb2->getWidth(), pa2->getWidth());
                // For image layers, the width and one pixel are compared.
                EXPECT_EQ(pixelAt(pb2->getSurface(), 5, 5), pixelAt(pa2->getSurface(), 5, 5));
            } else {
                expectSameObjects(*dynamic_cast<SceneLayerObject*>(la), *dynamic_cast<SceneLayerObject*>(lb));
            }
        }
    }

    void expectSameObjects(SceneLayerObject& a, SceneLayerObject& b)
    {
        EXPECT_EQ(b.getRenderOrderMode(), a.getRenderOrderMode());
        EXPECT_EQ(b.implObject().grid.getCellSize(), a.implObject().grid.getCellSize());
        // The loaded layer is synchronised first, so its liveObjects is complete before it is
        // read.
        b.implObject().syncIfSafe(&b);
        // Objects are matched by id, so their order in the loaded layer does not matter.
        std::map<int, SceneObject*> loaded;
        for (SceneObject* o : b.implObject().liveObjects)
            loaded[o->impl().id] = o;
        ASSERT_EQ(loaded.size(), a.implObject().liveObjects.size());
        for (SceneObject* o : a.implObject().liveObjects) {
            const SceneObject::PIMPL& pa = o->impl();
            SCOPED_TRACE("object " + std::to_string(pa.id));
            ASSERT_TRUE(loaded.count(pa.id));
            const SceneObject::PIMPL& pb = loaded[pa.id]->impl();
            EXPECT_EQ(pb.name, pa.name);
            EXPECT_EQ(pb.type, pa.type);
            EXPECT_EQ(pb.x, pa.x);
            EXPECT_EQ(pb.y, pa.y);
            EXPECT_EQ(pb.width, pa.width);
            EXPECT_EQ(pb.height, pa.height);
            EXPECT_EQ(pb.rotation, pa.rotation);
            EXPECT_EQ(pb.gid, pa.gid);
            EXPECT_EQ(pb.visible, pa.visible);
            EXPECT_EQ(pb.shape.kind, pa.shape.kind);
            ASSERT_EQ(pb.shape.points.size(), pa.shape.points.size());
            for (size_t i = 0; i < pa.shape.points.size(); ++i) {
                EXPECT_EQ(pb.shape.points[i].x, pa.shape.points[i].x);
                EXPECT_EQ(pb.shape.points[i].y, pa.shape.points[i].y);
            }
            EXPECT_EQ(pb.shapeColor, pa.shapeColor);
            // Only the original's properties are checked. The loaded object may carry more.
            for (const auto& [name, value] : pa.properties) {
                ASSERT_TRUE(pb.properties.count(name)) << name;
                EXPECT_EQ(pb.properties.at(name), value);
            }
        }
    }

    TempDir dir;
    Scene* scene = nullptr;

private:
    std::unique_ptr<LogCapture> m_log;
};

TEST_F(SceneRoundTripTest, OnDiskInANestedFolder)
{
    // The save names the copy "copy" and is expected to create the nested folders.
    ASSERT_EQ(scene->save(T(dir.file("levels/one/level.tmx")), "copy", "", false), 0);
    const int id = Main::Instance()->ISceneMgr()->loadFromFile(T(dir.file("levels/one/level.tmx")));
    ASSERT_GT(id, 0);
    Scene* copy = Main::Instance()->ISceneMgr()->get(id);
    EXPECT_EQ(copy->getName(), "copy");
    expectSameScene(*copy);

    // Saved again in a sibling folder, the sets read from files are referred to where they are,
    // relative to the new map, and nothing drifts.
    ASSERT_EQ(copy->save(T(dir.file("levels/two/level.tmx")), "again", "", false), 0);
    const std::string text = readFile(dir.file("levels/two/level.tmx"));
    // The grid set made from a Tile object is written as rocks.tsx beside the first map. The
    // second map refers to it from there.
    EXPECT_NE(text.find("<tileset firstgid=\"1\" source=\"../one/rocks.tsx\"/>"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(dir.file("levels/two/rocks.tsx")));
    // The first copy is closed before the reload. The reload is compared with the original, not
    // with the copy it was saved from.
    Main::Instance()->ISceneMgr()->close(id);
    const int again = Main::Instance()->ISceneMgr()->loadFromFile(T(dir.file("levels/two/level.tmx")));
    ASSERT_GT(again, 0);
    expectSameScene(*Main::Instance()->ISceneMgr()->get(again));
}

TEST_F(SceneRoundTripTest, IntoAnArchive)
{
    const std::string archive = dir.file("packs/levels.cdc");
    // The map is saved as a member of an archive in a folder that does not exist yet. It is then
    // loaded back by archive and member name.
    ASSERT_EQ(scene->save("level.tmx", "copy", T(archive), false), 0);
    const int id = Main::Instance()->ISceneMgr()->load(T(archive), "level.tmx");
    ASSERT_GT(id, 0);
    expectSameScene(*Main::Instance()->ISceneMgr()->get(id));
}

TEST_F(SceneRoundTripTest, TemplateInstancesKeepTheirOwnAttributes)
{
    SceneLayerObject* things = scene->accessLayerObject(4);
    for (SceneObject* o : things->implObject().liveObjects) {
        SceneObject::PIMPL& p = o->impl();
        // Objects 1 and 6 become instances of two templates. Saving must then write those
        // templates beside the map.
        if (p.id == 1 || p.id == 6)
            p.templateName = p.id == 1 ? "templates/door.tx" : "templates/crate.tx";
    }
    // A second instance of each template, different from the first.
    auto* other = new SceneObject;
    other->impl().id = 7;
    other->impl().templateName = "templates/door.tx";
    other->impl().name = "gate";
    other->impl().type = "portal"; // an empty type would take the template's: the format has no way to clear it
    other->impl().x = 1;
    other->impl().y = 2;
    other->impl().width = 3;
    other->impl().height = 4;
    ASSERT_EQ(things->addObject(other), 7);
    auto* crate = new SceneObject;
    crate->impl().id = 8;
    crate->impl().templateName = "templates/crate.tx";
    crate->impl().shape.kind = SSK_TILE;
    crate->impl().gid = 3;
    crate->impl().x = 40;
    crate->impl().y = 30;
    crate->impl().width = 8;
    crate->impl().height = 8;
    ASSERT_EQ(things->addObject(crate), 8);
    things->implObject().syncIfSafe(things);

    ASSERT_EQ(scene->save(T(dir.file("maps/level.tmx")), "copy", "", false), 0);
    // Saving writes the templates into a templates folder beside the map, matching the names the
    // objects carry.
    EXPECT_TRUE(std::filesystem::exists(dir.file("maps/templates/door.tx")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("maps/templates/crate.tx")));
    const int id = Main::Instance()->ISceneMgr()->loadFromFile(T(dir.file("maps/level.tmx")));
    ASSERT_GT(id, 0);
    expectSameScene(*Main::Instance()->ISceneMgr()->get(id));
    Main::Instance()->ISceneMgr()->close(id);

    // The same with the level and its templates in an archive.
    const std::string archive = dir.file("packs/levels.cdc");
    ASSERT_EQ(scene->save("level.tmx", "packed", T(archive), false), 0);
    // Saved into an archive, the templates become members of the same archive.
    EXPECT_TRUE(Main::Instance()->IXMLMgr()->exist(T(archive), "templates/door.tx"));
    const int packed = Main::Instance()->ISceneMgr()->load(T(archive), "level.tmx");
    ASSERT_GT(packed, 0);
    expectSameScene(*Main::Instance()->ISceneMgr()->get(packed));
}

} // namespace
