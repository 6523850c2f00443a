// The image-owning resource pattern, through a small resource kind made for the test: images taken
// over or copied, children, closing, and the kind's block saved and loaded with its image block.
#include "graphics/GraphicsFixture.h"
#include "graphics/ImagePrivate.h"
#include "graphics/ResourcePattern.h"
#include "support/TempDir.h"

#include "Archive.h"
#include "Font.h"
#include "ImageFiles.h"
#include "Main.h"
#include "Sprite.h"
#include "Tile.h"
#include "graphics/SpritePrivate.h"
#include "graphics/TilePrivate.h"

#include <SDL3/SDL_iostream.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// The kind's code doubles as the owner code an image reports once a stamp holds it (checked with
// getOwner), and it is the key the stamp table is built with.
constexpr uint32_t kStampCode = IO_TILE_MGR;

// A minimal resource object: it owns one PIMPL, created in the constructor and deleted in the
// destructor, and answers its name and id from that PIMPL.
class Stamp final : public ObjectBase
{
public:
    // Adds to the shared resource state one field of the kind's own, weight, which the hooks below
    // copy to children and carry through the saved block.
    class PIMPL final : public ResourcePIMPL
    {
    public:
        PIMPL(uint32_t id, const string& name)
            : ResourcePIMPL(id, name, kStampCode)
        {
        }
        int32_t weight = 0; // the kind's own data
    };
    Stamp(uint32_t id, const string& name)
        : m_priv(new PIMPL(id, name))
    {
    }
    ~Stamp() override { delete m_priv; }
    bool info(int) override { return true; }
    const string& getName() const override { return m_priv->name; }
    uint32_t getID() const override { return m_priv->id; }
    // Gives the kind's hooks and the tests a mutable reference to the state even through a const
    // Stamp.
    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

// The kind's hook from a stored object to its resource state; the static_cast relies on StampMgr
// storing nothing but Stamp objects in its table.
ResourcePIMPL* stampOf(ObjectBase* object) { return &static_cast<Stamp*>(object)->impl(); }

// Runs when a child is made. Only weight is copied here; the test with a parent weight of 7 sees 7
// on a grandchild, so the value passes down through the first child.
void copyWeight(ResourcePIMPL& to, const ResourcePIMPL& from)
{
    static_cast<Stamp::PIMPL&>(to).weight = static_cast<const Stamp::PIMPL&>(from).weight;
}

// Puts weight as four raw bytes, in host byte order, at offset 4 of the kind's block. Offset 0
// carries the version: a hand-made block with 10 there loads, and one with 11 is refused with
// RES_BAD_VERSION.
int writeWeight(const ResourcePIMPL& resource, uint8_t* block)
{
    const int32_t weight = static_cast<const Stamp::PIMPL&>(resource).weight;
    std::memcpy(block + 4, &weight, 4);
    return 0;
}

// Reads the same four bytes back, and a negative weight refuses the load with -1, which
// resourceLoad passes on as is. The third argument is ignored.
int readWeight(ResourcePIMPL& resource, const uint8_t* block, uint32_t)
{
    std::memcpy(&static_cast<Stamp::PIMPL&>(resource).weight, block + 4, 4);
    return static_cast<Stamp::PIMPL&>(resource).weight < 0 ? -1 : 0;
}

// The kind's description: its code, the "#T_" prefix given to its image names, "TST_STAMP" as the
// archive block tag (the damaged-block cases write that tag), a warning format, fork and temporary
// names, a 128-byte block with the image name at offset 40, two further codes, and the four hooks
// above.
const ResourceKind kStampKind { kStampCode, "#T_", "TST_STAMP", "\n[StampMgr] Warning: couldn't load '%s|%s' stamp.\n",
    "StampForkTmp", "tmp_stamp_image_%06u", 128, 40, -254, -253, stampOf, copyWeight, writeWeight, readWeight, nullptr,
    nullptr };

// A bare manager for the test kind. It validates and stores new stamps itself and hands close to
// resourceClose. setName does nothing and returns 0.
class StampMgr final : public ManagerBase
{
public:
    bool info(int) override { return true; }
    int create(const string& name, unsigned version) override
    {
        string clean = name;
        // The name is checked on a copy, and that copy is what gets stored. A negative answer
        // refuses the name before any id is used.
        if (PIMPL_M::checkString(clean, kNameMaxLen, false) < 0)
            return RES_BAD_NAME;
        // A name already in the table is refused with -255, before the version is looked at.
        if (table.checkName(clean))
            return -255;
        if (version != 10)
            return RES_BAD_VERSION;
        uint32_t id = 0;
        table.nextId(id);
        auto* stamp = new Stamp(id, clean);
        stamp->impl().version = 10;
        table.store(id, stamp);
        // The new id is returned as an int, and the tests treat any positive result as success.
        return int(id);
    }
    bool close(int id) override { return resourceClose(table, id, kStampKind); }
    int getCount() const override { return int(table.objects.size()); }
    int setName(int, const string&) override { return 0; }
    // Expects an id that is open. The object is looked up and cast to Stamp, with no check for a
    // missing entry.
    Stamp::PIMPL& at(int id) { return static_cast<Stamp*>(table.find(uint32_t(id)))->impl(); }

