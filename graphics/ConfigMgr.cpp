// The configuration manager's core: the screen table with its default screen, and the render pass.
#include "graphics/ConfigMgrPrivate.h"

#include "Image.h"
#include "Log.h"
#include "graphics/GraphicsInternal.h"
#include "graphics/ScreenPrivate.h"

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_video.h>

#include <new>

namespace Tolvanex {

namespace {

const char kTextNameInUse[] = "\n[ConfigMgr] Warning: couldn't create new screen '%s' as its name is already in use.\n";
const char kTextRenameInUse[]
    = "\n[ConfigMgr] Warning: couldn't modify the screen name to '%s' as it is already in use.\n";
const char kDefaultScreenName[] = "default";

} // namespace

// --- ConfigMgr::PIMPL ---------------------------------------------------------------------------

ConfigMgr::PIMPL::PIMPL()
    : PIMPL_M(kScreenClassCode)
{
    setup = new (std::nothrow) SetupMgr;
    if (!setup)
        Internal::fatalError("Out of memory for SetupMgr allocation.");
}

ConfigMgr::PIMPL::~PIMPL()
{
    // The dialog closes what it made (its own screen among it) while the screens still exist.
    delete setup;
    setup = nullptr;
}

// A screen's id is also closed in the image manager, when one exists, before the entry leaves the
// table.
void ConfigMgr::PIMPL::closeScreen(uint32_t id)
{
    if (ImageMgr* images = Internal::imageManager())
        images->close(int(id));
    erase(id);
}

// --- ConfigMgr ----------------------------------------------------------------------------------

ConfigMgr::ConfigMgr()
{
    m_priv = new (std::nothrow) PIMPL;
    if (!m_priv)
        Internal::fatalError("Out of memory for ConfigMgr allocation.");
    m_frameDelayMs = 0;
    // Each manager starts with its default screen, so get(0) has a screen to find from the start;
    // the first id handed out is the class code itself.
    create(kDefaultScreenName, 0);
}

// Audio is closed through the private part before that part is deleted, after the count of screens
// left open has been reported.
ConfigMgr::~ConfigMgr()
{
    // The default screen is not counted as left open.
    const int left = int(m_priv->stat.current) - 1;
    if (left > 0)
        m_priv->warnLeftOpen("[ConfigMgr]", left, *this);
    m_priv->closeAudioAtExit();
    delete m_priv;
}

// Returns the new screen's id (positive) or a negative CFG_ code. A refused or already used name
// returns before any id is taken, and the screen is freed again if the table won't store it.
int ConfigMgr::create(const string& name, unsigned)
{
    PIMPL& mgr = *m_priv;
    // The name is checked on a copy, and that copy is what gets stored or compared.
    string clean = name;
    if (PIMPL_M::checkString(clean, kNameMaxLen, false) < 0)
        return CFG_BAD_NAME;
    if (mgr.checkName(clean) != 0) {
        Internal::logMsg(LL_WARNING, kTextNameInUse, clean.c_str());
        return CFG_NAME_IN_USE;
    }
    uint32_t id = 0;
    if (!mgr.nextId(id))
        return CFG_STORE_FAILED;
    auto* screen = new (std::nothrow) Screen(id, clean);
    if (!screen)
        Internal::fatalError("Out of memory for Screen allocation.");
    if (!mgr.store(id, screen)) {
        delete screen;
        return CFG_STORE_FAILED;
    }
    return int(id);
}

// A negative id, or an empty table, returns false; with id 0 on an empty table the default screen
// is still made again. A positive id closes that one screen; id 0 closes every screen, then makes
// the default again.
bool ConfigMgr::close(int id)
{
    PIMPL& mgr = *m_priv;
    if (id < 0 || mgr.objects.empty()) {
        if (id == 0) {
            mgr.stat.total = 0;
            create(kDefaultScreenName, 0);
        }
        return false;
    }
    if (id > 0) {
        if (!mgr.find(uint32_t(id)))
            return false;
        mgr.closeScreen(uint32_t(id));
        return true;
    }
    // Closing erases entries, so the walk goes over a copy of the ids rather than the live table.
    for (uint32_t each : mgr.snapshotIds())
        mgr.closeScreen(each);
    // Ids count from the class code again, so the new default screen is 0x04000000 and get(0)
    // finds it.
    mgr.stat.total = 0;
    create(kDefaultScreenName, 0);
    return true;
}

int ConfigMgr::getCount() const { return int(m_priv->objects.size()); }

int ConfigMgr::setName(int id, const string& name)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    if (PIMPL_M::checkString(clean, kNameMaxLen, false) < 0)
        return CFG_BAD_NAME;
    Screen* screen = mgr.find(uint32_t(id));
    if (!screen)
        return CFG_NO_SUCH_SCREEN;
    // Renaming to the current name succeeds at once; otherwise checkName would find the screen's
    // own name and refuse it.
    if (clean == screen->getName())
        return 0;
    if (mgr.checkName(clean) != 0) {
        Internal::logMsg(LL_WARNING, kTextRenameInUse, clean.c_str());
        return CFG_NAME_IN_USE;
    }
    mgr.renameObject(screen->impl(), clean);
    return 0;
}

