// The GUI manager: the object table, z-order, event routing, drawing and the built-in fonts.
#include "gui/GUIMgrPrivate.h"

#include "ConfigMgr.h"
#include "Font.h"
#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Screen.h"
#include "Tool.h"
#include "core/LogPrivate.h"
#include "graphics/GraphicsInternal.h"
#include "gui/ConsolePrivate.h"
#include "gui/DebugWindowPrivate.h"
#include "gui/GUIInternal.h"
#include "gui/PanelPrivate.h"
#include "gui/WidgetPrivate.h"
#include "resources/BuiltinResources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace Tolvanex {

namespace {
constexpr const char* kTag = "[GUIMgr]";
constexpr const char* kTextNameInUse
    = "\n[GUIMgr] Warning: couldn't create new GUI object '%s' as its name is already in use.\n";
constexpr const char* kTextRenameInUse
    = "\n[GUIMgr] Warning: couldn't modify the GUI object name to '%s' as it is already in use.\n";
constexpr const char* kTextNoLoader = "\n[GUIMgr] Warning: requested object type '%d' has not a valid loader.\n";
constexpr const char* kTextPanelVersion = "\n[GUIMgr] Warning: requested panel version '%d' has not a valid loader.\n";
constexpr const char* kTextConsoleVersion
    = "\n[GUIMgr] Error: requested console version '%d' has not a valid loader.\n";
constexpr const char* kDefaultConsoleName = "Tolvanex DAD Console";
// Negative return codes, one for each failing step of creating, renaming or looking up an object.
constexpr int kConsoleBadVersion = -252;
constexpr int kConsoleStoreFailed = -251;
constexpr const char* kTextDebugVersion
    = "\n[GUIMgr] Warning: requested debugwindow version '%d' has not a valid loader.\n";
constexpr int kDebugBadVersion = -250;
constexpr int kDebugStoreFailed = -249;
constexpr int kNameInUse = -255;
constexpr int kNoLoader = -248;
constexpr int kPanelBadVersion = -254;
constexpr int kPanelStoreFailed = -253;
constexpr int kNoSuchObject = -3;
// The top byte of a kind or id carries the object kind; the low 24 bits carry the version in a
// kind and the serial number in an id.
constexpr uint32_t kKindMask = 0xFF000000u;
constexpr uint32_t kVersionMask = 0x00FFFFFFu;
// The glyph builtinFont sets as the text cursor of each built-in font it loads.
constexpr unsigned char kCaretGlyph = 95;
// Closed panels' ids the z-order may hold before it drops them, whatever its size.
constexpr size_t kZOrderSlack = 64;
constexpr const char* kFontWhiteName = "@tvz/font/CourierNew10WhiteAA";
constexpr const char* kFontBlackName = "@tvz/font/Arial12Black";

// Only pointer, key and text events plus the engine's logic event reach the windows; any other
// event makes update return 0 at once.
bool isRouted(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_INPUT:
        return true;
    default:
        return event.type == kEngineEventType && event.user.code == EEC_LOGIC;
    }
}

// Mouse positions in window pixels become the logical coordinates the cursor snapshot uses.
void toLogical(SDL_Event& event)
{
    // x and y point into whichever union member the event type uses, so one conversion serves
    // motion and button events; wheel events keep their values.
    float* x = nullptr;
    float* y = nullptr;
    if (event.type == SDL_EVENT_MOUSE_MOTION) {
        x = &event.motion.x;
        y = &event.motion.y;
    } else if (event.type == SDL_EVENT_MOUSE_BUTTON_DOWN || event.type == SDL_EVENT_MOUSE_BUTTON_UP) {
        x = &event.button.x;
        y = &event.button.y;
    } else {
        return;
    }
    ConfigMgr* config = GUIInternal::screens();
    // The screen is found through the SDL window the event names; with no matching screen the
    // coordinates stay in window pixels.
    SDL_Window* window = SDL_GetWindowFromID(event.window.windowID);
    const Screen* screen = config && window ? config->get(window) : nullptr;
    if (!screen)
        return;
    Internal::windowToLogical(*screen, x, y);
}

