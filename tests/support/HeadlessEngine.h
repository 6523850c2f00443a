// The engine for tests: offscreen video with the software renderer, dummy audio, and the platform
// layer's manual clock, so that time only moves when the test says so.
// Header-only: the platform layer's own tests share this folder but not the engine.
#pragma once
#include "ConfigMgr.h"
#include "Cursor.h"
#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Timer.h"

#include <PlatformTestHooks.h>
#include <SDL3/SDL_stdinc.h>

#include <cstdlib>

namespace TvzTest {

// Sets SDL_VIDEODRIVER=offscreen, SDL_AUDIODRIVER=dummy and the renderer a screen gets when it
// names none (software unless given) where the environment has not set them.
inline void useHeadlessDrivers(const char* renderDriver = "software")
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", renderDriver, 0);
}

class HeadlessEngine
{
public:
    // Chooses the headless drivers (unless the environment already did; renderDriver is the
    // renderer of screens that name none), switches the clock to manual when asked, and creates the
    // engine object.
    explicit HeadlessEngine(bool manualClock = true, const char* renderDriver = "software")
        : m_manualClock(manualClock)
    {
        useHeadlessDrivers(renderDriver);
        if (manualClock)
            TvzPlatform::setManualClock(true);
        m_main = Tolvanex::Main::Instance();
    }
    // Terminates the engine and returns to the real clock.
    ~HeadlessEngine()
    {
        terminate();
        if (m_manualClock)
            TvzPlatform::setManualClock(false);
    }
    HeadlessEngine(const HeadlessEngine&) = delete;
    HeadlessEngine& operator=(const HeadlessEngine&) = delete;

    Tolvanex::Main& main() const { return *m_main; }
    Tolvanex::LogMgr& logs() const { return *m_main->ILogMgr(); }
    Tolvanex::Log& defaultLog() const { return *m_main->ILogMgr()->get(0); }
    Tolvanex::ConfigMgr& config() const { return *m_main->IConfigMgr(); }
    Tolvanex::Timer& timer() const { return *m_main->ITimer(); }
    Tolvanex::ImageMgr& images() const { return *m_main->IImageMgr(); }
    Tolvanex::CursorMgr& cursors() const { return *m_main->ICursorMgr(); }

    // Moves the manual clock on.
    static void advanceMs(Uint64 ms) { TvzPlatform::advanceClockNs(ms * 1000000ull); }
    static void advanceNs(Uint64 ns) { TvzPlatform::advanceClockNs(ns); }
    // Ends the engine now (Main::Terminate), for tests that look at what shut-down wrote.
    void terminate()
    {
        Tolvanex::Main::Terminate();
        m_main = nullptr;
    }

private:
    Tolvanex::Main* m_main = nullptr;
    bool m_manualClock;
};


} // namespace TvzTest