// Id 0 stands for the default screen, whose id is the class code while the id count starts from
// it.
Screen* ConfigMgr::get(int id) const { return m_priv->find(id == 0 ? kScreenClassCode : uint32_t(id)); }

Screen* ConfigMgr::get(SDL_Window* window) const
{
    // A null window is refused first, so it can't match a screen that holds no window.
    if (!window)
        return nullptr;
    for (const auto& entry : m_priv->objects) {
        auto* screen = static_cast<Screen*>(entry.second);
        if (screen->getWindow() == window)
            return screen;
    }
    return nullptr;
}

int ConfigMgr::renderCallback(int phase)
{
    // Gives the value of the last screen whose callback ran, in table order, or -1 when no screen
    // has a callback.
    int result = -1;
    // A callback may draw anything; walking a snapshot keeps the walk valid whatever it does.
    for (uint32_t id : m_priv->snapshotIds()) {
        Screen* screen = m_priv->find(id);
        if (!screen)
            continue;
        const Screen::PIMPL& s = screen->impl();
        if (s.renderCallback)
            result = s.renderCallback(phase, s.user);
    }
    return result;
}

int ConfigMgr::render()
{
    // Only shown screens are presented; renderedFrames counts each present per screen.
    for (const auto& entry : m_priv->objects) {
        Screen::PIMPL& s = static_cast<Screen*>(entry.second)->impl();
        if (s.status != SS_SHOWN)
            continue;
        SDL_RenderPresent(s.renderer);
        s.renderedFrames += 1;
    }
    return 0;
}

// Text input is started or stopped on the windows of shown screens only; hidden screens keep their
// state.
int ConfigMgr::screenTextInput(bool on)
{
    for (const auto& entry : m_priv->objects) {
        Screen::PIMPL& s = static_cast<Screen*>(entry.second)->impl();
        if (s.status != SS_SHOWN)
            continue;
        if (on)
            SDL_StartTextInput(s.window);
        else
            SDL_StopTextInput(s.window);
    }
    return 0;
}

