// Events built the way the platform layer delivers them, for tests that push input.
#pragma once

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_video.h>

namespace TvzTest {

// A mouse motion, or a left-button press or release, at (x, y) of the window.
inline SDL_Event mouseEvent(SDL_Window* window, Uint32 type, float x, float y)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    if (type == SDL_EVENT_MOUSE_MOTION) {
        e.motion.windowID = SDL_GetWindowID(window);
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.windowID = SDL_GetWindowID(window);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
        e.button.x = x;
        e.button.y = y;
    }
    return e;
}

} // namespace TvzTest
