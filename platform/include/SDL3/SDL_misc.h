// Odds and ends.
#pragma once
#include <SDL3/SDL_stdinc.h>

// Opens url with the desktop's handler (a web browser, or the program for a file:// URL). True
// when the handler started; false, with the error set, where there is no desktop to start it on.
extern SDL_DECLSPEC bool SDLCALL SDL_OpenURL(const char* url);
