// The system clipboard's text.
#pragma once
#include <SDL3/SDL_stdinc.h>

extern SDL_DECLSPEC bool SDLCALL SDL_SetClipboardText(const char* text);
// The clipboard's text as UTF-8 from SDL_malloc, "" when it holds none; free it with SDL_free.
extern SDL_DECLSPEC char* SDLCALL SDL_GetClipboardText(void);
extern SDL_DECLSPEC bool SDLCALL SDL_HasClipboardText(void);
