// What a panel keeps from games: its window, children, type and ephemeral countdown.
#pragma once
#include "Panel.h"
#include "core/ManagerPrivate.h"

#include <SDL3/SDL_events.h>

#include <map>

namespace Tolvanex {

class Panel::PIMPL final : public PIMPL_O
{
public:
    using Children
        = std::map<uint32_t, Widget*, std::less<uint32_t>, stl_allocator<std::pair<const uint32_t, Widget*>>>;

    PIMPL(unsigned panelId, const string& panelName)
        : PIMPL_O(panelId, panelName)
    {
    }
    ~PIMPL() override;
    // Destroys the children closed while the panel was routing.
    void flushClosed();

    Widget* base = nullptr; // owned: the window
    int version = 10;
    int refCount = 1;
    int screen = 0;
    SDL_Event nullEvent {};
    Children children;
    int type = PT_MODELESS;
    uint64_t ttlMs = 0;
    uint64_t ephemeralStart = 0;
    bool expired = false;
    int walking = 0; // depth of update calls running over the children
    vector<Widget*> closedDuringWalk; // removed from the map, destroyed after the walk
};

} // namespace Tolvanex
