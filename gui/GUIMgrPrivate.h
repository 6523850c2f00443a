// What the GUI manager keeps from games.
#pragma once
#include "GUIMgr.h"
#include "core/ManagerPrivate.h"

#include <SDL3/SDL_events.h>

namespace Tolvanex {

class GUIMgr::PIMPL final : public PIMPL_M
{
public:
    // The table's class code is 0: each id takes its top byte from the kind of object.
    PIMPL();

    int fontWhiteAA = -1; // built-in resources, made on first request
    int fontBlack = -1;
    int iconInfo = -1;
    int iconWarning = -1;
    int iconQuestion = -1;
    int iconError = -1;
    SDL_Event nullEvent;
    vector<uint32_t> zOrder; // panel ids, index 0 the top
};

namespace GUIMgrPrivate {
// The grave-accent key's action: hides the shown default console, shows an enabled hidden one, and
// does nothing while the console is not enabled (or does not exist).
void toggleDefaultConsole(GUIMgr& gui);
} // namespace GUIMgrPrivate

} // namespace Tolvanex
