/*
 * Checks that after SDL_SyncWindow a resize of a hidden window shows in SDL_GetWindowSize, and
 * that syncing a destroyed or null window fails with an error set.
 */
#include "VideoFixture.h"

namespace {

using WindowSync = TvzTest::VideoTest;

TEST_F(WindowSync, SyncedWindowShowsItsNewSize)
{
    SDL_Window* window = SDL_CreateWindow("sync", 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_SetWindowSize(window, 100, 70)) << SDL_GetError();
    EXPECT_TRUE(SDL_SyncWindow(window)) << SDL_GetError();
    int w = 0, h = 0;
    ASSERT_TRUE(SDL_GetWindowSize(window, &w, &h));
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 70);
    SDL_DestroyWindow(window);

    SDL_ClearError();
    EXPECT_FALSE(SDL_SyncWindow(window)); // destroyed
    EXPECT_STRNE(SDL_GetError(), "");
    EXPECT_FALSE(SDL_SyncWindow(nullptr));
}

} // namespace