    // One table, keyed by the kind's code, holds the open stamps and their names for create,
    // close, getCount and the resource helpers.
    PIMPL_M table { kStampCode };
};

// Encodes the fixture's quadrant surface (4x4, per the test at the end) into an in-memory PNG,
// which every test uses as the buffer it loads from.
std::vector<unsigned char> quadrantsPng()
{
    SDL_Surface* surface = makeQuadrants();
    SDL_IOStream* stream = SDL_IOFromDynamicMem();
    SavePNG_RW(surface, stream);
    // The buffer is sized from the whole stream. Writing left the position at the end, so the
    // stream must be rewound before it is read back.
    std::vector<unsigned char> bytes(size_t(SDL_GetIOSize(stream)));
    SDL_SeekIO(stream, 0, SDL_IO_SEEK_SET);
    SDL_ReadIO(stream, bytes.data(), bytes.size());
    SDL_CloseIO(stream);
    SDL_DestroySurface(surface);
    return bytes;
}

// Pairs a headless engine, which supplies the image manager, with a StampMgr of its own that the
// engine's Main does not hold.
class ResourcePatternTest : public ::testing::Test
{
protected:
    ImageMgr& images() { return engine.images(); }
    // Yields nullptr once the stamp's image is gone, as the image manager's get does.
    Image* imageOf(int stampId) { return images().get(stamps.at(stampId).imageId); }
    int fromPng(const char* name)
    {
        const auto png = quadrantsPng();
        // Loads the quadrant PNG as a new stamp through the generic buffer path, using the test
        // kind.
        return resourceLoadFromBuffer(stamps, stamps.table, png.data(), int(png.size()), name, kStampKind);
    }

    HeadlessEngine engine;
    StampMgr stamps;
};

} // namespace

TEST_F(ResourcePatternTest, AnObjectFromABufferOwnsItsImage)
{
    // A stamp keeps its name as given, "@grass", but its image is named with the kind's prefix and
    // without the "@": "#T_grass".
    const int id = fromPng("@grass");
    ASSERT_GT(id, 0);
    EXPECT_EQ(stamps.at(id).name, "@grass");
    Image* image = imageOf(id);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getName(), "#T_grass");
    EXPECT_EQ(image->getOwner(), int(kStampCode));
    EXPECT_EQ(images().getCount(), 1); // the temporary image became the object's
    // close(0) is the image manager's close-everything call, and it passes over an image whose
    // owner is the stamp kind.
    images().close(0);
    EXPECT_EQ(images().getCount(), 1); // the image manager cannot close it
    // A 2-byte buffer named "short" fails with IMG_BAD_NAME and leaves the stamp count at 1.
    EXPECT_EQ(resourceLoadFromBuffer(stamps, stamps.table, "xx", 2, "short", kStampKind), IMG_BAD_NAME);
    EXPECT_EQ(stamps.getCount(), 1);
}

