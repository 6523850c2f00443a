#include <PlatformTestHooks.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_video.h>

#include "sdl3/EventsNative.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Offscreen video with two windows and the simulated mouse on.
struct SimulatedMouse {
    SDL_Window* first = nullptr;
    SDL_Window* second = nullptr;
    SimulatedMouse()
    {
        EXPECT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        first = SDL_CreateWindow("first", 64, 48, 0);
        second = SDL_CreateWindow("second", 64, 48, 0);
        EXPECT_TRUE(first && second) << SDL_GetError();
        TvzPlatform::setMouseOverride(true);
        SDL_Event event;
        while (SDL_PollEvent(&event)) { }
    }
    ~SimulatedMouse()
    {
        TvzPlatform::setMouseOverride(false);
        SDL_DestroyWindow(second);
        SDL_DestroyWindow(first);
        SDL_Quit();
    }
    static std::vector<SDL_Event> events()
    {
        std::vector<SDL_Event> polled;
        SDL_Event event;
        while (SDL_PollEvent(&event))
            polled.push_back(event);
        return polled;
    }
};

TEST(PlatformMouse, SimulatedStateAndFocus)
{
    SimulatedMouse mouse;
    float x = -1;
    float y = -1;
    EXPECT_EQ(SDL_GetMouseState(&x, &y), 0u);
    EXPECT_EQ(SDL_GetMouseFocus(), nullptr);

    TvzPlatform::setMouseState(mouse.first, 10.5f, 20.25f, SDL_BUTTON_LMASK | SDL_BUTTON_X2MASK);
    EXPECT_EQ(SDL_GetMouseState(&x, &y), SDL_BUTTON_LMASK | SDL_BUTTON_X2MASK);
    EXPECT_EQ(x, 10.5f);
    EXPECT_EQ(y, 20.25f);
    EXPECT_EQ(SDL_GetMouseState(nullptr, nullptr), SDL_BUTTON_LMASK | SDL_BUTTON_X2MASK);
    EXPECT_EQ(SDL_GetMouseFocus(), mouse.first);

    TvzPlatform::setMouseState(mouse.first, 12.5f, 19.25f, SDL_BUTTON_LMASK | SDL_BUTTON_X2MASK);
    float dx = 0;
    float dy = 0;
    EXPECT_EQ(SDL_GetRelativeMouseState(&dx, &dy), SDL_BUTTON_LMASK | SDL_BUTTON_X2MASK);
    EXPECT_EQ(dx, 12.5f); // both moves since the start
    EXPECT_EQ(dy, 19.25f);
    SDL_GetRelativeMouseState(&dx, &dy);
    EXPECT_EQ(dx, 0.0f); // reset by the read
    EXPECT_EQ(dy, 0.0f);

    TvzPlatform::setMouseState(nullptr, 0, 0, 0);
    EXPECT_EQ(SDL_GetMouseFocus(), nullptr);
}

