// Debug windows: watches of game variables, refreshed at an interval and drawn below a title.
#include "gui/DebugWindowPrivate.h"

#include "ConfigMgr.h"
#include "Font.h"
#include "GUIMgr.h"
#include "Image.h"
#include "Log.h"
#include "Screen.h"
#include "gui/GUIInternal.h"
#include "gui/WidgetPrivate.h"

#include <SDL3/SDL_video.h>

#include <cstdio>

namespace Tolvanex {

namespace {
constexpr int kRefused = -1;
constexpr int kBadArgument = -511;
constexpr int kBothNull = -510;
constexpr int kNoScreen = -1790;
constexpr uint32_t kWindowFeatures = WF_DRAGDROP | WF_BGFIT;
constexpr int kWindowW = 132;
constexpr int kWindowH = 160;
constexpr unsigned char kWindowAlpha = 128;
constexpr int kTitleGap = 5;
} // namespace

DebugWindow::PIMPL::~PIMPL() { delete base; }

string DebugWindow::PIMPL::lineOf(const sWatch& watch)
{
    char line[kWatchLineMax + 1];
    if (watch.value && watch.valueF)
        snprintf(line, sizeof(line), "%s %d %.2f", watch.name.c_str(), *watch.value, double(*watch.valueF));
    else if (watch.value)
        snprintf(line, sizeof(line), "%s %d", watch.name.c_str(), *watch.value);
    else
        snprintf(line, sizeof(line), "%s %.2f", watch.name.c_str(), double(*watch.valueF));
    return string(line);
}

DebugWindow::DebugWindow(unsigned id, const string& name)
    : m_priv(new (std::nothrow) PIMPL(id, name))
{
    if (!m_priv)
        Internal::fatalError("Out of memory for DebugWindow allocation.");
    PIMPL& d = *m_priv;
    d.nullEvent.type = kNullEventType;
    d.base = new (std::nothrow) Widget(id, name, nullptr);
    if (!d.base)
        Internal::fatalError("Out of memory for DebugWindow BaseWidget allocation.");
    Widget::PIMPL& w = d.base->impl();
    w.features |= kWindowFeatures;
    // Set directly: placing against the screen would reach the engine object.
    w.w = kWindowW;
    w.h = kWindowH;
    d.base->setAlphaMod(kWindowAlpha);
    d.base->setBgColor(0, 200, 0, eWidgetState(-1));
    d.base->setBorderColor(0, 255, 0, 255, eWidgetState(-1));
    d.base->setText(name, Position { 0, PH_CENTER }, Position { 2, PH_TOP });
}

DebugWindow::~DebugWindow() { delete m_priv; }

const string& DebugWindow::getName() const { return m_priv->name; }
uint32_t DebugWindow::getID() const { return m_priv->id; }
Widget* DebugWindow::baseWidget() const { return m_priv->base; }

int DebugWindow::attachTo(int screen)
{
    if (screen != 0 && (uint32_t(screen) & kIdClassMask) != kScreenClassCode)
        return kRefused;
    m_priv->screen = screen;
    return 0;
}

int DebugWindow::addWatch(const string& name, int* value, float* valueF)
{
    PIMPL& d = *m_priv;
    if (d.base->status() == WST_DISABLED)
        return 0;
    if (name.empty())
        return RC_BAD_NAME;
    if (!value && !valueF)
        return kBothNull;
    for (const PIMPL::sWatch& watch : d.watches) {
        if (watch.name == name)
            return RC_NAME_IN_USE;
    }
    d.watches.push_back({ name, value, valueF });
    return 0;
}

int DebugWindow::removeWatch(const string& name)
{
    PIMPL& d = *m_priv;
    if (d.base->status() == WST_DISABLED)
        return 0;
    if (name.empty())
        return RC_BAD_NAME;
    for (auto at = d.watches.begin(); at != d.watches.end(); ++at) {
        if (at->name == name) {
            d.watches.erase(at);
            return 0;
        }
    }
    return kRefused;
}

int DebugWindow::setRefreshInterval(int ms)
{
    if (ms < 0)
        return kBadArgument;
    m_priv->refreshInterval = uint64_t(ms);
    return 0;
}

int DebugWindow::getRefreshInterval() const { return int(m_priv->refreshInterval); }

int DebugWindow::update(SDL_Event* event, int avail)
{
    PIMPL& d = *m_priv;
    Widget& window = *d.base;
    if (window.status() != WST_SHOWN)
        return kRefused;
    const Screen* screen = GUIInternal::findScreen(d.screen);
    if (!screen || screen->status() != SS_SHOWN)
        return 0;
    if (event->window.windowID != 0 && event->window.windowID != SDL_GetWindowID(screen->getWindow()))
        event = &d.nullEvent;
    const int result = window.update(event, avail);

    d.now = GUIInternal::ticksMs();
    if (d.lastRefresh == 0)
        d.lastRefresh = d.now;
    // Before the first period has begun (a clock below the initial mark) nothing is due.
    if (d.now >= d.lastRefresh && d.now - d.lastRefresh >= d.refreshInterval) {
        d.lastRefresh = 0;
        d.lines.clear();
        for (const PIMPL::sWatch& watch : d.watches)
            d.lines.push_back(PIMPL::lineOf(watch));
    }
    return result == kRefused ? 0 : result & (WUR_OVER | WUR_PRESSED);
}

int DebugWindow::render()
{
    PIMPL& d = *m_priv;
    Widget& window = *d.base;
    if (window.status() != WST_SHOWN)
        return kRefused;
    Font* font = GUIInternal::windowFont(window);
    if (!font)
        return RC_NO_SUCH_OBJECT;
    Screen* screen = GUIInternal::findScreen(d.screen);
    if (!screen)
        return kNoScreen;
    if (window.render(d.screen, -1) != 0)
        return 0;
    const Widget::PIMPL& w = window.impl();
    const bool fading = w.status == WST_HIDING || w.status == WST_SHOWING;
    ImageMgr* images = GUIInternal::images();
    if (Image* strip = images ? images->get(font->getImage()) : nullptr)
        strip->setAlphaMod(fading ? w.currentAlpha : w.alpha);

    SDL_Rect saved {};
    const bool hadClip = screen->getClipRect(&saved);
    const int lineH = font->getHeight();
    SDL_Rect area { w.absX + w.margins[3], w.absY + w.margins[0] + lineH + kTitleGap, w.w - w.margins[3] - w.margins[1],
        w.h - w.margins[0] - w.margins[2] };
    screen->setClipRect(&area);
    const int bottom = w.absY + w.h;
    int y = area.y;
    for (const string& line : d.lines) {
        if (y >= bottom)
            break;
        font->setPosition(Position { float(area.x), 0 }, Position { float(y), 0 });
        font->render(line, 0, -1, d.screen);
        y += lineH;
    }
    screen->setClipRect(hadClip ? &saved : nullptr);
    return 0;
}

bool DebugWindow::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& d = *m_priv;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- DebugWindow id %#6x '%s': \n", d.id, d.name.c_str());
    log->pushIndent(2);
    log->msg(
        LL_INFO, "Number of watches: %d - Refresh interval: %dms\n", int(d.watches.size()), int(d.refreshInterval));
    d.base->info(1);
    log->popIndent();
    return true;
}

} // namespace Tolvanex
