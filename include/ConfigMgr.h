// The configuration manager: the screens (the default one always present), the render pass that
// calls their render callbacks and presents them, and the machine-level settings.
#pragma once
#include "Base.h"
#include "Screen.h"

namespace Tolvanex {

// Results of the screen registry.
enum eConfigResult : int {
    CFG_NAME_IN_USE = -255,
    CFG_STORE_FAILED = -254,
    CFG_BAD_NAME = -511,
    CFG_NO_SUCH_SCREEN = -1791,
};

class TVZ_API ConfigMgr final : public ManagerBase
{
public:
    class PIMPL;

    // Creates the screen "default" (id 0x04000000, not shown).
    ConfigMgr();
    ~ConfigMgr() override;

    // -1: the general, graphics and audio sections only; 0: every screen too; an id: that screen.
    bool info(int mode) override;
    // A new screen (not shown); the version is not used. Its id or an eConfigResult.
    int create(const string& name, unsigned version) override;
    // Frees the screen's textures in every image and destroys it. 0 closes all screens and makes
    // a new default screen (ids count from the class code again).
    bool close(int id) override;
    int getCount() const override;
    // The id is taken as it is: 0 names no screen here.
    int setName(int id, const string& name) override;

    // 0 stands for the default screen. Null when there is none.
    Screen* get(int id) const;
    // The screen whose window this is, or null.
    Screen* get(SDL_Window* window) const;

    // Calls every screen's render callback with the phase; the result of the last one called,
    // -1 when none was.
    int renderCallback(int phase);
    // Presents every shown screen and counts its frame. 0.
    int render();
    // Text input on or off for every shown screen's window. 0.
    int screenTextInput(bool on);

    // Milliseconds the frame loop sleeps at the end of every pass; 0: none.
    unsigned char getFrameDelay() const { return m_frameDelayMs; }
    void setFrameDelay(unsigned char ms) { m_frameDelayMs = ms; }

    PIMPL& impl() const { return *m_priv; }

private:
    ConfigMgr(const ConfigMgr&) = delete;
    ConfigMgr& operator=(const ConfigMgr&) = delete;

    unsigned char m_frameDelayMs = 0;
    PIMPL* m_priv = nullptr;
};

} // namespace Tolvanex