// Each refused assignment must leave the stamp's image id as it was. Only a copy of the stamp's
// own image is accepted.
TEST_F(ResourcePatternTest, AssignImageRules)
{
    const int own = fromPng("own");
    const int other = fromPng("other");
    SDL_Surface* plain = makePlain(2, 2, kRed);
    const int free = images().loadFromSurface(plain, "free");
    SDL_DestroySurface(plain);
    const int empty = images().create("empty", kImageVersion);
    const int mine = stamps.at(own).imageId;

    struct Case {
        const char* label;
        int imageId;
        int own;
        int code;
    };
    const Case cases[] = {
        { "its own image, copied", mine, 0, RES_OK },
        { "its own image, taken over", mine, 1, RES_IMAGE_NOT_OWNED },
        { "another resource's image, taken over", stamps.at(other).imageId, 1, RES_IMAGE_NOT_OWNED },
        { "no such image", 0x10000999, 1, RES_NOT_FOUND },
        { "an image without pixels", empty, 1, RES_IMAGE_NO_SURFACE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(resourceAssignImage(stamps.at(own), c.imageId, c.own, kStampKind), c.code);
        EXPECT_EQ(stamps.at(own).imageId, mine);
    }
    // A copy leaves the original with the image manager; the old image goes.
    ASSERT_EQ(resourceAssignImage(stamps.at(own), free, 0, kStampKind), RES_OK);
    // Copying gives the stamp a new image with its own id. The source stays the image manager's,
    // the stamp's previous image is closed, and the copy takes the stamp's prefixed name.
    EXPECT_NE(stamps.at(own).imageId, free);
    EXPECT_EQ(images().get(free)->getOwner(), int(IO_IMAGE_MGR));
    EXPECT_EQ(images().get(mine), nullptr);
    EXPECT_EQ(imageOf(own)->getName(), "#T_own");

    // Once a child shares the stamp, taking over an image is refused with RES_SHARED, whether it
    // is asked of the parent or of the child.
    const int child = resourceChild(stamps, stamps.table, own, kStampKind);
    ASSERT_GT(child, 0);
    EXPECT_EQ(resourceAssignImage(stamps.at(own), free, 1, kStampKind), RES_SHARED);
    EXPECT_EQ(resourceAssignImage(stamps.at(child), free, 1, kStampKind), RES_SHARED);
}

TEST_F(ResourcePatternTest, ChildrenShareAndCloseBeforeTheirParents)
{
    const int parent = fromPng("grass");
    stamps.at(parent).weight = 7;
    const int first = resourceChild(stamps, stamps.table, parent, kStampKind);
    // The child is made from the first child, yet its parentId is the root, so every child hangs
    // from the top parent.
    const int second = resourceChild(stamps, stamps.table, first, kStampKind);
    ASSERT_GT(second, 0);
    EXPECT_EQ(stamps.at(second).parentId, uint32_t(parent));
    EXPECT_EQ(stamps.at(second).name, "grass");
    EXPECT_EQ(stamps.at(second).weight, 7);
    // The child's image has a share count of 0, but its surface is the parent's own surface.
    EXPECT_EQ(imageOf(second)->impl().shareCount, 0);
    EXPECT_EQ(imageOf(second)->getSurface(), imageOf(parent)->getSurface());
    // The root counts itself plus one per child: 1 + 2 = 3. Closing one child brings it to 2.
    EXPECT_EQ(stamps.at(parent).shareCount, 3);

    const int bystander = fromPng("bystander");
    // A parent with children open is refused, and an unknown id is refused without any image being
    // swept.
    EXPECT_FALSE(stamps.close(parent));
    EXPECT_FALSE(stamps.close(0x13000999)); // unknown: nothing changes, no image is swept
    EXPECT_NE(imageOf(bystander), nullptr);
    // Four image entries, one per stamp (parent, two children, bystander), even though the
    // children share their parent's surface.
    EXPECT_EQ(images().getCount(), 4);
    EXPECT_TRUE(stamps.close(first));
    EXPECT_EQ(stamps.at(parent).shareCount, 2);
    EXPECT_NE(imageOf(bystander), nullptr);

    // close(0) closes every stamp, the parent and its remaining child among them, and their images
    // with them.
    EXPECT_TRUE(stamps.close(0));
    EXPECT_EQ(stamps.getCount(), 0);
    EXPECT_EQ(images().getCount(), 0);
}

TEST_F(ResourcePatternTest, BlocksRoundTripWithTheirImage)
{
    TempDir dir;
    ArchiveMgr& archives = *engine.main().IArchiveMgr();
    const int archiveId = archives.create(dir.file("stamps.cdc").c_str(), 0);
    ASSERT_GT(archiveId, 0);
    const int id = fromPng("grass");
    stamps.at(id).weight = 42;
    // Saving under "lvl1" writes the image block "#T_lvl1". Saving with an empty name uses the
    // stamp's own name, giving "#T_grass".
    ASSERT_EQ(resourceSave(stamps.table, stamps.at(id), archiveId, "lvl1", kStampKind), 0);
    EXPECT_TRUE(images().exist(archiveId, "#T_lvl1"));
    ASSERT_EQ(resourceSave(stamps.table, stamps.at(id), archiveId, "", kStampKind), 0);
    EXPECT_TRUE(images().exist(archiveId, "#T_grass"));
    // With the stamp "grass" still open, removing its blocks is answered RES_SHARED.
    EXPECT_EQ(resourceRemove(stamps.table, archiveId, "grass", kStampKind), RES_SHARED);
    stamps.close(0);

    const int back = resourceLoad(stamps, stamps.table, archiveId, "lvl1", kStampKind);
    ASSERT_GT(back, 0);
    EXPECT_EQ(stamps.at(back).weight, 42);
    EXPECT_EQ(imageOf(back)->getName(), "#T_lvl1");
    EXPECT_EQ(imageOf(back)->getOwner(), int(kStampCode));
    // The pixel at (3,3), in the quadrant image's bottom-right corner, must come back white.
    EXPECT_EQ(pixelAt(imageOf(back)->getSurface(), 3, 3), kWhite);
    // Loading the same block a second time makes a separate object, not a child: it and its image
    // both report a share count of 0.
    const int again = resourceLoad(stamps, stamps.table, archiveId, "lvl1", kStampKind);
    ASSERT_GT(again, 0);
    EXPECT_EQ(stamps.at(again).shareCount, 0);
    EXPECT_EQ(imageOf(again)->impl().shareCount, 0);

    // Damaged kind blocks leave nothing behind.
    auto putStampBlock = [&](const char* name, std::string bytes) {
        Archive::Block block;
        block.data = bytes.data();
        block.length = uint32_t(bytes.size());
        std::strncpy(block.name, name, sizeof(block.name) - 1);
        std::strncpy(block.tag, "TST_STAMP", sizeof(block.tag) - 1);
        ASSERT_EQ(archives.get(archiveId)->blockAdd(block), 0);
    };
    // A valid block by hand: 128 bytes, version 10 at byte 0, weight 0 at bytes 4 to 7, and
    // "#T_lvl1" at offset 40, followed by zeros.
    std::string good(128, '\0');
    good[0] = 10;
    std::memcpy(&good[40], "#T_lvl1", 7);
    struct Case {
        const char* label;
        std::string bytes;
        int code;
    };
    std::string negative = good;
    // On a little-endian host byte 7 is the weight's top byte, so 0x80 there makes the weight
    // negative and readWeight refuses the block.
    negative[7] = char(0x80);
    std::string noName = good;
    // Bytes 104 onward are still zero, so the load must bound the name field at 64 bytes to answer
    // RES_NO_IMAGE.
    std::memset(&noName[40], 'x', 64); // no terminator inside the field
    std::string version = good;
    version[0] = 11;
    const Case cases[] = {
        { "shorter than the kind's block", good.substr(0, 100), RES_BAD_BLOCK },
        { "refused by the kind", negative, -1 },
        { "image name without terminator", noName, RES_NO_IMAGE },
        { "another version", version, RES_BAD_VERSION },
    };
    // Every failing case must leave both counts unchanged, so nothing a failed load opened is left
    // behind.
    const int stampsBefore = stamps.getCount(), imagesBefore = images().getCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        putStampBlock("bad", c.bytes);
        EXPECT_EQ(resourceLoad(stamps, stamps.table, archiveId, "bad", kStampKind), c.code);
        EXPECT_EQ(stamps.getCount(), stampsBefore);
        EXPECT_EQ(images().getCount(), imagesBefore);
    }

    // A name beginning with "#" is refused before the archive is touched.
    EXPECT_EQ(resourceRemove(stamps.table, archiveId, "#x", kStampKind), RES_BAD_NAME);
    stamps.close(0);
    // With every stamp closed, removal succeeds and takes the image block "#T_lvl1" with it, so a
    // later load fails.
    ASSERT_EQ(resourceRemove(stamps.table, archiveId, "lvl1", kStampKind), 0);
    EXPECT_FALSE(images().exist(archiveId, "#T_lvl1"));
    EXPECT_LT(resourceLoad(stamps, stamps.table, archiveId, "lvl1", kStampKind), 0);
}