// A built-in icon: the cached id while the image lives, else made again from the compiled-in PNG.
int builtinIcon(int& cache, const unsigned char* data, size_t size, const char* name)
{
    ImageMgr* images = GUIInternal::images();
    if (!images)
        return -1;
    // A cached id is reused only while ImageMgr still holds it, so an icon closed elsewhere is
    // loaded again instead of a dead id being returned.
    if (cache > 0 && images->get(cache))
        return cache;
    // Cleared before loading, so a failed load leaves no stale id behind.
    cache = -1;
    const int id = images->loadFromBuffer(data, int(size), name);
    if (id < 0)
        return -1;
    cache = id;
    return id;
}

// A built-in font: the cached id while the font lives, else made again from the compiled-in strip.
int builtinFont(int& cache, const unsigned char* data, size_t size, const char* name)
{
    FontMgr* fonts = GUIInternal::fonts();
    if (!fonts)
        return -1;
    if (cache > 0 && fonts->get(cache))
        return cache;
    cache = -1;
    const int id = fonts->loadFromBuffer(data, int(size), name);
    if (id < 0)
        return -1;
    // Only a freshly loaded font gets the caret glyph set; a cached one already has it.
    fonts->get(id)->setCursor(kCaretGlyph);
    cache = id;
    return id;
}
} // namespace

GUIMgr::PIMPL::PIMPL()
    : PIMPL_M(0)
{
    // A zeroed event with its own type, handed to windows in place of one they must not act on so
    // their update still runs.
    SDL_zero(nullEvent);
    nullEvent.type = kNullEventType;
}

void GUIMgr::PIMPL::destroy(uint32_t id)
{
    ObjectBase* object = release(id);
    if (!object)
        return;
    // The closed panel's id stays in zOrder; panelLeftZOrder only counts it until enough have
    // piled up to purge.
    if ((id & kKindMask) == kPanelClassCode)
        panelLeftZOrder();
    // A window whose update is on the stack (a callback closing its own panel) must outlive it.
    if (routing > 0)
        closedDuringWalk.push_back(object);
    else
        delete object;
}

void GUIMgr::PIMPL::panelLeftZOrder()
{
    ++closedInZOrder;
    // A purge needs at least 64 closes and at least half the z-order. Example: with 200 ids, the
    // 64th close returns since 128 < 200; the 100th purges.
    if (closedInZOrder < kZOrderSlack || closedInZOrder * 2 < zOrder.size())
        return;
    // Every id the table no longer knows goes, not only the most recent one, so the counter
    // restarts at 0.
    std::erase_if(zOrder, [&](uint32_t id) { return find(id) == nullptr; });
    closedInZOrder = 0;
}

void GUIMgr::PIMPL::flushClosed()
{
    vector<ObjectBase*> doomed;
    doomed.swap(closedDuringWalk);
    for (ObjectBase* object : doomed)
        delete object;
}

void GUIMgr::PIMPL::raise(uint32_t id)
{
    if (!find(id))
        return; // closed: its id stays where it is until the z-order drops it
    const auto at = std::find(zOrder.begin(), zOrder.end(), id);
    if (at != zOrder.end())
        std::rotate(zOrder.begin(), at, at + 1);
}

vector<uint32_t> GUIMgr::PIMPL::idsOfKind(uint32_t kind) const
{
    vector<uint32_t> ids;
    for (const auto& [id, object] : objects) {
        if ((id & kIdClassMask) == kind)
            ids.push_back(id);
    }
    // Sorting makes walks go in id order whatever the table's order; among consoles the default
    // one, numbered 0, comes first.
    std::sort(ids.begin(), ids.end());
    return ids;
}

GUIMgrPrivate::WalkGuard::WalkGuard(GUIMgr* gui)
    : m_gui(gui)
{
    // Mirrors the ++routing and --routing pairs in update and render: destroy defers deletes while
    // any guard lives, and the last one to end flushes them.
    if (m_gui)
        ++m_gui->impl().routing;
}

GUIMgrPrivate::WalkGuard::~WalkGuard()
{
    if (m_gui && --m_gui->impl().routing == 0)
        m_gui->impl().flushClosed();
}