// Always returns true, also when there is no default log. mode -1 leaves out the screen reports, 0
// reports every screen, and any other value is taken as one screen's id; an unknown id prints
// nothing.
bool ConfigMgr::info(int mode)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    log->msg(LL_INFO, "\n[Configuration Manager] Info:\n");
    log->setPrefix("|");
    // The prefix and the indents pushed here are undone in reverse order at the end, so the log is
    // left as it was found.
    log->pushIndent(2);

    log->msg(LL_INFO, "General:\n");
    log->pushIndent(2);
    if (m_frameDelayMs != 0)
        log->msg(LL_INFO, "- Multithread friendly: enabled (%d)\n", m_frameDelayMs);
    else
        log->msg(LL_INFO, "- Multithread friendly: disabled\n");
    // The configuration files and the setup dialog are still to come; the report says so.
    log->msg(LL_INFO, "- Configuration files and setup dialog: not built yet\n");
    log->popIndent();
    log->msg(LL_INFO, "\n");

    log->msg(LL_INFO, "Graphics:\n");
    log->pushIndent(2);
    int displayCount = 0;
    SDL_DisplayID* displays = SDL_GetDisplays(&displayCount);
    if (displays && displayCount > 0) {
        log->msg(LL_INFO, "- Available displays:\n");
        for (int i = 0; i < displayCount; ++i) {
            SDL_Rect bounds {};
            SDL_GetDisplayBounds(displays[i], &bounds);
            const char* name = SDL_GetDisplayName(displays[i]);
            log->msg(LL_INFO, "Display %d '%s' - %dx%d at %d,%d\n", i, name ? name : "", bounds.w, bounds.h, bounds.x,
                bounds.y);
        }
    } else {
        log->msg(LL_INFO, "No displays available.\n");
    }
    // SDL_GetDisplays hands over an array the caller frees; SDL_free accepts null, so a failed
    // query needs no branch.
    SDL_free(displays);
    log->msg(LL_INFO, "\n");
    const int drivers = SDL_GetNumRenderDrivers();
    if (drivers < 1) {
        log->msg(LL_INFO, "No built-in renderer drivers.\n");
    } else {
        log->msg(LL_INFO, "- Available renderer drivers:\n");
        for (int i = 0; i < drivers; ++i) {
            const char* name = SDL_GetRenderDriver(i);
            log->msg(LL_INFO, "'%s'\n", name ? name : "");
        }
    }
    log->popIndent();

    if (mode != -1) {
        if (m_priv->objects.empty()) {
            log->msg(LL_INFO, "\n");
            log->msg(LL_INFO, "- There is not any screen created.\n");
        } else if (mode == 0) {
            for (uint32_t id : m_priv->snapshotIds())
                m_priv->find(id)->info(0);
        } else if (Screen* screen = m_priv->find(uint32_t(mode))) {
            screen->info(0);
        }
    }
    log->msg(LL_INFO, "\n");

    log->msg(LL_INFO, "Audio:\n");
    log->pushIndent(2);
    int deviceCount = 0;
    SDL_AudioDeviceID* devices = SDL_GetAudioPlaybackDevices(&deviceCount);
    if (devices && deviceCount > 0) {
        log->msg(LL_INFO, "- Available audio devices:\n");
        for (int i = 0; i < deviceCount; ++i) {
            const char* name = SDL_GetAudioDeviceName(devices[i]);
            log->msg(LL_INFO, "Device '%d' '%s'\n", int(devices[i]), name ? name : "");
        }
    } else {
        log->msg(LL_INFO, "No audio devices available.\n");
    }
    SDL_free(devices);
    log->msg(LL_INFO, "\n");
    const int audioDrivers = SDL_GetNumAudioDrivers();
    if (audioDrivers < 1) {
        log->msg(LL_INFO, "No built-in audio drivers.\n");
    } else {
        log->msg(LL_INFO, "- Available audio drivers:\n");
        for (int i = 0; i < audioDrivers; ++i) {
            const char* name = SDL_GetAudioDriver(i);
            log->msg(LL_INFO, "'%s'\n", name ? name : "");
        }
    }
    log->msg(LL_INFO, "\n");
    // The audio output report comes from a hook on the private part; while it is unset, the report
    // says audio output is not initialized.
    if (m_priv->audioOutputInfo)
        m_priv->audioOutputInfo(*log, *this);
    else
        log->msg(LL_INFO, "Audio output is not initialized.\n");
    log->popIndent();
    log->clearPrefix();
    log->popIndent();
    log->msg(LL_INFO, "\n");
    return true;
}

} // namespace Tolvanex
