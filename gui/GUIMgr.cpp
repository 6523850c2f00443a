// The GUI manager: the object table, z-order and event routing.
#include "gui/GUIMgrPrivate.h"

#include "Log.h"
#include "Main.h"

namespace Tolvanex {

namespace {
constexpr const char* kTag = "[GUIMgr]";
constexpr const char* kTextNameInUse = "\n[GUIMgr] Warning: couldn't create new GUI object '%s' as its name is already in use.\n";
constexpr const char* kTextRenameInUse = "\n[GUIMgr] Warning: couldn't modify the GUI object name to '%s' as it is already in use.\n";
constexpr const char* kTextNoLoader = "\n[GUIMgr] Warning: requested object type '%d' has not a valid loader.\n";
constexpr const char* kTextNotBuilt
    = "[GUIMgr] Warning: the GUI is not built yet: panels, consoles and debug windows cannot be created.\n";
constexpr int kBadName = -511;
constexpr int kNameInUse = -255;
constexpr int kNoLoader = -248;
constexpr int kNoSuchObject = -3;
constexpr uint32_t kKindMask = 0xFF000000u;
} // namespace

GUIMgr::PIMPL::PIMPL() : PIMPL_M(0)
{
    SDL_zero(nullEvent);
    nullEvent.type = kNullEventType;
}

void GUIMgrPrivate::toggleDefaultConsole(GUIMgr& gui)
{
    // Until the default console exists there is nothing to toggle.
    if (!gui.getConsole(int(kConsoleClassCode)))
        return;
}

GUIMgr::GUIMgr() : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for GUIMgr allocation.");
}

GUIMgr::~GUIMgr()
{
    PIMPL& mgr = *m_priv;
    const int defaultConsole = mgr.find(kConsoleClassCode) ? 1 : 0;
    const int left = getCount() - defaultConsole;
    mgr.warnLeftOpen(kTag, left, *this);
    mgr.zOrder.clear();
    delete m_priv;
}

int GUIMgr::create(const string& name, unsigned kind)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    if (const int code = mgr.checkNewName(clean, kTextNameInUse, kBadName, kNameInUse))
        return code;
    // Panels, consoles and debug windows are made by their own loaders; none is registered yet.
    Internal::logMsg(LL_WARNING, kTextNoLoader, int(kind & kKindMask));
    Internal::logMsg(LL_WARNING, kTextNotBuilt);
    return kNoLoader;
}

bool GUIMgr::close(int id)
{
    PIMPL& mgr = *m_priv;
    if (uint32_t(id) == kConsoleClassCode)
        return false;
    if (id != 0) {
        std::erase(mgr.zOrder, uint32_t(id));
        return mgr.erase(uint32_t(id));
    }
    bool closed = false;
    for (uint32_t each : mgr.snapshotIds()) {
        if (each != kConsoleClassCode)
            closed = mgr.erase(each) || closed;
    }
    mgr.zOrder.clear();
    return closed;
}

int GUIMgr::getCount() const
{
    return int(m_priv->objects.size());
}

int GUIMgr::setName(int id, const string& name)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    if (const int code = mgr.checkRename(clean, uint32_t(id), kTextRenameInUse, kBadName, kNameInUse))
        return code;
    return mgr.find(uint32_t(id)) ? 0 : kNoSuchObject;
}

// No loader for panels, consoles or debug windows is registered yet, so the table holds none of
// them and the lookups find nothing.
Panel* GUIMgr::getPanel(int) const
{
    return nullptr;
}

Console* GUIMgr::getConsole(int) const
{
    return nullptr;
}

DebugWindow* GUIMgr::getDebugWindow(int) const
{
    return nullptr;
}

int GUIMgr::getPanelFocus() const
{
    return -1;
}

int GUIMgr::update(SDL_Event*)
{
    // Without a window nothing can take the event.
    return 0;
}

int GUIMgr::render()
{
    return 0;
}

bool GUIMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[GUI Manager] Info:\n", "- There is not any GUI object created.\n" };
    return m_priv->writeInfo(mode, text);
}

} // namespace Tolvanex
