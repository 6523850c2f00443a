/*
 * Tests the platform timer, first under a manual clock that the tests set and advance through the
 * TvzPlatform hooks, then under the real clock. ManualClock turns manual mode on for one test's
 * scope and turns it off again on destruction. This is why the real-clock test can assert that
 * manual mode is off.
 */
#include <PlatformTestHooks.h>
#include <SDL3/SDL_timer.h>

#include <gtest/gtest.h>

namespace {

struct ManualClock {
    ManualClock() { TvzPlatform::setManualClock(true); }
    ~ManualClock() { TvzPlatform::setManualClock(false); }
};

TEST(PlatformTimer, ManualClockMovesOnlyWhenTold)
{
    ManualClock clock;
    TvzPlatform::setClockNs(5 * SDL_NS_PER_SECOND);
    EXPECT_EQ(SDL_GetTicks(), 5000u);
    EXPECT_EQ(SDL_GetTicksNS(), Uint64(5 * SDL_NS_PER_SECOND));

    TvzPlatform::advanceClockNs(1500000);  // 1.5 ms: ticks truncate
    EXPECT_EQ(SDL_GetTicks(), 5001u);
    // The performance counter counts nanoseconds, as the frequency check below confirms: 5e9 +
    // 1.5e6.
    EXPECT_EQ(SDL_GetPerformanceCounter(), Uint64(5 * SDL_NS_PER_SECOND) + 1500000u);

    SDL_Delay(250);  // advances instead of sleeping
    // 5001.5 ms plus 250 ms is 5251.5 ms, which truncates to 5251.
    EXPECT_EQ(SDL_GetTicks(), 5251u);
    EXPECT_EQ(SDL_GetPerformanceFrequency(), Uint64(SDL_NS_PER_SECOND));
}

TEST(PlatformTimer, RealClockIsMonotonicAndDelays)
{
    ASSERT_FALSE(TvzPlatform::isManualClock());
    const Uint64 before = SDL_GetTicksNS();
    SDL_Delay(2);
    const Uint64 after = SDL_GetTicksNS();
    EXPECT_GE(after - before, Uint64(2 * SDL_NS_PER_MS));
    // ticks are 64-bit milliseconds of the same clock
    EXPECT_LE(SDL_GetTicks(), SDL_GetTicksNS() / SDL_NS_PER_MS);
}

} // namespace
