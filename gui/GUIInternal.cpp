// How GUI code reaches the engine's other managers.
#include "gui/GUIInternal.h"

#include "ConfigMgr.h"
#include "Font.h"
#include "GUIMgr.h"
#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Screen.h"
#include "Timer.h"
#include "gui/WidgetPrivate.h"

#include <SDL3/SDL_video.h>

namespace Tolvanex::GUIInternal {

// Each accessor checks Main::isInit before touching Main::Instance, so during start-up and
// shut-down it answers null instead of reaching an engine object that is not there.
GUIMgr* gui() { return Main::isInit() ? Main::Instance()->IGUIMgr() : nullptr; }
FontMgr* fonts() { return Main::isInit() ? Main::Instance()->IFontMgr() : nullptr; }
ImageMgr* images() { return Main::isInit() ? Main::Instance()->IImageMgr() : nullptr; }
SpriteMgr* sprites() { return Main::isInit() ? Main::Instance()->ISpriteMgr() : nullptr; }
CursorMgr* cursors() { return Main::isInit() ? Main::Instance()->ICursorMgr() : nullptr; }
GFX* gfx() { return Main::isInit() ? Main::Instance()->IGFX() : nullptr; }
// Screens are kept by the ConfigMgr, so this accessor hands back that manager.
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

Font* windowFont(const Widget& window) { return window.impl().skinFont(WS_NORMAL); }

// The cast to uint32_t lets a negative id be masked like any other, so only 0 or a value whose
// class bits equal kScreenClassCode passes.
bool isScreenAttachable(int screen) { return screen == 0 || (uint32_t(screen) & kIdClassMask) == kScreenClassCode; }

size_t previousCharLength(const string& text, size_t at)
{
    // Bytes of the form 10xxxxxx are UTF-8 continuation bytes, so stepping back over them stops at
    // the lead byte. The n < at bound keeps reads at index 0 or above, so an `at` of 0 or 1 gives
    // 1. Example: a two-byte character at bytes 3 and 4 with at = 5 gives 2.
    size_t n = 1;
    while (n < at && (static_cast<unsigned char>(text[at - n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

size_t nextCharLength(const string& text, size_t at)
{
    // Counts the lead byte at `at` plus the continuation bytes after it, stopping at the end of
    // the text; a three-byte character starting at `at` gives 3.
    size_t n = 1;
    while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

// m_saved is declared before m_had, so it is already zeroed when getClipRect fills it and reports
// whether a clip was set.
ClipScope::ClipScope(Screen& screen, const SDL_Rect& area)
    : m_screen(screen)
    , m_had(screen.getClipRect(&m_saved))
{
    // setClipRect is given a pointer to a local copy, which keeps `area` const.
    SDL_Rect clip = area;
    m_screen.setClipRect(&clip);
}

ClipScope::~ClipScope() { m_screen.setClipRect(m_had ? &m_saved : nullptr); }

Widget* makeWindow(unsigned id, const string& name, const char* outOfMemoryText, uint32_t features,
    const unsigned char (&background)[3], const unsigned char (&border)[3])
{
    Widget* window = new (std::nothrow) Widget(id, name, nullptr);
    if (!window)
        Internal::fatalError(outOfMemoryText);
    // Nothing here may reach the engine object: the default console is made during start-up.
    window->setFeatures(features, true);
    window->setAlphaMod(128);
    window->setBgColor(background[0], background[1], background[2], eWidgetState(-1));
    window->setBorderColor(border[0], border[1], border[2], 255, eWidgetState(-1));
    return window;
}

WindowPass routeToWindow(Widget& window, int screenId, SDL_Event* event, SDL_Event& nullEvent, int avail)
{
    WindowPass pass;
    if (window.status() != WST_SHOWN) {
        pass.result = -1;
        return pass;
    }
    const Screen* screen = findScreen(screenId);
    if (!screen || screen->status() != SS_SHOWN)
        return pass;
    pass.event = event;
    // An event tagged with another SDL window's id is swapped for the caller's null event, so the
    // window still runs its update without acting on input meant elsewhere.
    if (event->window.windowID != 0 && event->window.windowID != SDL_GetWindowID(screen->getWindow()))
        pass.event = &nullEvent;
    pass.routed = true;
    pass.result = window.update(pass.event, avail);
    return pass;
}

WindowDraw::WindowDraw(Widget& window, int screenId)
    : m_window(window)
{
    // Each step sets the code its failure returns before testing, so an early return leaves
    // m_ready false and m_result naming the step that stopped.
    m_result = -1;
    if (window.status() != WST_SHOWN)
        return;
    m_font = windowFont(window);
    m_result = RC_NO_SUCH_OBJECT;
    if (!m_font)
        return;
    m_screen = findScreen(screenId);
    m_result = -1790;
    if (!m_screen)
        return;
    m_result = 0;
    if (window.render(screenId, -1) != 0)
        return;
    // The lines fade with their window.
    const Widget::PIMPL& w = window.impl();
    const bool fading = w.status == WST_HIDING || w.status == WST_SHOWING;
    ImageMgr* manager = images();
    if (Image* strip = manager ? manager->get(m_font->getImage()) : nullptr)
        strip->setAlphaMod(fading ? w.currentAlpha : w.alpha);
    m_ready = true;
}

SDL_Rect WindowDraw::clipLines(int skip)
{
    const Widget::PIMPL& w = m_window.impl();
    // Margins are read as top, right, bottom, left. Example: position 10,20, size 200x100, margins
    // 4,6,8,5 and skip 12 give x 15, y 36, w 189, h 88.
    const SDL_Rect area { w.absX + w.margins[3], w.absY + w.margins[0] + skip, w.w - w.margins[3] - w.margins[1],
        w.h - w.margins[0] - w.margins[2] };
    // emplace ends any earlier scope first, so a second call restores the first clip, then saves
    // that rectangle again before setting the new one.
    m_clip.emplace(*m_screen, area);
    return area;
}

bool windowInfo(const char* header, unsigned id, const string& name, const string& line, Widget& window)
{
    Log* log = Internal::defaultLog();
    // Without a log there is nothing to write, yet the report still counts as done.
    if (!log)
        return true;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, header, id, name.c_str());
    log->pushIndent(2);
    log->msg(LL_INFO, "%s", line.c_str());
    window.info(1);
    log->popIndent();
    return true;
}

} // namespace Tolvanex::GUIInternal
