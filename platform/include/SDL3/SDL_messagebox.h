// Simple modal message boxes.
#pragma once
#include <SDL3/SDL_stdinc.h>

typedef struct SDL_Window SDL_Window;

typedef Uint32 SDL_MessageBoxFlags;
#define SDL_MESSAGEBOX_ERROR 0x00000010u
#define SDL_MESSAGEBOX_WARNING 0x00000020u
#define SDL_MESSAGEBOX_INFORMATION 0x00000040u
#define SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT 0x00000080u
#define SDL_MESSAGEBOX_BUTTONS_RIGHT_TO_LEFT 0x00000100u

// Shows a message box with an OK button and waits for it to close; window may be NULL.
// Fails (false, with the error set) where no desktop can show one, such as a headless video driver.
extern SDL_DECLSPEC bool SDLCALL SDL_ShowSimpleMessageBox(
    SDL_MessageBoxFlags flags, const char* title, const char* message, SDL_Window* window);