void GUIMgrPrivate::toggleDefaultConsole(GUIMgr& gui)
{
    // The default console's id is exactly kConsoleClassCode, its number being 0.
    Console* console = gui.getConsole(int(kConsoleClassCode));
    if (!console)
        return;
    Widget& window = *console->baseWidget();
    const int status = window.status();
    // A disabled console ignores the toggle; any status other than shown or disabled is treated as
    // hidden and shows it.
    if (status == WST_DISABLED)
        return;
    if (status == WST_SHOWN)
        window.hide();
    else
        window.show();
}

// Log text for the default console; the log's hand-off calls it on the game thread only.
void printToDefaultConsole(const char* text, void* manager)
{
    // `manager` is the GUIMgr the constructor registers with setConsoleSink.
    if (Console* console = static_cast<GUIMgr*>(manager)->getConsole(int(kConsoleClassCode)))
        console->print("%s", text);
}

void resizeDefaultConsole(int w, int h)
{
    GUIMgr* gui = GUIInternal::gui();
    if (Console* console = gui ? gui->getConsole(int(kConsoleClassCode)) : nullptr)
        console->baseWidget()->setSize(w, h);
}

GUIMgr::GUIMgr()
    : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for GUIMgr allocation.");
    // Object number 0: the default console, disabled until the game enables it.
    if (create(kDefaultConsoleName, kGUIKindConsole) == int(kConsoleClassCode))
        getConsole(int(kConsoleClassCode))->baseWidget()->disable();
    // From here log text and screen resizes reach the default console; the destructor unhooks both
    // before anything is closed.
    Internal::setConsoleSink(printToDefaultConsole, this);
    Internal::defaultScreenResized = resizeDefaultConsole;
}

GUIMgr::~GUIMgr()
{
    PIMPL& mgr = *m_priv;
    // Unhooking first keeps log lines written during teardown away from a console that is about to
    // be deleted.
    Internal::setConsoleSink(nullptr, nullptr);
    Internal::defaultScreenResized = nullptr;
    // The default console is not counted among the objects left open.
    const int defaultConsole = mgr.find(kConsoleClassCode) ? 1 : 0;
    const int left = getCount() - defaultConsole;
    mgr.warnLeftOpen(kTag, left, *this);
    if (FontMgr* fonts = GUIInternal::fonts()) {
        // Only built-in fonts and icons that were loaded (id above 0) and still exist are closed.
        for (int id : { mgr.fontWhiteAA, mgr.fontBlack }) {
            if (id > 0 && fonts->get(id))
                fonts->close(id);
        }
    }
    if (ImageMgr* images = GUIInternal::images()) {
        for (int id : { mgr.iconInfo, mgr.iconWarning, mgr.iconQuestion, mgr.iconError }) {
            if (id > 0 && images->get(id))
                images->close(id);
        }
    }
    // zOrder is emptied and deferred deletes run before the table itself is emptied.
    mgr.zOrder.clear();
    mgr.flushClosed();
    // Windows left open go while the manager is whole: their widgets' backgrounds reach its lists.
    while (!mgr.objects.empty())
        mgr.erase(mgr.objects.begin()->first);
    delete m_priv;
}

