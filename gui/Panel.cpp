// Panels: a window widget, ordered child widgets, the three panel types and the routing of one event
// through the children.
#include "gui/PanelPrivate.h"

#include "ConfigMgr.h"
#include "GUIMgr.h"
#include "Log.h"
#include "Screen.h"
#include "gui/GUIInternal.h"
#include "gui/WidgetPrivate.h"

#include <SDL3/SDL_video.h>

namespace Tolvanex {

namespace {
constexpr const char* kTextNameInUse = "\n[Panel] Warning: couldn't create new widget '%s': name is already in use.\n";
constexpr const char* kTextIdInUse = "\n[Panel] Warning: couldn't create new widget '%s': ID is already in use.\n";
// Returned by update and attachTo when nothing was done; callers test for it before reading result
// bits.
constexpr int kRefused = -1;
// createWidget's codes for a type of 0 and for a type it can't build.
constexpr int kKindZero = -255;
constexpr int kUnknownKind = -254;

// The window id of an event: the 32-bit field after the 64-bit time stamp in every event.
uint32_t eventWindowId(const SDL_Event& event) { return event.window.windowID; }

// Builds the concrete widget with non-throwing new, so a failed allocation comes back as null just
// like an unknown type.
Widget* makeWidget(eWidgetType type, uint32_t id, const string& name, Panel* parent)
{
    switch (type) {
    case WT_LABEL:
        return new (std::nothrow) WidgetLabel(id, name, parent);
    case WT_IMAGE:
        return new (std::nothrow) WidgetImage(id, name, parent);
    case WT_BUTTON:
        return new (std::nothrow) WidgetButton(id, name, parent);
    case WT_CHECKBOX:
        return new (std::nothrow) WidgetCheckBox(id, name, parent);
    case WT_PROGRESSBAR:
        return new (std::nothrow) WidgetProgressBar(id, name, parent);
    case WT_HSLIDER:
        return new (std::nothrow) WidgetHSlider(id, name, parent);
    case WT_VSLIDER:
        return new (std::nothrow) WidgetVSlider(id, name, parent);
    case WT_TEXTBOX:
        return new (std::nothrow) WidgetTextBox(id, name, parent);
    case WT_LISTBOX:
        return new (std::nothrow) WidgetListBox(id, name, parent);
    default:
        return nullptr;
    }
}

bool isKnownKind(int type)
{
    switch (type) {
    case WT_LABEL:
    case WT_IMAGE:
    case WT_BUTTON:
    case WT_CHECKBOX:
    case WT_PROGRESSBAR:
    case WT_HSLIDER:
    case WT_VSLIDER:
    case WT_TEXTBOX:
    case WT_LISTBOX:
        return true;
    default:
        return false;
    }
}

// Labels, images and progress bars get no WF_EVENTS, so their updates report WUR_NO_EVENTS and
// never push actions.
bool reactsToEvents(int type) { return type != WT_LABEL && type != WT_IMAGE && type != WT_PROGRESSBAR; }

const char* typeText(int type)
{
    switch (type) {
    case PT_MODELESS:
        return "Modeless";
    case PT_MODAL:
        return "Modal";
    case PT_EPHEMERAL:
        return "Ephemeral";
    default:
        return "Unknown";
    }
}
} // namespace

// The panel owns its window, its children and any children whose deletion a walk put off.
Panel::PIMPL::~PIMPL()
{
    delete base;
    for (auto& [childId, child] : children)
        delete child;
    for (Widget* child : closedDuringWalk)
        delete child;
}

// Swapping first leaves the member list empty while the widgets are deleted, so the loop walks
// only its own copy.
void Panel::PIMPL::flushClosed()
{
    vector<Widget*> doomed;
    doomed.swap(closedDuringWalk);
    for (Widget* child : doomed)
        delete child;
}

Panel::Panel(unsigned id, const string& name)
    : m_priv(new (std::nothrow) PIMPL(id, name))
{
    if (!m_priv)
        Internal::fatalError("Out of memory for Panel allocation.");
    // Events meant for another window are swapped for this null event, which resets children to
    // their normal state.
    m_priv->nullEvent.type = kNullEventType;
    // The window widget shares the panel's id and has no parent; widgets use that to find their
    // panel and screen.
    m_priv->base = new (std::nothrow) Widget(id, name, nullptr);
    if (!m_priv->base)
        Internal::fatalError("Out of memory for Panel BaseWidget allocation.");
}

Panel::~Panel() { delete m_priv; }

const string& Panel::getName() const { return m_priv->name; }
uint32_t Panel::getID() const { return m_priv->id; }
Widget* Panel::baseWidget() const { return m_priv->base; }

int Panel::createWidget(const string& name, eWidgetType type, int id)
{
    PIMPL& p = *m_priv;
    if (name.empty())
        return RC_BAD_NAME;
    // Names of kNameMaxLen characters or more are cut to kNameMaxLen - 1, and the cut name is what
    // must be unique.
    const string clean = name.size() >= kNameMaxLen ? name.substr(0, kNameMaxLen - 1) : name;
    // Name and id clashes are checked in one pass in id order, so the first clashing child decides
    // which of the two codes comes back.
    for (const auto& [childId, child] : p.children) {
        if (child->impl().name == clean) {
            Internal::logMsg(LL_WARNING, kTextNameInUse, clean.c_str());
            return RC_NAME_IN_USE;
        }
        if (childId == uint32_t(id)) {
            Internal::logMsg(LL_WARNING, kTextIdInUse, clean.c_str());
            return RC_STORE_FAILED;
        }
    }
    if (type == 0)
        return kKindZero;
    if (!isKnownKind(type))
        return kUnknownKind;
    // An allocation failure also comes back as kUnknownKind.
    Widget* widget = makeWidget(type, uint32_t(id), clean, this);
    if (!widget)
        return kUnknownKind;
    // Every new widget starts shown and enclosed in the window; only interactive kinds take
    // events.
    if (reactsToEvents(type))
        widget->setFeatures(WF_EVENTS, true);
    widget->show();
    widget->setFeatures(WF_ENCLOSE, true);
    p.children.emplace(uint32_t(id), widget);
    return 0;
}

Widget* Panel::getWidget(int id) const
{
    const auto found = m_priv->children.find(uint32_t(id));
    return found == m_priv->children.end() ? nullptr : found->second;
}

int Panel::closeWidget(int id)
{
    PIMPL& p = *m_priv;
    // Id 0 closes every child. The map is emptied before any deletion, so no lookup during it
    // finds a half-closed child.
    if (id == 0) {
        PIMPL::Children all;
        all.swap(p.children);
        for (auto& [childId, child] : all) {
            if (p.walking > 0)
                p.closedDuringWalk.push_back(child);
            else
                delete child;
        }
        return 0;
    }
    const auto found = p.children.find(uint32_t(id));
    if (found == p.children.end())
        return RC_NO_SUCH_OBJECT;
    Widget* child = found->second;
    p.children.erase(found);
    // A callback may close the widget whose update is still running: it dies after the walk.
    if (p.walking > 0)
        p.closedDuringWalk.push_back(child);
    else
        delete child;
    return 0;
}

int Panel::update(SDL_Event* event, int avail)
{
    PIMPL& p = *m_priv;
    Widget& window = *p.base;
    const int status = window.status();
    // A disabled or hidden panel takes no input; a hidden ephemeral panel whose time ran out
    // reports kPanelExpired instead so its owner can close it.
    if (status == WST_DISABLED)
        return kRefused;
    if (status == WST_HIDDEN)
        return p.type == PT_EPHEMERAL && p.expired ? kPanelExpired : kRefused;

    if (p.type == PT_EPHEMERAL && !p.expired) {
        const uint64_t now = GUIInternal::ticksMs();
        // The countdown starts at the first update that reaches here, not at show: a TTL of 3000
        // ms expires on the first update at least 3000 ms later.
        if (p.ephemeralStart == 0) {
            p.ephemeralStart = now;
        } else if (now >= p.ephemeralStart + p.ttlMs) {
            // Expired stays set through the fade-out, so the panel is closed once it is hidden.
            p.expired = true;
        }
    }
    // A hide is refused while the window still fades in: it is asked again until it takes.
    if (p.type == PT_EPHEMERAL && p.expired && window.impl().status != WST_HIDING)
        window.hide();

    const Screen* screen = GUIInternal::findScreen(p.screen);
    // A panel whose screen is missing or hidden keeps its timing but routes nothing.
    if (!screen || screen->status() != SS_SHOWN)
        return 0;
    SDL_Event* routed = event;
    const uint32_t windowId = eventWindowId(*event);
    // Window id 0 passes unchanged; an event for another window reaches the children as the null
    // event.
    if (windowId != 0 && windowId != SDL_GetWindowID(screen->getWindow()))
        routed = &p.nullEvent;

    ++p.walking;
    int used = 0;
    // The ids are copied so a callback that closes or adds children can't break the walk; each
    // child is looked up again before use.
    vector<uint32_t> ids;
    ids.reserve(p.children.size());
    for (const auto& [childId, child] : p.children)
        ids.push_back(childId);
    for (uint32_t childId : ids) {
        Widget* child = getWidget(int(childId));
        if (!child)
            continue; // closed by an earlier child's callback
        const int result = child->update(routed, avail);
        if (result == kRefused)
            continue;
        used |= result & WUR_INPUT_USED;
        const bool noEvents = result & WUR_NO_EVENTS;
        // Once a child takes the pointer (hovered by an event-taking child, or dragged by one
        // without events), later children and the window get avail 0 and can't start a drag.
        if ((noEvents && (result & WUR_DRAGGED)) || (!noEvents && (result & WUR_OVER)))
            avail = 0;
        // A checkbox asking for the group check is set only if callbacks left it in place.
        if ((result & WUR_GROUP_CHECK) && getWidget(int(childId)) == child)
            child->setValue(1);
    }
    // The window updates after its children; when it is dragged, every child's absolute
    // coordinates are recomputed because they are offsets from the window.
    const int windowResult = window.update(routed, avail);
    if (windowResult != kRefused && (windowResult & WUR_DRAGGED)) {
        for (auto& [childId, child] : p.children)
            child->impl().updateRenderCoords();
    }
    // Deferred deletions happen only when the outermost walk ends, since a callback may run a
    // nested update.
    if (--p.walking == 0)
        p.flushClosed();
    // Children contribute only the input-used bit; the window contributes hover and press.
    const int windowBits = windowResult == kRefused ? 0 : windowResult & (WUR_OVER | WUR_PRESSED);
    return used | windowBits;
}

int Panel::render()
{
    PIMPL& p = *m_priv;
    // A window that isn't drawn, because it is hidden or fully transparent, hides its children
    // too.
    if (p.base->render(p.screen, -1) != 0)
        return 0;
    const Widget::PIMPL& window = p.base->impl();
    const bool fading = window.status == WST_HIDING || window.status == WST_SHOWING;
    // While the window fades, children are capped at its current alpha; otherwise they use their
    // own.
    const int alpha = fading ? int(window.currentAlpha) : -1;
    for (auto& [childId, child] : p.children)
        child->render(p.screen, alpha);
    return 0;
}

int Panel::wgCBGroup(int group, int id)
{
    PIMPL& p = *m_priv;
    for (auto& [childId, child] : p.children) {
        Widget::PIMPL& c = child->impl();
        if (c.type != WT_CHECKBOX || child->getGroup() != group)
            continue;
        // Id -1 asks for the first checked checkbox of the group in id order, or 0; any other id
        // checks that box and clears the rest of its group, even when the id names no box in it.
        if (id == -1) {
            if (c.value == 1)
                return int(childId);
        } else {
            c.value = childId == uint32_t(id) ? 1 : 0;
        }
    }
    return 0;
}

int Panel::attachTo(int screen)
{
    if (!GUIInternal::isScreenAttachable(screen))
        return kRefused;
    m_priv->screen = screen;
    return 0;
}

int Panel::getScreen() const { return m_priv->screen; }

int Panel::type(ePanelType type, int ttl)
{
    PIMPL& p = *m_priv;
    // Type -1 is a query that returns the current type and changes nothing.
    if (type == -1)
        return p.type;
    p.type = type;
    // Ephemeral TTLs below kPanelMinTtlMs are raised to it; other types leave the stored TTL as it
    // was.
    if (type == PT_EPHEMERAL)
        p.ttlMs = uint64_t(ttl > kPanelMinTtlMs ? ttl : kPanelMinTtlMs);
    return 0;
}

bool Panel::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& p = *m_priv;
    // Logs the panel header, its type and screen, then the window and each child nested one indent
    // deeper.
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Panel id %#6x '%s': \n", p.id, p.name.c_str());
    log->pushIndent(2);
    char kind[48];
    if (p.type == PT_EPHEMERAL)
        snprintf(kind, sizeof(kind), "Ephemeral (TTL %dms)", int(p.ttlMs));
    else
        snprintf(kind, sizeof(kind), "%s", typeText(p.type));
    const Screen* screen = GUIInternal::findScreen(p.screen);
    log->msg(LL_INFO, "RefCount: %d - %s - Attached to screen %#6x '%s'\n", p.refCount, kind, unsigned(p.screen),
        screen ? screen->getName().c_str() : "no screen");
    p.base->info(1);
    for (const auto& [childId, child] : p.children)
        child->info(1);
    log->popIndent();
    return true;
}

} // namespace Tolvanex
