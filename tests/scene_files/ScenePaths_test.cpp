// Paths and archive references of map files: the cdc:// reference, path splitting and relativising,
// where a reference points for maps on disk and in archives, and one image loaded as a Tile object.
#include "scene_files/MapFixture.h"

using namespace Tolvanex;
using namespace TvzTest;
using Paths = Scene::PIMPL;

namespace {

// Brackets each part, so an empty list prints as "" and empty or dotted parts would be visible.
std::string joined(const vector<string>& parts)
{
    std::string out;
    for (const auto& p : parts)
        out += "[" + std::string(p.c_str()) + "]";
    return out;
}

TEST(ScenePaths, CDCReferences)
{
    struct Case {
        const char* ref;
        bool ok;
        const char* archive;
        const char* member;
    };
    const Case cases[] = {
        { "cdc://", false, "", "" },
        { "cdc://abc", false, "", "" },
        { "CDC://a/b", false, "", "" },
        { "cdc:/a/b", false, "", "" },
        { "cdc:///m.png", true, "", "m.png" },
        { "cdc://a.cdc/", true, "a.cdc", "" },
        { "cdc://a.cdc/dir/m.png", true, "a.cdc", "dir/m.png" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        // The outputs are preset, so a refused reference can be shown to leave both of them
        // unchanged.
        string archive = "untouched", member = "untouched";
        ASSERT_EQ(Paths::parseCDCProtocol(c.ref, archive, member), c.ok);
        EXPECT_EQ(archive, c.ok ? c.archive : "untouched");
        EXPECT_EQ(member, c.ok ? c.member : "untouched");
    }
    // Only the archive's file name goes into the reference. Its folder is dropped, whichever
    // separator the path uses.
    EXPECT_EQ(Paths::buildCDCReference("assets/data.cdc", "level1.tmx"), "cdc://data.cdc/level1.tmx");
    EXPECT_EQ(Paths::buildCDCReference("assets\\data.cdc", "level1.tmx"), "cdc://data.cdc/level1.tmx");
    EXPECT_EQ(Paths::buildCDCReference("data.cdc", "a/b.png"), "cdc://data.cdc/a/b.png");
}

TEST(ScenePaths, SplitRelativiseAndJoin)
{
    struct Split {
        const char* path;
        const char* parts;
    };
    // "." is dropped, and ".." removes the part before it. A ".." with nothing before it is kept.
    // Backslashes split like slashes, empty parts vanish, and a drive such as "C:" stays a part of
    // its own.
    const Split splits[] = {
        { "a/./b/../c", "[a][c]" },
        { "../../x", "[..][..][x]" },
        { "a/../../x", "[..][x]" },
        { "\\a\\b", "[a][b]" },
        { "C:/x//y/", "[C:][x][y]" },
        { "", "" },
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(s.path);
        // Preset with a stale entry, so the test shows the output list is cleared before it is
        // filled.
        vector<string> parts { "stale" };
        Paths::splitAndNormalizePath(s.path, parts);
        EXPECT_EQ(joined(parts), s.parts);
    }

    struct Rel {
        const char* base;
        const char* target;
        const char* out;
    };
    // A target equal to the base gives ".". Each unmatched base part becomes one "..". An empty
    // base, an absolute path, a drive path or a cdc reference comes back unchanged.
    const Rel rels[] = {
        { "maps", "maps/obj.tx", "obj.tx" },
        { "maps", "maps", "." },
        { "a/b", "c/d.tx", "../../c/d.tx" },
        { "maps/world1", "maps/templates/enemy.tx", "../templates/enemy.tx" },
        { "", "x/y.tx", "x/y.tx" },
        { "maps", "C:/x.tx", "C:/x.tx" },
        { "maps", "/x.tx", "/x.tx" },
        { "maps", "cdc://a.cdc/x.tx", "cdc://a.cdc/x.tx" },
        { "maps", "", "" },
    };
    for (const Rel& r : rels) {
        SCOPED_TRACE(std::string(r.base) + " -> " + r.target);
        EXPECT_EQ(Paths::makeRelativePath(r.base, r.target), string(r.out));
    }

    EXPECT_EQ(joinPath("", "x.png"), "x.png");
    // joinPath adds a slash even when one is already there. It never collapses the doubled
    // separator.
    EXPECT_EQ(joinPath("dir/", "x.png"), "dir//x.png");
    EXPECT_EQ(joinPath("dir", "/x.png"), "dir//x.png");

    struct Resolve {
        const char* base;
        const char* rel;
        const char* out;
    };
    // The base and the reference are normalised together. "/srv/maps" with three ".." steps stops
    // at the root and gives "/gfx". A relative base keeps its leading "..", as in "../maps" +
    // "../../x" → "../../x".
    const Resolve resolves[] = {
        { "maps", "../gfx", "gfx" },
        { "maps/a", "b/./c", "maps/a/b/c" },
        { "", "..\\gfx", "../gfx" },
        { "../maps", "../../x", "../../x" },
        { "/srv/maps", "../../../gfx", "/gfx" },
        { "maps", "/abs", "/abs" },
    };
    for (const Resolve& r : resolves) {
        SCOPED_TRACE(std::string(r.base) + " + " + r.rel);
        EXPECT_EQ(resolveRelativePath(r.base, r.rel), r.out);
    }
}

TEST(ScenePaths, NamesAndExtensions)
{
    // Only a lower-case ".png" or ".bmp" at the very end counts. A folder name with a dot or an
    // extension further in does not.
    EXPECT_TRUE(Paths::isImageFile("a.png"));
    EXPECT_TRUE(Paths::isImageFile("dir.d/a.bmp"));
    EXPECT_FALSE(Paths::isImageFile("a.PNG"));
    EXPECT_FALSE(Paths::isImageFile("png"));
    EXPECT_FALSE(Paths::isImageFile("a.png.tsx"));

    // With true, the extension is appended unless the name already ends in exactly that case, so
    // "map.TMX" gains ".tmx". With false, any existing extension is kept.
    EXPECT_EQ(Paths::ensureExtension("map.tmx", "tmx", true), "map.tmx");
    EXPECT_EQ(Paths::ensureExtension("map.TMX", "tmx", true), "map.TMX.tmx");
    EXPECT_EQ(Paths::ensureExtension("map", "tmx", true), "map.tmx");
    EXPECT_EQ(Paths::ensureExtension("map", "tmx", false), "map.tmx");
    EXPECT_EQ(Paths::ensureExtension("map.xml", "tmx", false), "map.xml");

    EXPECT_EQ(Paths::stripImageExtension("a/b.png"), "a/b");
    EXPECT_EQ(Paths::stripImageExtension("b.bmp"), "b");
    EXPECT_EQ(Paths::stripImageExtension("b.PNG"), "b.PNG");

    // A leading slash or backslash, or a colon as the second character as in "C:x", makes a path
    // absolute. An empty path is not absolute.
    EXPECT_TRUE(Paths::isAbsolutePath("/x"));
    EXPECT_TRUE(Paths::isAbsolutePath("\\x"));
    EXPECT_TRUE(Paths::isAbsolutePath("C:x"));
    EXPECT_FALSE(Paths::isAbsolutePath(""));
    EXPECT_FALSE(Paths::isAbsolutePath("x/y"));
}

// A reference resolves against the document that holds it: the map's (or tile set's) directory on
// disk, the holding member's directory in an archive; cdc:// archives by the referring archive.
TEST_F(MapTest, ReferencesPointBesideTheirDocument)
{
    // The file only needs to exist. A cdc reference to it is then found beside the referring
    // document, while "gone.cdc" is not found.
    write("assets/other.cdc", "not an archive, but present");
    struct Case {
        const char* label;
        const char* ref;
        eSceneStorageMode ctxMode;
        const char* mapDir;
        const char* archive;
        const char* memberDir;
        eSceneStorageMode mode;
        const char* outArchive;
        const char* outFile;
        const char* outDir;
    };
    const std::string assets = m_dir.file("assets");
    const std::string own = assets + "/levels.cdc";
    const std::string other = assets + "/other.cdc";
    // On disk, the reference splits into a file name and a folder joined to the map's folder. In
    // an archive, it stays a member path resolved against the member's folder. A cdc reference
    // picks the archive found beside the referring one.
    const Case cases[] = {
        { "bare name on disk", "set.png", SSM_DISK, "maps", "", "", SSM_DISK, "", "set.png", "maps" },
        { "sub folder on disk", "tiles\\set.png", SSM_DISK, "maps", "", "", SSM_DISK, "", "set.png", "maps/tiles" },
        { "sibling folder", "../gfx/set.png", SSM_DISK, "maps", "", "", SSM_DISK, "", "set.png", "gfx" },
        { "map in working dir", "gfx/set.png", SSM_DISK, "", "", "", SSM_DISK, "", "set.png", "gfx" },
        { "absolute", "/data/set.png", SSM_DISK, "maps", "", "", SSM_DISK, "", "set.png", "/data" },
        { "member of own archive", "../tiles/set.png", SSM_CDC, own.c_str(), own.c_str(), "", SSM_CDC, own.c_str(),
            "../tiles/set.png", "" },
        { "member beside member", "../tiles/set.png", SSM_CDC, own.c_str(), own.c_str(), "levels/one", SSM_CDC,
            own.c_str(), "levels/tiles/set.png", "" },
        { "cdc to own archive", "cdc://levels.cdc/a/b.png", SSM_CDC, own.c_str(), own.c_str(), "", SSM_CDC, own.c_str(),
            "a/b.png", "" },
        { "cdc beside the archive", "cdc://other.cdc/b.png", SSM_CDC, own.c_str(), own.c_str(), "", SSM_CDC,
            other.c_str(), "b.png", "" },
        { "cdc beside a disk map", "cdc://other.cdc/b.png", SSM_DISK, assets.c_str(), "", "", SSM_CDC, other.c_str(),
            "b.png", "" },
        { "cdc not found: as written", "cdc://gone.cdc/b.png", SSM_DISK, assets.c_str(), "", "", SSM_CDC, "gone.cdc",
            "b.png", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TMXImportContext ctx;
        ctx.storageMode = c.ctxMode;
        ctx.mapDir = c.mapDir;
        ctx.archive = c.archive;
        ctx.memberDir = c.memberDir;
        // Outputs are preset to sentinels, so every case shows each of mode, archive, file and
        // folder being written.
        eSceneStorageMode mode = SSM_INTERNAL;
        string archive = "x", file = "x", dir = "x";
        Paths::detectSourceMode(c.ref, ctx, mode, archive, file, dir);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(archive, c.outArchive);
        EXPECT_EQ(file, c.outFile);
        EXPECT_EQ(dir, c.outDir);
    }
}

TEST_F(MapTest, LoadResourceAsTileCutsKeysAndCleansUp)
{
    png("maps/gfx/tiles.png", sheet(2, 2, 8, 8, 0, 0));
    const std::string archive = path("pack.cdc");
    pngBlock(archive, "art/tiles.png", sheet(2, 1, 8, 8, 0, 0));
    {
        // Builds a Tile resource named "blocktile" and saves it into the archive, so a reference
        // with no image extension can be loaded from the archive by name.
        const int picture = image(sheet(1, 1, 8, 8, 0, 0), "block-tile-image");
        const int tile = tiles().create("blocktile", kTileVersion);
        ASSERT_EQ(tiles().get(tile)->assignImage(picture, 1), 0);
        tiles().get(tile)->setOffset(1, 8, 8);
        ASSERT_GE(tiles().get(tile)->save(S(archive), "blocktile"), 0);
        tiles().close(tile);
    }
    Scene* scene = scenes().get(scenes().create("paths", 0));
    ASSERT_NE(scene, nullptr);
    Paths& p = scene->impl();
    TMXImportContext disk;
    disk.mapDir = S(m_dir.file("maps"));
    TMXImportContext packed;
    packed.storageMode = SSM_CDC;
    packed.archive = S(archive);
    packed.mapDir = S(archive);

    struct Case {
        const char* label;
        const TMXImportContext* ctx;
        const char* ref;
        int tw, th, key;
        int count;
    };
    // A width of 0 or a height below 0 makes the whole picture one tile. A key of -1 means no
    // colour key. 0xFF00FF packs red, green and blue as 0xRRGGBB.
    const Case cases[] = {
        { "disk, cut", &disk, "gfx/tiles.png", 8, 8, 0xFF00FF, 4 },
        { "disk, width 0: one tile", &disk, "gfx/tiles.png", 0, 8, -1, 1 },
        { "disk, height -1: one tile", &disk, "gfx/tiles.png", 8, -1, -1, 1 },
        { "archive image", &packed, "art/tiles.png", 8, 8, -1, 2 },
        { "archive tile block", &packed, "blocktile", 4, 4, 0x123456, 1 },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each load gets a new name (member0, member1, …), so no tile creation collides with an
        // earlier one.
        const int id = p.loadResourceAsTile(c.ref, *c.ctx, S("member" + std::to_string(n++)), c.tw, c.th, c.key);
        ASSERT_GT(id, 0);
        Tile* tile = tiles().get(id);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->getTileCount(nullptr, nullptr), c.count);
        // The saved tile block brings its own image, so only loads from picture files have their
        // colour key checked.
        if (c.key != -1 && std::string(c.ref) != "blocktile") {
            short r = 0, g = 0, b = 0;
            EXPECT_EQ(images().get(tile->getImage())->getColorKey(r, g, b), 0);
            EXPECT_EQ((r << 16) | (g << 8) | b, c.key);
        }
        tiles().close(id);
    }

    // Counts are taken first, and then a tile named "taken" is created, so the last failure hits a
    // name already in use.
    const int imagesBefore = images().getCount(), tilesBefore = tiles().getCount();
    ASSERT_GT(tiles().create("taken", kTileVersion), 0);
    struct Failure {
        const char* label;
        const TMXImportContext* ctx;
        const char* ref;
        const char* name;
        const char* line;
    };
    const Failure failures[] = {
        { "missing file", &disk, "gfx/none.png", "f1", "Error: could not load image file '" },
        { "not an image on disk", &disk, "gfx/tiles.jpg", "f2", "Error: unsupported image format 'tiles.jpg'." },
        { "missing member image", &packed, "none.png", "f3", "Error: could not load image 'none.png' from CDC '" },
        { "missing member", &packed, "none", "f4", "Error: could not load resource 'none' from CDC '" },
        { "tile name in use", &disk, "gfx/tiles.png", "taken", "Error: could not create tile resource 'taken'." },
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.label);
        EXPECT_EQ(p.loadResourceAsTile(f.ref, *f.ctx, f.name, 8, 8, -1), -1);
        EXPECT_NE(logText().find(f.line), std::string::npos) << logText();
        // Every failure must leave no extra image and no tile besides "taken".
        EXPECT_EQ(images().getCount(), imagesBefore);
        EXPECT_EQ(tiles().getCount(), tilesBefore + 1);
    }
}

} // namespace