namespace {
using ParamList = vector<Console::PIMPL::sParamInfo>;

int createConsoleIn(GUIMgr::PIMPL& mgr, const string& clean, unsigned version)
{
    if (version != kGUIVersion) {
        Internal::logMsg(LL_CRITICAL, kTextConsoleVersion, int(version));
        return kConsoleBadVersion;
    }
    uint32_t id = 0;
    if (!mgr.nextId(id))
        return kConsoleStoreFailed;
    // Only the low 24 bits of the serial number are kept and the kind code fills the top byte, so
    // serial 3 becomes kConsoleClassCode | 3.
    id = (id & kVersionMask) | kConsoleClassCode;
    Console* console = new (std::nothrow) Console(id, clean);
    if (!console)
        return -1534;
    // Every console gets the con, dw and cur command groups, with their usage lines, before it is
    // stored.
    console->addCmdHandler("con", "Console control commands", nullptr);
    console->addCmdHandler("dw", "Debug Window control commands", nullptr);
    console->addCmdHandler("cur", "Cursor control commands", nullptr);
    Console::PIMPL& c = console->impl();
    c.setCmdParams("con", ParamList { { "list", "usage: con list" } });
    c.setCmdParams("dw", ParamList { { "list", "usage: dw list" } });
    c.setCmdParams("cur",
        ParamList { { "focus", "usage: cur focus" }, { "hide", "usage: cur hide" },
            { "hotspot", "usage: cur hotspot <id> <x> <y>  Special values: -1 for PH_CENTER, -2 for PH_SIZE" },
            { "list", "usage: cur list" }, { "mouse", "usage: cur mouse" }, { "pos", "usage: cur pos [x y [screen]]" },
            { "select", "usage: cur select <id>" }, { "show", "usage: cur show" }, { "status", "usage: cur status" } });
    c.version = int(kGUIVersion);
    // The table did not take the console, so it is deleted here.
    if (!mgr.store(id, console)) {
        delete console;
        return kConsoleStoreFailed;
    }
    return int(id);
}
} // namespace

int GUIMgr::createConsole(const string& clean, unsigned version) { return createConsoleIn(*m_priv, clean, version); }

int GUIMgr::create(const string& name, unsigned kind)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    // Any non-zero code from the name check is returned unchanged.
    if (const int code = mgr.checkNewName(clean, kTextNameInUse, RC_BAD_NAME, kNameInUse))
        return code;
    const uint32_t code = kind & kKindMask;
    unsigned version = kind & kVersionMask;
    // A kind with version bits 0 asks for the current version, so kGUIKindPanel alone is accepted.
    if (version == 0)
        version = kGUIVersion;
    if (code == kGUIKindConsole)
        return createConsole(clean, version);
    if (code == kGUIKindDebugWindow) {
        if (version != kGUIVersion) {
            Internal::logMsg(LL_WARNING, kTextDebugVersion, int(version));
            return kDebugBadVersion;
        }
        uint32_t id = 0;
        if (!mgr.nextId(id))
            return kDebugStoreFailed;
        id = (id & kVersionMask) | kDebugWindowClassCode;
        DebugWindow* window = new (std::nothrow) DebugWindow(id, clean);
        if (!window)
            return -1533;
        window->impl().version = int(kGUIVersion);
        if (!mgr.store(id, window)) {
            delete window;
            return kDebugStoreFailed;
        }
        return int(id);
    }
    // Kinds other than console, debug window and panel have no loader.
    if (code != kGUIKindPanel) {
        Internal::logMsg(LL_WARNING, kTextNoLoader, int(code));
        return kNoLoader;
    }
    if (version != kGUIVersion) {
        Internal::logMsg(LL_WARNING, kTextPanelVersion, int(version));
        return kPanelBadVersion;
    }
    uint32_t id = 0;
    if (!mgr.nextId(id))
        return kPanelStoreFailed;
    id = (id & kVersionMask) | kPanelClassCode;
    Panel* panel = new (std::nothrow) Panel(id, clean);
    if (!panel)
        return RC_OUT_OF_MEMORY;
    if (!mgr.store(id, panel)) {
        delete panel;
        return kPanelStoreFailed;
    }
    panel->impl().version = int(kGUIVersion);
    // A new panel joins at the back of the z-order, beneath every open panel, until it is raised.
    mgr.zOrder.push_back(id);
    return int(id);
}

bool GUIMgr::close(int id)
{
    PIMPL& mgr = *m_priv;
    // Closing 0 closes everything but the default console. snapshotIds gives a copy because
    // destroy changes the table; zOrder is emptied whole, so the purge counter restarts.
    if (id == 0) {
        mgr.zOrder.clear();
        bool closed = false;
        for (uint32_t each : mgr.snapshotIds()) {
            if (each == kConsoleClassCode)
                continue;
            mgr.destroy(each);
            closed = true;
        }
        mgr.closedInZOrder = 0;
        return closed;
    }
    ObjectBase* object = mgr.find(uint32_t(id));
    if (!object)
        return false;
    if ((uint32_t(id) & kKindMask) == kPanelClassCode) {
        Panel::PIMPL& panel = static_cast<Panel*>(object)->impl();
        // A panel with more than one reference only loses a reference and stays open, yet the call
        // still reports success.
        if (panel.refCount > 1) {
            --panel.refCount;
            return true;
        }
    }
    // The default console cannot be closed by id; only the destructor removes it.
    if (uint32_t(id) == kConsoleClassCode)
        return false;
    mgr.destroy(uint32_t(id));
    return true;
}

