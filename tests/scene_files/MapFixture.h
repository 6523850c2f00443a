// Shared set-up of the map-file tests: a headless engine, a temporary folder, text and PNG fixtures
// written there, and a capture of the default log.
#pragma once
#include "Archive.h"
#include "Image.h"
#include "Main.h"
#include "Scene.h"
#include "Tile.h"
#include "XML.h"
#include "scene_files/SceneFilesPrivate.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/Printers.h"
#include "support/TempDir.h"

#include <SDL3/SDL_surface.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace TvzTest {

// The engine's string from a test's.
inline Tolvanex::string S(const std::string& s) { return Tolvanex::string(s.c_str(), s.size()); }

// The colour of tile `index` in the generated sheets: distinct for every index below 256.
inline Uint32 tileColour(int index)
{
    return 0xFF000000u | Uint32((index * 37 + 11) & 0xFF) << 16 | Uint32(index) << 8 | 0x40u;
}

class MapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_engine = std::make_unique<HeadlessEngine>();
        m_log = std::make_unique<LogCapture>(*Tolvanex::Main::Instance()->ILogMgr()->get(0));
    }
    void TearDown() override
    {
        m_log.reset();
        m_engine.reset();
    }

    Tolvanex::Main& main() const { return *Tolvanex::Main::Instance(); }
    Tolvanex::ImageMgr& images() const { return *main().IImageMgr(); }
    Tolvanex::TileMgr& tiles() const { return *main().ITileMgr(); }
    Tolvanex::SceneMgr& scenes() const { return *main().ISceneMgr(); }
    Tolvanex::ArchiveMgr& archives() const { return *main().IArchiveMgr(); }
    Tolvanex::XMLMgr& xmls() const { return *main().IXMLMgr(); }
    std::string logText() const { return m_log->afterBanner(); }

    // `name` inside the temporary folder, its directories made.
    std::string path(const std::string& name) const
    {
        const std::string full = m_dir.file(name);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        return full;
    }
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::string full = path(name);
        writeFile(full, text);
        return full;
    }
    // An ARGB surface of w x h whose pixel (x, y) is colour(x, y); the caller destroys it.
    static SDL_Surface* surface(int w, int h, const std::function<Uint32(int, int)>& colour)
    {
        SDL_Surface* s = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Uint32 c = colour(x, y);
                SDL_WriteSurfacePixel(s, x, y, Uint8(c >> 16), Uint8(c >> 8), Uint8(c), Uint8(c >> 24));
            }
        return s;
    }
    // A sheet of cols x rows tiles of tw x th, `spacing` apart after a `margin`, tile i filled
    // with tileColour(i); gaps and margins are opaque magenta.
    static SDL_Surface* sheet(
        int cols, int rows, int tw, int th, int spacing, int margin, int extraRight = 0, int extraBottom = 0)
    {
        const int w = 2 * margin + cols * tw + (cols - 1) * spacing + extraRight;
        const int h = 2 * margin + rows * th + (rows - 1) * spacing + extraBottom;
        return surface(w, h, [=](int x, int y) {
            const int lx = x - margin, ly = y - margin;
            if (lx < 0 || ly < 0)
                return 0xFFFF00FFu;
            const int c = lx / (tw + spacing), r = ly / (th + spacing);
            if (c >= cols || r >= rows || lx % (tw + spacing) >= tw || ly % (th + spacing) >= th)
                return 0xFFFF00FFu;
            return tileColour(r * cols + c);
        });
    }
    // A new image of the image manager from the surface, which is destroyed.
    int image(SDL_Surface* s, const char* name) const
    {
        const int id = images().loadFromSurface(s, name);
        SDL_DestroySurface(s);
        EXPECT_GT(id, 0) << name;
        return id;
    }
    // Saves the surface (destroyed here) as a PNG at `name` in the folder; the full path.
    std::string png(const std::string& name, SDL_Surface* s) const
    {
        const std::string full = path(name);
        const int id = images().loadFromSurface(s, "fixture-png");
        SDL_DestroySurface(s);
        EXPECT_GT(id, 0);
        EXPECT_TRUE(images().get(id)->saveToPNG(S(full)));
        images().close(id);
        return full;
    }
    // Stores the PNG fixture as an image block `member` of the archive file.
    void pngBlock(const std::string& archive, const std::string& member, SDL_Surface* s) const
    {
        const int id = images().loadFromSurface(s, "fixture-block");
        SDL_DestroySurface(s);
        ASSERT_GT(id, 0);
        EXPECT_GE(images().get(id)->save(S(archive), S(member)), 0);
        images().close(id);
    }
    // Stores XML text as a document block `member` of the archive file.
    void xmlBlock(const std::string& archive, const std::string& member, const std::string& text) const
    {
        const int id = xmls().loadFromBuffer(text.data(), int(text.size()), "fixture-xml");
        ASSERT_GT(id, 0) << text;
        EXPECT_GE(xmls().get(id)->save(S(archive), S(member)), 0);
        xmls().close(id);
    }

    TempDir m_dir;

private:
    std::unique_ptr<HeadlessEngine> m_engine;
    std::unique_ptr<LogCapture> m_log;
};

} // namespace TvzTest