namespace {

// What the rules below need of a real manager of an image-owning kind.
struct KindUnderTest {
    const char* label;
    const char* prefix;
    uint32_t managerCode;
    bool closeOfEmptyTable; // what close(0) answers with nothing open
    ManagerBase& (*manager)(Main& main);
    int (*fromPng)(Main& main, const std::vector<unsigned char>& png, const char* name);
    int (*child)(Main& main, int id);
    ResourcePIMPL* (*state)(Main& main, int id);
    int (*save)(Main& main, int id, int archiveId, const char* name);
    int (*load)(Main& main, int archiveId, const char* name);
};

// Captureless lambdas convert to the function pointers above. state gives nullptr for an id that
// is not open, while save calls get without a check.
const KindUnderTest kKinds[] = {
    { "sprites", "#S_", IO_SPRITE_MGR, false, [](Main& m) -> ManagerBase& { return *m.ISpriteMgr(); },
        [](Main& m, const std::vector<unsigned char>& png, const char* name) {
            return m.ISpriteMgr()->loadFromBuffer(png.data(), int(png.size()), name, 0, 0);
        },
        [](Main& m, int id) { return m.ISpriteMgr()->child(id); },
        [](Main& m, int id) -> ResourcePIMPL* {
            Sprite* s = m.ISpriteMgr()->get(id);
            return s ? &s->impl() : nullptr;
        },
        [](Main& m, int id, int archiveId, const char* name) { return m.ISpriteMgr()->get(id)->save(archiveId, name); },
        [](Main& m, int archiveId, const char* name) { return m.ISpriteMgr()->load(archiveId, name); } },
    { "tile sets", "#T_", IO_TILE_MGR, true, [](Main& m) -> ManagerBase& { return *m.ITileMgr(); },
        [](Main& m, const std::vector<unsigned char>& png, const char* name) {
            return m.ITileMgr()->loadFromBuffer(png.data(), int(png.size()), name, 0, 0);
        },
        [](Main& m, int id) { return m.ITileMgr()->child(id); },
        [](Main& m, int id) -> ResourcePIMPL* {
            Tile* t = m.ITileMgr()->get(id);
            return t ? &t->impl() : nullptr;
        },
        [](Main& m, int id, int archiveId, const char* name) { return m.ITileMgr()->get(id)->save(archiveId, name); },
        [](Main& m, int archiveId, const char* name) { return m.ITileMgr()->load(archiveId, name); } },
};

} // namespace