int GUIMgr::getCount() const { return int(m_priv->objects.size()); }

int GUIMgr::setName(int id, const string& name)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    if (const int code = mgr.checkRename(clean, uint32_t(id), kTextRenameInUse, RC_BAD_NAME, kNameInUse))
        return code;
    ObjectBase* object = mgr.find(uint32_t(id));
    if (!object)
        return kNoSuchObject;
    // Every kind takes the new name. A panel's window is renamed with it: its archive block bears
    // the panel's name.
    switch (uint32_t(id) & kKindMask) {
    case kPanelClassCode: {
        Panel::PIMPL& panel = static_cast<Panel*>(object)->impl();
        mgr.renameObject(panel, clean);
        // The panel's window takes the same name.
        panel.base->impl().name = clean;
        break;
    }
    case kConsoleClassCode:
        mgr.renameObject(static_cast<Console*>(object)->impl(), clean);
        break;
    case kDebugWindowClassCode:
        mgr.renameObject(static_cast<DebugWindow*>(object)->impl(), clean);
        break;
    default:
        break;
    }
    return 0;
}

Panel* GUIMgr::getPanel(int id) const
{
    // A kind check comes before the lookup, so an id of another kind gives null instead of a wrong
    // cast.
    if ((uint32_t(id) & kKindMask) != kPanelClassCode)
        return nullptr;
    return static_cast<Panel*>(m_priv->find(uint32_t(id)));
}

Console* GUIMgr::getConsole(int id) const
{
    if ((uint32_t(id) & kKindMask) != kConsoleClassCode)
        return nullptr;
    return static_cast<Console*>(m_priv->find(uint32_t(id)));
}

DebugWindow* GUIMgr::getDebugWindow(int id) const
{
    if ((uint32_t(id) & kKindMask) != kDebugWindowClassCode)
        return nullptr;
    return static_cast<DebugWindow*>(m_priv->find(uint32_t(id)));
}

int GUIMgr::getPanelFocus() const
{
    // Walks from the front, so the topmost shown panel has the focus; -1 when no panel is shown.
    for (uint32_t id : m_priv->zOrder) {
        const Panel* panel = getPanel(int(id));
        if (panel && panel->baseWidget()->status() == WST_SHOWN)
            return int(id);
    }
    return -1;
}

int GUIMgr::setPanelFocus(int id)
{
    PIMPL& mgr = *m_priv;
    const Panel* panel = getPanel(id);
    // Focus needs a panel that is both in the z-order and shown.
    if (!panel || std::find(mgr.zOrder.begin(), mgr.zOrder.end(), uint32_t(id)) == mgr.zOrder.end()
        || panel->baseWidget()->status() != WST_SHOWN)
        return -1;
    mgr.raise(uint32_t(id));
    return 0;
}

