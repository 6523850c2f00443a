// A map's transparent colour (`trans`) on a picture that has transparency of its own: both the
// picture's transparent pixels and those of the map's colour draw nothing, on every kind of holder
// (a tile set in the map or in a TSX file, a collection member, an image layer), from disk and from
// an archive, and again after the scene is saved and read back.
#include "Archive.h"
#include "Scene.h"
#include "Tile.h"
#include "XML.h"
#include "graphics/GraphicsFixture.h"
#include "support/LogCapture.h"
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

// Palette of the picture: index 0 is the file's own transparent colour (its tRNS entry), index 1 the
// colour the maps name in `trans`, the others opaque.
const png_color kPalette[] = { { 2, 108, 1 }, { 0, 0, 0 }, { 200, 30, 30 }, { 30, 30, 200 } };
constexpr int kW = 8, kH = 4;

// Row-major indices of the 8x4 picture: each column holds one palette index, 0 1 2 3 0 1 2 3.
int indexAt(int x, int) { return x % 4; }

// Writes the picture as an 8-bit palette PNG with one fully transparent entry, as editors save them.
void writePalettePng(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, kPalette, 4);
    png_byte alpha[] = { 0, 255, 255, 255 };
    png_set_tRNS(png, info, alpha, 4, nullptr);
    png_write_info(png, info);
    std::vector<png_byte> row(kW);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x)
            row[size_t(x)] = png_byte(indexAt(x, y));
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

const RGB kBackground { 255, 255, 255 };

class SceneColourKeyTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        m_log = std::make_unique<LogCapture>(*Main::Instance()->ILogMgr()->get(0));
        writePalettePng(m_dir.file("pal.png"));
    }
    void TearDown() override
    {
        m_log.reset();
        GraphicsTest::TearDown();
    }
    SceneMgr& scenes() { return *Main::Instance()->ISceneMgr(); }

    // The map, its TSX file and picture on disk, and the same in an archive; `holder` is the map's
    // part that shows the picture.
    std::string writeLevel(const std::string& holder, const std::string& tsx)
    {
        const std::string map = R"(<map version="1.10" orientation="orthogonal" width="1" height="1" tilewidth="8" )"
                                R"(tileheight="4">)"
            + holder + "</map>";
        writePalettePng(m_dir.file("pal.png")); // a save beside it may have written over it
        writeFile(m_dir.file("level.tmx"), map);
        writeFile(m_dir.file("pal.tsx"), tsx);
        const std::string archive = m_dir.file("level.cdc");
        std::filesystem::remove(archive);
        storeXML(archive, "level.tmx", map);
        storeXML(archive, "pal.tsx", tsx);
        const int picture = images().loadFromFile(T(m_dir.file("pal.png")), "packed");
        EXPECT_GT(picture, 0);
        EXPECT_GE(images().get(picture)->save(T(archive), "pal.png"), 0);
        images().close(picture);
        return archive;
    }
    void storeXML(const std::string& archive, const char* member, const std::string& text)
    {
        const int id = Main::Instance()->IXMLMgr()->loadFromBuffer(text.data(), int(text.size()), "fixture");
        ASSERT_GT(id, 0);
        EXPECT_GE(Main::Instance()->IXMLMgr()->get(id)->save(T(archive), member), 0);
        Main::Instance()->IXMLMgr()->close(id);
    }

    // Draws the scene over the background and checks the picture's columns: its own transparent
    // colour and the map's draw nothing, the others their colour.
    void expectDrawn(int sceneId)
    {
        Scene* scene = scenes().get(sceneId);
        ASSERT_NE(scene, nullptr);
        screen->clear(kBackground.r, kBackground.g, kBackground.b, 255);
        scene->render(0, 0);
        for (int x = 0; x < kW; ++x) {
            const int index = indexAt(x, 0);
            const RGB want = index < 2 ? kBackground : RGB { kPalette[index].red, kPalette[index].green,
                kPalette[index].blue };
            EXPECT_EQ(screenPixel(screen, x, 1), want) << "column " << x << " (palette index " << index << ")";
        }
    }

    TempDir m_dir;

private:
    std::unique_ptr<LogCapture> m_log;
};

TEST_F(SceneColourKeyTest, TheMapsColourIsTransparentBesideThePicturesOwn)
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
            "</tileset>" + tile },
        { "tile set in a TSX file", R"(<tileset firstgid="1" source="pal.tsx"/>)" + tile },
        { "collection member",
            R"(<tileset firstgid="1" name="col" tilewidth="8" tileheight="4"><tile id="0">)"
            R"(<image source="pal.png" trans="#000000"/></tile></tileset>)" + tile },
        { "image layer", R"(<imagelayer id="1" name="back"><image source="pal.png" trans="000000"/></imagelayer>)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string archive = writeLevel(c.holder, tsx);
        for (const bool fromArchive : { false, true }) {
            SCOPED_TRACE(fromArchive ? "from an archive" : "from disk");
            const int id = fromArchive ? scenes().load(T(archive), "level.tmx")
                                       : scenes().loadFromFile(T(m_dir.file("level.tmx")));
            ASSERT_GT(id, 0);
            expectDrawn(id);

            // Saved (referring to its sources, then written out in full) and read back: the same
            // pixels, and the map still names the colour it made transparent. The first scene is
            // closed first: the names of its Tile objects are the reloaded ones'.
            // An archive is referred to by its file name, from the map's folder: a map referring to
            // the archive lies beside it.
            const auto folder = [&](bool consolidate) {
                return consolidate ? m_dir.file("full") : fromArchive ? m_dir.path().string() : m_dir.file("refs");
            };
            for (const bool consolidate : { false, true }) {
                const std::string dir = folder(consolidate);
                if (dir == m_dir.path().string())
                    std::filesystem::remove(dir + "/saved.tmx");
                else
                    std::filesystem::remove_all(dir);
                std::filesystem::create_directories(dir);
                ASSERT_EQ(scenes().get(id)->save(T(dir + "/saved.tmx"), "saved", "", consolidate), 0);
            }
            scenes().close(id);
            for (const bool consolidate : { false, true }) {
                SCOPED_TRACE(consolidate ? "saved in full" : "saved referring to its sources");
                const std::string dir = folder(consolidate);
                std::string written = readFile(dir + "/saved.tmx");
                for (const auto& entry : std::filesystem::directory_iterator(dir))
                    if (entry.path().extension() == ".tsx")
                        written += readFile(entry.path().string());
                // A TSX file referred to keeps its own `trans`.
                if (consolidate || c.holder.find("pal.tsx") == std::string::npos)
                    EXPECT_NE(written.find("trans=\"000000\""), std::string::npos) << written;
                const int again = scenes().loadFromFile(T(dir + "/saved.tmx"));
                ASSERT_GT(again, 0) << written;
                expectDrawn(again);
                scenes().close(again);
            }
        }
    }
}

} // namespace