TEST(ResourceManagers, CloseLeavesParentsAndUnknownIdsAlone)
{
    HeadlessEngine engine;
    Main& main = engine.main();
    ImageMgr& images = engine.images();
    const auto png = quadrantsPng();
    // Each kind is tested within the same engine, one after the other, and the final close(0)
    // leaves that kind's manager empty before the next kind runs.
    for (const KindUnderTest& kind : kKinds) {
        SCOPED_TRACE(kind.label);
        ManagerBase& mgr = kind.manager(main);
        // With nothing open, sprites answer false to close(0) and tile sets answer true.
        EXPECT_EQ(mgr.close(0), kind.closeOfEmptyTable);
        const int parent = kind.fromPng(main, png, "grass");
        const int child = kind.child(main, parent);
        const int bystander = kind.fromPng(main, png, "bystander");
        ASSERT_GT(child, 0);
        ASSERT_GT(bystander, 0);
        const int bystanderImage = kind.state(main, bystander)->imageId;

        struct Case {
            const char* label;
            int id;
            bool closed;
            int countAfter;
        };
        const Case cases[] = {
            { "unknown id", int(kind.state(main, parent)->id | 0x999), false, 3 },
            { "negative id", -5, false, 3 },
            { "parent with a child", parent, false, 3 },
            { "the child", child, true, 2 },
            { "the parent, alone now", parent, true, 1 },
        };
        // The cases run in order: the parent is refused while its child is open, then the child
        // closes (2 left), then the parent (1 left, the bystander).
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            EXPECT_EQ(mgr.close(c.id), c.closed);
            EXPECT_EQ(mgr.getCount(), c.countAfter);
            // No close but close(0) sweeps images: the bystander's stays its own.
            ASSERT_NE(images.get(bystanderImage), nullptr);
            EXPECT_EQ(kind.state(main, bystander)->imageId, bystanderImage);
        }
        EXPECT_TRUE(mgr.close(0));
        EXPECT_EQ(mgr.getCount(), 0);
        EXPECT_EQ(images.getCount(), 0);
    }
}