int GUIMgr::update(SDL_Event* event)
{
    PIMPL& mgr = *m_priv;
    if (!event || !isRouted(*event))
        return 0;
    // Coordinates are converted on a copy, leaving the caller's event untouched.
    SDL_Event local = *event;
    toLogical(local);
    SDL_Event* handed = &local;
    // avail stays 1 until a window reports the pointer over it; every window after that gets 0.
    int avail = 1;
    int consumed = 0;

    ++mgr.routing;
    // Debug windows always see the full event; they can only take the pointer, never hide input
    // from others.
    for (uint32_t id : mgr.idsOfKind(kDebugWindowClassCode)) {
        DebugWindow* window = getDebugWindow(int(id));
        if (!window)
            continue;
        const int result = window->update(&local, avail);
        if (result != -1 && (result & WUR_OVER))
            avail = 0;
    }
    for (uint32_t id : mgr.idsOfKind(kConsoleClassCode)) {
        Console* console = getConsole(int(id));
        if (!console)
            continue;
        const int result = console->update(handed, avail);
        if (result == -1)
            continue;
        if (result & WUR_OVER)
            avail = 0;
        if (result & WUR_INPUT_USED) {
            consumed = 1;
            // Text a console used is hidden from the panels by the null event; other used events
            // still reach them.
            if (local.type == SDL_EVENT_TEXT_INPUT)
                handed = &mgr.nullEvent;
        }
    }
    // The walk holds ids, never iterators: a callback may close or create any window.
    const vector<uint32_t> order = mgr.zOrder;
    vector<uint32_t> expired;
    bool modalSeen = false;
    bool firstActive = true;
    uint32_t raised = 0;
    // Panels go front to back, so one over the pointer hides the event from every panel beneath
    // it.
    for (uint32_t id : order) {
        Panel* panel = getPanel(int(id));
        if (!panel)
            continue;
        const int result = panel->update(handed, avail);
        if (result == -1)
            continue;
        // Expired panels are closed after the walk, never during it.
        if (result == kPanelExpired) {
            expired.push_back(id);
            continue;
        }
        if (result & WUR_INPUT_USED)
            consumed = 1;
        // Only the first panel that answered can be modal; once it is, every panel after it gets
        // the null event and none is raised.
        if (firstActive) {
            firstActive = false;
            if (panel->type(ePanelType(-1), 0) == PT_MODAL) {
                modalSeen = true;
                handed = &mgr.nullEvent;
                continue;
            }
        }
        if (modalSeen)
            continue;
        // Only the first panel pressed is raised, and only after the walk ends.
        if ((result & WUR_PRESSED) && raised == 0)
            raised = id;
        if (result & WUR_OVER)
            handed = &mgr.nullEvent;
    }
    for (uint32_t id : expired)
        close(int(id));
    if (raised != 0)
        mgr.raise(raised);
    if (--mgr.routing == 0)
        mgr.flushClosed();
    return consumed;
}

int GUIMgr::render()
{
    PIMPL& mgr = *m_priv;
    ++mgr.routing;
    const vector<uint32_t> order = mgr.zOrder;
    // Back to front, so the front panel is drawn last and ends on top; consoles and debug windows
    // follow, over every panel.
    for (auto at = order.rbegin(); at != order.rend(); ++at) {
        if (Panel* panel = getPanel(int(*at)))
            panel->render();
    }
    for (uint32_t id : mgr.idsOfKind(kConsoleClassCode)) {
        if (Console* console = getConsole(int(id)))
            console->render();
    }
    for (uint32_t id : mgr.idsOfKind(kDebugWindowClassCode)) {
        if (DebugWindow* window = getDebugWindow(int(id)))
            window->render();
    }
    if (--mgr.routing == 0)
        mgr.flushClosed();
    return 0;
}

int GUIMgr::getFontWhiteAA()
{
    // The font id is cached in the manager and reloaded if the font was closed elsewhere.
    return builtinFont(
        m_priv->fontWhiteAA, font_couriernew_10_white_AA, font_couriernew_10_white_AA_size, kFontWhiteName);
}

int GUIMgr::getIconInfo() { return builtinIcon(m_priv->iconInfo, icon_info, icon_info_size, "@tvz/image/IconInfo"); }

int GUIMgr::getIconWarning()
{
    return builtinIcon(m_priv->iconWarning, icon_warning, icon_warning_size, "@tvz/image/IconWarning");
}

int GUIMgr::getIconQuestion()
{
    return builtinIcon(m_priv->iconQuestion, icon_question, icon_question_size, "@tvz/image/IconQuestion");
}

int GUIMgr::getIconError()
{
    return builtinIcon(m_priv->iconError, icon_error, icon_error_size, "@tvz/image/IconError");
}

int GUIMgr::getFontBlack()
{
    return builtinFont(m_priv->fontBlack, font_arial_12_black, font_arial_12_black_size, kFontBlackName);
}

bool GUIMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[GUI Manager] Info:\n", "- There is not any GUI Object created.\n", false,
        false, false, "Current elements opened : % d\n" };
    return m_priv->writeInfo(mode, text);
}

