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
    // Panel ids, index 0 the top. A closed panel's id is left where it is until such ids make up
    // half of the list, so that a close never searches it: every reader skips ids that name no
    // panel in the table (ids are never reused, so a left id never names a panel again).
    vector<uint32_t> zOrder;
    size_t closedInZOrder = 0; // ids of closed panels still in zOrder
    int routing = 0; // depth of update calls walking the windows (a message box nests them)
    vector<ObjectBase*> closedDuringWalk; // out of the table, destroyed when the outermost walk ends
    // Backgrounds whose widget closed while other widgets' children still shared their pixels (the
    // image manager refuses to close those): closed as soon as the children are gone.
    vector<int> imagesToClose;

    // Removes an object from the table (its id leaves the z-order as told there); destroys it now,
    // or after the walk.
    void destroy(uint32_t id);
    void flushClosed();
    // Moves a panel id to the top, the others keeping their order.
    void raise(uint32_t id);
    // Counts one more closed panel's id left in the z-order, and drops all of them from it once
    // they are half of it.
    void panelLeftZOrder();
    // The ids of one kind, in ascending order: the walks' stable "map order".
    vector<uint32_t> idsOfKind(uint32_t kind) const;

    // Console file commands write only bare file names into this folder, and replace only files
    // they wrote themselves in this run.
    int messageBoxCount = 0; // numbers the panels message boxes make; never goes back
    string consoleFolder = "console_output";
    vector<string> consoleFiles;
};

namespace GUIMgrPrivate {
// Holds the manager's walk open: windows closed meanwhile are destroyed when the outermost walk
// ends, so a command or callback never frees what a caller up the stack still uses.
class WalkGuard
{
public:
    explicit WalkGuard(GUIMgr* gui);
    ~WalkGuard();
    WalkGuard(const WalkGuard&) = delete;
    WalkGuard& operator=(const WalkGuard&) = delete;

private:
    GUIMgr* m_gui;
};

// The grave-accent key's action: hides the shown default console, shows an enabled hidden one, and
// does nothing while the console is not enabled (or does not exist).
void toggleDefaultConsole(GUIMgr& gui);
} // namespace GUIMgrPrivate

} // namespace Tolvanex
