// The ways graphics code reaches the engine's other managers.
#include "graphics/GraphicsInternal.h"

#include "Archive.h"
#include "ConfigMgr.h"
#include "Image.h"
#include "Main.h"
#include "Screen.h"
#include "Timer.h"
#include "Tool.h"

#include <SDL3/SDL_timer.h>

namespace Tolvanex::Internal {

void (*defaultScreenResized)(int w, int h) = nullptr;

// Each accessor returns null until Main is initialised, so callers must check what they get.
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
    // The engine timer is used only when it exists and getRFR() is not negative; otherwise SDL's
    // milliseconds since its initialisation are used.
    const Timer* timer = Main::isInit() ? Main::Instance()->ITimer() : nullptr;
    if (timer && timer->getRFR() >= 0)
        return timer->getTicksNow();
    return SDL_GetTicks();
}

void windowToLogical(const Screen& screen, float* x, float* y)
{
    int logicalW = 0;
    int logicalH = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    screen.getLogicalPresentation(&logicalW, &logicalH, &mode);
    // With logical presentation off, window coordinates already are logical ones.
    if (mode == SDL_LOGICAL_PRESENTATION_DISABLED)
        return;
    // A minimised window may report a size of 0.
    const int windowW = screen.getWidth();
    const int windowH = screen.getHeight();
    // Each axis is scaled by logical over window size: a logical width of 640 in a 1280 window
    // maps x 300 to 150. Equal sizes or a zero window size leave the value unchanged.
    if (windowW != logicalW && windowW != 0)
        *x = float(logicalW) * *x / float(windowW);
    if (windowH != logicalH && windowH != 0)
        *y = float(logicalH) * *y / float(windowH);
}

} // namespace Tolvanex::Internal