TEST(PlatformMouse, SimulatedMouseReportsEvents)
{
    SimulatedMouse mouse;
    const SDL_WindowID firstId = SDL_GetWindowID(mouse.first);
    const SDL_WindowID secondId = SDL_GetWindowID(mouse.second);

    TvzPlatform::setMouseState(mouse.first, 4.5f, 6.0f, SDL_BUTTON_LMASK);
    std::vector<SDL_Event> events = SimulatedMouse::events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, Uint32(SDL_EVENT_WINDOW_MOUSE_ENTER));
    EXPECT_EQ(events[0].window.windowID, firstId);
    EXPECT_EQ(events[1].type, Uint32(SDL_EVENT_MOUSE_MOTION)); // the move comes before the press
    EXPECT_EQ(events[1].motion.windowID, firstId);
    EXPECT_EQ(events[1].motion.x, 4.5f);
    EXPECT_EQ(events[1].motion.xrel, 4.5f);
    EXPECT_EQ(events[1].motion.state, 0u);
    EXPECT_EQ(events[2].type, Uint32(SDL_EVENT_MOUSE_BUTTON_DOWN));
    EXPECT_EQ(events[2].button.button, SDL_BUTTON_LEFT);
    EXPECT_TRUE(events[2].button.down);
    EXPECT_EQ(events[2].button.clicks, 1);
    EXPECT_EQ(events[2].button.x, 4.5f);
    EXPECT_EQ(events[2].button.y, 6.0f);

    // a drag into the other window, releasing there
    TvzPlatform::setMouseState(mouse.second, 1.0f, 2.0f, 0);
    events = SimulatedMouse::events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, Uint32(SDL_EVENT_WINDOW_MOUSE_LEAVE));
    EXPECT_EQ(events[0].window.windowID, firstId);
    EXPECT_EQ(events[1].type, Uint32(SDL_EVENT_WINDOW_MOUSE_ENTER));
    EXPECT_EQ(events[1].window.windowID, secondId);
    EXPECT_EQ(events[2].motion.windowID, secondId);
    EXPECT_EQ(events[2].motion.state, SDL_BUTTON_LMASK); // held during the move
    EXPECT_EQ(events[2].motion.xrel, -3.5f);
    EXPECT_EQ(events[3].type, Uint32(SDL_EVENT_MOUSE_BUTTON_UP));
    EXPECT_FALSE(events[3].button.down);

    // the same state again reports nothing
    TvzPlatform::setMouseState(mouse.second, 1.0f, 2.0f, 0);
    EXPECT_TRUE(SimulatedMouse::events().empty());

    // warping moves the simulated pointer and reports the motion
    SDL_WarpMouseInWindow(mouse.second, 30.0f, 40.0f);
    events = SimulatedMouse::events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].motion.x, 30.0f);
    float x = 0;
    float y = 0;
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 30.0f);
    EXPECT_EQ(y, 40.0f);
}

TEST(PlatformMouse, RealMouseEventsWaitForTheOverrideToEnd)
{
    SimulatedMouse mouse;
    const SDL_WindowID firstId = SDL_GetWindowID(mouse.first);
    ASSERT_TRUE(sdl3::native::pushMotion(firstId, 5, 5, 1, 1, 0));
    ASSERT_TRUE(sdl3::native::pushButton(firstId, SDL_BUTTON_LEFT, true, 1, 5, 5));
    EXPECT_TRUE(SimulatedMouse::events().empty()); // the real mouse is not heard meanwhile

    TvzPlatform::setMouseOverride(false);
    ASSERT_TRUE(sdl3::native::pushMotion(firstId, 7, 8, 2, 3, 0));
    const std::vector<SDL_Event> events = SimulatedMouse::events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].motion.x, 7.0f);
    // and setting the simulated state while it is off reports nothing
    TvzPlatform::setMouseState(mouse.first, 1, 1, SDL_BUTTON_LMASK);
    EXPECT_TRUE(SimulatedMouse::events().empty());
}

