// Fuzzes the map reader with whole TMX documents: map attributes, tile sets, tile data of every
// encoding, image layers, object groups and objects. A map that loads is closed again, so runs
// never pile up scenes, tile sets or images. A map names the archives of its tile sets and images
// (`cdc://` references) by file name, opened read and write in the working folder: each input runs
// in the run's own temporary folder, whatever folder the run was started in.
#include "FuzzTempDir.h"
#include "Main.h"
#include "Scene.h"
#include "XML.h"
#include "scene/ScenePrivate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Tolvanex;

namespace {
Main* engine()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return Main::Instance();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    TvzFuzz::keepFindingsInStartFolder(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const TvzFuzz::InTempDir inTempDir;
    static Main* main = engine();
    const int docId = main->IXMLMgr()->loadFromBuffer(data, int(size), "fuzz.tmx");
    if (docId < 0)
        return 0;
    SceneMgr& scenes = *main->ISceneMgr();
    const int sceneId = SceneMgr::PIMPL::loadInternal(&scenes, docId, "fuzz.tmx", "", nullptr);
    if (main->IXMLMgr()->get(docId))
        main->IXMLMgr()->close(docId);
    if (sceneId == 0)
        __builtin_trap(); // the reader answers a scene id or a negative code
    if (sceneId > 0)
        scenes.close(sceneId);
    if (scenes.getCount() != 0)
        __builtin_trap(); // a failed read leaves no scene behind
    return 0;
}
