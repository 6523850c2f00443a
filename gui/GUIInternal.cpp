// How GUI code reaches the engine's other managers.
#include "gui/GUIInternal.h"

#include "ConfigMgr.h"
#include "Font.h"
#include "GUIMgr.h"
#include "Widget.h"
#include "Main.h"
#include "Timer.h"

namespace Tolvanex::GUIInternal {

GUIMgr* gui() { return Main::isInit() ? Main::Instance()->IGUIMgr() : nullptr; }
FontMgr* fonts() { return Main::isInit() ? Main::Instance()->IFontMgr() : nullptr; }
ImageMgr* images() { return Main::isInit() ? Main::Instance()->IImageMgr() : nullptr; }
SpriteMgr* sprites() { return Main::isInit() ? Main::Instance()->ISpriteMgr() : nullptr; }
CursorMgr* cursors() { return Main::isInit() ? Main::Instance()->ICursorMgr() : nullptr; }
GFX* gfx() { return Main::isInit() ? Main::Instance()->IGFX() : nullptr; }
ConfigMgr* screens() { return Main::isInit() ? Main::Instance()->IConfigMgr() : nullptr; }

Screen* findScreen(int id)
{
    ConfigMgr* config = screens();
    return config ? config->get(id) : nullptr;
}

uint64_t ticksMs()
{
    Timer* timer = Main::isInit() ? Main::Instance()->ITimer() : nullptr;
    return timer ? timer->getTicksNow() : 0;
}

int defaultFont()
{
    GUIMgr* manager = gui();
    return manager ? manager->getFontWhiteAA() : -1;
}

Font* windowFont(const Widget& window)
{
    const int own = window.getFont(WS_NORMAL);
    FontMgr* manager = fonts();
    return manager ? manager->get(own == -1 ? defaultFont() : own) : nullptr;
}

} // namespace Tolvanex::GUIInternal
