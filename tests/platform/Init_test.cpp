#include <SDL3/SDL_init.h>

#include <gtest/gtest.h>

namespace {

TEST(PlatformInit, WasInitAnswersOnlyTheAskedSubset)
{
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);  // events alone are not video
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS | SDL_INIT_AUDIO), SDL_INIT_EVENTS);
    EXPECT_EQ(SDL_WasInit(0), SDL_INIT_EVENTS);

    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), SDL_INIT_VIDEO);
    EXPECT_EQ(SDL_WasInit(0) & (SDL_INIT_VIDEO | SDL_INIT_EVENTS), SDL_INIT_VIDEO | SDL_INIT_EVENTS);

    SDL_Quit();
    EXPECT_EQ(SDL_WasInit(0), 0u);
}

TEST(PlatformInit, UnavailableSubsystemsAreRefused)
{
    EXPECT_FALSE(SDL_InitSubSystem(SDL_INIT_CAMERA));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_CAMERA), 0u);
}

} // namespace
