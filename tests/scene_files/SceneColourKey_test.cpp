// A map's transparent colour (`trans`, black here) on palette pictures: exactly the pixels of that
// colour draw nothing, whichever palette entries hold it, a merely near colour stays, and the
// picture's own transparent pixels stay transparent; on every kind of holder (a tile set in the map
// or in a TSX file, a collection member, an image layer), from disk and from an archive, and again
// after the scene is saved and read back.
#include "Archive.h"
#include "Scene.h"
#include "Tile.h"
#include "XML.h"
#include "graphics/GraphicsFixture.h"
#include "support/LogCapture.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

Tolvanex::string T(const std::string& s) { return Tolvanex::string(s.c_str(), s.size()); }

constexpr int kW = 8, kH = 4;

// An 8x4 palette picture whose columns hold the palette indices 0 1 2 3 0 1 2 3.
struct Picture {
    const char* label;
    png_color palette[4];
    std::vector<png_byte> alpha; // the tRNS entries; none: no tRNS chunk
    bool transparent[4]; // per palette index, once the map's colour is applied
};

const Picture kPictures[] = {
    { "own transparent entry and one black entry", { { 2, 108, 1 }, { 0, 0, 0 }, { 200, 30, 30 }, { 30, 30, 200 } },
        { 0, 255, 255, 255 }, { true, true, false, false } },
    { "one black entry beside a near one", { { 10, 10, 10 }, { 0, 0, 0 }, { 255, 0, 0 }, { 0, 0, 255 } }, {},
        { false, true, false, false } },
    { "no black entry, a near one", { { 10, 10, 10 }, { 255, 0, 0 }, { 0, 0, 255 }, { 0, 255, 0 } }, {},
        { false, false, false, false } },
    { "two black entries beside a near one", { { 0, 0, 0 }, { 10, 10, 10 }, { 0, 0, 0 }, { 30, 30, 200 } }, {},
        { true, false, true, false } },
    { "own transparent black and an opaque black", { { 0, 0, 0 }, { 0, 0, 0 }, { 255, 0, 0 }, { 0, 0, 255 } }, { 0 },
        { true, true, false, false } },
};

int indexAt(int x) { return x % 4; }

// Writes the picture as an 8-bit palette PNG, as editors save them.
void writePalettePng(const std::string& path, const Picture& picture)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, picture.palette, 4);
    if (!picture.alpha.empty())
        png_set_tRNS(png, info, picture.alpha.data(), int(picture.alpha.size()), nullptr);
    png_write_info(png, info);
    std::vector<png_byte> row(kW);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x)
            row[size_t(x)] = png_byte(indexAt(x));
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

bool useRenderer(Screen& screen, eConfigRendererDriver driver)
{
    DriverBlocksIgnored blocks(driver != CRD_SOFTWARE);
    return screen.setDriver(driver) && screen.getDriverInUse() == driver;
}

const RGB kBackground { 255, 255, 255 };

class SceneColourKeyTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        m_log = std::make_unique<LogCapture>(*Main::Instance()->ILogMgr()->get(0));
    }
    void TearDown() override
    {
        m_log.reset();
        GraphicsTest::TearDown();
    }
    SceneMgr& scenes() { return *Main::Instance()->ISceneMgr(); }

    // The map, its TSX file and picture on disk, and the same in an archive; `holder` is the map's
    // part that shows the picture.
    std::string writeLevel(const Picture& picture, const std::string& holder, const std::string& tsx)
    {
        const std::string map = R"(<map version="1.10" orientation="orthogonal" width="1" height="1" tilewidth="8" )"
                                R"(tileheight="4">)"
            + holder + "</map>";
        writePalettePng(m_dir.file("pal.png"), picture); // a save beside it may have written over it
        writeFile(m_dir.file("level.tmx"), map);
        writeFile(m_dir.file("pal.tsx"), tsx);
        const std::string archive = m_dir.file("level.cdc");
        std::filesystem::remove(archive);
        storeXML(archive, "level.tmx", map);
        storeXML(archive, "pal.tsx", tsx);
        const int stored = images().loadFromFile(T(m_dir.file("pal.png")), "packed");
        EXPECT_GT(stored, 0);
        EXPECT_GE(images().get(stored)->save(T(archive), "pal.png"), 0);
        images().close(stored);
        return archive;
    }
    void storeXML(const std::string& archive, const char* member, const std::string& text)
    {
        const int id = Main::Instance()->IXMLMgr()->loadFromBuffer(text.data(), int(text.size()), "fixture");
        ASSERT_GT(id, 0);
        EXPECT_GE(Main::Instance()->IXMLMgr()->get(id)->save(T(archive), member), 0);
        Main::Instance()->IXMLMgr()->close(id);
    }

    // Draws the scene over the background and checks the picture's columns: the transparent ones
    // draw nothing, the others their colour.
    void expectDrawn(int sceneId, const Picture& picture)
    {
        Scene* scene = scenes().get(sceneId);
        ASSERT_NE(scene, nullptr);
        DriverBlocksIgnored blocks(screen->getDriverInUse() != CRD_SOFTWARE);
        screen->clear(kBackground.r, kBackground.g, kBackground.b, 255);
        scene->render(0, 0);
        for (int x = 0; x < kW; ++x) {
            const int index = indexAt(x);
            const png_color& c = picture.palette[index];
            const RGB want = picture.transparent[index] ? kBackground : RGB { c.red, c.green, c.blue };
            EXPECT_EQ(screenPixel(screen, x, 1), want) << "column " << x << " (palette index " << index << ")";
        }
    }

    // Keyed pixels reach the screen through each renderer's own textures: the scenes are drawn by
    // every renderer the machine offers.
    std::vector<eConfigRendererDriver> renderers()
    {
        std::vector<eConfigRendererDriver> drivers { CRD_SOFTWARE };
        if (useRenderer(*screen, CRD_OPENGL))
            drivers.push_back(CRD_OPENGL);
        return drivers;
    }

    TempDir m_dir;

