// Debug windows: small draggable overlays showing int and float variables the game watches.
#pragma once
#include "Base.h"
#include "Widget.h"

namespace Tolvanex {

class TVZ_API DebugWindow final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the GUI manager.
    DebugWindow(unsigned id, const string& name);
    ~DebugWindow() override;

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    Widget* baseWidget() const;
    // 0 (the default screen) or a screen id; -1 for anything else.
    int attachTo(int screen);
    // Watches a variable through its pointers (either may be null, not both); the game keeps them
    // valid while watched. 0 or a negative code; a disabled window changes nothing and answers 0.
    int addWatch(const string& name, int* value, float* valueF);
    int removeWatch(const string& name);
    // Milliseconds between refreshes of the shown lines; 0 refreshes at every update.
    int setRefreshInterval(int ms);
    int getRefreshInterval() const;
    // One routed event (the GUI manager's only); never reports used input.
    int update(SDL_Event* event, int avail);
    int render();

    PIMPL& impl() const { return *m_priv; }

private:
    DebugWindow(const DebugWindow&) = delete;
    DebugWindow& operator=(const DebugWindow&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