// A plain image saved under a kind's prefixed name leaves an image block that names the image
// manager as owner; an object loaded from it must still close its image, as must one whose load
// found the image already open and got a child of it.
TEST(ResourceManagers, LoadedObjectsCloseTheImagesTheirLoadOpened)
{
    HeadlessEngine engine;
    Main& main = engine.main();
    ImageMgr& images = engine.images();
    TempDir dir;
    ArchiveMgr& archives = *main.IArchiveMgr();
    const auto png = quadrantsPng();
    for (const KindUnderTest& kind : kKinds) {
        SCOPED_TRACE(kind.label);
        ManagerBase& mgr = kind.manager(main);
        // Each kind gets an archive of its own, its file named with the kind's prefix.
        const int archiveId = archives.create(dir.file(std::string(kind.prefix) + "sheets.cdc").c_str(), 0);
        ASSERT_GT(archiveId, 0);
        const std::string imageBlock = std::string(kind.prefix) + "lvl1";
        const int made = kind.fromPng(main, png, "grass");
        ASSERT_EQ(kind.save(main, made, archiveId, "lvl1"), 0);
        mgr.close(0);
        const int plain = images.loadFromBuffer(png.data(), int(png.size()), "plain");
        // The plain image is saved under the same block name the kind's save gave its image,
        // "#S_lvl1" or "#T_lvl1".
        ASSERT_EQ(images.get(plain)->save(archiveId, imageBlock.c_str()), 0);
        images.close(plain);
        ASSERT_EQ(images.getCount(), 0);

        const int fresh = kind.load(main, archiveId, "lvl1");
        ASSERT_GT(fresh, 0);
        // Even though the block names the image manager, the image the load opened reports the
        // kind's code as its owner.
        EXPECT_EQ(images.get(kind.state(main, fresh)->imageId)->getOwner(), int(kind.managerCode));
        EXPECT_TRUE(mgr.close(fresh));
        EXPECT_EQ(images.getCount(), 0);

        // The block's image is open already as a plain image: the load shares its pixels.
        const int open = images.loadFromBuffer(png.data(), int(png.size()), imageBlock.c_str());
        ASSERT_GT(open, 0);
        const int sharing = kind.load(main, archiveId, "lvl1");
        ASSERT_GT(sharing, 0);
        // The loaded object's image is a child of the plain image that was already open, and it is
        // not a copy.
        EXPECT_EQ(images.get(kind.state(main, sharing)->imageId)->impl().parentId, uint32_t(open));
        EXPECT_EQ(images.get(open)->getOwner(), int(IO_IMAGE_MGR)) << "the plain image stays the game's";
        EXPECT_FALSE(images.close(open)) << "nor is it closed while the object shares it";
        EXPECT_TRUE(mgr.close(sharing));
        // Only the plain image is left.
        EXPECT_EQ(images.getCount(), 1);
        EXPECT_TRUE(images.close(open)) << "its share went back when the object closed";
        EXPECT_EQ(images.getCount(), 0);
        archives.close(archiveId);
    }
}