private:
    std::unique_ptr<LogCapture> m_log;
};

TEST_F(SceneColourKeyTest, ExactlyTheMapsColourIsTransparentBesideThePicturesOwn)
{
    const std::string tile = R"(<layer id="1" name="ground"><data encoding="csv">1</data></layer>)";
    const std::string tsx = R"(<tileset name="pal" tilewidth="8" tileheight="4">)"
                            R"(<image source="pal.png" trans="000000"/></tileset>)";
    const struct {
        const char* label;
        std::string holder;
    } cases[] = {
        { "tile set in the map",
            R"(<tileset firstgid="1" name="pal" tilewidth="8" tileheight="4"><image source="pal.png" trans="000000"/>)"
            "</tileset>"
                + tile },
        { "tile set in a TSX file", R"(<tileset firstgid="1" source="pal.tsx"/>)" + tile },
        { "collection member",
            R"(<tileset firstgid="1" name="col" tilewidth="8" tileheight="4"><tile id="0">)"
            R"(<image source="pal.png" trans="#000000"/></tile></tileset>)"
                + tile },
        { "image layer", R"(<imagelayer id="1" name="back"><image source="pal.png" trans="000000"/></imagelayer>)" },
    };
    for (const eConfigRendererDriver driver : renderers()) {
        SCOPED_TRACE(driver == CRD_SOFTWARE ? "software renderer" : "OpenGL renderer");
        ASSERT_TRUE(useRenderer(*screen, driver)) << SDL_GetError();
        for (const Picture& picture : kPictures) {
            for (const auto& c : cases) {
                SCOPED_TRACE(c.label);
                SCOPED_TRACE(picture.label);
                const std::string archive = writeLevel(picture, c.holder, tsx);
                for (const bool fromArchive : { false, true }) {
                    SCOPED_TRACE(fromArchive ? "from an archive" : "from disk");
                    const int id = fromArchive ? scenes().load(T(archive), "level.tmx")
                                               : scenes().loadFromFile(T(m_dir.file("level.tmx")));
                    ASSERT_GT(id, 0);
                    expectDrawn(id, picture);

                    // Saved (referring to its sources, then written out in full, on disk and into an
                    // archive) and read back: the same pixels, and the map still names the colour it made
                    // transparent. The first scene is closed first: the names of its Tile objects are the
                    // reloaded ones'. An archive is referred to by its file name, from the map's folder: a
                    // map referring to the archive lies beside it.
                    const struct {
                        const char* label;
                        std::string dir;
                        bool consolidate;
                        bool toArchive;
                    } targets[] = {
                        { "saved referring to its sources", fromArchive ? m_dir.path().string() : m_dir.file("refs"),
                            false, false },
                        { "saved in full", m_dir.file("full"), true, false },
                        { "saved into an archive", m_dir.file("saved"), true, true },
                    };
                    for (const auto& t : targets) {
                        if (t.dir == m_dir.path().string())
                            std::filesystem::remove(t.dir + "/saved.tmx");
                        else
                            std::filesystem::remove_all(t.dir);
                        std::filesystem::create_directories(t.dir);
                        const std::string archiveOut = t.toArchive ? t.dir + "/saved.cdc" : "";
                        ASSERT_EQ(
                            scenes().get(id)->save(T(t.dir + "/saved.tmx"), "saved", T(archiveOut), t.consolidate), 0);
                    }
                    scenes().close(id);
                    for (const auto& t : targets) {
                        SCOPED_TRACE(t.label);
                        if (!t.toArchive) {
                            std::string written = readFile(t.dir + "/saved.tmx");
                            for (const auto& entry : std::filesystem::directory_iterator(t.dir))
                                if (entry.path().extension() == ".tsx")
                                    written += readFile(entry.path().string());
                            // A TSX file referred to keeps its own `trans`.
                            if (t.consolidate || c.holder.find("pal.tsx") == std::string::npos) {
                                EXPECT_NE(written.find("trans=\"000000\""), std::string::npos) << written;
                            }
                        }
                        const int again = t.toArchive ? scenes().load(T(t.dir + "/saved.cdc"), "saved.tmx")
                                                      : scenes().loadFromFile(T(t.dir + "/saved.tmx"));
                        ASSERT_GT(again, 0);
                        expectDrawn(again, picture);
                        scenes().close(again);
                    }
                }
            }
        }
    }
}

} // namespace
