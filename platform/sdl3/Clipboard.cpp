// The clipboard's text over SDL2. SDL2's allocations go through the layer's memory functions, so
// the text SDL2 returns is freed with SDL_free as SDL3 requires.
#include "sdl3/Sdl2.h"

#include <SDL3/SDL_clipboard.h>
#include <SDL3/SDL_error.h>

bool SDL_SetClipboardText(const char* text)
{
    if (sdl2::SDL_SetClipboardText(text ? text : "") != 0)
        return SDL_SetError("%s", sdl2::SDL_GetError());
    return true;
}

char* SDL_GetClipboardText(void)
{
    char* text = sdl2::SDL_GetClipboardText();
    return text ? text : SDL_strdup("");
}

bool SDL_HasClipboardText(void) { return sdl2::SDL_HasClipboardText() == sdl2::SDL_TRUE; }
