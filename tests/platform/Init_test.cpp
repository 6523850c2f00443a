/*
 * Checks SDL's subsystem bookkeeping. SDL_WasInit reports the running subsystems within a mask, or
 * all of them for 0. Video and audio each bring up events, and events keep running until the last
 * of their starters quits. A subsystem that cannot start is refused and not counted.
 */
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(PlatformInit, WasInitAnswersOnlyTheAskedSubset)
{
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);  // events alone are not video
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS | SDL_INIT_AUDIO), SDL_INIT_EVENTS);
    // A mask of 0 asks for every running subsystem.
    EXPECT_EQ(SDL_WasInit(0), SDL_INIT_EVENTS);

    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), SDL_INIT_VIDEO);
    // Masked, so any further subsystem that video brings up does not fail the check.
    EXPECT_EQ(SDL_WasInit(0) & (SDL_INIT_VIDEO | SDL_INIT_EVENTS), SDL_INIT_VIDEO | SDL_INIT_EVENTS);

    SDL_Quit();
    EXPECT_EQ(SDL_WasInit(0), 0u);
}

TEST(PlatformInit, VideoAndAudioEachKeepTheEventsRunning)
{
    struct Case {
        const char* label;
        SDL_InitFlags first, second; // started in two calls
        SDL_InitFlags quit;          // stopped in one
        SDL_InitFlags left;
    };
    // `left` is what SDL_WasInit(0) reports once `quit` is stopped. Events stop only after
    // everything that started them has quit: video, audio, or an explicit start.
    const Case cases[] = {
        { "both quit together", SDL_INIT_VIDEO, SDL_INIT_AUDIO, SDL_INIT_VIDEO | SDL_INIT_AUDIO, 0 },
        { "audio quit, video runs on", SDL_INIT_VIDEO | SDL_INIT_AUDIO, 0, SDL_INIT_AUDIO,
            SDL_INIT_VIDEO | SDL_INIT_EVENTS },
        { "video quit, audio runs on", SDL_INIT_VIDEO | SDL_INIT_AUDIO, 0, SDL_INIT_VIDEO,
            SDL_INIT_AUDIO | SDL_INIT_EVENTS },
        { "events started alone outlast both", SDL_INIT_EVENTS, SDL_INIT_VIDEO | SDL_INIT_AUDIO,
            SDL_INIT_VIDEO | SDL_INIT_AUDIO, SDL_INIT_EVENTS },
    };
    // Overwrite is 0, so a driver already chosen in the environment wins; otherwise the test runs
    // headless.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(SDL_Init(c.first)) << SDL_GetError();
        if (c.second) {
            ASSERT_TRUE(SDL_Init(c.second)) << SDL_GetError();
        }
        SDL_QuitSubSystem(c.quit);
        EXPECT_EQ(SDL_WasInit(0), c.left);
        // Shuts down whatever the case left running, so each case starts from nothing.
        SDL_Quit();
    }
}

TEST(PlatformInit, UnavailableSubsystemsAreRefused)
{
    // No camera subsystem is expected to start here.
    EXPECT_FALSE(SDL_InitSubSystem(SDL_INIT_CAMERA));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_CAMERA), 0u);
}

} // namespace
