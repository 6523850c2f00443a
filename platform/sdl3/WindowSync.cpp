// Waiting for a window's pending state. SDL2 applies size, position and fullscreen changes at once (or
// reports them through events), so a sync is done once the pending window events are pumped in.
#include "sdl3/Sdl2.h"
#include "sdl3/Video.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_video.h>

bool SDL_SyncWindow(SDL_Window* window)
{
    if (!sdl3::nativeWindow(window))
        return false;
    SDL_PumpEvents();
    return true;
}
