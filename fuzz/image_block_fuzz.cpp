// Fuzzes ImageMgr::load from an archive: the input is stored as a "TVZ_IMAGE" block of a real
// archive file and loaded as an image through the engine, as a game loads its pictures.
#include "Archive.h"
#include "FuzzTempDir.h"
#include "Image.h"
#include "Main.h"

#include <SDL3/SDL_surface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Tolvanex;

namespace {

struct Engine {
    Main* main = nullptr;
    std::string path;
    int archiveId = 0;
    int uses = 0;

    Engine()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        main = Main::Instance();
        path = TvzFuzz::tempFile("image.cdc");
        renew();
    }

    // A fresh archive now and then, so that the replaced blocks do not make the file grow on.
    void renew()
    {
        ArchiveMgr& archives = *main->IArchiveMgr();
        if (archiveId > 0)
            archives.close(archiveId);
        std::remove(path.c_str());
        archiveId = archives.create(path.c_str(), 0);
        uses = 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Engine* engine = new Engine();
    if (size > (1u << 18) || engine->archiveId <= 0)
        return 0;
    if (++engine->uses > 512)
        engine->renew();
    // A replaced block takes a new index entry: a full index refuses the block, and a fresh
    // archive takes it.
    for (int attempt = 0;; ++attempt) {
        Archive* archive = engine->main->IArchiveMgr()->get(engine->archiveId);
        Archive::Block block;
        block.mode = ABS_RAW;
        block.data = const_cast<uint8_t*>(data);
        block.length = uint32_t(size);
        std::snprintf(block.name, sizeof(block.name), "fuzz");
        std::snprintf(block.tag, sizeof(block.tag), "TVZ_IMAGE");
        if (archive && archive->blockAdd(block) == 0)
            break;
        if (attempt > 0)
            return 0;
        engine->renew();
    }
    ImageMgr& images = *engine->main->IImageMgr();
    const int before = images.getCount();
    const int id = images.load(engine->archiveId, "fuzz");
    if (id > 0) {
        SDL_Surface* surface = images.get(id)->getSurface();
        if (!surface || surface->w <= 0 || surface->h <= 0)
            __builtin_trap();
        // A block may name any owner, and only that owner closes the image; one left open would
        // make every later load of the name a child of it.
        if (!images.closeEx(id, unsigned(images.get(id)->getOwner())))
            __builtin_trap();
    }
    if (images.getCount() != before)
        __builtin_trap();
    return 0;
}
