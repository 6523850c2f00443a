// Thread-local error text of the SDL3 API.
#pragma once
#include <SDL3/SDL_stdinc.h>

// Sets the calling thread's error text; always returns false so a failing call can end in it.
extern SDL_DECLSPEC bool SDLCALL SDL_SetError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
extern SDL_DECLSPEC const char* SDLCALL SDL_GetError(void);
extern SDL_DECLSPEC bool SDLCALL SDL_ClearError(void);
#define SDL_Unsupported() SDL_SetError("That operation is not supported")
#define SDL_InvalidParamError(param) SDL_SetError("Parameter '%s' is invalid", (param))
#define SDL_OutOfMemory() SDL_SetError("Out of memory")
