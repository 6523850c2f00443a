// Whether a desktop is there to show dialogs and start programs on: not with a headless video
// driver, nor without a display server.
#pragma once
#include "sdl3/Sdl2.h"

#include <SDL3/SDL_error.h>

#include <stdlib.h>
#include <string.h>

namespace sdl3 {

// False, with the error set, when nothing could be shown to a person.
inline bool desktopAvailable(const char* what)
{
    const char* driver
        = sdl2::SDL_WasInit(sdl2c::kInitVideo) ? sdl2::SDL_GetCurrentVideoDriver() : getenv("SDL_VIDEODRIVER");
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0 || strcmp(driver, "evdev") == 0))
        return SDL_SetError("No %s with the headless video driver \"%s\"", what, driver);
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        return SDL_SetError("No %s without a display", what);
    return true;
}

} // namespace sdl3
