// The ways graphics code reaches the engine's other managers.
#include "graphics/GraphicsInternal.h"

#include "Archive.h"
#include "ConfigMgr.h"
#include "Image.h"
#include "Main.h"
#include "Timer.h"
#include "Tool.h"

#include <SDL3/SDL_timer.h>

namespace Tolvanex::Internal {

void (*defaultScreenResized)(int w, int h) = nullptr;

ImageMgr* imageManager() { return Main::isInit() ? Main::Instance()->IImageMgr() : nullptr; }

ConfigMgr* configManager() { return Main::isInit() ? Main::Instance()->IConfigMgr() : nullptr; }

ArchiveMgr* archiveManager() { return Main::isInit() ? Main::Instance()->IArchiveMgr() : nullptr; }

Tool* toolBox() { return Main::isInit() ? Main::Instance()->ITool() : nullptr; }

Screen* findScreen(int id)
{
    ConfigMgr* screens = configManager();
    return screens ? screens->get(id) : nullptr;
}

uint64_t graphicsTicksMs()
{
    const Timer* timer = Main::isInit() ? Main::Instance()->ITimer() : nullptr;
    if (timer && timer->getRFR() >= 0)
        return timer->getTicksNow();
    return SDL_GetTicks();
}

} // namespace Tolvanex::Internal