// --- Console commands ----------------------------------------------------------------------------

namespace {
constexpr const char* kTextNotFound = " Parameter or object not found\n";

// A file name typed at the console: a bare name only (no folder, no "..", not hidden), so the
// console can never be pointed at a file outside its own folder.
bool isBareFileName(const string& name)
{
    // Any ".." anywhere is refused, so "a..b" fails as well as ".hist"; names must be shorter than
    // 256 bytes.
    if (name.empty() || name.size() >= 256 || name[0] == '.')
        return false;
    return name.find('/') == string::npos && name.find('\\') == string::npos && name.find("..") == string::npos;
}

// Writes the lines into the console folder. A file the console did not write in this run is never
// replaced. False on refusal or a failed write.
bool writeConsoleFile(GUIMgr::PIMPL& mgr, const string& fileName, const vector<string>& lines)
{
    if (!isBareFileName(fileName))
        return false;
    ::mkdir(mgr.consoleFolder.c_str(), 0755);
    const string path = mgr.consoleFolder + "/" + fileName;
    struct stat info {
    };
    const bool ours = std::find(mgr.consoleFiles.begin(), mgr.consoleFiles.end(), path) != mgr.consoleFiles.end();
    // A file already there that this run did not write is left alone.
    if (::stat(path.c_str(), &info) == 0 && !ours)
        return false;
    Tool* tool = Internal::toolBox();
    if (!tool || !tool->vStrToFile(lines, path))
        return false;
    // Remembered so later saves in this run may replace the file.
    if (!ours)
        mgr.consoleFiles.push_back(path);
    return true;
}

// The console's own default file: its name with separators made harmless, then ".txt".
string defaultFileName(const string& name)
{
    // "a/b" becomes "a_b.txt" and ".x" becomes "_x.txt".
    string file = name;
    std::replace(file.begin(), file.end(), '/', '_');
    std::replace(file.begin(), file.end(), '\\', '_');
    if (!file.empty() && file[0] == '.')
        file[0] = '_';
    return file + ".txt";
}

void printStatus(Console* console, Widget& window, const vector<string>& args)
{
    // The new status word is optional; an unknown word only prints the current status.
    if (args.size() > 3) {
        if (args[3] == "disable")
            window.disable();
        else if (args[3] == "hide")
            window.hide();
        else if (args[3] == "show")
            window.show();
    }
    const int status = window.status();
    console->print(" Object status: %s",
        status == WST_DISABLED    ? "disabled\n"
            : status == WST_SHOWN ? "shown\n"
                                  : "hidden\n");
}
} // namespace

