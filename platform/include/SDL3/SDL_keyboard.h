// Keyboard state, key names and per-window text input.
#pragma once
#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_scancode.h>
#include <SDL3/SDL_stdinc.h>

typedef struct SDL_Window SDL_Window;
typedef Uint32 SDL_KeyboardID;

extern SDL_DECLSPEC bool SDLCALL SDL_HasKeyboard(void);
// The window with keyboard focus, or NULL.
extern SDL_DECLSPEC SDL_Window* SDLCALL SDL_GetKeyboardFocus(void);
// The live key state, indexed by SDL_Scancode (numkeys entries, numkeys may be NULL). The array
// belongs to the layer, stays valid for the life of the program and changes as events are pumped.
extern SDL_DECLSPEC const bool* SDLCALL SDL_GetKeyboardState(int* numkeys);
extern SDL_DECLSPEC void SDLCALL SDL_ResetKeyboard(void);
extern SDL_DECLSPEC SDL_Keymod SDLCALL SDL_GetModState(void);
extern SDL_DECLSPEC void SDLCALL SDL_SetModState(SDL_Keymod modstate);
// The key a scan code gives with the modifiers held, as a key event would report it (Shift and
// Caps Lock turn letters upper-case).
extern SDL_DECLSPEC SDL_Keycode SDLCALL SDL_GetKeyFromScancode(
    SDL_Scancode scancode, SDL_Keymod modstate, bool key_event);
// The first scan code (and the modifiers, when modstate is not NULL) that gives key.
extern SDL_DECLSPEC SDL_Scancode SDLCALL SDL_GetScancodeFromKey(SDL_Keycode key, SDL_Keymod* modstate);
// "" for a scan code without a name. The text stays valid for the life of the program.
extern SDL_DECLSPEC const char* SDLCALL SDL_GetScancodeName(SDL_Scancode scancode);
extern SDL_DECLSPEC SDL_Scancode SDLCALL SDL_GetScancodeFromName(const char* name);
// A key's name as printed on a keyboard ("A", "Return", "Left Shift"); "" for an unknown key.
// The text stays valid for the life of the program.
extern SDL_DECLSPEC const char* SDLCALL SDL_GetKeyName(SDL_Keycode key);
extern SDL_DECLSPEC SDL_Keycode SDLCALL SDL_GetKeyFromName(const char* name);

// Text input is on or off per window: text events reach the program only for a window that has it
// on, and the system's input method is active while such a window has keyboard focus.
extern SDL_DECLSPEC bool SDLCALL SDL_StartTextInput(SDL_Window* window);
extern SDL_DECLSPEC bool SDLCALL SDL_TextInputActive(SDL_Window* window);
extern SDL_DECLSPEC bool SDLCALL SDL_StopTextInput(SDL_Window* window);
extern SDL_DECLSPEC bool SDLCALL SDL_ClearComposition(SDL_Window* window);
extern SDL_DECLSPEC bool SDLCALL SDL_HasScreenKeyboardSupport(void);
