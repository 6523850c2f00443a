// What the engine object keeps from games: its interfaces and the frame loop's timing state.
#pragma once
#include "Main.h"
#include "core/ManagerPrivate.h"

#include <SDL3/SDL_stdinc.h>

namespace Tolvanex {

class Main::PIMPL final : public PIMPL_B
{
public:
    // Creates the interfaces in start-up order; a failed allocation is fatal.
    explicit PIMPL(bool eventsStarted);
    // Destroys them in shut-down order, the log manager last but the tool box.
    ~PIMPL() override;

    // One engine logic tick: counts it, hands the GUI the tick event, takes the mouse snapshot, steps
    // the sprites and takes the keyboard snapshot.
    void logicTick();

    uint8_t eventsStarted = 0; // this engine object started SDL's event subsystem
    ConfigMgr* config = nullptr;
    LogMgr* logs = nullptr;
    ArchiveMgr* archives = nullptr;
    XMLMgr* xml = nullptr;
    Timer* timer = nullptr;
    Tool* tool = nullptr;
    AudioTrackMgr* audioTracks = nullptr;
    ImageMgr* images = nullptr;
    CursorMgr* cursors = nullptr;
    TileMgr* tiles = nullptr;
    SpriteMgr* sprites = nullptr;
    FontMgr* fonts = nullptr;
    GFX* gfx = nullptr;
    Physics* physics = nullptr;
    GUIMgr* gui = nullptr;
    SceneMgr* scenes = nullptr;
    NetTCP* net = nullptr;

    string version;
    string copyright;
    Uint16 versionMajor = 0;
    Uint16 versionMinor = 0;

    const bool* keyboard = nullptr; // SDL's key state array as of the last logic tick
    int keyboardSize = 0;
    int logicPhase = 0;   // 1 while a series of logic ticks runs; back to 0 at the end of every full pass
    int pendingTicks = 0; // ticks still due from the current measurement
    Uint64 now = 0;       // nanoseconds, Timer::getHiResTime, of this pass's measurement
    Uint64 previousPass = 0;
    float deltaTime = 0;
    Uint64 logicAccumulator = 0;
    Uint64 renderPrevious = 0;
    Uint64 renderAccumulator = 0;
};

namespace Internal {

// Marks the creation of the engine object. An interface constructor that asks for the engine object
// meanwhile would otherwise build engines until the stack overflows: Main::Instance() makes such a
// request a fatal error.
class StartUpScope
{
public:
    StartUpScope();
    ~StartUpScope();
    StartUpScope(const StartUpScope&) = delete;
    StartUpScope& operator=(const StartUpScope&) = delete;
    static bool active();
};

} // namespace Internal
} // namespace Tolvanex