int GUIMgr::cmdCon(vector<string>* args, Console* console)
{
    PIMPL& mgr = *m_priv;
    if (!args || !console)
        return 0;
    const vector<string>& a = *args;
    if (a.size() < 2) {
        console->print(" usage: con [list|(id)]\n");
        console->print("  list - List all objects by (id) and name\n");
        console->print("  (id) - List actions over this object\n");
        return 0;
    }
    if (a[1] == "list") {
        // Each id is printed less its class code, the number a later command expects.
        for (uint32_t id : mgr.idsOfKind(kConsoleClassCode))
            console->print(" id %d - '%s'\n", int(id - kConsoleClassCode), getConsole(int(id))->getName().c_str());
        return 0;
    }
    const int number = std::atoi(a[1].c_str());
    // atoi gives 0 for text that is not a number, so such text targets the default console.
    const int targetId = int(kConsoleClassCode + uint32_t(number));
    // Numbers outside 0 to the 24-bit serial range find nothing.
    Console* target = number >= 0 && uint32_t(number) <= kVersionMask ? getConsole(targetId) : nullptr;
    if (!target) {
        console->print("%s", kTextNotFound);
        return 0;
    }
    if (a.size() < 3) {
        console->print("  (id) clear - Clear the console text\n");
        console->print("  (id) close - Close this object\n");
        console->print("  (id) status [disable|hide|show] - Get or set current status\n");
        console->print("  (id) history [clear|save] [file] - Show, clear or save command history\n");
        console->print("  (id) save [file] - Save console text to a filename\n");
        return 0;
    }
    Console::PIMPL& t = target->impl();
    const string& action = a[2];
    if (action == "clear") {
        t.clearOutput();
        // No notice when a console clears itself, so its output stays empty.
        if (target != console)
            console->print(" Console text cleared\n");
    } else if (action == "close") {
        if (number == 0)
            console->print(" Default console can not be closed\n");
        else if (target == console)
            console->print(" Can not close to ourself\n");
        else {
            close(targetId);
            console->print(" Object closed\n");
        }
    } else if (action == "status") {
        printStatus(console, *target->baseWidget(), a);
    } else if (action == "history") {
        if (a.size() < 4) {
            for (const string& line : t.history)
                console->print(" %s\n", line.c_str());
        } else if (a[3] == "clear") {
            t.history.clear();
            console->print(" Console history cleared\n");
        } else if (a[3] == "save") {
            // Without a file name, the console's own name chosen by defaultFileName is used.
            const string file = a.size() > 4 ? a[4] : defaultFileName(t.name);
            if (writeConsoleFile(mgr, file, t.history))
                console->print(" Console history saved to '%s' file\n", file.c_str());
            else
                console->print(" Error: could not write to '%s' file\n", file.c_str());
        }
    } else if (action == "save") {
        const string file = a.size() > 3 ? a[3] : defaultFileName(t.name);
        const vector<string> lines = t.output; // a copy: printing the answer adds to the output
        if (writeConsoleFile(mgr, file, lines))
            console->print(" Console text saved to '%s' file\n", file.c_str());
        else
            console->print(" Error: could not write to '%s' file\n", file.c_str());
    } else {
        console->print("%s", kTextNotFound);
    }
    return 0;
}

int GUIMgr::cmdDw(vector<string>* args, Console* console)
{
    if (!args || !console)
        return 0;
    const vector<string>& a = *args;
    if (a.size() < 2) {
        console->print(" usage: dw [list|(id)]\n");
        console->print("  list - List all objects by (id) and name\n");
        console->print("  (id) - List actions over this object\n");
        return 0;
    }
    PIMPL& mgr = *m_priv;
    if (a[1] == "list") {
        for (uint32_t id : mgr.idsOfKind(kDebugWindowClassCode))
            console->print(
                " id %d - '%s'\n", int(id - kDebugWindowClassCode), getDebugWindow(int(id))->getName().c_str());
        return 0;
    }
    const int number = std::atoi(a[1].c_str());
    const int targetId = int(kDebugWindowClassCode + uint32_t(number));
    DebugWindow* target = number >= 0 && uint32_t(number) <= kVersionMask ? getDebugWindow(targetId) : nullptr;
    if (!target) {
        console->print("%s", kTextNotFound);
        return 0;
    }
    if (a.size() < 3) {
        console->print("  (id) close - Close this object\n");
        console->print("  (id) refresh [ms] - Get or set refresh time\n");
        console->print("  (id) status [disable|hide|show] - Get or set current status\n");
        console->print("  (id) watch [name_to_remove] - List watches or remove one\n");
        return 0;
    }
    const string& action = a[2];
    if (action == "close") {
        close(targetId);
        console->print(" Object closed\n");
    } else if (action == "refresh") {
        // Negative intervals are raised to 0.
        if (a.size() > 3)
            target->setRefreshInterval(std::max(0, std::atoi(a[3].c_str())));
        console->print(" Refresh interval: %dms\n", target->getRefreshInterval());
    } else if (action == "status") {
        printStatus(console, *target->baseWidget(), a);
    } else if (action == "watch") {
        if (a.size() > 3) {
            // removeWatch answers 0 when the named watch was removed.
            if (target->removeWatch(a[3]) == 0)
                console->print(" Watch '%s' removed\n", a[3].c_str());
            else
                console->print(" Watch '%s' not found\n", a[3].c_str());
        }
        // The remaining watches are listed after any removal.
        for (const DebugWindow::PIMPL::sWatch& watch : target->impl().watches)
            console->print(" %s\n", DebugWindow::PIMPL::lineOf(watch).c_str());
    } else {
        console->print("%s", kTextNotFound);
    }
    return 0;
}

} // namespace Tolvanex