TEST(PlatformMouse, WarpingGivesTheWindowTheMouseFocus)
{
    SimulatedMouse mouse;
    TvzPlatform::setMouseOverride(false); // the real mouse, on a driver that moves no pointer
    const SDL_WindowID firstId = SDL_GetWindowID(mouse.first);
    const SDL_WindowID secondId = SDL_GetWindowID(mouse.second);
    ASSERT_EQ(SDL_GetMouseFocus(), nullptr);

    struct Expected {
        Uint32 type;
        SDL_WindowID windowId;
    };
    const auto expectEvents = [](std::initializer_list<Expected> expected, float x, float y) {
        const std::vector<SDL_Event> events = SimulatedMouse::events();
        ASSERT_EQ(events.size(), expected.size());
        size_t i = 0;
        for (const Expected& e : expected) {
            SCOPED_TRACE(i);
            EXPECT_EQ(events[i].type, e.type);
            EXPECT_EQ(events[i].window.windowID, e.windowId); // the same place in every event type
            ++i;
        }
        EXPECT_EQ(events.back().motion.x, x);
        EXPECT_EQ(events.back().motion.y, y);
    };

    SDL_WarpMouseInWindow(mouse.first, 10, 12);
    SDL_PumpEvents();
    EXPECT_EQ(SDL_GetMouseFocus(), mouse.first);
    float x = 0;
    float y = 0;
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 10.0f);
    EXPECT_EQ(y, 12.0f);
    expectEvents({ { SDL_EVENT_WINDOW_MOUSE_ENTER, firstId }, { SDL_EVENT_MOUSE_MOTION, firstId } }, 10, 12);

    SDL_WarpMouseInWindow(mouse.second, 3, 4);
    EXPECT_EQ(SDL_GetMouseFocus(), mouse.second);
    expectEvents({ { SDL_EVENT_WINDOW_MOUSE_LEAVE, firstId }, { SDL_EVENT_WINDOW_MOUSE_ENTER, secondId },
                     { SDL_EVENT_MOUSE_MOTION, secondId } },
        3, 4);

    // the system reporting the same entry is not repeated; its leave takes the focus away
    ASSERT_TRUE(sdl3::native::pushWindow(secondId, sdl3::native::WindowEvent::Enter, 0, 0));
    ASSERT_TRUE(sdl3::native::pushWindow(secondId, sdl3::native::WindowEvent::Leave, 0, 0));
    const std::vector<SDL_Event> reported = SimulatedMouse::events();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].type, SDL_EVENT_WINDOW_MOUSE_LEAVE);
    EXPECT_EQ(SDL_GetMouseFocus(), nullptr);

    // and so does a window that is gone
    SDL_WarpMouseInWindow(mouse.first, 1, 1);
    ASSERT_EQ(SDL_GetMouseFocus(), mouse.first);
    SDL_DestroyWindow(mouse.first);
    mouse.first = nullptr;
    EXPECT_EQ(SDL_GetMouseFocus(), nullptr);
}

// The system reporting the pointer in another window than the one a warp put it in: the warped
// window is left first, as when the pointer moves from one window to another.
TEST(PlatformMouse, TheSystemsEntryIntoAnotherWindowLeavesTheWarpedOne)
{
    SimulatedMouse mouse;
    TvzPlatform::setMouseOverride(false);
    SDL_WarpMouseInWindow(mouse.first, 5, 5);
    SimulatedMouse::events();
    const SDL_WindowID secondId = SDL_GetWindowID(mouse.second);
    ASSERT_TRUE(sdl3::native::pushWindow(secondId, sdl3::native::WindowEvent::Enter, 0, 0));
    const std::vector<SDL_Event> events = SimulatedMouse::events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, SDL_EVENT_WINDOW_MOUSE_LEAVE);
    EXPECT_EQ(events[0].window.windowID, SDL_GetWindowID(mouse.first));
    EXPECT_EQ(events[1].type, SDL_EVENT_WINDOW_MOUSE_ENTER);
    EXPECT_EQ(events[1].window.windowID, secondId);
}

// Window ids start again with a new video subsystem: a window of the new one must not inherit the
// focus a warp gave a window of the old one.
TEST(PlatformMouse, AWarpedFocusEndsWithTheVideoSubsystem)
{
    SDL_WindowID warpedId = 0;
    {
        SimulatedMouse mouse;
        TvzPlatform::setMouseOverride(false);
        SDL_WarpMouseInWindow(mouse.first, 5, 5);
        ASSERT_EQ(SDL_GetMouseFocus(), mouse.first);
        warpedId = SDL_GetWindowID(mouse.first);
    }
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    std::vector<SDL_Window*> windows;
    while (windows.size() < 4 && (windows.empty() || SDL_GetWindowID(windows.back()) != warpedId))
        windows.push_back(SDL_CreateWindow("new", 32, 32, 0));
    ASSERT_EQ(SDL_GetWindowID(windows.back()), warpedId); // else the test shows nothing
    EXPECT_EQ(SDL_GetMouseFocus(), nullptr);
    for (SDL_Window* window : windows)
        SDL_DestroyWindow(window);
    SDL_Quit();
}

} // namespace
