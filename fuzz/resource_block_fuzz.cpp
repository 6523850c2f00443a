// Fuzzes the sprite and tile set block readers through their managers: each input is stored as a
// "TVZ_SPRITE" or "TVZ_TILE" block (the first byte chooses, and whether the block's image name is
// pointed at a good sheet so that the readers past the header are reached) and loaded. A sprite
// that loads must keep every frame inside its sheet; a tile set must draw or refuse every index.
#include "Archive.h"
#include "FuzzTempDir.h"
#include "Image.h"
#include "Main.h"
#include "Sprite.h"
#include "Tile.h"
#include "graphics/SpritePrivate.h"

#include <SDL3/SDL_surface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Tolvanex;

namespace {

// The sheet is kept under each kind's prefix, written by a plain image: the block says the image
// manager owns it, and the sprite or tile set that loads it must still close it.
constexpr char kSpriteSheet[] = "#S_sheet";
constexpr char kTileSheet[] = "#T_sheet";
constexpr size_t kSpriteImageNameAt = 48;
constexpr size_t kTileImageNameAt = 40;

struct Setup {
    Main* main = nullptr;
    std::string file;
    int archiveId = 0;
    int canvasId = 0;
};

// A fresh archive holding the sheet the blocks may name: a replaced block takes a new index entry,
// so the index fills, and the archive is made again once it is full. Other refusals (an empty
// block) keep it: making it again costs more than the input's own load.
void freshArchive(Setup& s)
{
    if (s.archiveId > 0)
        s.main->IArchiveMgr()->close(s.archiveId);
    std::remove(s.file.c_str());
    s.archiveId = s.main->IArchiveMgr()->create(s.file.c_str(), 0);
    // A 16x16 sheet of four opaque 8x8 cells, kept in the archive for the blocks to name.
    SDL_Surface* surface = SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillSurfaceRect(surface, nullptr, SDL_MapSurfaceRGBA(surface, 200, 10, 10, 255));
    const int sheet = s.main->IImageMgr()->loadFromSurface(surface, "sheet");
    SDL_DestroySurface(surface);
    s.main->IImageMgr()->get(sheet)->save(s.archiveId, kSpriteSheet);
    s.main->IImageMgr()->get(sheet)->save(s.archiveId, kTileSheet);
    s.main->IImageMgr()->close(sheet);
}

Setup start()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Setup s;
    s.main = Main::Instance();
    s.file = TvzFuzz::tempFile("resource.cdc");
    freshArchive(s);
    SDL_Surface* surface = SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillSurfaceRect(surface, nullptr, 0);
    s.canvasId = s.main->IImageMgr()->loadFromSurface(surface, "canvas");
    SDL_DestroySurface(surface);
    return s;
}

void checkSprite(Sprite& sprite)
{
    Sprite::PIMPL& p = sprite.impl();
    SDL_Surface* surface = nullptr;
    SDL_Rect rect {};
    for (int anim = 0; anim < sprite.getAnimCount() && anim < 256; ++anim) {
        for (int frame = 0; frame < sprite.getFrameCount(anim); ++frame) {
            if (!sprite.selectFrame(anim, frame) || !p.getCurrentFrameImage(&rect, &surface))
                __builtin_trap();
            if (rect.x < 0 || rect.y < 0 || rect.x + rect.w > surface->w || rect.y + rect.h > surface->h)
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup s = start();
    if (size < 1 || size > (1u << 16))
        return 0;
    const bool sprite = (data[0] & 1) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    const size_t nameAt = sprite ? kSpriteImageNameAt : kTileImageNameAt;
    if ((data[0] & 2) && bytes.size() >= nameAt + 64) {
        std::memset(&bytes[nameAt], 0, 64);
        std::memcpy(&bytes[nameAt], sprite ? kSpriteSheet : kTileSheet, sizeof(kSpriteSheet));
    }
    for (int attempt = 0;; ++attempt) {
        Archive* archive = s.main->IArchiveMgr()->get(s.archiveId);
        Archive::Block block;
        block.data = bytes.data();
        block.length = uint32_t(bytes.size());
        std::strcpy(block.name, "input");
        std::strcpy(block.tag, sprite ? "TVZ_SPRITE" : "TVZ_TILE");
        if (archive && archive->blockAdd(block) == 0)
            break;
        if (attempt > 0 || (archive && archive->getBlockCount() < archive->getBlockLimit()))
            return 0;
        freshArchive(s);
    }

    if (sprite) {
        SpriteMgr& sprites = *s.main->ISpriteMgr();
        const int id = sprites.load(s.archiveId, "input");
        if (id > 0) {
            Sprite& loaded = *sprites.get(id);
            sprites.update();
            loaded.render(s.canvasId);
            checkSprite(loaded);
        }
        sprites.close(0);
    } else {
        TileMgr& tiles = *s.main->ITileMgr();
        const int id = tiles.load(s.archiveId, "input");
        if (id > 0) {
            Tile& loaded = *tiles.get(id);
            for (int index = 0; index <= loaded.getTileCount(nullptr, nullptr) + 1 && index < 64; ++index)
                loaded.render(index, s.canvasId);
        }
        tiles.close(0);
    }
    return 0;
}