TEST(ResourceManagers, SetNameRenamesTheObjectAndItsImage)
{
    HeadlessEngine engine;
    Main& main = engine.main();
    const auto png = quadrantsPng();
    for (const KindUnderTest& kind : kKinds) {
        SCOPED_TRACE(kind.label);
        ManagerBase& mgr = kind.manager(main);
        const int parent = kind.fromPng(main, png, "grass");
        const int child = kind.child(main, parent);
        const int alone = kind.fromPng(main, png, "alone");
        // An object made by create has no image, and renaming it fails with IMG_NOT_FOUND.
        const int empty = mgr.create("empty", 10);
        ASSERT_GT(empty, 0);
        struct Case {
            const char* label;
            int id;
            const char* name;
            int code;
        };
        const Case cases[] = {
            { "empty name", alone, "", RC_BAD_NAME },
            { "reserved name", alone, "#alone", RC_BAD_NAME },
            { "unknown id", int(uint32_t(alone) | 0x999), "x", RC_NO_SUCH_OBJECT },
            { "a parent", parent, "x", -255 },
            { "a child", child, "x", -255 },
            { "its own name", alone, "alone", 0 },
            { "another's name", alone, "grass", -254 },
            { "no image", empty, "y", IMG_NOT_FOUND },
        };
        // Whatever the refusal, the object "alone" keeps its name.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            EXPECT_EQ(mgr.setName(c.id, c.name), c.code);
            EXPECT_EQ(kind.state(main, alone)->name, "alone");
        }
        // A rename moves the object's entry in the name index: the new name is then taken, and the
        // old one can be created again.
        ASSERT_EQ(mgr.setName(alone, "meadow"), 0);
        EXPECT_EQ(kind.state(main, alone)->name, "meadow");
        EXPECT_LT(mgr.create("meadow", 10), 0) << "the new name is taken";
        EXPECT_GT(mgr.create("alone", 10), 0) << "the old name is free";
        // Comparing through std::string compares the text. Comparing two const char* values would
        // only compare pointers.
        const char* forkName = kind.prefix == std::string("#S_") ? "SpriteForkTmp" : "TileForkTmp";
        EXPECT_GT(mgr.create(forkName, 10), 0) << "the child took its parent's name in place of this one";
        // The cast gives both branches of the conditional the same type, the shared table type.
        const PIMPL_M& table = kind.label == std::string("sprites")
            ? static_cast<const PIMPL_M&>(main.ISpriteMgr()->impl())
            : main.ITileMgr()->impl();
        // The name index must match the table both before and after the child closes.
        EXPECT_TRUE(table.nameIndexAgrees());
        mgr.close(child);
        EXPECT_TRUE(table.nameIndexAgrees()) << "the child's names went with it";
        Image* image = engine.images().get(kind.state(main, alone)->imageId);
        // The image is renamed with the object, under the kind's prefix.
        EXPECT_EQ(std::string(image->getName().c_str()), std::string(kind.prefix) + "meadow");
        mgr.close(0);
    }
}

