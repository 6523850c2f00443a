// Debug windows: watches of game variables, refreshed at an interval and drawn below a title.
#include "gui/DebugWindowPrivate.h"

#include "Font.h"
#include "GUIMgr.h"
#include "gui/GUIInternal.h"
#include "gui/WidgetPrivate.h"

#include <cstdio>

namespace Tolvanex {

namespace {
// kBadArgument answers a negative refresh interval; kBothNull answers a watch given neither
// pointer.
constexpr int kRefused = -1;
constexpr int kBadArgument = -511;
constexpr int kBothNull = -510;
// There is no WF_EVENTS here, and once an event is routed, update passes on only the window's
// hover and press bits.
constexpr uint32_t kWindowFeatures = WF_DRAGDROP | WF_BGFIT;
constexpr int kWindowW = 132;
constexpr int kWindowH = 160;
constexpr unsigned char kWindowColor[3] = { 0, 200, 0 };
constexpr unsigned char kBorderColor[3] = { 0, 255, 0 };
// The gap in pixels between the title line and the first watch line.
constexpr int kTitleGap = 5;
} // namespace

DebugWindow::PIMPL::~PIMPL() { delete base; }

// addWatch refuses a watch whose two pointers are both null, so at least one is set here. The
// pointers are read at every refresh, so their variables must outlive the watch. A watch "hp"
// holding 42 and 0.5 gives "hp 42 0.50"; longer text is cut by snprintf.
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
    d.base = GUIInternal::makeWindow(
        id, name, "Out of memory for DebugWindow BaseWidget allocation.", kWindowFeatures, kWindowColor, kBorderColor);
    Widget::PIMPL& w = d.base->impl();
    // Set directly: placing against the screen would reach the engine object.
    w.w = kWindowW;
    w.h = kWindowH;
    d.base->setText(name, Position { 0, PH_CENTER }, Position { 2, PH_TOP });
}

DebugWindow::~DebugWindow() { delete m_priv; }

const string& DebugWindow::getName() const { return m_priv->name; }
uint32_t DebugWindow::getID() const { return m_priv->id; }
Widget* DebugWindow::baseWidget() const { return m_priv->base; }

int DebugWindow::attachTo(int screen)
{
    if (!GUIInternal::isScreenAttachable(screen))
        return kRefused;
    m_priv->screen = screen;
    return 0;
}

// On a disabled window nothing is added and 0 is returned. Names are unique, and lines follow the
// order in which watches were added.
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

// Lines already built for the removed watch stay until the next refresh.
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

// An interval of 0 is allowed and refreshes at every routed update.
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
    const GUIInternal::WindowPass pass = GUIInternal::routeToWindow(*d.base, d.screen, event, d.nullEvent, avail);
    if (!pass.routed)
        return pass.result;
    const int result = pass.result;

    d.now = GUIInternal::ticksMs();
    // A refresh clears lastRefresh, so the next period starts at the following update rather than
    // at the refresh itself. With the default 500 ms: an update at 300 ms comes before the initial
    // mark; at 1,000 ms the lines refresh; at 1,016 ms the mark becomes 1,016; the next refresh
    // comes at 1,516 ms or later.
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

// Lines go downward from below the title, and a line is drawn only if it starts above the window's
// bottom edge.
int DebugWindow::render()
{
    PIMPL& d = *m_priv;
    GUIInternal::WindowDraw draw(*d.base, d.screen);
    if (!draw.ready())
        return draw.result();
    Font& font = draw.font();
    const int lineH = font.getHeight();
    const SDL_Rect area = draw.clipLines(lineH + kTitleGap); // below the title
    const Widget::PIMPL& w = d.base->impl();
    const int bottom = w.absY + w.h;
    int y = area.y;
    for (const string& line : d.lines) {
        if (y >= bottom)
            break;
        font.setPosition(Position { float(area.x), 0 }, Position { float(y), 0 });
        font.render(line, 0, -1, d.screen);
        y += lineH;
    }
    return 0;
}

bool DebugWindow::info(int)
{
    const PIMPL& d = *m_priv;
    char line[96];
    snprintf(line, sizeof(line), "Number of watches: %d - Refresh interval: %dms\n", int(d.watches.size()),
        int(d.refreshInterval));
    return GUIInternal::windowInfo("- DebugWindow id %#6x '%s': \n", d.id, d.name, line, *d.base);
}

} // namespace Tolvanex
