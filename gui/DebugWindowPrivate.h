// What a debug window keeps from games: its watches and the lines of the last refresh.
#pragma once
#include "DebugWindow.h"
#include "core/ManagerPrivate.h"

#include <SDL3/SDL_events.h>

namespace Tolvanex {

constexpr size_t kWatchLineMax = 127;

class DebugWindow::PIMPL final : public PIMPL_O
{
public:
    struct sWatch {
        string name;
        int* value = nullptr;
        float* valueF = nullptr;
    };

    PIMPL(unsigned windowId, const string& windowName)
        : PIMPL_O(windowId, windowName)
    {
    }
    ~PIMPL() override;
    // The line of a watch: "name int", "name float" or "name int float", cut to kWatchLineMax.
    static string lineOf(const sWatch& watch);

    Widget* base = nullptr; // owned: the window
    int version = 10;
    int screen = 0;
    SDL_Event nullEvent {};
    vector<sWatch> watches;
    vector<string> lines;
    uint64_t lastRefresh = 500; // 0: set at the next update
    uint64_t now = 0;
    uint64_t refreshInterval = 500;
};

} // namespace Tolvanex
