// Simple message boxes over SDL2. Headless, a message box fails at once rather than wait for a
// click no one can give.
#include "sdl3/Desktop.h"
#include "sdl3/Video.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_messagebox.h>

bool SDL_ShowSimpleMessageBox(SDL_MessageBoxFlags flags, const char* title, const char* message, SDL_Window* window)
{
    if (!message)
        return SDL_InvalidParamError("message");
    sdl2::SDL_Window* parent = nullptr;
    if (window && !(parent = sdl3::nativeWindow(window)))
        return false;
    if (!sdl3::desktopAvailable("message box"))
        return false;
    // The flag bits are the same in both.
    if (sdl2::SDL_ShowSimpleMessageBox(flags, title ? title : "", message, parent) != 0)
        return sdl3::setErrorFromSdl2();
    return true;
}