TEST(ResourceManagers, FontsAndCursorsCloseByTheSameRules)
{
    HeadlessEngine engine;
    Main& main = engine.main();
    ManagerBase* managers[] = { main.IFontMgr(), main.ICursorMgr() };
    for (ManagerBase* mgr : managers) {
        const int id = mgr->create("kept", 10);
        ASSERT_GT(id, 0);
        const int before = mgr->getCount();
        // An id with 0x999 OR-ed in and a negative id are both refused, and the count does not
        // change.
        EXPECT_FALSE(mgr->close(id | 0x999));
        EXPECT_FALSE(mgr->close(-3));
        EXPECT_EQ(mgr->getCount(), before);
        EXPECT_TRUE(mgr->close(id));
        EXPECT_EQ(mgr->getCount(), before - 1);
        // A second close of the same id is refused.
        EXPECT_FALSE(mgr->close(id)); // already gone
        EXPECT_TRUE(mgr->close(0));
        EXPECT_EQ(mgr->getCount(), 0);
    }
}

TEST(ResourceManagers, BuffersAreCutWithTheSizesGiven)
{
    HeadlessEngine engine;
    Main& main = engine.main();
    const auto png = quadrantsPng(); // 4x4
    // 4x4 cut into 2x2 frames: 4/2 = 2 animations, with 2 frames in animation 1. The sprite keeps
    // the name "@quads", "@" included.
    const int sprite = main.ISpriteMgr()->loadFromBuffer(png.data(), int(png.size()), "@quads", 2, 2);
    ASSERT_GT(sprite, 0);
    EXPECT_EQ(main.ISpriteMgr()->get(sprite)->getAnimCount(), 2);
    EXPECT_EQ(main.ISpriteMgr()->get(sprite)->getFrameCount(1), 2);
    EXPECT_EQ(main.ISpriteMgr()->get(sprite)->getName(), "@quads");
    const int wide = main.ISpriteMgr()->loadFromBuffer(png.data(), int(png.size()), "wide", 0, 1);
    int w = 0, h = 0;
    main.ISpriteMgr()->get(wide)->getOffset(&w, &h);
    EXPECT_EQ(w, 4); // 0 stands for the image's width
    EXPECT_EQ(h, 1);
    // A frame larger than the image leaves the whole image as the one frame.
    const int whole = main.ISpriteMgr()->loadFromBuffer(png.data(), int(png.size()), "whole", 8, 8);
    ASSERT_GT(whole, 0);
    Sprite& one = *main.ISpriteMgr()->get(whole);
    one.getOffset(&w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(one.getAnimCount(), 1);
    EXPECT_EQ(one.getFrameCount(0), 1);
    EXPECT_EQ(one.getAnimCurrent(), 0);
    // Tiles 2 wide with height 0: 4/2 = 2 across, and 0 takes the full height 4, giving 4/4 = 1
    // down, so 2 tiles.
    const int tiles = main.ITileMgr()->loadFromBuffer(png.data(), int(png.size()), "quads", 2, 0);
    ASSERT_GT(tiles, 0);
    int across = 0, down = 0;
    EXPECT_EQ(main.ITileMgr()->get(tiles)->getTileCount(&across, &down), 2);
    EXPECT_EQ(across, 2);
    EXPECT_EQ(down, 1);
    // An empty name is refused as RES_BAD_BUFFER_NAME.
    EXPECT_EQ(main.ISpriteMgr()->loadFromBuffer(png.data(), int(png.size()), "", 2, 2), RES_BAD_BUFFER_NAME);
}
